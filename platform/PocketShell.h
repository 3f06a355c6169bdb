// The Pocket PC shell subset the program calls, for desktop Windows and Wine:
// a bottom-docked menu bar built from a menu-bar resource, command-bar buttons
// and tooltips, full-screen dialogs with a Done button, and the input-panel control.
#pragma once
#include <windows.h>
#include <commctrl.h>

struct SHMENUBARINFO
{
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;      // menu-bar resource id, 0 for none
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;          // out: the menu bar
    COLORREF clrBk;
};

#define SHCMBF_EMPTYBAR       0x0001
#define SHCMBF_HIDDEN         0x0002
#define SHCMBF_HIDESIPBUTTON  0x0004

BOOL SHCreateMenuBar(SHMENUBARINFO* pInfo);

struct SHINITDLGINFO
{
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};

#define SHIDIM_FLAGS                0x0001
#define SHIDIF_DONEBUTTON           0x0001
#define SHIDIF_SIZEDLG              0x0002
#define SHIDIF_SIZEDLGFULLSCREEN    0x0004
#define SHIDIF_SIPDOWN              0x0008
#define SHIDIF_FULLSCREENNOMENUBAR  0x0010

BOOL SHInitDialog(SHINITDLGINFO* pInfo);
BOOL SHInitExtraControls();

// Adds images from a bitmap resource to a menu bar's buttons; returns the index
// of the first one, or -1.
int CommandBar_AddBitmap(HWND hwndCB, HINSTANCE hInst, int idBitmap, int iNumImages, int iImageWidth,
                         int iImageHeight);

// On the device's command bar this message sets the tooltip texts: wParam the
// count, lParam an array of that many LPCWSTR, one per button in order.
// (On desktop toolbars WM_USER+81 means something else; the menu bar handles it itself.)
#define CB_SETTOOLTIPS (WM_USER + 81)
// Drops down the menu of the menu button at index wParam, as a tap on it
// would, for the keyboard (Alt, F10). Returns once the menu is closed.
#define SHCMBM_DROPDOWN (WM_APP + 81)
