/*
 * Searches the headlines of the sites and lets the user choose one hit. StartIndex gathers the
 * sources on the UI thread, a worker builds the index from them, and a UI task hands it to
 * OnIndexed. Search fills m_hits from the index, and the list asks for its texts row by row
 * through OnNotify. A Find pressed before the index has come is remembered and run on its arrival.
 * Choose stores the row and closes the dialog with IDOK.
 */
#include "ui/FindDlg.h"
#include <commctrl.h>
#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "platform/PocketShell.h"
#include "res/resource.h"
#include "ui/AsideRead.h"
#include "ui/DialogHelpers.h"

namespace {

// Counts the terminating null: the edit control is limited to 255 characters.
const int kMaxSearchText = 256;

// The tree's text of a record without one.
const WCHAR* TitleOr(const WCHAR* title)
{
    return title && title[0] ? title : KeptAppString(IDS_UNKNOWN);
}

} // namespace

CFindDlg::CFindDlg(const std::vector<CChannel*>& sites) : m_sites(sites) {}

CFindDlg::~CFindDlg()
{
    m_stopIndex->store(true);   // the thread ends after the feed it is reading
    m_indexThread.Stop();
}

INT_PTR CFindDlg::DoModal(HINSTANCE hInstance, HWND hwndParent)
{
    SHInitExtraControls();   // the template's "SIPPREF" control
    return RunDialogTemplate(hInstance, hwndParent, IDD_FIND);
}

