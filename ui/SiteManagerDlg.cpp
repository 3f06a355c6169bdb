#include "ui/SiteManagerDlg.h"
#include <cwctype>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>
#include "ui/SiteEditDlg.h"
#include "ui/VerifyFeedDlg.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "model/SubscriptionStore.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

const int kMaxAddress = 1024;

int InsertChannelRow(HWND hListView, int row, CChannel* pChannel)
{
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.iSubItem = 0;
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.lParam = reinterpret_cast<LPARAM>(pChannel);
    return static_cast<int>(SendMessageW(hListView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetRowState(HWND hListView, int row, UINT state, UINT mask)
{
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(hListView, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

int RowCount(HWND hListView)
{
    return static_cast<int>(SendMessageW(hListView, LVM_GETITEMCOUNT, 0, 0));
}

// The channel a row carries (null for a row without one); false when there is no such row.
bool GetRowChannel(HWND hListView, int row, CChannel** ppChannel)
{
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(hListView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return false;
    *ppChannel = reinterpret_cast<CChannel*>(item.lParam);
    return true;
}

std::wstring Lowered(std::wstring text, size_t count = std::wstring::npos)
{
    for (size_t i = 0; i < text.size() && i < count; ++i)
        text[i] = static_cast<WCHAR>(std::towlower(text[i]));
    return text;
}

bool IsBlank(const std::wstring& text)
{
    return text.find_first_not_of(L" \t") == std::wstring::npos;
}

// Only what the program names its cache files: never the subscription file,
// never anything outside the folder.
bool IsCacheFileName(const WCHAR* name)
{
    size_t length = name ? wcslen(name) : 0;
    return length > 4 && _wcsicmp(name + length - 4, L".xml") == 0 && CLocalStore::IsPlainFileName(name);
}

HFONT ListFont(HWND hListView)
{
    return reinterpret_cast<HFONT>(SendMessageW(hListView, WM_GETFONT, 0, 0));
}

// Each row shows two lines, the title and the address under it: a row is as
// high as the list's small images, which are there for nothing else.
void MakeRowsTwoLinesHigh(HWND hListView)
{
    HDC hdc = GetDC(hListView);
    HGDIOBJ old = SelectObject(hdc, ListFont(hListView));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(hdc, &metrics);
    SelectObject(hdc, old);
    ReleaseDC(hListView, hdc);
    int height = 2 * metrics.tmHeight + 4;
    HIMAGELIST hImages = ImageList_Create(1, height, ILC_COLOR, 1, 0);
    if (hImages)
        SendMessageW(hListView, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(hImages));
}

// ellipsis: DT_END_ELLIPSIS, or DT_PATH_ELLIPSIS for an address, whose end
// (the feed's file, its query) is what tells two addresses on one site apart.
void DrawLine(HDC hdc, const WCHAR* text, RECT area, UINT ellipsis)
{
    DrawTextW(hdc, text, -1, &area, DT_SINGLELINE | DT_NOPREFIX | ellipsis | DT_VCENTER | DT_LEFT);
}

}  // namespace

CSiteManagerDlg::CSiteManagerDlg() : m_pChannelList(new (std::nothrow) CChannelList()), m_bListLoaded(FALSE)
{
}

CSiteManagerDlg::~CSiteManagerDlg()
{
    delete m_pChannelList;
}

INT_PTR CSiteManagerDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    // The template holds a "SIPPREF" control: its class must exist first.
    SHInitExtraControls();
    return RunDialogTemplate(hInstance, hwndParent, IDD_SITEMANAGER);
}

LRESULT CSiteManagerDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        // FALSE tells the dialog manager that the focus is already placed.
        return OnInitDialog(hWnd) ? FALSE : TRUE;
    case WM_COMMAND:
        DefaultButtonWhileFocused(hWnd, wParam, IDC_SITEMGR_URL, IDC_SITEMGR_ADD);
        OnCommand(hWnd, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
        if (pHeader && pHeader->code == LVN_GETDISPINFOW)
            OnGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(lParam));
        else if (pHeader && pHeader->code == NM_CUSTOMDRAW && pHeader->idFrom == IDC_SITEMGR_LIST)
            return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        return 0;
    }
    case UM_REPORTLOADFAILURE:
        // Posted at WM_INITDIALOG, this comes before the dialog manager shows
        // the dialog: the report would stand over an empty screen.
        ShowWindow(hWnd, SW_SHOW);
        ShowAppMessage(hWnd, LoadAppString(IDS_SITELISTUNREADABLE).c_str(), MB_ICONERROR);
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

bool CSiteManagerDlg::OnInitDialog(HWND hDlg)
{
    if (!SetUpScreenDialog(hDlg))
        return false;

    SendDlgItemMessageW(hDlg, IDC_SITEMGR_URL, EM_LIMITTEXT, kMaxAddress, 0);
    InitListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
    FillFolderCombo(hDlg, nullptr);
    if (!m_bListLoaded) {
        // Nothing done here could be kept: the controls that change the list go.
        const int editors[] = {IDC_SITEMGR_URL,  IDC_SITEMGR_ADD,  IDC_SITEMGR_REMOVE,      IDC_SITEMGR_FOLDER,
                               IDC_SITEMGR_NEWFOLDER, IDC_SITEMGR_EDIT, IDC_SITEMGR_MOVE, IDC_SITEMGR_RENAMEFOLDER};
        for (int id : editors)
            EnableWindow(GetDlgItem(hDlg, id), FALSE);
        // Said once the dialog is up, over it.
        PostMessageW(hDlg, UM_REPORTLOADFAILURE, 0, 0);
    }
    // Typing at once goes into the address, and Enter adds it; a list that did
    // not load has no address box to type into.
    FocusControlAtStart(hDlg, m_bListLoaded ? IDC_SITEMGR_URL : IDC_SITEMGR_LIST);
    return true;
}

void CSiteManagerDlg::OnCommand(HWND hDlg, int id, int code)
{
    switch (id) {
    case IDC_SITEMGR_URL:
        // What the status line asked for is being typed.
        if (code == EN_CHANGE)
            SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, L"");
        break;
    case IDOK:
        OnOk(hDlg);
        break;
    case IDCANCEL:
        OnCancel(hDlg);
        break;
    case IDC_SITEMGR_NEWFOLDER:
        OnNewFolder(hDlg);
        break;
    case IDC_SITEMGR_RENAMEFOLDER:
        OnRenameFolder(hDlg);
        break;
    case IDC_SITEMGR_DELETEFOLDER:
        OnDeleteFolder(hDlg);
        break;
    case IDC_SITEMGR_MOVE:
        OnMoveSites(hDlg);
        break;
    case IDC_SITEMGR_EDIT:
        OnEditSite(hDlg);
        break;
    case IDC_SITEMGR_REMOVE:
        RemoveCheckedSites(hDlg, GetDlgItem(hDlg, IDC_SITEMGR_LIST));
        break;
    case IDC_SITEMGR_ADD:
        AddSite(hDlg);
        break;
    }
}

void CSiteManagerDlg::OnOk(HWND hDlg)
{
    if (!m_bListLoaded) {
        // The user was told at start-up; the file stays as it is.
        ClearListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
        EndDialog(hDlg, 0);
        return;
    }
    if (!m_pChannelList)
        return;
    // A run or a sync that saved meanwhile keeps what it did; the user's edits go onto it.
    const CSubscriptionStore::Outcome outcome = CSubscriptionStore::Program().SaveEdited(m_listVersion, m_pChannelList);
    if (outcome == CSubscriptionStore::Outcome::Saved || outcome == CSubscriptionStore::Outcome::Merged) {
        PlaceEditedFeeds();
        DeleteCacheFiles(m_removedFileNames, m_pChannelList);
        ClearListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
        EndDialog(hDlg, IDOK);
        return;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    ShowAppMessage(hDlg, IDS_SAVECHANGESFAILED, MB_ICONERROR);
}

void CSiteManagerDlg::DeleteCacheFiles(const std::vector<std::wstring>& names, const CChannelList* pKept)
{
    std::vector<CChannel*> channels;
    if (pKept)
        pKept->GetChannels(channels);
    // The file system ignores case: "News.xml" and "news.xml" are one file.
    std::unordered_set<std::wstring> inUse;
    for (CChannel* pChannel : channels) {
        if (pChannel && pChannel->GetFileName())
            inUse.insert(Lowered(pChannel->GetFileName()));
    }
    for (const std::wstring& name : names) {
        if (!IsCacheFileName(name.c_str()) || inUse.count(Lowered(name)))
            continue;
        // The read marks go with the feed: a later site of that name starts afresh.
        CLocalStore::DeleteFolderFile(name.c_str());
        CLocalStore::DeleteFolderFile(ReadStateFileName(name.c_str()).c_str());
        CLocalStore::DeletePictureFolder(CLocalStore::PictureFolderOf(name.c_str()).c_str());
    }
}

void CSiteManagerDlg::PlaceEditedFeeds()
{
    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    std::unordered_set<std::wstring> inUse;
    for (CChannel* pChannel : channels) {
        if (pChannel && pChannel->GetFileName())
            inUse.insert(Lowered(pChannel->GetFileName()));
    }
    for (const auto& edited : m_editedFeeds) {
        const std::wstring site = CachePath(edited.first.c_str()), feed = CachePath(edited.second.c_str());
        // A site removed after its edit has no file to take the new feed.
        if (inUse.count(Lowered(edited.first)) && !site.empty() && !feed.empty())
            MoveFileExW(feed.c_str(), site.c_str(), MOVEFILE_REPLACE_EXISTING);
        else
            CLocalStore::DeleteFolderFile(edited.second.c_str());
    }
    m_editedFeeds.clear();
}

bool CSiteManagerDlg::IsAddressListed(const WCHAR* address) const
{
    return m_pChannelList->FindByAddress(address) != nullptr;
}

void CSiteManagerDlg::OnCancel(HWND hDlg)
{
    if (m_bChanged && m_bListLoaded &&
        ShowAppMessage(hDlg, IDS_DISCARDCHANGES, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // The feeds verified here belong to sites that are not subscribed after
    // all, or to addresses an edit does not keep.
    DeleteCacheFiles(m_addedFileNames, nullptr);
    for (const auto& edited : m_editedFeeds)
        CLocalStore::DeleteFolderFile(edited.second.c_str());
    m_editedFeeds.clear();
    ClearListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
    EndDialog(hDlg, 0);
}

void CSiteManagerDlg::FillFolderCombo(HWND hDlg, CFolder* pSelect)
{
    HWND hCombo = GetDlgItem(hDlg, IDC_SITEMGR_FOLDER);
    SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    int index = static_cast<int>(SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(KeptAppString(IDS_TOPLEVEL))));
    SendMessageW(hCombo, CB_SETITEMDATA, index, 0);
    int selected = index;
    std::vector<COutlineEntry> entries;
    m_pChannelList->GetOutline(&entries);
    for (const COutlineEntry& entry : entries) {
        if (!entry.pFolder)
            continue;
        const std::wstring path = CChannelList::FolderPath(entry.pFolder);
        index = static_cast<int>(SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str())));
        SendMessageW(hCombo, CB_SETITEMDATA, index, reinterpret_cast<LPARAM>(entry.pFolder));
        if (entry.pFolder == pSelect)
            selected = index;
    }
    SendMessageW(hCombo, CB_SETCURSEL, selected, 0);
}

CFolder* CSiteManagerDlg::SelectedFolder(HWND hDlg) const
{
    HWND hCombo = GetDlgItem(hDlg, IDC_SITEMGR_FOLDER);
    const LRESULT index = SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR)
        return nullptr;
    auto* pFolder = reinterpret_cast<CFolder*>(SendMessageW(hCombo, CB_GETITEMDATA, index, 0));
    return m_pChannelList->HoldsFolder(pFolder) ? pFolder : nullptr;
}

void CSiteManagerDlg::RefillRows(HWND hDlg, CChannel* pSelect)
{
    HWND hListView = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    SendMessageW(hListView, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hListView, LVM_DELETEALLITEMS, 0, 0);
    SendMessageW(hListView, LVM_SETITEMCOUNT, channels.size(), 0);
    int row = 0, selected = -1;
    for (CChannel* pChannel : channels) {
        if (pChannel == pSelect)
            selected = row;
        InsertChannelRow(hListView, row++, pChannel);
    }
    SendMessageW(hListView, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hListView, nullptr, TRUE);
    if (selected >= 0) {
        SetRowState(hListView, selected, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        SendMessageW(hListView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected), FALSE);
    }
}

std::vector<CChannel*> CSiteManagerDlg::TickedOrSelectedSites(HWND hDlg) const
{
    HWND hListView = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    std::vector<CChannel*> ticked, selected;
    const int count = RowCount(hListView);
    for (int row = 0; row < count; ++row) {
        const UINT state = static_cast<UINT>(
            SendMessageW(hListView, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK | LVIS_SELECTED));
        CChannel* pChannel = nullptr;
        if (!GetRowChannel(hListView, row, &pChannel) || !pChannel)
            continue;
        if (((state & LVIS_STATEIMAGEMASK) >> 12) == 2)
            ticked.push_back(pChannel);
        if (state & LVIS_SELECTED)
            selected.push_back(pChannel);
    }
    return ticked.empty() ? selected : ticked;
}

void CSiteManagerDlg::OnNewFolder(HWND hDlg)
{
    if (!m_bListLoaded)
        return;
    CSiteEditDlg ask;
    if (ask.AskFolderName(hDlg, L"") != IDOK)
        return;
    CFolder* pParent = SelectedFolder(hDlg);
    if (m_pChannelList->FindFolder(ask.Name().c_str(), pParent)) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_FOLDEREXISTS).c_str());
        return;
    }
    CFolder* pFolder = m_pChannelList->AddFolder(ask.Name().c_str(), pParent);
    if (!pFolder)
        return;
    m_bChanged = true;
    FillFolderCombo(hDlg, pFolder);
    SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, L"");
}

