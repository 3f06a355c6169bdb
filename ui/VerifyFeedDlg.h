// The small dialog that fetches a new site's feed, recognises it and fills the
// channel before the Site Manager subscribes it. The transfer runs on a worker
// thread, so the dialog answers while a server is slow and its Cancel (the
// button, Escape, the close box) ends the transfer at once; the parse and
// everything after it run on the UI thread.
#pragma once
#include <windows.h>
#include <string>
#include "ui/FetchWorker.h"
#include "ui/WindowBase.h"

class CChannel;
class CChannelList;

#define UM_VALIDATE    (WM_USER + 200)
#define UM_FEEDFETCHED (WM_USER + 201) // from the worker: its transfer is over

class CVerifyFeedDlg : public CWindowBase
{
public:
    CVerifyFeedDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CVerifyFeedDlg();

    // 0 without a channel (nothing shown); IDOK when the feed was verified and
    // stored as the channel's cache file, 0 when the user closed or cancelled
    // the dialog.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent, CChannel* pChannel);

    // The sites already subscribed: the new site's cache file name must differ
    // from theirs. Optional; the list stays the caller's.
    void SetSubscribedChannels(const CChannelList* pList) { m_pSubscribed = pList; }

    // The whole verification at once, waiting on this thread for each
    // transfer; progress and the reason of a failure go to hDlg's status line.
    int ValidateFeed(HWND hDlg, CChannel* pChannel);

    // Makes the channel's file name one that no subscribed site and no file in
    // the cache folder uses, varying the derived name's last characters with a
    // number; 0 when no free name can be found.
    static int MakeUniqueFileName(CChannel* pChannel, const CChannelList* pSubscribed);

    CChannel* m_pChannel;

private:
    enum class Stage { Idle, Fetching, Verified, Failed };

    void OnValidate(HWND hDlg);
    void OnFeedFetched(HWND hDlg);
    void OnCommand(HWND hDlg, int id);
    void OnDestroy();
    void ShowOutcome(HWND hDlg);

    // The steps, shared by the dialog and ValidateFeed. A transfer's end is
    // posted to hwndNotify (null: the caller waits for it).
    void BeginValidation(HWND hDlg, CChannel* pChannel, HWND hwndNotify);
    void ContinueValidation(HWND hDlg, CChannel* pChannel, HWND hwndNotify);
    void StartFetch(HWND hDlg, const std::wstring& url, HWND hwndNotify);
    void AdoptFeed(HWND hDlg, CChannel* pChannel, const WCHAR* scratchPath);
    void Fail(HWND hDlg, const std::wstring& reason);

    const CChannelList* m_pSubscribed;
    CFetchWorker m_worker;
    Stage m_stage = Stage::Idle;
    std::wstring m_scratchPath;
    std::wstring m_fetchUrl;          // what the worker fetches
    BOOL m_bFollowingPage = FALSE;    // fetching the feed a web page links to
    BOOL m_bClosing = FALSE;
};
