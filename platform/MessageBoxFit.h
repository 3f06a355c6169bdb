// Message boxes as the device shows them: never wider or taller than the screen.
// A desktop lays a message box out for a desktop screen (Wine wraps its text at
// a fixed width of some 400 pixels), so on a 240-pixel screen both ends of
// every message would be cut off.
#pragma once
#include <windows.h>

// From now on the message boxes this thread shows through ShowFittedMessageBox
// that would not fit its screen's work area (or area, in screen coordinates,
// when given) are laid out again to fit it. Boxes that fit are left alone, and
// so is every other dialog, a message box opened some other way included.
BOOL InstallMessageBoxFitting(const RECT* area = nullptr);
void RemoveMessageBoxFitting();

// MessageBoxW, with the box fitted when fitting is installed.
int ShowFittedMessageBox(HWND hwndOwner, const WCHAR* text, const WCHAR* caption, UINT type);

// Lays an open message box out again inside area (screen coordinates): its text
// wrapped to the width there is, the buttons in a row beneath, the whole box
// centred in the area. Does nothing and returns FALSE for a window that is not
// a message box or already lies inside the area.
BOOL FitMessageBoxToArea(HWND hBox, const RECT& area);
