// The splitter bar between the site tree and the viewer. A tap on its arrows
// hides the tree, the next tap shows it again; dragging the rest of the bar
// gives the tree any height its parent allows. The bar keeps its state and
// draws its arrows; its parent moves the panes when the bar sends it
// UM_SHOWTREE / UM_HIDETREE / UM_SIZETREE.
#pragma once
#include <windows.h>
#include "ui/WindowBase.h"

#define SPLITTERCLASS L"SPLITTERCLASS"

#define UM_SHOWTREE (WM_USER + 400)
#define UM_HIDETREE (WM_USER + 401)
// Sent to the parent while the bar is dragged; wParam: the tree height the
// bar's new place asks for. The parent keeps it within its limits, lays the
// panes out with the tree shown, and keeps that height for the next show.
#define UM_SIZETREE (WM_USER + 402)

// 1 when the class is registered (already, or now), 0 when registration fails.
int RegisterSplitterClass(HINSTANCE hInstance);
// The instance handle of the first registration: the arrows' bitmap comes from it.
HINSTANCE GetSplitterInstance();

class CSplitterBar : public CWindowBase
{
public:
    // Creates the bar, a visible child, run by this object.
    HWND Create(HWND hwndParent, int x, int y, int width, int height, int id);

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    // 0: tree shown; 1: tree hidden.
    int GetState() const { return m_state; }
    // A press here toggles the tree; anywhere else on the bar it starts a drag.
    static bool IsOnArrows(int x);

private:
    LRESULT OnCreate();
    void OnPaint();
    void OnButtonDown(int x, int y);
    void OnMouseMove(int y);
    void OnButtonUp();
    BOOL OnSetCursor();
    void OnLayout(UINT message);
    void DrawBar(HDC hdc, RECT rc) const;

    int m_state = 0;
    CScopedImageList m_arrows;
    bool m_pressed = false;    // the button went down off the arrows
    bool m_dragging = false;   // ...and the pointer has moved far enough to drag
    int m_grabY = 0;           // where in the bar it was pressed
};
