// The starred headlines, each kept with its page so that it outlives its feed
// and the cache: one file beside the subscription list ("myFavorites.dat"),
// which older versions of the program do not know and leave alone.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class CChannelItem;

// A starred headline as it was when it was starred. Its key is the one the
// read state knows it by (ReadStateKey: guid, else link, else title).
struct CFavorite
{
    std::wstring key;
    std::wstring site;          // the title of the site it came from
    std::wstring title;
    std::wstring link;
    std::wstring date;          // as CChannelItem::GetDate
    std::wstring author;
    std::wstring page;          // the headline's text (HTML, as the feed gave it)
    std::wstring feedUrl;       // its site's feed address; empty in files of older versions
};

// The file beside the subscription list.
inline constexpr WCHAR kFavoritesFileName[] = L"myFavorites.dat";

class CFavorites
{
public:
    virtual ~CFavorites() = default;

    // The favorites file in the cache folder; empty when no path can be made.
    static std::wstring DefaultPath();

    // A missing file is no favorites (TRUE). A damaged one gives FALSE with the
    // favorites that could be read whole, and is first copied aside
    // ("<name>.damaged") so that the next save does not take the rest with it.
    BOOL Load(const WCHAR* path);
    // Writes every favorite through a scratch file that is read back before it
    // replaces the file; FALSE, and the file as it was, on any failure.
    BOOL Save(const WCHAR* path) const;
    // The file's favorites as they are now, changed and saved with no other
    // Change between (the window stars while a sync adds the server's stars):
    // `change` returns false to leave the file. *pSaved (may be null) gets
    // what was saved. FALSE when it could not be saved.
    static BOOL Change(const WCHAR* path, const std::function<bool(CFavorites&)>& change, CFavorites* pSaved = nullptr);

    bool IsStarred(const WCHAR* key) const { return key && m_keys.count(key) != 0; }
    const CFavorite* Find(const WCHAR* key) const;
    // Keeps the headline's page under its key; FALSE when it has no key or is
    // starred already.
    BOOL Star(const CChannelItem& item, const WCHAR* siteTitle, const WCHAR* feedUrl = nullptr);
    // A favorite made elsewhere (another device); FALSE for an empty or a
    // known key.
    BOOL Add(CFavorite favorite);
    // TRUE when the key was starred.
    BOOL Unstar(const WCHAR* key);
    // The favorite known by `from` is known by `to` from now on; FALSE when
    // there is none, or `to` is empty or starred already.
    BOOL Rekey(const WCHAR* from, const WCHAR* to);

    // In the order they were starred.
    const std::vector<CFavorite>& Items() const { return m_items; }

private:
    std::vector<CFavorite> m_items;
    std::unordered_set<std::wstring> m_keys;   // asked for each headline the tree draws
};
