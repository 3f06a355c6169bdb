// The HTML viewer control ("DISPLAYCLASS") and its message protocol.
#pragma once
#include <windows.h>
#include <commctrl.h>

#define DISPLAYCLASS L"DISPLAYCLASS"

// All sent with wParam 0.
#define DTM_ADDTEXTW         (WM_USER + 102)  // lParam: HTML text to append
#define DTM_ENDOFSOURCE      (WM_USER + 104)  // the page is complete
#define DTM_ENABLESHRINK     (WM_USER + 107)  // lParam 0 or 1: fit to screen
#define DTM_CLEAR            (WM_USER + 113)  // empty the viewer
#define DTM_ENABLECLEARTYPE  (WM_USER + 114)  // lParam 0 or 1
#define DTM_ZOOMLEVEL        (WM_USER + 116)  // lParam 0 (smallest) to 4 (largest)

// WM_NOTIFY code sent to the parent when a link is tapped.
#define NM_HOTSPOT           (WM_USER + 101)

struct NM_HTMLVIEW
{
    NMHDR hdr;
    LPCWSTR szTarget;   // the link's href
    LPCWSTR szData;
    DWORD dwCookie;
};

BOOL InitHTMLControl(HINSTANCE hInstance);

// The text of the laid-out page: lines ended by a break or a block end with
// "\n", wrapped lines are joined with a space. WM_GETTEXT and WM_GETTEXTLENGTH
// on the control give the same text (so other processes can read it too).
#include <string>
std::wstring HtmlView_GetPlainText(HWND hwnd);