void CSiteManagerDlg::OnRenameFolder(HWND hDlg)
{
    CFolder* pFolder = SelectedFolder(hDlg);
    if (!m_bListLoaded || !pFolder) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_SELECTFOLDER).c_str());
        return;
    }
    CSiteEditDlg ask;
    if (ask.AskFolderName(hDlg, pFolder->GetTitle() ? pFolder->GetTitle() : L"") != IDOK)
        return;
    CFolder* pSameName = m_pChannelList->FindFolder(ask.Name().c_str(), pFolder->GetParent());
    if (pSameName && pSameName != pFolder) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_FOLDEREXISTS).c_str());
        return;
    }
    if (!m_pChannelList->RenameFolder(pFolder, ask.Name().c_str()))
        return;
    m_bChanged = true;
    FillFolderCombo(hDlg, pFolder);
    InvalidateRect(GetDlgItem(hDlg, IDC_SITEMGR_LIST), nullptr, TRUE);
    SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, L"");
}

void CSiteManagerDlg::OnDeleteFolder(HWND hDlg)
{
    CFolder* pFolder = SelectedFolder(hDlg);
    if (!m_bListLoaded || !pFolder) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_SELECTFOLDERTODELETE).c_str());
        return;
    }
    // What it holds stays subscribed, a level up; only then is there anything to ask.
    bool empty = true;
    std::vector<COutlineEntry> entries;
    m_pChannelList->GetOutline(&entries);
    for (const COutlineEntry& entry : entries) {
        const CFolder* pIn = entry.pFolder ? entry.pFolder->GetParent() : entry.pChannel ? entry.pChannel->GetFolder() : nullptr;
        if (pIn == pFolder) {
            empty = false;
            break;
        }
    }
    if (!empty &&
        ShowAppMessage(hDlg, FormatAppString(IDS_DELETEFOLDER, pFolder->GetTitle() ? pFolder->GetTitle() : L"").c_str(),
                       MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    CFolder* pParent = pFolder->GetParent();
    if (!m_pChannelList->RemoveFolder(pFolder))
        return;
    m_bChanged = true;
    FillFolderCombo(hDlg, pParent);
    RefillRows(hDlg, nullptr);
    SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, L"");
}

