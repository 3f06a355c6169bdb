// Find: searches the titles and texts of the headlines of every site with a
// cached feed and lists the hits with their sites; the one chosen is opened
// by the main window.
#pragma once
#include <windows.h>
#include <atomic>
#include <memory>
#include <vector>
#include "model/HeadlineSearch.h"
#include "ui/WindowBase.h"
#include "ui/WorkerThread.h"

class CChannel;

class CFindDlg : public CWindowBase
{
public:
    // sites: the main window's records, in tree order; they outlive the dialog.
    explicit CFindDlg(const std::vector<CChannel*>& sites);
    ~CFindDlg() override;
    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override;

    // IDOK when a headline was chosen (then Chosen() tells which), else IDCANCEL.
    INT_PTR DoModal(HINSTANCE hInstance, HWND hwndParent);
    const CHeadlineIndex::Hit* Chosen() const { return m_chosen >= 0 ? &m_hits[m_chosen] : nullptr; }

    // The index over every site's headlines, those loaded already and those
    // read from the cache aside (kept while the dialog lives). Built on a
    // thread of its own from the dialog's start: reading every cached feed
    // takes longer than the dialog may keep the user waiting.
    struct CIndex
    {
        std::vector<std::unique_ptr<CChannel>> aside;   // feeds read for the search alone
        CHeadlineIndex headlines;
    };
    void Search(HWND hDlg);

private:
    void OnInitDialog(HWND hDlg);
    void StartIndex();
    void OnIndexed(HWND hDlg, std::shared_ptr<CIndex> index);
    LRESULT OnNotify(HWND hDlg, NMHDR* pHeader);
    void Choose(HWND hDlg, int row);

    std::vector<CChannel*> m_sites;
    std::shared_ptr<CIndex> m_index;   // null until the thread has built it
    bool m_searchWaiting = false;      // Find was asked before the index was there
    std::shared_ptr<std::atomic<bool>> m_stopIndex = std::make_shared<std::atomic<bool>>(false);
    std::vector<CHeadlineIndex::Hit> m_hits;
    int m_chosen = -1;
    CWorkerThread m_indexThread;   // last: ends before the records it reads go
};
