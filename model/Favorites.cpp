/*
 * Keeps starred headlines in a list, with a set of their keys beside it for quick lookups, and
 * stores them as counted fields in one file. Load walks the file's bytes with a reader, builds
 * each favorite field by field and passes it to Add, as Star does with a live headline. Save
 * writes the same layout in list order. List and set must change together, since lookups ask the
 * set first. Change wraps load, edit and save in one lock.
 */
#include "model/Favorites.h"
#include <cstdio>
#include <cstring>
#include <mutex>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"

// The file, UTF-8: a header line, then per favorite
//   favorite
//   <field> <byte count>        (key, site, title, link, date, author, page, feed)
//   <that many bytes>
//   ...
//   end
// and last "complete <count>". Lengths rather than escapes: a page holds any
// text. Fields this version does not know are skipped, for later versions.

namespace {

const char kHeader[] = "RillcasterFavorites 1";
const LONGLONG kMaxFileSize = 256LL * 1024 * 1024;
const size_t kMaxField = 64 * 1024 * 1024;
const WCHAR kDamagedSuffix[] = L".damaged";

// The count is of UTF-8 bytes, not of wide characters: a title of one "é" is written as "title 2",
// its two bytes and a line feed. The closing line feed is not counted.
void AppendField(std::string* out, const char* name, const std::wstring& value)
{
    const std::string bytes = Utf8Of(value);
    char line[64];
    std::snprintf(line, sizeof(line), "%s %zu\n", name, bytes.size());
    *out += line;
    *out += bytes;
    *out += '\n';
}

std::wstring* FieldOf(CFavorite* favorite, const std::string& name)
{
    if (name == "key") return &favorite->key;
    if (name == "site") return &favorite->site;
    if (name == "title") return &favorite->title;
    if (name == "link") return &favorite->link;
    if (name == "date") return &favorite->date;
    if (name == "author") return &favorite->author;
    if (name == "page") return &favorite->page;
    if (name == "feed") return &favorite->feedUrl;
    return nullptr;
}

// Reads lines and counted fields out of the file's bytes.
class CReader
{
public:
    // Holds a reference, so the string must outlive the reader.
    explicit CReader(const std::string& bytes) : m_bytes(bytes) {}