void CSiteManagerDlg::OnMoveSites(HWND hDlg)
{
    std::vector<CChannel*> sites = TickedOrSelectedSites(hDlg);
    if (!m_bListLoaded || sites.empty()) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_SELECTONESITE).c_str());
        return;
    }
    CFolder* pFolder = SelectedFolder(hDlg);
    for (CChannel* pChannel : sites)
        m_pChannelList->MoveToFolder(pChannel, pFolder);
    m_bChanged = true;
    RefillRows(hDlg, sites.front());
    SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, L"");
}

INT_PTR CSiteManagerDlg::VerifyTypedAddress(HWND hDlg, const std::wstring& typed, CChannel* pChannel,
                                            std::wstring* pNote)
{
    pNote->clear();
    std::wstring address;
    BOOL noScheme = FALSE;
    if (!NormalizeFeedAddress(typed.c_str(), &address, &noScheme))
        return 0;
    const std::wstring tries[] = {noScheme ? L"https://" + address : address, noScheme ? L"http://" + address : L""};
    for (const std::wstring& attempt : tries) {
        if (attempt.empty())
            break;
        pChannel->SetXmlUrl(attempt.c_str());
        CVerifyFeedDlg verify;
        // The new site must not take over the cache file of one already listed here,
        // saved or not.
        verify.SetSubscribedChannels(m_pChannelList);
        if (verify.DoModal(g_hInstance, hDlg, pChannel) == IDOK) {
            // Say which was taken when it was not the first choice.
            if (&attempt == &tries[1])
                *pNote = FormatAppString(IDS_TOOKHTTP, attempt.c_str());
            return IDOK;
        }
    }
    return 0;
}

