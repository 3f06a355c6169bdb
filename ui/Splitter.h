// The splitter bar between the site tree and the viewer: a tap hides the tree,
// the next tap shows it again. The bar keeps the state and draws its arrows;
// its parent moves the panes when the bar sends it UM_SHOWTREE / UM_HIDETREE.
#pragma once
#include <windows.h>

#define SPLITTERCLASS L"SPLITTERCLASS"

#define UM_SHOWTREE (WM_USER + 400)
#define UM_HIDETREE (WM_USER + 401)

// 1 when the class is registered (already, or now), 0 when registration fails.
int RegisterSplitterClass(HINSTANCE hInstance);
LRESULT CALLBACK SplitterWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The bar's module state, for tests: 0 tree shown, 1 tree hidden; and the
// instance handle of the first registration.
int GetSplitterState();
HINSTANCE GetSplitterInstance();
