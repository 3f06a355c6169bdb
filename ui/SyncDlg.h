// The sync account and "Sync now": the kind of server, its address, the user
// and the password (kept protected, model/SyncAccount), whether to sync after
// each Download All, and the outcome of the last sync in one line.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include "ui/WindowBase.h"

struct CSyncOutcome;
struct CSyncAccount;

class CSyncDlg : public CWindowBase
{
public:
    CSyncDlg() = default;
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    // IDOK whichever way it ends: a sync may have changed the list.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // Runs a sync off the UI thread while the owner's thread keeps painting;
    // removals of many sites are confirmed in a message box owned by the owner.
    static CSyncOutcome RunSync(const CWindowBase& owner, const CSyncAccount& account);
    // After a Download All, when the account asks for it: a sync on its
    // thread, the owner disabled (kept still while the list and the read
    // state are rewritten) until `done` runs on the UI thread with the
    // outcome, through the task queue; nothing waits for it here. False, with
    // nothing started, when the account does not ask for one.
    static bool StartSyncAfterDownloadAll(const CWindowBase& owner, std::function<void(const CSyncOutcome&)> done);

private:
    bool OnInitDialog(HWND hDlg);
    void OnCommand(HWND hDlg, int id);
    bool ReadAccount(HWND hDlg, CSyncAccount* account);
    void OnSyncNow(HWND hDlg);
};

// The question before sites the server no longer has are removed here; TRUE
// to remove them. UI thread.
BOOL AskToRemoveSites(HWND hwndOwner, int count);

// The same question from a sync's worker: put by a UI task for owner (a
// window's TaskToken) while the worker waits on an event of its own, never on
// a window. FALSE, the sites kept, when the owner has gone before it was put.
BOOL AskToRemoveSitesFromWorker(HWND hwndOwner, const uitask::CToken& owner, int count);

// The outcome of a sync as one line for the user.
std::wstring SyncOutcomeText(const CSyncOutcome& outcome);

// The same line, a failure also shown in a message box over the owner.
std::wstring TellSyncOutcome(HWND hwndOwner, const CSyncOutcome& outcome);
