// The HTML viewer control ("DISPLAYCLASS") and its message protocol.
//
// A page is written with any number of DTM_ADDTEXTW calls and shown by
// DTM_ENDOFSOURCE; DTM_CLEAR starts a new page. Zoom, fit to screen and
// ClearType lay the page out again without it being written again. Nothing in
// a page is run or fetched (no scripts, images or frames): images show their
// alt text, and a tapped link is only reported to the parent (NM_HOTSPOT).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>

#define DISPLAYCLASS L"DISPLAYCLASS"

// All sent with wParam 0.
#define DTM_ADDTEXTW         (WM_USER + 102)  // lParam: HTML text to append
#define DTM_ENDOFSOURCE      (WM_USER + 104)  // the page is complete
#define DTM_ENABLESHRINK     (WM_USER + 107)  // lParam 0 or 1: fit to screen
#define DTM_CLEAR            (WM_USER + 113)  // empty the viewer
#define DTM_ENABLECLEARTYPE  (WM_USER + 114)  // lParam 0 or 1
#define DTM_ZOOMLEVEL        (WM_USER + 116)  // lParam 0 (smallest) to 4 (largest)

// WM_NOTIFY code sent to the parent when a link is tapped (pressed and
// released on the same link). Whatever the parent returns, the viewer itself
// opens nothing.
#define NM_HOTSPOT           (WM_USER + 101)

struct NM_HTMLVIEW
{
    NMHDR hdr;          // hwndFrom the viewer, idFrom its control id, code NM_HOTSPOT
    LPCWSTR szTarget;   // the link's href exactly as written, character references resolved
    LPCWSTR szData;     // an empty string: links carry no form data
    DWORD dwCookie;     // 0
};
// The texts live only while the notification is being sent.

BOOL InitHTMLControl(HINSTANCE hInstance);

// The text of the laid-out page: lines ended by a break or a block end with
// "\n", wrapped lines are joined with a space, list items start with their
// bullet or number ("\x2022 ", "1. "), images show as "[alt text]", a tab
// of preformatted text stays a tab. Hidden
// parts (scripts, styles, head) are not in it. WM_GETTEXT and
// WM_GETTEXTLENGTH on the control give the same text, so that another process
// can read it too. Empty before the first DTM_ENDOFSOURCE after a DTM_CLEAR.
std::wstring HtmlView_GetPlainText(HWND hwnd);
