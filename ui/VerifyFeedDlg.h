// The small dialog that fetches a new site's feed, recognises it and fills the
// channel before the Site Manager subscribes it.
#pragma once
#include <windows.h>
#include "ui/WindowBase.h"

class CChannel;
class CChannelList;

#define UM_VALIDATE (WM_USER + 200)

class CVerifyFeedDlg : public CWindowBase
{
public:
    CVerifyFeedDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CVerifyFeedDlg();

    // 0 without a channel (nothing shown); IDOK when the feed was verified and
    // stored as the channel's cache file, 0 when the user closed the dialog.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent, CChannel* pChannel);

    // The sites already subscribed: the new site's cache file name must differ
    // from theirs. Optional; the list stays the caller's.
    void SetSubscribedChannels(const CChannelList* pList) { m_pSubscribed = pList; }

    int ValidateFeed(HWND hDlg, CChannel* pChannel);

    // Makes the channel's file name one that no subscribed site and no file in
    // the cache folder uses, varying the derived name's last characters with a
    // number; 0 when no free name can be found.
    static int MakeUniqueFileName(CChannel* pChannel, const CChannelList* pSubscribed);

    CChannel* m_pChannel;

private:
    void OnValidate(HWND hDlg);
    const CChannelList* m_pSubscribed;
};