void CSiteManagerDlg::KeepEditedFeed(const std::wstring& siteFileName, const std::wstring& feedFileName)
{
    for (auto& edited : m_editedFeeds) {
        if (Lowered(edited.first) == Lowered(siteFileName)) {
            // Edited again: the feed of the address before is not wanted.
            CLocalStore::DeleteFolderFile(edited.second.c_str());
            edited.second = feedFileName;
            return;
        }
    }
    m_editedFeeds.emplace_back(siteFileName, feedFileName);
}

void CSiteManagerDlg::OnEditSite(HWND hDlg)
{
    HWND hListView = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    const int selectedRow = static_cast<int>(SendMessageW(hListView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    CChannel* pSite = nullptr;
    if (!m_bListLoaded || selectedRow < 0 || !GetRowChannel(hListView, selectedRow, &pSite) || !pSite) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_SELECTONESITE).c_str());
        return;
    }
    // What the user typed is asked for again after a refusal (an address
    // listed already, one that does not verify), not lost with the dialog.
    std::wstring title = pSite->GetTitle() ? pSite->GetTitle() : L"";
    std::wstring typed = pSite->GetXmlUrl() ? pSite->GetXmlUrl() : L"";
    for (;;) {
        if (TakeSiteEdit(hDlg, pSite, &title, &typed))
            return;
    }
}