LRESULT CFindDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        OnInitDialog(hWnd);
        return FALSE;   // the focus is placed
    case WM_COMMAND:
        DefaultButtonWhileFocused(hWnd, wParam, IDC_FIND_TEXT, IDC_FIND_GO);
        switch (LOWORD(wParam)) {
        case IDC_FIND_GO:
            Search(hWnd);
            return 0;
        case IDOK: {
            // Enter on the list, or Done with a hit selected, opens it.
            const int row = static_cast<int>(
                SendDlgItemMessageW(hWnd, IDC_FIND_LIST, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            // LVM_GETNEXTITEM gives -1 when no row is selected; Done then closes the dialog as a
            // cancel.
            if (row >= 0)
                Choose(hWnd, row);
            else
                EndDialog(hWnd, IDCANCEL);
            return 0;
        }
        case IDCANCEL:
            EndDialog(hWnd, IDCANCEL);
            return 0;
        }
        return 0;
    case WM_NOTIFY:
        return OnNotify(hWnd, reinterpret_cast<NMHDR*>(lParam));
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

void CFindDlg::OnInitDialog(HWND hDlg)
{
    SetUpScreenDialog(hDlg);
    HWND hList = GetDlgItem(hDlg, IDC_FIND_LIST);
    RECT rc;
    GetClientRect(hList, &rc);
    // A third for the site, the rest for the title, so the rounding is not lost: a list 200 pixels
    // wide gives 66 and 134.
    const int siteWidth = (rc.right - rc.left) / 3;
    const std::wstring titleColumn = LoadAppString(IDS_FIND_COLUMN_TITLE);
    const std::wstring siteColumn = LoadAppString(IDS_FIND_COLUMN_SITE);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = rc.right - rc.left - siteWidth;
    column.pszText = const_cast<WCHAR*>(titleColumn.c_str());
    SendMessageW(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = siteWidth;
    column.pszText = const_cast<WCHAR*>(siteColumn.c_str());
    SendMessageW(hList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendDlgItemMessageW(hDlg, IDC_FIND_TEXT, EM_LIMITTEXT, kMaxSearchText - 1, 0);
    FocusControlAtStart(hDlg, IDC_FIND_TEXT);
    StartIndex();
}

void CFindDlg::StartIndex()
{
    // What the thread reads is taken here: the loaded sites' records (the main
    // window leaves them as they are while the dialog is open) and the file
    // names of the others that were downloaded.
    struct CSource
    {
        const CChannel* site;
        std::vector<CChannelItem*> items;   // loaded
        std::wstring fileName;              // else read from the cache
    };
    std::vector<std::wstring> names;
    CLocalStore::GetCacheFolderNames(&names);
    std::vector<std::wstring> cached;
    cached.reserve(names.size());
    for (const std::wstring& name : names)
        cached.push_back(FileNameKey(name.c_str()));
    // The binary search below needs the names sorted, and both sides must pass through FileNameKey
    // to compare in the same form.
    std::sort(cached.begin(), cached.end());
    // Shared, because the thread goes on using the list after this function has returned.
    auto sources = std::make_shared<std::vector<CSource>>();
    for (CChannel* pSite : m_sites) {
        if (!pSite || !pSite->GetFileName())
            continue;
        CSource source{pSite, {}, {}};
        if (pSite->m_itemsLoaded)
            pSite->GetItems(source.items);
        else if (std::binary_search(cached.begin(), cached.end(), FileNameKey(pSite->GetFileName())))
            source.fileName = pSite->GetFileName();
        else
            continue;   // never downloaded
        sources->push_back(std::move(source));
    }
    std::shared_ptr<std::atomic<bool>> stop = m_stopIndex;
    const uitask::CToken dialog = TaskToken();
    const bool started = m_indexThread.Post([this, dialog, sources, stop] {
        auto index = std::make_shared<CIndex>();
        for (const CSource& source : *sources) {
            // Looked at between feeds, so closing the dialog waits for one feed at most and not
            // for all that remain.
            if (stop->load())
                return;
            // An empty file name marks a loaded site, whose items were collected before the thread
            // started.
            if (source.fileName.empty()) {
                index->headlines.AddSite(source.site, source.items);
                continue;
            }
            // A feed that cannot be read, or has no memory for its channel, is left out; the other
            // sites can still be searched.
            std::unique_ptr<CChannel> aside(new (std::nothrow) CChannel);
            if (!aside || !ReadFeedAside(source.fileName.c_str(), aside.get()))
                continue;
            std::vector<CChannelItem*> items;
            aside->GetItems(items);
            // Hits carry the main window's site, not the temporary channel that the headlines were
            // read into.
            index->headlines.AddSite(source.site, items);
            // The index must keep this channel, since the hits refer to items that belong to it.
            index->aside.push_back(std::move(aside));
        }
        // Dropped, and freed, when the dialog has closed by the time it would run.
        if (!stop->load())
            uitask::Post(dialog, [this, index] { OnIndexed(m_hWnd, index); });
    });
    if (!started)
        m_index.reset(new CIndex);   // no thread: Find finds nothing rather than hanging
}

void CFindDlg::OnIndexed(HWND hDlg, std::shared_ptr<CIndex> index)
{
    if (!index)
        return;
    m_index = std::move(index);
    // Search reads the edit control afresh, so the text searched is the one there now, not the one
    // at the time Find was pressed.
    if (m_searchWaiting) {
        m_searchWaiting = false;
        Search(hDlg);
    }
}

void CFindDlg::Search(HWND hDlg)
{
    if (!m_index) {
        m_searchWaiting = true;   // searched when the index comes
        SetDlgItemTextW(hDlg, IDC_FIND_STATUS, LoadAppString(IDS_FIND_READING).c_str());
        return;
    }
    // Replaced before the list learns its new count, because the list asks for rows by their index
    // in m_hits.
    m_hits = m_index->headlines.Find(GetControlText(hDlg, IDC_FIND_TEXT, kMaxSearchText));
    HWND hList = GetDlgItem(hDlg, IDC_FIND_LIST);
    SendMessageW(hList, LVM_SETITEMCOUNT, m_hits.size(), 0);
    // Rows hold no text of their own; without a repaint those on the screen could go on showing
    // the previous hits.
    InvalidateRect(hList, nullptr, TRUE);
    std::wstring status;
    if (m_hits.empty()) {
        status = LoadAppString(IDS_FIND_NOHITS);
    } else {
        const std::wstring format = LoadAppString(IDS_FIND_COUNT);
        // The 24 spare characters are room for the number: a format of 10 characters gets a buffer
        // of 34. The string is then cut to what was written, or to nothing when the formatting
        // fails.
        status.resize(format.size() + 24);
        const int written = _snwprintf(&status[0], status.size(), format.c_str(), static_cast<int>(m_hits.size()));
        status.resize(written > 0 ? static_cast<size_t>(written) : 0);
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        // Selects the first hit, so that Done or Enter opens it without a further step.
        SendMessageW(hList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }
    SetDlgItemTextW(hDlg, IDC_FIND_STATUS, status.c_str());
}

LRESULT CFindDlg::OnNotify(HWND hDlg, NMHDR* pHeader)
{
    if (!pHeader || pHeader->idFrom != IDC_FIND_LIST)
        return 0;
    switch (pHeader->code) {
    case LVN_GETDISPINFOW: {
        auto* pInfo = reinterpret_cast<NMLVDISPINFOW*>(pHeader);
        LVITEMW& item = pInfo->item;
        // A row beyond the present hits gets no text, nor does a request that brings no buffer to
        // write into.
        if (!(item.mask & LVIF_TEXT) || item.iItem < 0 || static_cast<size_t>(item.iItem) >= m_hits.size() ||
            !item.pszText || item.cchTextMax <= 0)
            return 0;
        const CHeadlineIndex::Hit& hit = m_hits[item.iItem];
        const WCHAR* text = item.iSubItem == 0 ? TitleOr(hit.item->GetTitle()) : TitleOr(hit.site->GetTitle());
        // wcsncpy adds no null when the text fills the space. With cchTextMax 10, at most 9
        // characters are copied and the null goes to index 9.
        wcsncpy(item.pszText, text, item.cchTextMax - 1);
        item.pszText[item.cchTextMax - 1] = L'\0';
        return 0;
    }
    case NM_DBLCLK:
    case NM_RETURN: {
        // A double-click brings its own row, -1 when it hit none. NM_RETURN brings only the plain
        // header, so the list is asked for the selected row.
        const int row = pHeader->code == NM_DBLCLK
                            ? reinterpret_cast<NMITEMACTIVATE*>(pHeader)->iItem
                            : static_cast<int>(SendMessageW(pHeader->hwndFrom, LVM_GETNEXTITEM,
                                                            static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (row >= 0)
            Choose(hDlg, row);
        return 0;
    }
    }
    return 0;
}

void CFindDlg::Choose(HWND hDlg, int row)
{
    // m_chosen must stay a valid index, because Chosen() uses it on m_hits and checks only that it
    // is not negative.
    if (row < 0 || static_cast<size_t>(row) >= m_hits.size())
        return;
    m_chosen = row;
    EndDialog(hDlg, IDOK);
}
