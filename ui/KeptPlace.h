// The reader's place kept across a reload of the subscription list and from
// one run to the next: the sites that were expanded are expanded again, the
// folders that were closed stay closed, the selected site or headline is
// selected again, when they are still there, and the tree scrolls back to the
// row it showed at the top. The records are destroyed by the reload, so the
// place is kept by what the files call the items.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

class CChannel;
class CFolder;

// What the kept place asks of the tree whose place it keeps.
class IKeptPlaceHost
{
public:
    virtual HWND HostTree() const = 0;
    virtual HTREEITEM RootItem() const = 0;
    virtual const std::vector<HTREEITEM>& SiteItemsInOrder() const = 0;
    // The folders holding sites that are closed now.
    virtual std::vector<const CFolder*> ClosedFolders() const = 0;
    virtual CChannel* SiteOf(HTREEITEM hItem, HTREEITEM* phSite) = 0;
    virtual int ExpandChannel(HTREEITEM hItem, CChannel* pChannel) = 0;

protected:
    ~IKeptPlaceHost() = default;
};

class CKeptPlace
{
public:
    explicit CKeptPlace(IKeptPlaceHost& host) : m_host(host) {}

    // Before the list is read: the first load takes the place of the last
    // run, a reload the tree's place (its records are gone once the list loads).
    void KeepBeforeLoad();
    // A window made anew takes the place of the last run again.
    void ForgetLastRun() { m_lastRunLoaded = false; }
    // After the tree is filled: false when there was nothing to select again.
    bool Restore();
    void RestoreScroll();
    // TRUE for a folder the kept place has closed.
    bool IsClosed(const CFolder* pFolder) const;
    // The place, kept in the registry when the window closes.
    void SaveForNextStart();

private:
    // The sites expanded and the item selected, known by what the
    // subscription file and the feed call them.
    struct CTreePlace
    {
        bool kept = false;
        std::vector<std::wstring> expandedSites;
        std::vector<std::wstring> collapsedFolders;   // folders open unless listed here
        std::wstring selectedSite;          // empty: the root (or nothing) was selected
        std::wstring selectedHeadline;      // empty: the site itself
        int headlineOccurrence = 0;         // among the site's headlines of the same key
    };
    IKeptPlaceHost& m_host;
    CTreePlace m_place;
    bool m_lastRunLoaded = false;
    int m_scrollRow = -1;   // the top row's place among the visible rows
    void Keep();
    void LoadFromLastRun();
    bool ExpandKeptSite(HTREEITEM hSite, CChannel* pChannel);
    bool SelectKeptHeadline(HTREEITEM hSite, CChannel* pChannel, const CTreePlace& place);
};
