/*
 * Answers each sync from three id lists of the server plus a remembered map of items, so that the
 * texts, the costly part, are asked for just the ids not met before. GetStarred and GetHeadlines
 * both fetch their lists, load the memory file, learn the unknown items and join ids with what is
 * remembered. GetHeadlines also compares each item's state with the remembered one to return
 * changes, and SetRead and SetStarred carry accepted edits into the map. The folder and the user
 * must be set before the first load, since they choose the file and its owner; SaveMemory writes
 * the result when the caller is done.
 */
#include "sync/GReaderServer.h"

#include <unordered_set>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"

const WCHAR CGReaderServer::kMemoryFile[] = L"greader.items";

namespace {

// The memory, UTF-8 text: a line naming the format, one naming its owner,
// then "id<TAB>feed<TAB>link<TAB>title<TAB>state" per item (state: "u" and
// "s" for unread and starred, "-" for neither, "?" not known), then
// "=<TAB>feed<TAB>stamp" per feed, and "end <count>", so that a file cut short
// is told from a whole one. Tabs, line ends and backslashes in the fields are
// escaped.
const char kMemoryFormat[] = "rillcaster greader items 2";
const LONGLONG kMaxMemoryBytes = 256ll * 1024 * 1024;

// Leaves no raw tab or line end in a field, so Lines and Fields can split without looking at
// escapes. A title of a, tab, b is kept as the four characters a\tb.
std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The reverse of Escaped. It is strict: a backslash at the very end or before any other letter
// gives false, and LoadMemory then drops the whole file.
bool Unescaped(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': *out += '\\'; break;
        case 't': *out += '\t'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text)
{
    // A last line end adds no empty line: "a\nb\n" gives two lines. LoadMemory counts on this when
    // it takes the last one for the "end" line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    // Empty fields are kept, so "7\t\t\t\t-" gives five, and an item without feed, link or title
    // still has the field count LoadMemory asks for.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

// The address is kept here as given because it is part of the memory's owner; the same server
// spelled otherwise, say with a closing "/", counts as another owner and starts with an empty
// memory.
CGReaderServer::CGReaderServer(const std::wstring& server) : m_client(server), m_server(server) {}

BOOL CGReaderServer::Login(const std::wstring& user, const std::wstring& password)
{
    if (user != m_user) {
        // Another user's items are not this one's.
        m_user = user;
        m_known.clear();
        m_stamps.clear();
        // The next LoadMemory then reads the file again and compares its owner with the new user.
        m_memoryLoaded = false;
    }
    return m_client.Login(user, password);
}

void CGReaderServer::Logout()
{
    m_client.Logout();
}

BOOL CGReaderServer::GetFeeds(std::vector<CServerFeed>* feeds)
{
    if (!m_client.ListSubscriptions(feeds))
        return FALSE;
    // FreshRSS lists a feed in no folder under its default one: here that is
    // the top level, as a site sent there without a folder came from it.
    for (CServerFeed& feed : *feeds)
        if (feed.folder == L"Uncategorized")
            feed.folder.clear();
    return TRUE;
}

// Looks for a feed by id or by exact address; an empty one matches nothing. FALSE means either
// "not listed" or "the list could not be read", so a caller to whom this matters must look at
// LastError too.
BOOL CGReaderServer::FeedListed(const std::string& id, const std::wstring& url, std::string* feedId)
{
    std::vector<CServerFeed> feeds;
    if (!m_client.ListSubscriptions(&feeds))
        return FALSE;
    for (const CServerFeed& feed : feeds) {
        if ((!id.empty() && feed.id == id) || (!url.empty() && feed.url == url)) {
            if (feedId)
                *feedId = feed.id;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CGReaderServer::Subscribe(const std::wstring& url, const std::wstring& title, const std::wstring& folder,
                               std::string* feedId)
{
    if (feedId)
        feedId->clear();
    if (m_client.EditSubscription("subscribe", "feed/" + Utf8Of(url), folder, title))
        return TRUE;
    // Other failures say nothing about the feed itself and go back as they are.
    if (m_client.LastError().failure != ServerFailure::Refused)
        return FALSE;
    // FreshRSS answers 400 both for a feed it could not fetch and for one it
    // has already (a sync cut short after this call): the list tells which.
    const CServerError refusal = m_client.LastError();
    // On this path *feedId does get an id, the one in the list; after a plain success it stays
    // empty.
    if (FeedListed(std::string(), url, feedId))
        return TRUE;
    // The listing was a call of its own and may have replaced the error; the caller must see why
    // the subscription was refused.
    m_client.RestoreError(refusal);
    return FALSE;
}

BOOL CGReaderServer::Unsubscribe(const CServerFeed& feed)
{
    if (m_client.EditSubscription("unsubscribe", feed.id, std::wstring(), std::wstring()))
        return TRUE;
    if (m_client.LastError().failure != ServerFailure::Refused)
        return FALSE;
    // Refused also when it is gone already, which is as good as done.
    const CServerError refusal = m_client.LastError();
    // Without the look at LastError, a list that failed to arrive would pass for one without the
    // feed, and the feed would be reported as removed.
    if (!FeedListed(feed.id, std::wstring(), nullptr) && m_client.LastError().failure == ServerFailure::None)
        return TRUE;
    m_client.RestoreError(refusal);
    return FALSE;
}

// Leaves unread and starred to the callers, which take them from the id lists just read and not
// from the memory.
CServerHeadline CGReaderServer::HeadlineOf(ServerItemId id, const CKnownItem& item) const
{
    CServerHeadline headline;
    headline.id = id;
    headline.feedId = item.feedId;
    headline.link = item.link;
    headline.title = item.title;
    return headline;
}

// Ids the server leaves out of its answer stay unknown even on TRUE, so callers must look each id
// up again. On FALSE the map is as it was.
BOOL CGReaderServer::LearnItems(const std::vector<ServerItemId>& ids)
{
    std::vector<ServerItemId> unknown;
    for (ServerItemId id : ids)
        if (m_known.find(id) == m_known.end())
            unknown.push_back(id);
    if (unknown.empty())
        return TRUE;
    std::vector<CServerArticle> articles;
    if (!m_client.ItemContents(unknown, &articles))
        return FALSE;
    for (CServerArticle& article : articles) {
        // A new entry starts with stated false, which makes the next GetHeadlines return it as a
        // change.
        CKnownItem& item = m_known[article.id];
        item.feedId = std::move(article.feedId);
        item.link = std::move(article.link);
        item.title = std::move(article.title);
    }
    m_memoryChanged = m_memoryChanged || !articles.empty();
    return TRUE;
}

// The remembered states are left alone here: were they updated, GetHeadlines would no longer see
// the same changes and would leave them out.
BOOL CGReaderServer::GetStarred(std::vector<CServerHeadline>* headlines)
{
    headlines->clear();
    std::vector<ServerItemId> starred, starredUnread;
    // The second list is the first without the read items: with starred 5 and 9 and a second list
    // of 9, item 9 is unread and 5 is read.
    if (!m_client.ItemIds(kGReaderStarred, nullptr, &starred) ||
        !m_client.ItemIds(kGReaderStarred, kGReaderRead, &starredUnread))
        return FALSE;
    // Must come before LearnItems: loading empties the map first, and without the memory every
    // starred item would be asked for again.
    LoadMemory();
    if (!LearnItems(starred))
        return FALSE;
    const std::unordered_set<ServerItemId> unread(starredUnread.begin(), starredUnread.end());
    for (ServerItemId id : starred) {
        auto known = m_known.find(id);
        if (known == m_known.end())
            continue; // gone between the two calls
        CServerHeadline headline = HeadlineOf(id, known->second);
        headline.starred = true;
        headline.unread = unread.count(id) != 0;
        headlines->push_back(std::move(headline));
    }
    return TRUE;
}

BOOL CGReaderServer::GetHeadlines(const std::vector<CServerFeed>& feeds, const CHeadlineWants& wants,
                                  CServerHeadlines* got)
{
    got->headlines.clear();
    got->whole.clear();
    std::vector<ServerItemId> all, unreadIds, starredIds;
    // All three lists are read before the memory is touched, so a failure here changes nothing
    // remembered.
    if (!m_client.ItemIds(kGReaderReadingList, nullptr, &all) ||
        !m_client.ItemIds(kGReaderReadingList, kGReaderRead, &unreadIds) ||
        !m_client.ItemIds(kGReaderStarred, nullptr, &starredIds))
        return FALSE;
    LoadMemory();
    // Items gone from the server (their feed unsubscribed, or purged) are
    // forgotten.
    const std::unordered_set<ServerItemId> listed(all.begin(), all.end());
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (listed.count(it->first)) {
            ++it;
        } else {
            it = m_known.erase(it);
            m_memoryChanged = true;
        }
    }
    if (!LearnItems(all))
        return FALSE;
    // Feeds whose every headline goes back: wanted whole, or cached here
    // otherwise than at the last sync; all of them without a memory.
    bool remembered = false;
    // Items just learned have no state yet and do not count; one item with a state is enough to
    // show that an earlier sync was remembered.
    for (const auto& [id, item] : m_known)
        if (item.stated) {
            remembered = true;
            break;
        }
    for (const CServerFeed& feed : feeds) {
        auto stamp = wants.feedsHere.find(feed.id);
        auto was = m_stamps.find(feed.id);
        // A feed without a stamp in wants is not taken as changed; one whose stamp was not
        // remembered is.
        const bool cacheChanged =
            stamp != wants.feedsHere.end() && (was == m_stamps.end() || was->second != stamp->second);
        if (!remembered || wants.whole.count(feed.id) || cacheChanged)
            got->whole.insert(feed.id);
    }
    std::unordered_map<std::string, std::wstring> stamps(wants.feedsHere.begin(), wants.feedsHere.end());
    // Replaced after the loop above, which needs the old stamps. Feeds no longer in wants lose
    // theirs here.
    if (stamps != m_stamps) {
        m_stamps.swap(stamps);
        m_memoryChanged = true;
    }
    const std::unordered_set<ServerItemId> unread(unreadIds.begin(), unreadIds.end());
    const std::unordered_set<ServerItemId> starred(starredIds.begin(), starredIds.end());
    std::unordered_set<ServerItemId> seen;
    for (ServerItemId id : all) {
        auto known = m_known.find(id);
        // Passes over ids the server gave no text for, and an id listed twice, whose headline
        // would otherwise go back twice.
        if (known == m_known.end() || !seen.insert(id).second)
            continue;
        CKnownItem& item = known->second;
        const bool isUnread = unread.count(id) != 0, isStarred = starred.count(id) != 0;
        // An item remembered as unread that is now missing from the unread ids is a change and
        // goes back; one with the same two flags goes back just when its feed is wanted whole.
        const bool changed = !item.stated || item.unread != isUnread || item.starred != isStarred;
        if (changed) {
            item.stated = true;
            item.unread = isUnread;
            item.starred = isStarred;
            m_memoryChanged = true;
        }
        if (!changed && !got->whole.count(item.feedId))
            continue;
        CServerHeadline headline = HeadlineOf(id, item);
        headline.unread = isUnread;
        headline.starred = isStarred;
        got->headlines.push_back(std::move(headline));
    }
    return TRUE;
}

BOOL CGReaderServer::SetRead(const std::vector<ServerItemId>& ids, size_t* done)
{
    size_t sent = 0;
    // The count covers the batches that went through, taken as the first ids of the list; it can
    // be above zero when the call as a whole failed.
    const BOOL all = m_client.EditTag(ids, kGReaderRead, true, &sent);
    // What the server took is its state now: not a change at the next sync.
    for (size_t i = 0; i < sent; ++i) {
        auto known = m_known.find(ids[i]);
        // An item without a remembered state stays so: it is still to be returned as new by the
        // next GetHeadlines.
        if (known != m_known.end() && known->second.stated)
            known->second.unread = false;
    }
    m_memoryChanged = m_memoryChanged || sent > 0;
    if (done)
        *done = sent;
    return all;
}

BOOL CGReaderServer::SetStarred(const std::vector<ServerItemId>& ids, bool starred, size_t* done)
{
    size_t sent = 0;
    const BOOL all = m_client.EditTag(ids, kGReaderStarred, starred, &sent);
    for (size_t i = 0; i < sent; ++i) {
        // As in SetRead, the accepted ids take the new state, here in either direction.
        auto known = m_known.find(ids[i]);
        if (known != m_known.end() && known->second.stated)
            known->second.starred = starred;
    }
    m_memoryChanged = m_memoryChanged || sent > 0;
    if (done)
        *done = sent;
    return all;
}

BOOL CGReaderServer::GetArticles(const std::vector<ServerItemId>& ids, std::vector<CServerArticle>* articles)
{
    // ItemContents adds to the list it is given. The texts go straight to the caller and are not
    // put in the memory.
    articles->clear();
    return m_client.ItemContents(ids, articles);
}

void CGReaderServer::SetMemoryFolder(const std::wstring& folder)
{
    m_memoryFolder = folder;
    m_known.clear();
    m_stamps.clear();
    m_memoryLoaded = false;
    // Changes not saved belong to the former folder and are dropped, so they cannot be written
    // into the new one.
    m_memoryChanged = false;
}

std::wstring CGReaderServer::MemoryPath() const
{
    std::wstring path = m_memoryFolder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path + kMemoryFile;
}

std::string CGReaderServer::MemoryOwner() const
{
    // Escaping keeps this to one line with a single tab, so two different pairs of server and user
    // cannot give the same text.
    return Escaped(Utf8Of(m_server)) + '\t' + Escaped(Utf8Of(m_user));
}

void CGReaderServer::LoadMemory()
{
    if (m_memoryLoaded)
        return;
    // Set before reading, so a missing or refused file is not read again at each call, and
    // SaveMemory may replace it.
    m_memoryLoaded = true;
    m_known.clear();
    m_stamps.clear();
    std::string bytes;
    if (m_memoryFolder.empty() || !ReadWholeFile(MemoryPath().c_str(), kMaxMemoryBytes, &bytes))
        return;
    // Whatever does not read as a whole memory of this server and user is
    // not used at all: the cost is one full read.
    std::vector<std::string> lines = Lines(bytes);
    bytes.clear();
    std::unordered_map<ServerItemId, CKnownItem> known;
    std::unordered_map<std::string, std::wstring> stamps;
    if (lines.size() < 3 || lines[0] != kMemoryFormat || lines[1] != MemoryOwner())
        return;
    // The format, the owner and the end line are the three not counted: two items and one stamp
    // make six lines and "end 3".
    const std::string end = "end " + std::to_string(lines.size() - 3);
    if (lines.back() != end)
        return;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        std::string feedId, link, title, stamp;
        // No item line starts with "=", as an item's first field must read as an id.
        if (fields.size() == 3 && fields[0] == "=") {
            if (!Unescaped(fields[1], &feedId) || !Unescaped(fields[2], &stamp))
                return;
            stamps[feedId] = WideOfUtf8(stamp);
            continue;
        }
        ServerItemId id = 0;
        if (fields.size() != 5 || !GReaderItemIdOf(fields[0], &id) || !Unescaped(fields[1], &feedId) ||
            !Unescaped(fields[2], &link) || !Unescaped(fields[3], &title))
            return;
        CKnownItem& item = known[id];
        item.feedId = std::move(feedId);
        item.link = WideOfUtf8(link);
        item.title = WideOfUtf8(title);
        // "us" sets both flags and "-" neither, yet both are known states; "?" leaves stated
        // false, so the flags are not relied on.
        item.stated = fields[4] != "?";
        item.unread = fields[4].find('u') != std::string::npos;
        item.starred = fields[4].find('s') != std::string::npos;
    }
    // Reached when every line was good; until here the maps stayed empty, so no half-read memory
    // is used.
    m_known.swap(known);
    m_stamps.swap(stamps);
}

void CGReaderServer::SaveMemory()
{
    // Nothing is written before a load, so edits made without one cannot replace a good file with
    // an almost empty map.
    if (m_memoryFolder.empty() || !m_memoryLoaded || !m_memoryChanged)
        return;
    std::string text = std::string(kMemoryFormat) + '\n' + MemoryOwner() + '\n';
    for (const auto& [id, item] : m_known) {
        const char* state = !item.stated                   ? "?"
                            : item.unread && item.starred ? "us"
                            : item.unread                 ? "u"
                            : item.starred                ? "s"
                                                          : "-";
        text += std::to_string(id) + '\t' + Escaped(item.feedId) + '\t' + Escaped(Utf8Of(item.link)) + '\t' +
                Escaped(Utf8Of(item.title)) + '\t' + state + '\n';
    }
    for (const auto& [feedId, stamp] : m_stamps)
        text += "=\t" + Escaped(feedId) + '\t' + Escaped(Utf8Of(stamp)) + '\n';
    // Must equal the number of lines written above, or LoadMemory will refuse the file.
    text += "end " + std::to_string(m_known.size() + m_stamps.size()) + '\n';
    // A failure costs the next sync a full read, nothing more.
    if (ReplaceFileVerified(MemoryPath().c_str(), text))
        m_memoryChanged = false;
}