bool CSiteManagerDlg::TakeSiteEdit(HWND hDlg, CChannel* pSite, std::wstring* pTitle, std::wstring* pTyped)
{
    CSiteEditDlg ask;
    if (ask.AskSite(hDlg, pTitle->c_str(), pTyped->c_str()) != IDOK)
        return true;   // given up: nothing changes
    *pTitle = ask.Title();
    *pTyped = ask.Address();
    std::wstring address;
    NormalizeFeedAddress(ask.Address().c_str(), &address);
    if (ComparableAddress(address.c_str()) != ComparableAddress(pSite->GetXmlUrl())) {
        CChannel* pListed = m_pChannelList->FindByAddress(address.c_str());
        if (pListed && pListed != pSite) {
            ShowAppMessage(hDlg, LoadAppString(IDS_SITEALREADYLISTED).c_str(), MB_ICONEXCLAMATION);
            return false;
        }
        // The new address is verified like a new site's; the site keeps its
        // cache file (now holding the new feed) and its read marks.
        CChannel checked;
        std::wstring note;
        if (VerifyTypedAddress(hDlg, ask.Address(), &checked, &note) != IDOK)
            return false;
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, note.c_str());
        pListed = m_pChannelList->FindByAddress(checked.GetXmlUrl());
        const std::wstring checkedFile = checked.GetFileName() ? CachePath(checked.GetFileName()) : L"";
        if (pListed && pListed != pSite) {
            if (!checkedFile.empty())
                DeleteFileW(checkedFile.c_str());
            ShowAppMessage(hDlg, LoadAppString(IDS_SITEALREADYLISTED).c_str(), MB_ICONEXCLAMATION);
            return false;
        }
        if (!checkedFile.empty() && pSite->GetFileName())
            KeepEditedFeed(pSite->GetFileName(), checked.GetFileName());
        pSite->SetXmlUrl(checked.GetXmlUrl());
        if (checked.GetHtmlUrl())
            pSite->SetHtmlUrl(checked.GetHtmlUrl());
        pSite->SetEtag(L"");
        pSite->SetLastModified(L"");
        pSite->SetDateDownloaded(checked.GetDateDownloaded());
    }
    pSite->SetTitle(ask.Title().c_str());
    m_bChanged = true;
    RefillRows(hDlg, pSite);
    return true;
}

