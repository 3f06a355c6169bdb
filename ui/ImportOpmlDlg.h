// The dialog that takes over a whole subscription list from a web address.
// The transfer runs on a worker thread: the dialog answers meanwhile, Import
// Now becomes Cancel, and closing the dialog ends the transfer at once. The
// check of the list and the replacement run on the UI thread.
#pragma once
#include <windows.h>
#include <string>
#include "ui/FetchWorker.h"
#include "ui/WindowBase.h"

#define UM_LISTFETCHED (WM_USER + 202) // from the worker: its transfer is over

class CImportOpmlDlg : public CWindowBase
{
public:
    CImportOpmlDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CImportOpmlDlg();

    // IDOK after a successful import, 0 otherwise.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // The whole import at once, waiting on this thread for the transfer: 1
    // when the subscription file was replaced by the downloaded list. The
    // status line says how it went.
    int ImportOpml(HWND hDlg);

private:
    enum class Outcome { Pending, Imported, Failed, Cancelled };

    bool OnInitDialog(HWND hDlg);   // true when it placed the focus
    void OnImportNow(HWND hDlg);
    void OnListFetched(HWND hDlg);
    void OnDestroy();
    void ShowOutcome(HWND hDlg, Outcome outcome);
    void ShowRunning(HWND hDlg, bool running);

    // The steps, shared by the dialog and ImportOpml; a transfer's end is
    // posted to hwndNotify (null: the caller waits for it).
    Outcome BeginImport(HWND hDlg, HWND hwndNotify);
    Outcome FinishImport(HWND hDlg);
    Outcome Fail(HWND hDlg, const std::wstring& reason);

    CFetchWorker m_worker;
    std::wstring m_address;     // as typed, stored once imported
    std::wstring m_scratchPath;
    std::wstring m_importNowText;
    BOOL m_bClosing = FALSE;
};
