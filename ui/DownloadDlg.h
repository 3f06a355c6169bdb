// "Download All": a full-screen modal dialog that lists every subscribed site
// with its status under a progress bar, and one worker thread per run that
// fetches the sites one after the other into their cache files.
#pragma once
#include <windows.h>
#include <atomic>
#include "ui/WindowBase.h"

class CChannel;
class CChannelList;

#define UM_STARTDOWNLOAD (WM_USER + 101)
#define UM_DOWNLOADDONE  (WM_USER + 102)

// Set to 1 by Cancel, cleared when a run starts; both on the UI thread, read by the worker.
extern std::atomic<LONG> g_bCancelDownload;
// The worker's thread id from CreateThread; kept for debugging only.
extern DWORD g_dwDownloadThreadId;

class CDownloadDlg : public CWindowBase
{
public:
    CDownloadDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CDownloadDlg();

    CDownloadDlg(const CDownloadDlg&) = delete;
    CDownloadDlg& operator=(const CDownloadDlg&) = delete;

    // Runs dialog 109; IDOK once the run has ended.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    // Loads the subscription file into m_pChannelList and makes one row per site.
    int InitSiteList(HWND hwndList);

    // The worker; its parameter is the dialog window.
    static DWORD WINAPI DownloadThreadProc(LPVOID pParam);
    // Fetches one site into its cache file. With a list view, every status change
    // is followed by LVM_UPDATE of the row; without one the status is left alone.
    static int DownloadChannel(HWND hwndList, int row, CChannel* pChannel);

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
    void SaveRunResults();

    BOOL m_bListLoaded;   // the subscription file was read; only then may it be written back
    BOOL m_bCancelling;
};
