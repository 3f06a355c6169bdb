// The HTML viewer control ("DISPLAYCLASS") and its message protocol.
//
// A page is written with any number of DTM_ADDTEXTW calls and shown by
// DTM_ENDOFSOURCE; DTM_CLEAR starts a new page. Zoom, fit to screen and
// ClearType lay the page out again without it being written again (a selection
// goes when the text wraps anew). Nothing in
// a page is run or fetched (no scripts or frames) and a tapped link is only
// reported to the parent (NM_HOTSPOT). Images are the parent's to fetch: the
// viewer names each one (NM_INLINE_IMAGE) and draws the bitmap it is handed
// back (DTM_SETIMAGE); until then, or after DTM_IMAGEFAIL, an image shows its
// box with its alt text.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>

#define DISPLAYCLASS L"DISPLAYCLASS"

// All sent with wParam 0.
#define DTM_ADDTEXTW         (WM_USER + 102)  // lParam: HTML text to append
#define DTM_ENDOFSOURCE      (WM_USER + 104)  // the page is complete
#define DTM_SETIMAGE         (WM_USER + 105)  // lParam: INLINEIMAGEINFO*
#define DTM_IMAGEFAIL        (WM_USER + 106)  // lParam: the image's cookie
#define DTM_ENABLESHRINK     (WM_USER + 107)  // lParam 0 or 1: fit to screen
#define DTM_CLEAR            (WM_USER + 113)  // empty the viewer
#define DTM_ENABLECLEARTYPE  (WM_USER + 114)  // lParam 0 or 1
#define DTM_ZOOMLEVEL        (WM_USER + 116)  // lParam 0 (smallest) to 4 (largest)

// Text selection, copying and the links by keyboard. The reader selects with
// the pointer (press and drag) or with Shift and the arrow keys; Ctrl+C or
// WM_COPY puts the selection on the clipboard as Unicode text (lines as in
// HtmlView_GetPlainText). Tab and Shift+Tab put a focus mark on the next or
// previous link, Enter opens the marked one as a tap does (NM_HOTSPOT).
// Pressing and holding the pointer still, or the right button, sends
// WM_CONTEXTMENU with the point in screen coordinates (the parent gets it when
// nothing on the way handles it); the host builds the menu from these.
#define DTM_ISSELECTION      (WM_USER + 120)  // TRUE when some text is selected
#define DTM_SELECTALL        (WM_USER + 121)  // selects the whole page
// lParam: a point in client coordinates (MAKELPARAM), or -1 for the link that
// has the focus mark. Returns that link's number plus one, 0 when none.
#define DTM_LINKAT           (WM_USER + 122)
// wParam: what DTM_LINKAT returned. Puts the link's address (its href as
// written) on the clipboard; TRUE when done.
#define DTM_COPYLINK         (WM_USER + 123)
// wParam 1 forwards, 0 backwards: moves the focus mark to the next link and
// scrolls it into view. FALSE, with no link marked, past the last (or the
// first) link, so that the host moves the keyboard focus on.
#define DTM_NEXTLINK         (WM_USER + 124)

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

// Sent to the parent once per image of a page that has a "src", after
// DTM_ENDOFSOURCE: szTarget is the src exactly as written, dwCookie names the
// image. A parent that will answer (DTM_SETIMAGE or DTM_IMAGEFAIL with that
// cookie, at any later time) returns TRUE; FALSE leaves the alt box. A cookie
// of a page that has been cleared since is ignored.
#define NM_INLINE_IMAGE      (WM_USER + 102)

struct INLINEIMAGEINFO
{
    DWORD dwCookie;
    int iOrigHeight;    // the picture's own size; 0: the bitmap's
    int iOrigWidth;
    HBITMAP hbm;        // drawn scaled into the image's box; 32 bpp premultiplied alpha is blended
    BOOL bOwnBitmap;    // TRUE: the viewer deletes it when the page goes (also when it ignores it)
};

BOOL InitHTMLControl(HINSTANCE hInstance);

// The text of the laid-out page: lines ended by a break or a block end with
// "\n", wrapped lines are joined with a space, list items start with their
// bullet or number ("\x2022 ", "1. "), images show as "[alt text]", a tab
// of preformatted text stays a tab. Hidden
// parts (scripts, styles, head) are not in it. WM_GETTEXT and
// WM_GETTEXTLENGTH on the control give the same text, so that another process
// can read it too. Empty before the first DTM_ENDOFSOURCE after a DTM_CLEAR.
std::wstring HtmlView_GetPlainText(HWND hwnd);
