// The Site Manager: add verified sites (into a folder), edit a site's title and
// address, move sites between folders, make and rename folders, remove ticked
// sites; save on OK, and ask before Cancel throws changes away.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <utility>
#include <vector>
#include "model/SubscriptionStore.h"
#include "ui/WindowBase.h"

// Posted at start-up when the subscription file exists but did not load.
#define UM_REPORTLOADFAILURE (WM_USER + 500)

class CChannel;
class CChannelList;
class CFolder;

class CSiteManagerDlg : public CWindowBase
{
public:
    CSiteManagerDlg();
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;
    virtual ~CSiteManagerDlg();

    // IDOK after the list was saved over the subscription file, 0 after Cancel.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);

    int InitListView(HWND hListView);
    int FillListView(HWND hListView, const WCHAR* path);
    int AddSite(HWND hDlg);
    int RemoveCheckedSites(HWND hDlg, HWND hListView);
    int DeleteListItem(HWND hListView, int row);
    int ClearListView(HWND hListView);

    CChannelList* m_pChannelList;

private:
    bool OnInitDialog(HWND hDlg);   // true when it placed the focus
    void OnCommand(HWND hDlg, int id, int code);
    void OnOk(HWND hDlg);
    void OnGetDispInfo(NMLVDISPINFOW* pInfo);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* pDraw);
    bool IsAddressListed(const WCHAR* address) const;
    void OnCancel(HWND hDlg);
    void FillFolderCombo(HWND hDlg, CFolder* pSelect);
    CFolder* SelectedFolder(HWND hDlg) const;
    // The rows anew from the list, in its order; pSelect (optional) selected.
    void RefillRows(HWND hDlg, CChannel* pSelect);
    std::vector<CChannel*> TickedOrSelectedSites(HWND hDlg) const;
    void OnNewFolder(HWND hDlg);
    void OnRenameFolder(HWND hDlg);
    void OnDeleteFolder(HWND hDlg);
    void OnMoveSites(HWND hDlg);
    void OnEditSite(HWND hDlg);
    // One round of Edit: true when it is over (taken or given up), false to
    // ask again with what was typed.
    bool TakeSiteEdit(HWND hDlg, CChannel* pSite, std::wstring* pTitle, std::wstring* pTyped);
    // Verifies a typed address (trimmed, "feed:" forms read as http(s), no
    // scheme tried as https and then http) into pChannel; IDOK when verified.
    // *pNote: what to tell of the address taken ("" when it was the one typed).
    INT_PTR VerifyTypedAddress(HWND hDlg, const std::wstring& typed, CChannel* pChannel, std::wstring* pNote);
    // Deletes the cache files of these names that no site of pKept (if any) reads.
    static void DeleteCacheFiles(const std::vector<std::wstring>& names, const CChannelList* pKept);

    // FALSE when the subscription file exists but did not load: the list here
    // is then not the user's, and saving it would replace theirs.
    BOOL m_bListLoaded;
    CListVersion m_listVersion;   // of the file the list was read from
    // The cache files of the sites removed, and of those added, since the dialog opened.
    std::vector<std::wstring> m_removedFileNames;
    std::vector<std::wstring> m_addedFileNames;
    // An edited site's cache file name and the file the feed of its new
    // address was verified into: the feed takes the site's file only on OK.
    std::vector<std::pair<std::wstring, std::wstring>> m_editedFeeds;
    void KeepEditedFeed(const std::wstring& siteFileName, const std::wstring& feedFileName);
    void PlaceEditedFeeds();
    // Anything done here that OK would save and Cancel throws away.
    bool m_bChanged = false;
};
