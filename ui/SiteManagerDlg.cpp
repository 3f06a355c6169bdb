#include "ui/SiteManagerDlg.h"
#include <new>
#include <string>
#include <vector>
#include "ui/VerifyFeedDlg.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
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

}  // namespace

CSiteManagerDlg::CSiteManagerDlg() : m_pChannelList(new (std::nothrow) CChannelList())
{
    m_bDialog = TRUE;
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
        *pbHandled = OnInitDialog(hWnd) ? FALSE : TRUE;
        return 0;
    case WM_COMMAND:
        DefaultButtonWhileFocused(hWnd, wParam, IDC_SITEMGR_URL, IDC_SITEMGR_ADD);
        OnCommand(hWnd, LOWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        auto* pHeader = reinterpret_cast<NMHDR*>(lParam);
        if (pHeader && pHeader->code == LVN_GETDISPINFOW)
            OnGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(lParam));
        return 0;
    }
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
    FocusControlAtStart(hDlg, IDC_SITEMGR_LIST);
    return true;
}

void CSiteManagerDlg::OnCommand(HWND hDlg, int id)
{
    switch (id) {
    case IDOK:
        OnOk(hDlg);
        break;
    case IDCANCEL:
        ClearListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
        EndDialog(hDlg, 0);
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
    std::wstring path = CachePath(kChannelFileName);
    if (path.empty() || !m_pChannelList)
        return;
    if (m_pChannelList->Save(path.c_str())) {
        ClearListView(GetDlgItem(hDlg, IDC_SITEMGR_LIST));
        EndDialog(hDlg, IDOK);
        return;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    ShowAppMessage(hDlg, L"Unable to save the changes you made, try again, or select 'Cancel'.", MB_ICONERROR);
}

void CSiteManagerDlg::OnGetDispInfo(NMLVDISPINFOW* pInfo)
{
    auto* pChannel = reinterpret_cast<CChannel*>(pInfo->item.lParam);
    if (!pChannel) {
        if ((pInfo->item.mask & LVIF_TEXT) && pInfo->item.pszText && pInfo->item.cchTextMax > 0)
            lstrcpynW(pInfo->item.pszText, L"Unknown", pInfo->item.cchTextMax);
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
    WCHAR columnText[] = L"Site";
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = (client.right - client.left) - GetSystemMetrics(SM_CXHSCROLL);
    column.pszText = columnText;
    SendMessageW(hListView, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(hListView, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);

    std::wstring path = CachePath(kChannelFileName);
    if (path.empty())
        return 0;
    FillListView(hListView, path.c_str());
    return 1;
}

int CSiteManagerDlg::FillListView(HWND hListView, const WCHAR* path)
{
    if (!path || !m_pChannelList || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return 0;

    // A file that does not load leaves the list empty; OK then saves only what
    // is added here.
    m_pChannelList->Load(path);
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
    CChannel* pChannel = new (std::nothrow) CChannel();
    if (!pChannel)
        return 0;
    pChannel->SetXmlUrl(address.c_str());

    CVerifyFeedDlg* pVerify = new (std::nothrow) CVerifyFeedDlg();
    if (!pVerify) {
        delete pChannel;
        return 0;
    }
    // The new site must not take over the cache file of one already listed here,
    // saved or not.
    pVerify->SetSubscribedChannels(m_pChannelList);
    INT_PTR result = pVerify->DoModal(g_hInstance, hDlg, pChannel);
    delete pVerify;
    // Only a verified feed is added: -1 (the dialog could not be shown) is no success.
    if (result != IDOK) {
        delete pChannel;
        return 0;
    }

    m_pChannelList->Add(pChannel);
    HWND hListView = GetDlgItem(hDlg, IDC_SITEMGR_LIST);
    int row = InsertChannelRow(hListView, RowCount(hListView), pChannel);
    SendMessageW(hListView, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    SetRowState(hListView, -1, 0, LVIS_FOCUSED | LVIS_SELECTED);
    SetRowState(hListView, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    return 1;
}

int CSiteManagerDlg::RemoveCheckedSites(HWND hDlg, HWND hListView)
{
    if (!hDlg || !hListView)
        return 0;
    int count = RowCount(hListView);
    if (count <= 0)
        return 0;

    WCHAR question[65] = {};
    LoadStringW(g_hInstance, IDS_CONFIRMREMOVE, question, 64);
    if (ShowAppMessage(hDlg, question, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return 0;

    // From the last row down, so that the rows still to visit keep their indexes.
    for (int row = count - 1; row >= 0; --row) {
        UINT state = static_cast<UINT>(SendMessageW(hListView, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                                    LVIS_STATEIMAGEMASK));
        if ((state >> 12) == 2)
            DeleteListItem(hListView, row);
    }
    return 1;
}

int CSiteManagerDlg::DeleteListItem(HWND hListView, int row)
{
    if (!hListView)
        return 0;
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(hListView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return 0;
    if (!SendMessageW(hListView, LVM_DELETEITEM, static_cast<WPARAM>(row), 0))
        return 0;
    if (m_pChannelList && item.lParam)
        m_pChannelList->Remove(reinterpret_cast<CChannel*>(item.lParam));
    return 1;
}

int CSiteManagerDlg::ClearListView(HWND hListView)
{
    if (!hListView)
        return 0;
    int count = RowCount(hListView);
    if (count <= 0)
        return 1;
    SendMessageW(hListView, WM_SETREDRAW, FALSE, 0);
    for (int row = count - 1; row >= 0; --row)
        DeleteListItem(hListView, row);
    SendMessageW(hListView, WM_SETREDRAW, TRUE, 0);
    return 1;
}
