#include "model/SyncState.h"
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "model/LocalStore.h"

namespace {

const char kAgreedHeader[] = "rillcaster synced 1";
const char kQueueHeader[] = "rillcaster marks 1";
const char kSeenHeader[] = "rillcaster seen 1";
const char kAddressesHeader[] = "rillcaster addresses 1";
const LONGLONG kMaxStateBytes = 64LL * 1024 * 1024;

// A key may hold any character: tab, line ends and '%' are escaped.
std::string Escape(const std::wstring& text)
{
    std::string in = Utf8Of(text), out;
    for (char c : in) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char hex[4];
            wsprintfA(hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            char hex[3] = {text[i + 1], text[i + 2], 0};
            out += static_cast<char>(strtol(hex, nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return WideOfUtf8(out);
}

// The lines after the header, or FALSE for a file that is not ours.
BOOL ReadLines(const WCHAR* path, const char* header, std::vector<std::string>* lines, BOOL* existed)
{
    lines->clear();
    *existed = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    if (!*existed)
        return TRUE;
    std::string bytes;
    if (!ReadWholeFile(path, kMaxStateBytes, &bytes))
        return FALSE;
    size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            return FALSE; // cut short
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != header)
                return FALSE;
            first = false;
        } else {
            lines->push_back(line);
        }
    }
    return !first;
}

} // namespace

BOOL CSyncState::LoadAgreed(const WCHAR* path, std::set<std::wstring>* urls, BOOL* existed)
{
    urls->clear();
    std::vector<std::string> lines;
    if (!ReadLines(path, kAgreedHeader, &lines, existed))
        return FALSE;
    for (const std::string& line : lines)
        if (!line.empty())
            urls->insert(Unescape(line));
    return TRUE;
}

BOOL CSyncState::SaveAgreed(const WCHAR* path, const std::set<std::wstring>& urls)
{
    std::string bytes = std::string(kAgreedHeader) + "\n";
    for (const std::wstring& url : urls)
        bytes += Escape(url) + "\n";
    return ReplaceFileVerified(path, bytes);
}

BOOL CSyncState::LoadQueue(const WCHAR* path, std::vector<CQueuedMark>* marks)
{
    marks->clear();
    std::vector<std::string> lines;
    BOOL existed = FALSE;
    if (!ReadLines(path, kQueueHeader, &lines, &existed))
        return FALSE;
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        marks->push_back({Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1))});
    }
    return TRUE;
}

BOOL CSyncState::SaveQueue(const WCHAR* path, const std::vector<CQueuedMark>& marks)
{
    std::string bytes = std::string(kQueueHeader) + "\n";
    for (const CQueuedMark& mark : marks)
        bytes += Escape(mark.feedUrl) + "\t" + Escape(mark.key) + "\n";
    return ReplaceFileVerified(path, bytes);
}

void CSyncState::LoadSeen(const WCHAR* path, CSyncSeen* seen)
{
    *seen = CSyncSeen();
    std::vector<std::string> lines;
    BOOL existed = FALSE;
    if (!ReadLines(path, kSeenHeader, &lines, &existed) || lines.empty())
        return;
    // "<account>\t<highest id>\t<full read time>", then "<address>\t<id>\t<unread>\t<headlines>\t<stamp>".
    CSyncSeen read;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        for (size_t pos = 0;;) {
            size_t tab = lines[i].find('\t', pos);
            fields.push_back(lines[i].substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos)
                break;
            pos = tab + 1;
        }
        if (i == 0) {
            if (fields.size() != 3)
                return;
            read.account = Unescape(fields[0]);
            read.highestId = atoi(fields[1].c_str());
            read.fullReadTime = _atoi64(fields[2].c_str());
            continue;
        }
        if (fields.size() != 5)
            return;
        CSeenFeed& feed = read.feeds[Unescape(fields[0])];
        feed.serverId = atoi(fields[1].c_str());
        feed.unread = atoi(fields[2].c_str());
        feed.headlines = atoi(fields[3].c_str());
        feed.cacheStamp = Unescape(fields[4]);
    }
    *seen = std::move(read);
}

BOOL CSyncState::SaveSeen(const WCHAR* path, const CSyncSeen& seen)
{
    std::string bytes = std::string(kSeenHeader) + "\n" + Escape(seen.account) + "\t" +
                        std::to_string(seen.highestId) + "\t" + std::to_string(seen.fullReadTime) + "\n";
    for (const auto& [url, feed] : seen.feeds)
        bytes += Escape(url) + "\t" + std::to_string(feed.serverId) + "\t" + std::to_string(feed.unread) + "\t" +
                 std::to_string(feed.headlines) + "\t" + Escape(feed.cacheStamp) + "\n";
    return ReplaceFileVerified(path, bytes);
}

BOOL CSyncState::LoadServerAddresses(const WCHAR* path, std::map<std::wstring, std::wstring>* byLocal)
{
    byLocal->clear();
    std::vector<std::string> lines;
    BOOL existed = FALSE;
    if (!ReadLines(path, kAddressesHeader, &lines, &existed))
        return FALSE;
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            (*byLocal)[Unescape(line.substr(0, tab))] = Unescape(line.substr(tab + 1));
    }
    return TRUE;
}

BOOL CSyncState::SaveServerAddresses(const WCHAR* path, const std::map<std::wstring, std::wstring>& byLocal)
{
    std::string bytes = std::string(kAddressesHeader) + "\n";
    for (const auto& [local, server] : byLocal)
        bytes += Escape(local) + "\t" + Escape(server) + "\n";
    return ReplaceFileVerified(path, bytes);
}

BOOL CSyncState::QueueReadMarks(const WCHAR* feedUrl, const std::vector<const WCHAR*>& keys)
{
    if (!feedUrl || !*feedUrl)
        return FALSE;
    std::wstring path = CachePath(kSyncQueueName);
    if (path.empty())
        return FALSE;
    std::vector<CQueuedMark> marks;
    if (!LoadQueue(path.c_str(), &marks))
        return FALSE; // a damaged queue is not overwritten
    std::set<std::wstring> queued;
    for (const CQueuedMark& mark : marks)
        if (mark.feedUrl == feedUrl)
            queued.insert(mark.key);
    size_t before = marks.size();
    for (const WCHAR* key : keys)
        if (key && *key && queued.insert(key).second)
            marks.push_back({feedUrl, key});
    return marks.size() == before || SaveQueue(path.c_str(), marks);
}