// The list view draws only the check box and one line of text; a row here is
// the check box, the title and the address beneath it.
LRESULT CSiteManagerDlg::OnCustomDraw(NMLVCUSTOMDRAW* pDraw)
{
    if (pDraw->nmcd.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    if (pDraw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT)
        return CDRF_DODEFAULT;

    HWND hList = pDraw->nmcd.hdr.hwndFrom;
    HDC hdc = pDraw->nmcd.hdc;
    int row = static_cast<int>(pDraw->nmcd.dwItemSpec);
    auto* pChannel = reinterpret_cast<CChannel*>(pDraw->nmcd.lItemlParam);
    RECT bounds = {}, icon = {}, label = {};
    if (!ListView_GetItemRect(hList, row, &bounds, LVIR_BOUNDS) || !ListView_GetItemRect(hList, row, &icon, LVIR_ICON) ||
        !ListView_GetItemRect(hList, row, &label, LVIR_LABEL))
        return CDRF_DODEFAULT;
    UINT state = ListView_GetItemState(hList, row, LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK);
    bool hasFocus = GetFocus() == hList;
    bool selected = (state & LVIS_SELECTED) != 0;

    FillRect(hdc, &bounds, GetSysColorBrush(COLOR_WINDOW));
    RECT text = {label.left, bounds.top, bounds.right, bounds.bottom};
    if (selected)
        FillRect(hdc, &text, GetSysColorBrush(hasFocus ? COLOR_HIGHLIGHT : COLOR_BTNFACE));

    // The check box where the list view looks for a tap on it: just left of the
    // (one pixel wide) image.
    HIMAGELIST hStates = ListView_GetImageList(hList, LVSIL_STATE);
    int stateImage = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12);
    int boxWidth = 0, boxHeight = 0;
    if (hStates && stateImage > 0 && ImageList_GetIconSize(hStates, &boxWidth, &boxHeight))
        ImageList_Draw(hStates, stateImage - 1, hdc, icon.left - boxWidth,
                       bounds.top + (bounds.bottom - bounds.top - boxHeight) / 2, ILD_NORMAL);

    HGDIOBJ oldFont = SelectObject(hdc, ListFont(hList));
    SetBkMode(hdc, TRANSPARENT);
    bool inverse = selected && hasFocus;
    RECT line = {text.left + 2, bounds.top + 1, text.right - 2, bounds.top + (bounds.bottom - bounds.top) / 2};
    SetTextColor(hdc, GetSysColor(inverse ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    std::wstring title = pChannel ? (pChannel->GetTitle() ? pChannel->GetTitle() : L"") : KeptAppString(IDS_UNKNOWN);
    if (pChannel && pChannel->GetFolder())
        title = CChannelList::FolderPath(pChannel->GetFolder()) + L" / " + title;
    DrawLine(hdc, title.c_str(), line, DT_END_ELLIPSIS);
    line.top = line.bottom;
    line.bottom = bounds.bottom - 1;
    SetTextColor(hdc, GetSysColor(inverse ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT));
    if (pChannel && pChannel->GetXmlUrl())
        DrawLine(hdc, pChannel->GetXmlUrl(), line, DT_PATH_ELLIPSIS);
    SelectObject(hdc, oldFont);

    if ((state & LVIS_FOCUSED) && hasFocus)
        DrawFocusRect(hdc, &text);
    return CDRF_SKIPDEFAULT;
}

void CSiteManagerDlg::OnGetDispInfo(NMLVDISPINFOW* pInfo)
{
    auto* pChannel = reinterpret_cast<CChannel*>(pInfo->item.lParam);
    if (!pChannel) {
        if ((pInfo->item.mask & LVIF_TEXT) && pInfo->item.pszText && pInfo->item.cchTextMax > 0)
            lstrcpynW(pInfo->item.pszText, KeptAppString(IDS_UNKNOWN), pInfo->item.cchTextMax);
        return;
    }
    if (pInfo->item.iSubItem == 0 && (pInfo->item.mask & LVIF_TEXT))
        pInfo->item.pszText = const_cast<WCHAR*>(pChannel->GetTitle() ? pChannel->GetTitle() : L"");
}

int CSiteManagerDlg::InitListView(HWND hListView)
{
    if (!hListView)
        return 0;

    RECT client = {};
    GetClientRect(hListView, &client);
    std::wstring columnText = LoadAppString(IDS_COLUMN_SITE);
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = (client.right - client.left) - GetSystemMetrics(SM_CXHSCROLL);
    column.pszText = &columnText[0];
    SendMessageW(hListView, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(hListView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    MakeRowsTwoLinesHigh(hListView);

    std::wstring path = CachePath(kChannelFileName);
    if (path.empty())
        return 0;
    FillListView(hListView, path.c_str());
    return 1;
}

int CSiteManagerDlg::FillListView(HWND hListView, const WCHAR* path)
{
    if (!path || !m_pChannelList)
        return 0;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        // No file yet: a list can be started here. One that cannot be reached
        // is not replaced.
        DWORD error = GetLastError();
        m_bListLoaded = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return 0;
    }

    m_bListLoaded = CSubscriptionStore::Program().Read(m_pChannelList, &m_listVersion) ? TRUE : FALSE;
    std::vector<CChannel*> channels;
    m_pChannelList->GetChannels(channels);
    // Without redraw and with room made first, a row costs the list view no
    // repaint or scroll-bar update of its own: thousands of sites open at once.
    SendMessageW(hListView, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hListView, LVM_SETITEMCOUNT, channels.size(), 0);
    int row = 0;
    for (CChannel* pChannel : channels)
        InsertChannelRow(hListView, row++, pChannel);

    SendMessageW(hListView, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hListView, nullptr, TRUE);
    SetCursor(nullptr);
    return 1;
}

int CSiteManagerDlg::AddSite(HWND hDlg)
{
    if (!hDlg || !m_pChannelList)
        return 0;

    // The field takes kMaxAddress characters: read them all, with room for the terminator.
    std::wstring address = GetControlText(hDlg, IDC_SITEMGR_URL, kMaxAddress + 1);
    if (IsBlank(address)) {
        SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, LoadAppString(IDS_ENTERFEEDADDRESS).c_str());
        return 0;
    }
    std::wstring normalized;
    NormalizeFeedAddress(address.c_str(), &normalized);
    if (IsAddressListed(normalized.c_str())) {
        ShowAppMessage(hDlg, LoadAppString(IDS_SITEALREADYLISTED).c_str(), MB_ICONEXCLAMATION);
        return 0;
    }
    CChannel* pChannel = new (std::nothrow) CChannel();
    if (!pChannel)
        return 0;
    std::wstring note;
    INT_PTR result = VerifyTypedAddress(hDlg, address, pChannel, &note);
    // Only a verified feed is added: -1 (the dialog could not be shown) is no success.
    if (result != IDOK) {
        delete pChannel;
        return 0;
    }
    // A web page's address leads to the feed it names, which may be one
    // subscribed already: the copy just stored is this check's alone.
    if (IsAddressListed(pChannel->GetXmlUrl())) {
        if (pChannel->GetFileName())
            DeleteCacheFiles({pChannel->GetFileName()}, m_pChannelList);
        delete pChannel;
        ShowAppMessage(hDlg, LoadAppString(IDS_SITEALREADYLISTED).c_str(), MB_ICONEXCLAMATION);
        return 0;
    }

    CFolder* pFolder = SelectedFolder(hDlg);
    m_pChannelList->Add(pChannel, pFolder);
    m_bChanged = true;
    // Verification gave it a name no other site or file had: the file is its alone.
    if (pChannel->GetFileName())
        m_addedFileNames.push_back(pChannel->GetFileName());
    HWND hListView = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    if (pFolder) {
        // Among its folder's sites, not at the end.
        RefillRows(hDlg, pChannel);
    } else {
        int row = InsertChannelRow(hListView, RowCount(hListView), pChannel);
        SendMessageW(hListView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        SetRowState(hListView, -1, 0, LVIS_FOCUSED | LVIS_SELECTED);
        SetRowState(hListView, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    }
    // Ready for the next address; the field's change clears the status line first.
    SetDlgItemTextW(hDlg, IDC_SITEMGR_URL, L"");
    SetDlgItemTextW(hDlg, IDC_SITEMGR_STATUS, note.c_str());
    return 1;
}

int CSiteManagerDlg::RemoveCheckedSites(HWND hDlg, HWND hListView)
{
    if (!hDlg || !hListView)
        return 0;
    int count = RowCount(hListView);
    if (count <= 0)
        return 0;

    if (ShowAppMessage(hDlg, IDS_CONFIRMREMOVE, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return 0;

    // From the last row down, so that the rows still to visit keep their indexes.
    for (int row = count - 1; row >= 0; --row) {
        UINT state = static_cast<UINT>(SendMessageW(hListView, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                    LVIS_STATEIMAGEMASK));
        if ((state >> 12) != 2)
            continue;
        // Its cache file goes once the list without it is saved.
        CChannel* pChannel = nullptr;
        if (GetRowChannel(hListView, row, &pChannel) && pChannel && pChannel->GetFileName())
            m_removedFileNames.push_back(pChannel->GetFileName());
        DeleteListItem(hListView, row);
        m_bChanged = true;
    }
    return 1;
}

int CSiteManagerDlg::DeleteListItem(HWND hListView, int row)
{
    if (!hListView)
        return 0;
    CChannel* pChannel = nullptr;
    if (!GetRowChannel(hListView, row, &pChannel))
        return 0;
    if (!SendMessageW(hListView, LVM_DELETEITEM, static_cast<WPARAM>(row), 0))
        return 0;
    if (m_pChannelList && pChannel)
        m_pChannelList->Remove(pChannel);
    return 1;
}

int CSiteManagerDlg::ClearListView(HWND hListView)
{
    if (!hListView)
        return 0;
    int count = RowCount(hListView);
    if (count <= 0)
        return 1;
    // Every row's channel is one of the list's: both go at once. Row by row,
    // each channel would be searched for in the list, which takes seconds for
    // tens of thousands of sites.
    SendMessageW(hListView, WM_SETREDRAW, FALSE, 0);
    SendMessageW(hListView, LVM_DELETEALLITEMS, 0, 0);
    if (m_pChannelList)
        m_pChannelList->Clear();
    SendMessageW(hListView, WM_SETREDRAW, TRUE, 0);
    return 1;
}