    bool Line(std::string* line)
    {
        size_t end = m_bytes.find('\n', m_at);
        // A last line without its line feed is not returned, so a "complete 12" cut down to
        // "complete 1" is not taken for a count.
        if (end == std::string::npos)
            return false;
        line->assign(m_bytes, m_at, end - m_at);
        m_at = end + 1;
        return true;
    }
    // `size` bytes and the line feed after them.
    bool Bytes(size_t size, const char** data)
    {
        // m_at never passes the end, so the first subtraction cannot wrap, and testing size
        // against the rest first keeps the second from wrapping. The line feed check catches a
        // count that doesn't match its data.
        if (size > m_bytes.size() - m_at || m_bytes.size() - m_at - size < 1 || m_bytes[m_at + size] != '\n')
            return false;
        *data = m_bytes.data() + m_at;
        m_at += size + 1;
        return true;
    }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

// Takes plain digits only, so an empty text, a sign or a space fails. *size is set on success
// alone.
bool ParseSize(const std::string& text, size_t* size)
{
    if (text.empty() || text.size() > 10)
        return false;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    // The limit itself passes: 67108864 is accepted, 67108865 is not.
    if (value > kMaxField)
        return false;
    *size = value;
    return true;
}

// One favorite after its "favorite" line; false when it is cut or damaged.
bool ReadFavorite(CReader* reader, CFavorite* favorite)
{
    std::string line;
    while (reader->Line(&line)) {
        // Fields may come in any order, and all may be missing but the key, without which Add
        // would refuse the favorite.
        if (line == "end")
            return !favorite->key.empty();
        size_t space = line.find(' ');
        size_t size = 0;
        const char* data = nullptr;
        if (space == std::string::npos || !ParseSize(line.substr(space + 1), &size) || !reader->Bytes(size, &data))
            return false;
        // The bytes of an unknown field were already stepped over above, so the next Line starts
        // at the following field.
        if (std::wstring* field = FieldOf(favorite, line.substr(0, space)))
            *field = WideOfUtf8(std::string(data, size));
    }
    return false;
}

// A std::wstring must not be built from a null pointer; null becomes an empty text here.
std::wstring Text(const WCHAR* text)
{
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

std::wstring CFavorites::DefaultPath()
{
    return CachePath(kFavoritesFileName);
}

BOOL CFavorites::Load(const WCHAR* path)
{
    // Cleared before any check, so a failed load does not leave the earlier favorites behind.
    m_items.clear();
    m_keys.clear();
    if (!path || !*path)
        return FALSE;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return TRUE;   // never starred anything
    std::string bytes;
    bool complete = false;
    if (ReadWholeFile(path, kMaxFileSize, &bytes)) {
        CReader reader(bytes);
        std::string line;
        bool header = reader.Line(&line) && line == kHeader;
        while (header && reader.Line(&line)) {
            if (line == "favorite") {
                CFavorite favorite;
                // The half-read favorite is dropped; those added before it stay.
                if (!ReadFavorite(&reader, &favorite))
                    break;
                Add(std::move(favorite));
            } else if (line.compare(0, 9, "complete ") == 0) {
                size_t count = 0;
                // Add refuses a repeated key, so three blocks of which two share a key leave 2
                // items against "complete 3", and the file counts as damaged.
                complete = ParseSize(line.substr(9), &count) && count == m_items.size();
                break;
            } else {
                break;
            }
        }
    }
    if (complete)
        return TRUE;
    // Kept as it is for whoever can make more of it than this reading did.
    std::wstring aside(path);
    aside += kDamagedSuffix;
    // FALSE lets the copy replace an earlier one of the same name.
    CopyFileW(path, aside.c_str(), FALSE);
    return FALSE;
}

BOOL CFavorites::Change(const WCHAR* path, const std::function<bool(CFavorites&)>& change, CFavorites* pSaved)
{
    static std::mutex s_lock;
    // Held from the load through the save, so a second caller starts from what the first one
    // saved. The mutex is not recursive: `change` must not call Change itself.
    std::lock_guard<std::mutex> hold(s_lock);
    CFavorites now;
    now.Load(path);   // a damaged file gives what could be read, and is kept aside
    // Nothing was to be saved, which counts as success; *pSaved stays untouched.
    if (!change(now))
        return TRUE;
    if (!now.Save(path))
        return FALSE;
    if (pSaved)
        *pSaved = std::move(now);
    return TRUE;
}

BOOL CFavorites::Save(const WCHAR* path) const
{
    if (!path || !*path)
        return FALSE;
    std::string bytes = kHeader;
    bytes += '\n';
    for (const CFavorite& favorite : m_items) {
        bytes += "favorite\n";
        AppendField(&bytes, "key", favorite.key);
        AppendField(&bytes, "site", favorite.site);
        AppendField(&bytes, "title", favorite.title);
        AppendField(&bytes, "link", favorite.link);
        AppendField(&bytes, "date", favorite.date);
        AppendField(&bytes, "author", favorite.author);
        AppendField(&bytes, "page", favorite.page);
        // Left out when empty; a reader then finds no such field and leaves feedUrl empty, which
        // is the same value.
        if (!favorite.feedUrl.empty())
            AppendField(&bytes, "feed", favorite.feedUrl);
        bytes += "end\n";
    }
    char line[64];
    std::snprintf(line, sizeof(line), "complete %zu\n", m_items.size());
    bytes += line;

    return ReplaceFileVerified(path, bytes) ? TRUE : FALSE;
}

const CFavorite* CFavorites::Find(const WCHAR* key) const
{
    // Also turns away a null key, which the comparison below could not take. The pointer returned
    // goes into m_items, so it holds only until the list is next changed.
    if (!IsStarred(key))
        return nullptr;
    for (const CFavorite& favorite : m_items) {
        if (favorite.key == key)
            return &favorite;
    }
    return nullptr;
}

BOOL CFavorites::Star(const CChannelItem& item, const WCHAR* siteTitle, const WCHAR* feedUrl)
{
    const WCHAR* key = ReadStateKey(item);
    if (!key || !*key)
        return FALSE;
    CFavorite favorite;
    favorite.key = key;
    favorite.site = Text(siteTitle);
    favorite.title = Text(item.GetTitle());
    favorite.link = Text(item.GetLink());
    favorite.date = Text(item.GetDate());
    favorite.author = Text(item.GetAuthor());
    favorite.page = Text(item.GetDescription());
    favorite.feedUrl = Text(feedUrl);
    // For a headline starred already, Add returns FALSE and the page kept first stays as it was.
    return Add(std::move(favorite));
}

BOOL CFavorites::Add(CFavorite favorite)
{
    // The empty test comes first so that an empty key does not enter the set; insert then both
    // tests for the key and records it.
    if (favorite.key.empty() || !m_keys.insert(favorite.key).second)
        return FALSE;
    m_items.push_back(std::move(favorite));
    return TRUE;
}

BOOL CFavorites::Unstar(const WCHAR* key)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (key && it->key == key) {
            // The key goes first, as it is read from the item that the next line destroys.
            m_keys.erase(it->key);
            m_items.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CFavorites::Rekey(const WCHAR* from, const WCHAR* to)
{
    // Because `to` must be unstarred, giving the same key twice returns FALSE. A null `from` fails
    // in IsStarred.
    if (!to || !*to || IsStarred(to) || !IsStarred(from))
        return FALSE;
    for (CFavorite& favorite : m_items) {
        if (favorite.key == from) {
            // The old key must leave the set before it is overwritten, or it would go on counting
            // as starred. The favorite keeps its place in the list.
            m_keys.erase(favorite.key);
            favorite.key = to;
            m_keys.insert(favorite.key);
            return TRUE;
        }
    }
    return FALSE;
}
