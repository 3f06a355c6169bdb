// Message boxes laid out again for a 240 x 320 screen: whole on the screen,
// their text unclipped where it can be, the buttons in a row beneath and still
// answering as before.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/MessageBoxFit.h"
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"

namespace {

// Shared key of both sides: the boxes are opened under this title and the script steps look them
// up by it.
const wchar_t kCaption[] = L"Rillcaster";
const RECT kScreen = {0, 0, 240, 320};

// GetWindowRect answers in screen coordinates. Mapping from the null window, that is the screen,
// treats the rectangle as two points and moves both corners into the parent's client area, so the
// result can be compared with GetClientRect, whose origin is 0,0.
RECT ClientRectOf(HWND parent, HWND child)
{
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Touching edges count as inside: right and bottom are exclusive in a RECT, so a box ending at x =
// 240 still fits a screen 240 wide.
bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// IntersectRect gives zero for an empty intersection, so controls that merely share an edge do not
// overlap.
bool Overlap(const RECT& a, const RECT& b)
{
    RECT both;
    return IntersectRect(&both, &a, &b) != FALSE;
}

// The height the text control needs at its width, in its font.
int NeededTextHeight(HWND text)
{
    const std::wstring value = gui::WindowText(text);
    RECT rc;
    GetClientRect(text, &rc);
    HDC dc = GetDC(text);
    // A fresh device context has the system font, so the control's own font must be selected for
    // the measured line height and breaks to match what is drawn. The old object goes back before
    // the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0)));
    // DT_CALCRECT draws nothing. It takes the client width in rc, breaks the text at words and
    // moves rc.bottom to the height needed. DT_NOPREFIX keeps an ampersand as a character.
    DrawTextW(dc, value.c_str(), -1, &rc, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    return rc.bottom - rc.top;
}

struct FitCase
{
    const char* name;
    std::wstring text;
    UINT type;
    // Serves twice: it is the command posted to the box and the value the show call must return.
    int answer;
    size_t buttons;
    bool wholeText;   // false: taller than the screen, only what fits shows
};

TEST(MessageBoxFitTest, BoxesFitTheScreenAndStillAnswer)
{
    std::wstring longText;
    // Gives "word0 " to "word359 ", 2770 characters, far more than 320 pixels of height can show.
    for (int i = 0; i < 360; ++i)
        longText += L"word" + std::to_wstring(i) + L" ";
    // Where a box has several buttons, the answer is not the first, default one. A result that
    // came from the default button instead of the posted command would therefore fail.
    const std::vector<FitCase> cases = {
        {"sentence with icon",
         L"Subscription file successfully imported. Select \"Download All\" to get latest headlines.",
         MB_OK | MB_ICONINFORMATION, IDOK, 1, true},
        {"question", L"Are you sure you want to remove the selected news site(s)?", MB_YESNO | MB_ICONQUESTION, IDNO,
         2, true},
        {"three buttons, no icon", L"There was a problem expanding the site. Is the XML a valid feed?",
         MB_ABORTRETRYIGNORE, IDIGNORE, 3, true},
        {"short", L"Import failed.", MB_OK | MB_ICONWARNING, IDOK, 1, true},
        {"one long word", std::wstring(L"http://") + std::wstring(300, L'w') + L".example/", MB_OK, IDOK, 1, true},
        {"taller than the screen", longText, MB_OKCANCEL | MB_ICONERROR, IDCANCEL, 2, false},
    };

    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The show call below blocks until the box closes, so the script measures meanwhile. Its
        // steps write into these locals by reference, and the checks run after the box is gone.
        gui::CUiScript script;
        HWND hBox = nullptr;
        RECT window = {}, client = {};
        std::vector<RECT> buttons;
        RECT text = {}, icon = {};
        bool hasIcon = false;
        int needed = 0;
        script.Step("box open", [&] { return (hBox = gui::FindDialog(kCaption)) != nullptr; })
            .Step("measure", [&] {
                GetWindowRect(hBox, &window);
                GetClientRect(hBox, &client);
                // The icon is a Static too, so the text control is told apart by its id here and
                // skipped by handle in the loop.
                HWND hText = GetDlgItem(hBox, 0xFFFF);
                text = ClientRectOf(hBox, hText);
                needed = NeededTextHeight(hText);
                for (HWND child = GetWindow(hBox, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    // Hidden children are passed over, so the button count and the overlap checks
                    // concern what the user sees.
                    if (!(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) || child == hText)
                        continue;
                    WCHAR cls[16] = {};
                    GetClassNameW(child, cls, 16);
                    if (_wcsicmp(cls, L"Button") == 0)
                        buttons.push_back(ClientRectOf(hBox, child));
                    else if (_wcsicmp(cls, L"Static") == 0) {
                        icon = ClientRectOf(hBox, child);
                        hasIcon = true;
                    }
                }
                // Fitting twice changes nothing: the box lies inside now.
                EXPECT_FALSE(FitMessageBoxToArea(hBox, kScreen));
                // Must come after all measuring: the command closes the box, and its child handles
                // die with it.
                gui::PostCommand(hBox, c.answer);
                return true;
            });
        ASSERT_TRUE(InstallMessageBoxFitting(&kScreen));
        script.Start();
        const int result = ShowFittedMessageBox(nullptr, c.text.c_str(), kCaption, c.type);
        // Removed before the script is checked, because a failing ASSERT leaves the test at once
        // and would carry the fitting over into later tests.
        RemoveMessageBoxFitting();
        ASSERT_TRUE(script.Finish()) << script.Failure();

        EXPECT_EQ(c.answer, result);
        EXPECT_TRUE(Inside(window, kScreen)) << window.left << "," << window.top << " " << window.right << ","
                                             << window.bottom;
        EXPECT_TRUE(Inside(text, client));
        // For the text taller than the screen just the control's place is checked, since its
        // needed height cannot fit.
        if (c.wholeText) {
            EXPECT_LE(needed, text.bottom - text.top);
        }
        ASSERT_EQ(c.buttons, buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(Inside(buttons[i], client)) << "button " << i << ": " << buttons[i].left << "," << buttons[i].top << " " << buttons[i].right << "," << buttons[i].bottom << " in " << client.right << "x" << client.bottom;
            // An empty rectangle could pass the Inside check and overlaps nothing, so a button
            // squeezed to no width would slip through without this line.
            EXPECT_GT(buttons[i].right - buttons[i].left, 0);
            EXPECT_FALSE(Overlap(buttons[i], text)) << "button " << i;
            // Compares neighbours in child order: with three buttons, the first with the second
            // and the second with the third.
            if (i > 0) {
                EXPECT_FALSE(Overlap(buttons[i - 1], buttons[i]));
            }
        }
        if (hasIcon) {
            EXPECT_TRUE(Inside(icon, client));
            EXPECT_FALSE(Overlap(icon, text));
        }
    }
}

TEST(MessageBoxFitTest, BoxThatFitsAndOtherWindowsAreLeftAlone)
{
    // At 500,500 and 600 x 400 this window lies wholly outside the 240 x 320 area, so its position
    // and size cannot be the reason it is left alone.
    HWND plain = CreateWindowExW(0, L"STATIC", L"not a box", WS_POPUP, 500, 500, 600, 400, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, plain);
    EXPECT_FALSE(FitMessageBoxToArea(plain, kScreen));
    DestroyWindow(plain);

    gui::CUiScript script;
    RECT before = {}, after = {};
    // Starts as TRUE, the failing value, so the check below passes only if the step really stored
    // an answer.
    BOOL fitted = TRUE;
    script.Step("box open", [&] {
        HWND hBox = gui::FindDialog(kCaption);
        if (!hBox)
            return false;
        GetWindowRect(hBox, &before);
        // The area is the whole primary screen, where a short box already fits. No fitting is
        // installed in this test; the function is called directly.
        RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        fitted = FitMessageBoxToArea(hBox, screen);
        GetWindowRect(hBox, &after);
        gui::PostCommand(hBox, IDOK);
        return true;
    });
    script.Start();
    MessageBoxW(nullptr, L"Import failed.", kCaption, MB_OK);
    ASSERT_TRUE(script.Finish()) << script.Failure();
    EXPECT_FALSE(fitted);
    EXPECT_TRUE(EqualRect(&before, &after));
}

// Every dialog of the program has a 0xFFFF static, as a message box has: only
// the box the helper opens is fitted, never a dialog larger than the area, nor
// a box opened some other way.
const UINT UM_OPENBOX = WM_USER + 20;
// Set in WM_INITDIALOG and read by the script steps to reach the dialog. It is cleared before the
// script starts, so no stale handle is taken for the new dialog.
HWND s_dialog = nullptr;
const wchar_t kLongText[] =
    L"Subscription file successfully imported. Select \"Download All\" to get latest headlines.";

INT_PTR CALLBACK ProgramDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        s_dialog = hDlg;
        return TRUE;
    case UM_OPENBOX:
        // Does not return until the box is closed; the dialog procedure stays in this call while
        // the script measures both windows.
        ShowFittedMessageBox(hDlg, kLongText, kCaption, MB_OK);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(hDlg, 0);
        return TRUE;
    }
    return FALSE;
}

TEST(MessageBoxFitTest, OnlyTheHelpersBoxesAreFitted)
{
    // Small enough that the dialog is larger than the area, as the width check at the end
    // confirms.
    const RECT small = {0, 0, 160, 120};
    ASSERT_TRUE(InstallMessageBoxFitting(&small));

    gui::CUiScript script;
    RECT dialogAtStart = {}, dialogWithBox = {}, box = {};
    script.Step("dialog open", [&] {
            // WM_INITDIALOG arrives before the dialog is shown, so a set handle is not enough;
            // visibility tells that it stands at its final place.
            if (!s_dialog || !IsWindowVisible(s_dialog))
                return false;
            GetWindowRect(s_dialog, &dialogAtStart);
            // Posted, not sent: a sent message would hold this step until the box closed, and the
            // next step could not measure it.
            PostMessageW(s_dialog, UM_OPENBOX, 0, 0);
            return true;
        })
        .Step("box open over it", [&] {
            HWND hBox = gui::FindDialog(kCaption);
            if (!hBox)
                return false;
            GetWindowRect(hBox, &box);
            GetWindowRect(s_dialog, &dialogWithBox);
            gui::PostCommand(hBox, IDOK);
            return true;
        })
        .Step("box closed", [&] {
            // The dialog is closed only once the box over it is gone, so the nested modal loops
            // end from the inside out.
            if (gui::FindDialog(kCaption))
                return false;
            gui::PostCommand(s_dialog, IDCANCEL);
            return true;
        });
    s_dialog = nullptr;
    script.Start();
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VERIFYFEED), nullptr, ProgramDialogProc, 0);
    ASSERT_TRUE(script.Finish()) << script.Failure();

    EXPECT_GT(dialogAtStart.right - dialogAtStart.left, small.right);   // it would have been a candidate
    EXPECT_TRUE(EqualRect(&dialogAtStart, &dialogWithBox));
    EXPECT_TRUE(Inside(box, small));

    // A box the helper did not open keeps the size the system gave it.
    script.Reset();
    // The fitting is still installed here and is removed at the end of the test. That order gives
    // the check its meaning: the plain box is passed over although fitting is active.
    script.Step("plain box open", [&] {
        HWND hBox = gui::FindDialog(kCaption);
        if (!hBox)
            return false;
        GetWindowRect(hBox, &box);
        gui::PostCommand(hBox, IDOK);
        return true;
    });
    script.Start();
    MessageBoxW(nullptr, kLongText, kCaption, MB_OK);
    ASSERT_TRUE(script.Finish()) << script.Failure();
    EXPECT_FALSE(Inside(box, small));
    RemoveMessageBoxFitting();
}

}  // namespace
