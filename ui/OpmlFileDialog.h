// The file-open and file-save dialogs for subscription lists (import, export).
#pragma once
#include <windows.h>
#include <string>

// TRUE with the chosen path; FALSE when the user cancelled. `initial` is
// offered as the file (may be empty).
BOOL ChooseOpmlFileToOpen(HWND hwndOwner, const std::wstring& initial, std::wstring* path);
BOOL ChooseOpmlFileToSave(HWND hwndOwner, const std::wstring& initial, std::wstring* path);
