// Find: searches the titles and texts of the headlines of every site with a
// cached feed and lists the hits with their sites; the one chosen is opened
// by the main window.
#pragma once
#include <windows.h>
#include <memory>
#include <vector>
#include "model/HeadlineSearch.h"
#include "ui/WindowBase.h"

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

    // The index over every site's headlines: those loaded already, else read
    // from the cache aside (kept while the dialog lives). Made at the first search.
    void BuildIndex();
    void Search(HWND hDlg);

private:
    void OnInitDialog(HWND hDlg);
    LRESULT OnNotify(HWND hDlg, NMHDR* pHeader);
    void Choose(HWND hDlg, int row);

    std::vector<CChannel*> m_sites;
    std::vector<std::unique_ptr<CChannel>> m_aside;   // feeds read for the search alone
    CHeadlineIndex m_index;
    bool m_indexed = false;
    std::vector<CHeadlineIndex::Hit> m_hits;
    int m_chosen = -1;
};
