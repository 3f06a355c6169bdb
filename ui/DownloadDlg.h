// "Download All": a full-screen modal dialog that lists every subscribed site
// with its status under a progress bar while a download run (feeds/DownloadRun)
// fetches them, several at once. The run writes each site's status where the
// dialog's drawing timer reads it; nothing crosses threads per site.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include "feeds/DownloadRun.h"
#include "model/SubscriptionStore.h"
#include "ui/WindowBase.h"

class CChannel;
class CChannelList;

#define UM_STARTDOWNLOAD (WM_USER + 101)
#define UM_DOWNLOADDONE  (WM_USER + 102)

class CDownloadDlg : public CWindowBase, private IDownloadRunReport
{
public:
    CDownloadDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CDownloadDlg();

    CDownloadDlg(const CDownloadDlg&) = delete;
    CDownloadDlg& operator=(const CDownloadDlg&) = delete;

    // Runs dialog 109; IDOK once the run has ended.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // Only the site with this cache file name gets a row and is fetched
    // ("Download Current"); the whole list is saved as after any run. Call
    // before DoModal.
    void SetOnlySite(const WCHAR* fileName);
    // The same for several sites (a folder's).
    void SetOnlySites(const std::vector<std::wstring>& fileNames);

    // Loads the subscription file into m_pChannelList and makes one row per site.
    int InitSiteList(HWND hwndList);

    // Text of the Status column for a status value; "" outside the known range.
    static const WCHAR* StatusText(int status);

    CChannelList* m_pChannelList;

private:
    void OnInitDialog(HWND hDlg);
    void OnGetDispInfo(NMHDR* pHeader);
    void OnCancel();
    BOOL OnSetCursor();
    void OnStartDownload(HWND hDlg);
    void OnDrawTimer(HWND hDlg);
    void OnDownloadDone(HWND hDlg);
    void OnGetInfoTip(NMLVGETINFOTIPW* pTip);
    void OnDestroy();
    void SaveRunResults();

    // IDownloadRunReport, on the run's threads.
    void OnSiteChanged(size_t index) override;
    void OnRunEnded() override;

    BOOL m_bListLoaded;   // the subscription file was read; only then may it be written back
    BOOL m_bCancelling;
    BOOL m_bRunOver = FALSE;   // ended with failures, the dialog kept open: Cancel closes it
    BOOL m_bResultsSaved = FALSE; // once: by the run's end, or by a destruction that waited for it
    std::vector<std::wstring> m_onlySites;   // keys (FileNameKey); empty: every site
    std::vector<CChannel*> m_rows;          // the channel of each row
    std::vector<std::wstring> m_addressesAtLoad;   // each site's, as ComparableAddress, before the run
    CListVersion m_listVersion;                    // of the file the list was read from
    std::unique_ptr<CDownloadRun> m_pRun;
    std::unique_ptr<std::atomic<bool>[]> m_changed; // per row, set by the run, cleared by the timer
    std::atomic<bool> m_anyChanged{false};
    size_t m_shownUpTo = 0;                 // rows before it have been reached by the run
};
