// The sync account and "Sync now": the kind of server, its address, the user
// and the password (kept protected, model/SyncAccount), whether to sync after
// each Download All, and the outcome of the last sync in one line.
#pragma once
#include <windows.h>
#include <string>
#include "ui/WindowBase.h"

struct CSyncOutcome;
struct CSyncAccount;

#define UM_SYNCCONFIRM (WM_USER + 330) // worker -> dialog: wParam the count; answers TRUE to remove

class CSyncDlg : public CWindowBase
{
public:
    CSyncDlg() = default;
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    // IDOK whichever way it ends: a sync may have changed the list.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // Runs a sync off the UI thread while hwndOwner's thread keeps painting;
    // removals of many sites are confirmed in a message box owned by hwndOwner.
    static CSyncOutcome RunSync(HWND hwndOwner, const CSyncAccount& account);

private:
    bool OnInitDialog(HWND hDlg);
    void OnCommand(HWND hDlg, int id);
    bool ReadAccount(HWND hDlg, CSyncAccount* account);
    void OnSyncNow(HWND hDlg);
};

// The question before sites the server no longer has are removed here; TRUE
// to remove them. What a window that runs a sync answers UM_SYNCCONFIRM with.
BOOL AskToRemoveSites(HWND hwndOwner, int count);

// The outcome of a sync as one line for the user.
std::wstring SyncOutcomeText(const CSyncOutcome& outcome);
