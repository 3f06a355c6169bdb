// The dialog that imports a subscription list from a web address or a file:
// its sites are merged into the user's list (or replace it, when asked).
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
    // when the imported list was taken into the subscription file. The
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
    // The list read from `path` taken into the subscription file, merged or
    // replacing it; the summary goes to m_summary.
    Outcome TakeList(HWND hDlg, const WCHAR* path);
    void OnBrowse(HWND hDlg);

    CFetchWorker m_worker;
    std::wstring m_address;     // as typed, stored once imported
    std::wstring m_fallback;    // "http://" after "https://" for an address typed without a scheme
    bool m_tookHttp = false;    // the fallback was taken
    std::wstring m_summary;     // what the import did, for the closing message
    bool m_replace = false;
    HWND m_hwndNotify = nullptr;
    std::wstring m_scratchPath;
    std::wstring m_importNowText;
    BOOL m_bClosing = FALSE;
};
