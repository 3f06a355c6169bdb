// The four subscribing dialog templates as built into the program: every
// control in tab order with its class, id, text, place and state.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"
#include "ui/WindowBase.h"

namespace {

// One expected child window. In place, right and bottom hold a width and a height, not edges: {7,
// 44, 147, 92} is 147 units wide and 92 high.
struct Control
{
    const wchar_t* className;
    int id;
    const wchar_t* text;   // null: the icon, whose text and size follow the image
    RECT place;            // dialog units: left, top, width, height
    bool visible;
    bool enabled;
};

// One dialog and its expected children. The position in controls is itself checked, so a control
// moved in the template must move here too.
struct Template
{
    int id;
    const wchar_t* caption;
    std::vector<Control> controls;
};

// Returning FALSE even for WM_INITDIALOG changes no control, so the test sees the texts and states
// exactly as the template sets them.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// A failed call leaves the zeroed buffer, so the result is an empty string and the comparison with
// the expected class fails.
std::wstring ClassOf(HWND hWnd)
{
    WCHAR name[64] = {};
    GetClassNameW(hWnd, name, 64);
    return name;
}

// Creates each dialog for real and walks its children beside the table. The dialog manager creates
// controls in template order, and the sibling walk from the first child follows that order, which
// is also the tab order.
TEST(SubscribeTemplates, ControlsStandInTabOrderAsDesigned)
{
    // A zero height means the height is not compared. The SIPPREF rows lie outside the dialog at
    // -10, -10 and are expected to be invisible.
    const std::vector<Template> templates = {
        {IDD_SITEMANAGER, L"Site Manager",
         {{L"Static", -1, L"You are currently subscribed to:", {7, 33, 113, 8}, true, true},
          {L"SysListView32", IDC_SITEMGR_LIST, L"", {7, 44, 147, 92}, true, true},
          {L"Button", IDC_SITEMGR_REMOVE, L"Remove", {52, 148, 50, 14}, true, true},
          {L"Button", IDCANCEL, L"Cancel", {104, 148, 50, 14}, true, true},
          {L"Edit", IDC_SITEMGR_URL, L"", {7, 16, 114, 14}, true, true},
          {L"Button", IDC_SITEMGR_ADD, L"Add", {124, 16, 30, 14}, true, true},
          {L"SIPPREF", -1, L"", {-10, -10, 6, 6}, false, true},
          {L"Static", -1, L"Enter the full URL of a site to subscribe to:", {7, 7, 147, 8}, true, true},
          {L"Static", IDC_SITEMGR_STATUS, L"", {7, 138, 147, 8}, true, true}}},
        {IDD_OPTIONS, L"Options",
         {{L"Static", IDC_OPTIONS_REFERLABEL, L"HTTP-Refer Request Field", {7, 7, 110, 8}, true, true},
          {L"Static", -1, L"Override the address that is sent when downloading a site feed", {7, 19, 147, 17}, true,
           true},
          {L"Edit", IDC_OPTIONS_REFERER, L"", {7, 37, 147, 14}, true, true},
          {L"Static", IDC_OPTIONS_CACHELABEL, L"Download Cache Location", {7, 56, 119, 8}, true, true},
          {L"Static", -1, L"Location where downloaded site content is stored on your device", {7, 69, 147, 17},
           true, true},
          {L"ComboBox", IDC_OPTIONS_FOLDER, L"", {7, 87, 147, 0}, true, false},
          {L"Static", -1, L"Current Size:", {7, 104, 46, 8}, true, true},
          {L"Static", IDC_OPTIONS_CACHESIZE, L"", {54, 104, 45, 8}, true, true},
          {L"Button", IDC_OPTIONS_CLEARCACHE, L"Clear Cache", {104, 101, 50, 14}, true, false},
          {L"Static", IDC_OPTIONS_IMPORTLABEL, L"OPML Import", {7, 118, 79, 8}, true, true},
          {L"Static", -1, L"Import subscribed channel list (OPML) from a web site or another location",
           {7, 131, 147, 16}, true, true},
          {L"Button", IDC_OPTIONS_IMPORT, L"Import", {104, 147, 50, 14}, true, true},
          {L"SIPPREF", -1, L"", {-10, -10, 5, 5}, false, true}}},
        {IDD_VERIFYFEED, L"Verifying News Feed",
         {{L"Static", -1, nullptr, {7, 7, 21, 20}, true, true},
          {L"Static", -1, L"Please wait one moment while Rillcaster verifies the new site", {37, 9, 111, 18}, true,
           true},
          {L"Static", -1, L"Validating:", {7, 35, 34, 8}, true, true},
          {L"Static", IDC_VERIFY_URL, L"", {7, 44, 141, 17}, true, true},
          {L"Static", IDC_VERIFY_STATUSLABEL, L"Status:", {7, 62, 28, 8}, true, true},
          {L"Static", IDC_VERIFY_STATUS, L"", {7, 73, 141, 17}, true, true}}},
        {IDD_IMPORTOPML, L"Import OPML",
         {{L"Static", -1, L"Import OPML subscription file", {7, 7, 127, 11}, true, true},
          {L"Static", -1,
           L"You can use this dialog to import an OPML subscription file from a HTTP location.\r\n"
           L"NOTE: This will overwrite your current Rillcaster subscriptions.",
           {7, 20, 148, 33}, true, true},
          {L"Edit", IDC_IMPORT_URL, L"", {7, 56, 148, 14}, true, true},
          {L"Button", IDC_IMPORT_NOW, L"Import Now", {105, 74, 50, 14}, true, true},
          {L"Static", -1, L"Status:", {7, 88, 24, 8}, true, true},
          {L"Static", IDC_IMPORT_STATUS, L"", {7, 98, 148, 8}, true, true},
          {L"SIPPREF", -1, L"", {-10, -10, 5, 5}, false, true}}},
    };

    // Must come before the dialogs are created: three of the four templates hold a SIPPREF
    // control, and a control whose class is not registered makes the creation of its dialog fail.
    ASSERT_TRUE(SHInitExtraControls());   // the "SIPPREF" class
    for (const Template& t : templates) {
        SCOPED_TRACE(testing::Message() << "template " << t.id);
        // A modeless dialog returns its handle at once, so the children can be looked at without a
        // message loop.
        HWND hDlg = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(t.id), nullptr, PlainDialogProc, 0);
        ASSERT_TRUE(hDlg);
        EXPECT_EQ(gui::WindowText(hDlg), t.caption);
        size_t index = 0;
        for (HWND hChild = GetWindow(hDlg, GW_CHILD); hChild; hChild = GetWindow(hChild, GW_HWNDNEXT), ++index) {
            // Stops at a control beyond the table before it is used as an index; the comparison
            // after the loop catches the opposite case, a control that is missing.
            ASSERT_LT(index, t.controls.size());
            const Control& c = t.controls[index];
            SCOPED_TRACE(testing::Message() << "control " << index);
            EXPECT_EQ(ClassOf(hChild), c.className);
            // Dialog ids are compared as 16 bits: a control declared with -1 may report 65535, and
            // both become 0xFFFF after the cast.
            EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(hChild)), static_cast<WORD>(c.id));
            if (c.text) {
                EXPECT_EQ(gui::WindowText(hChild), c.text);
            }
            // The style bit is read instead of calling IsWindowVisible, which would also depend on
            // whether the dialog itself is shown.
            EXPECT_EQ((GetWindowLongW(hChild, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
            EXPECT_EQ(IsWindowEnabled(hChild) != FALSE, c.enabled);

            // The dialog manager converts the place and the size one by one.
            RECT expected = {c.place.left, c.place.top, c.place.right, c.place.bottom};
            // Scales left and right by the horizontal base unit and top and bottom by the vertical
            // one. Sizes go in as sizes because of rounding: with a horizontal base unit of 6,
            // left 7 gives 11 and width 147 gives 221, together 232, while the edge at 154 would
            // give 231.
            MapDialogRect(hDlg, &expected);
            RECT actual = {};
            GetWindowRect(hChild, &actual);
            // Mapping both corners together turns the screen rectangle into dialog client
            // coordinates, the system that the template's places use.
            MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            // The icon's position has been checked by now; only its size is left out.
            if (!c.text)
                continue;
            EXPECT_EQ(actual.right - actual.left, expected.right);
            if (c.place.bottom) {   // a drop-down combo box takes its own height
                EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
            }
        }
        // The loop ends with index equal to the number of children found, so a smaller number here
        // means the template lacks a control from the table.
        EXPECT_EQ(index, t.controls.size());
        DestroyWindow(hDlg);
    }
}

}  // namespace
