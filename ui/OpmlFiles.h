// Subscription lists in files the user picks: the file-open and file-save
// dialogs, and the export.
#pragma once
#include <windows.h>
#include <string>

// TRUE with the chosen path; FALSE when the user cancelled. `initial` is
// offered as the file (may be empty).
BOOL ChooseOpmlFileToOpen(HWND hwndOwner, const std::wstring& initial, std::wstring* path);
BOOL ChooseOpmlFileToSave(HWND hwndOwner, const std::wstring& initial, std::wstring* path);

// Tools > Export Subscriptions and the Options page's Export: asks for a file
// and writes the subscription list there as standard OPML, read back before
// it says so. ExportSubscriptionsTo does it without asking; 1 on success.
void ExportSubscriptions(HWND hwndOwner);
int ExportSubscriptionsTo(HWND hwndOwner, const std::wstring& path);
