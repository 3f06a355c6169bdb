/*
 * Keeps the sync's state in text files, each a header line followed by one record a line, with
 * tabs between the fields. Text passes through Escape on the way out and Unescape on the way in,
 * so a raw tab or line end in a file is a separator and not data. Snapshots are rewritten whole
 * through ReplaceFileVerified, and a last line without its line end makes them unreadable. The two
 * queues also grow through AppendLines, so ReadLines accepts a torn end there, and repeated
 * entries stay in the file until a load folds them. No state is held in memory between calls.
 */
#include "model/SyncState.h"
#include <algorithm>
#include <iterator>
#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "base/Utf8Text.h"
#include "model/LocalStore.h"

std::wstring CSyncState::AccountFolder(const std::wstring& identity, BOOL* made)
{
    *made = FALSE;
    // The folder's name is a hash of the identity: a user name or address may
    // hold what a file name cannot, and none of it shows in the folder.
    unsigned long long hash = 14695981039346656037ULL; // FNV-1a
    // Both bytes of each character go into the hash, low byte first. The order and the constants
    // decide the folder's name: with either changed, an account would no longer find the folder it
    // has.
    for (WCHAR c : identity) {
        hash = (hash ^ static_cast<unsigned long long>(c & 0xFF)) * 1099511628211ULL;
        hash = (hash ^ static_cast<unsigned long long>(c >> 8)) * 1099511628211ULL;
    }
    // Two halves of eight zero-padded hex digits and the terminator: the name is 16 characters
    // long whatever the hash.
    WCHAR name[17];
    wsprintfW(name, L"%08lx%08lx", static_cast<unsigned long>(hash >> 32), static_cast<unsigned long>(hash));
    const std::wstring accounts = CachePath(kSyncAccountsFolderName);
    // The 18 are the backslash, the 16 digits and the terminator, so a parent path of up to 242
    // characters passes.
    if (accounts.empty() || accounts.size() + 18 > MAX_PATH)
        return std::wstring();
    // CreateDirectoryW makes only the last folder of a path, so the parent has to be there first.
    // That it exists already is the usual case, not a failure.
    if (!CreateDirectoryW(accounts.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::wstring();
    const std::wstring folder = accounts + L"\\" + name;
    if (CreateDirectoryW(folder.c_str(), nullptr))
        *made = TRUE;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
        return std::wstring();
    return folder;
}

namespace {

// ReadLines compares the whole first line with one of these, so a file of one kind is refused by
// the loader of another. A changed text makes the files already written unreadable.
const char kAgreedHeader[] = "rillcaster synced 1";
const char kQueueHeader[] = "rillcaster marks 1";
const char kSeenHeader[] = "rillcaster seen 1";
const char kStarredHeader[] = "rillcaster starred 1";
const char kStarsHeader[] = "rillcaster stars 1";
const char kAddressesHeader[] = "rillcaster addresses 1";
const LONGLONG kMaxStateBytes = 64LL * 1024 * 1024;

// A key may hold any character: tab, line ends and '%' are escaped.
std::string Escape(const std::wstring& text)
{
    // The escaping works on UTF-8 bytes. Those of a character outside ASCII are all 0x80 or above,
    // so none is mistaken for a tab, a line end or '%'. "a<tab>b%" becomes "a%09b%25".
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
        // A '%' needs two characters after it to be an escape; nearer the end it is kept as it
        // stands. In "50%25" the '%' is at 2 and 2 + 2 < 5, so the result is "50%".
        if (text[i] == '%' && i + 2 < text.size()) {
            char hex[3] = {text[i + 1], text[i + 2], 0};
            out += static_cast<char>(strtol(hex, nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Converted only once the bytes are whole again, since the escapes stand for bytes and not for
    // characters.
    return WideOfUtf8(out);
}

// The lines after the header, or FALSE for a file that is not ours. A queue
// (appended to) may end in a line a crash cut short: it is left out.
BOOL ReadLines(const WCHAR* path, const char* header, std::vector<std::string>* lines, BOOL* existed,
               bool appended = false)
{
    // On FALSE this may still hold the lines read before the fault was met, so a caller must not
    // use them.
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
        // The bytes after the last line end. In a queue whose header was read they are dropped and
        // the load succeeds. With no line end at all, the whole file must be a beginning of the
        // header: "rillcaster ma" is an empty queue, other text is refused.
        if (end == std::string::npos) {
            if (!appended)
                return FALSE; // cut short
            // A header cut short: nothing was queued yet.
            return !first || std::string(header).compare(0, bytes.size(), bytes) == 0;
        }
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
    // Reached without a header only for a file of no bytes. AppendLines creates the file before it
    // writes, so a queue can be left in that state; a snapshot cannot be read from it.
    return !first || (appended && bytes.empty());
}

// Adds lines at the end of a queue, the header first into a new or empty
// file. A last line a crash cut short is cut off first, so that the new
// lines do not join it. One write: a crash leaves at most the last line torn.
BOOL AppendLines(const WCHAR* path, const char* header, const std::string& lines)
{
    // Returns before the file is opened, so that nothing to add does not create a queue.
    if (lines.empty())
        return TRUE;
    // Opened without sharing: while one append has the file open, another one fails and returns
    // FALSE instead of writing at the same place.
    CScopedHandle file(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file, &size) || size.QuadPart > kMaxStateBytes)
        return FALSE;
    const std::string headerLine = std::string(header) + "\n";
    std::string bytes;
    if (size.QuadPart > 0) {
        // Most appends read only the header and the last byte.
        DWORD read = 0;
        // A file shorter than the header line is compared as far as it goes, so a header cut short
        // still counts as a queue and is mended below.
        std::string start(std::min<LONGLONG>(size.QuadPart, static_cast<LONGLONG>(headerLine.size())), '\0');
        if (!ReadFile(file, &start[0], static_cast<DWORD>(start.size()), &read, nullptr) || read != start.size())
            return FALSE;
        if (headerLine.compare(0, start.size(), start) != 0)
            return FALSE; // not a queue: left alone
        char last = 0;
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !ReadFile(file, &last, 1, &read, nullptr) || read != 1)
            return FALSE;
        if (last != '\n' || size.QuadPart < static_cast<LONGLONG>(headerLine.size())) {
            std::string whole(static_cast<size_t>(size.QuadPart), '\0');
            at.QuadPart = 0;
            if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
                !ReadFile(file, &whole[0], static_cast<DWORD>(whole.size()), &read, nullptr) || read != whole.size())
                return FALSE;
            // With a 19-byte header line, a 30-byte line and 7 torn bytes, the last line end is at
            // 48, so the file is cut to 49 bytes. Without any line end it is cut to nothing.
            size_t keep = whole.rfind('\n');
            at.QuadPart = keep == std::string::npos || keep + 1 < headerLine.size() ? 0 : static_cast<LONGLONG>(keep + 1);
            // The cut is needed even though new lines are written from here: they may be shorter
            // than the torn piece, whose rest would then follow them.
            if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
                return FALSE;
            // The header test and the write position below both go by this size, so it has to
            // follow the cut.
            size.QuadPart = at.QuadPart;
        }
    }
    // A new file, an empty one and one whose cut-short header was removed all start again with the
    // header.
    if (size.QuadPart == 0)
        bytes = headerLine;
    bytes += lines;
    LARGE_INTEGER end;
    end.QuadPart = size.QuadPart;
    DWORD written = 0;
    // The reads above have moved the file pointer, so it is set again. After a short write the
    // result is FALSE, but the lines that were written whole stay queued.
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
           WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

BOOL LoadKeys(const WCHAR* path, const char* header, std::set<std::wstring>* keys, BOOL* existed)
{
    keys->clear();
    std::vector<std::string> lines;
    if (!ReadLines(path, header, &lines, existed))
        return FALSE;
    for (const std::string& line : lines)
        if (!line.empty())
            keys->insert(Unescape(line));
    return TRUE;
}

// An empty set still writes the header. The next load then reports *existed TRUE with nothing in
// the set, which is not the same as no sync yet.
BOOL SaveKeys(const WCHAR* path, const char* header, const std::set<std::wstring>& keys)
{
    std::string bytes = std::string(header) + "\n";
    for (const std::wstring& key : keys)
        bytes += Escape(key) + "\n";
    return ReplaceFileVerified(path, bytes);
}

// Escaped fields hold no raw tab, so the first tab in the line is the one between address and key.
std::string MarkLine(const std::wstring& feedUrl, const std::wstring& key)
{
    return Escape(feedUrl) + "\t" + Escape(key) + "\n";
}

// "<address>\t<key>\t<1 starred, 0 not>"
std::string StarLine(const CQueuedStar& star)
{
    return Escape(star.feedUrl) + "\t" + Escape(star.key) + (star.starred ? "\t1\n" : "\t0\n");
}

} // namespace

BOOL CSyncState::LoadAgreed(const WCHAR* path, std::set<std::wstring>* urls, BOOL* existed)
{
    return LoadKeys(path, kAgreedHeader, urls, existed);
}

BOOL CSyncState::SaveAgreed(const WCHAR* path, const std::set<std::wstring>& urls)
{
    return SaveKeys(path, kAgreedHeader, urls);
}

BOOL CSyncState::LoadAgreedStars(const WCHAR* path, std::set<std::wstring>* keys, BOOL* existed)
{
    return LoadKeys(path, kStarredHeader, keys, existed);
}

BOOL CSyncState::SaveAgreedStars(const WCHAR* path, const std::set<std::wstring>& keys)
{
    return SaveKeys(path, kStarredHeader, keys);
}

BOOL CSyncState::LoadQueue(const WCHAR* path, std::vector<CQueuedMark>* marks)
{
    marks->clear();
    std::vector<std::string> lines;
    BOOL existed = FALSE;
    if (!ReadLines(path, kQueueHeader, &lines, &existed, true))
        return FALSE;
    // Repeats are found on the escaped lines, which are equal when the marks are. The first one
    // keeps its place; a line without a tab is skipped and does not fail the load.
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos || !seen.insert(line).second)
            continue;
        marks->push_back({Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1))});
    }
    return TRUE;
}

// These bytes are the whole queue, not an addition to it: a mark queued since the caller's
// LoadQueue has to be in the list to be kept.
BOOL CSyncState::SaveQueue(const WCHAR* path, const std::vector<CQueuedMark>& marks)
{
    std::string bytes = std::string(kQueueHeader) + "\n";
    for (const CQueuedMark& mark : marks)
        bytes += MarkLine(mark.feedUrl, mark.key);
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
        // Empty fields count: a line with four tabs gives five fields, even when the stamp after
        // the last tab is empty.
        for (size_t pos = 0;;) {
            size_t tab = lines[i].find('\t', pos);
            fields.push_back(lines[i].substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos)
                break;
            pos = tab + 1;
        }
        // One line with the wrong number of fields gives up the whole file. The result is built in
        // a local and moved out at the end, so *seen stays empty then and is never half filled.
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
        // An address that occurs twice has one entry, with the values of the later line.
        CSeenFeed& feed = read.feeds[Unescape(fields[0])];
        feed.serverId = atoi(fields[1].c_str());
        feed.unread = atoi(fields[2].c_str());
        feed.headlines = atoi(fields[3].c_str());
        feed.cacheStamp = Unescape(fields[4]);
    }
    *seen = std::move(read);
}

// The account line is written even without feeds, as LoadSeen takes a file with no lines for an
// empty one. The 3 and 5 fields here must match the counts checked there.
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
        // A later line for the same address replaces the earlier one.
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
    // Not read back: a mark queued before is queued again, and read once.
    std::set<std::wstring> queued;
    // The lines are gathered first so that AppendLines adds them in one write. If no key is usable
    // this stays empty, and the result is TRUE with the file untouched.
    std::string lines;
    for (const WCHAR* key : keys)
        if (key && *key && queued.insert(key).second)
            lines += MarkLine(feedUrl, key);
    return AppendLines(path.c_str(), kQueueHeader, lines);
}

BOOL CSyncState::LoadStars(const WCHAR* path, std::vector<CQueuedStar>* stars)
{
    stars->clear();
    std::vector<std::string> lines;
    BOOL existed = FALSE;
    if (!ReadLines(path, kStarsHeader, &lines, &existed, true))
        return FALSE;
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        size_t tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        // Exactly one character must follow the second tab. In "u<tab>k<tab>1" the tabs are at 1
        // and 3 and the size is 5, which is 3 + 2. An empty address is accepted: the first tab is
        // then at 0.
        if (tab2 == std::string::npos || line.size() != tab2 + 2)
            continue;
        stars->push_back({Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1, tab2 - tab - 1)),
                          line[tab2 + 1] == '1'});
    }
    // The last star of each key, in the order they were queued.
    std::set<std::wstring> keys;
    std::vector<CQueuedStar> last;
    // Walking backwards meets the last star of each key first; the address plays no part. A on, B
    // on, A off gives A off, B on here, and the reversal below makes it B on, A off.
    for (auto it = stars->rbegin(); it != stars->rend(); ++it)
        if (keys.insert(it->key).second)
            last.push_back(std::move(*it));
    stars->assign(std::make_move_iterator(last.rbegin()), std::make_move_iterator(last.rend()));
    return TRUE;
}

BOOL CSyncState::SaveStars(const WCHAR* path, const std::vector<CQueuedStar>& stars)
{
    std::string bytes = std::string(kStarsHeader) + "\n";
    for (const CQueuedStar& star : stars)
        bytes += StarLine(star);
    return ReplaceFileVerified(path, bytes);
}

// A changed mind is a further line, not an edit of the old one; LoadStars settles it by key, so
// the key is required while the address may be null.
BOOL CSyncState::QueueStar(const WCHAR* feedUrl, const WCHAR* key, bool starred)
{
    if (!key || !*key)
        return FALSE;
    std::wstring path = CachePath(kSyncStarsName);
    if (path.empty())
        return FALSE;
    return AppendLines(path.c_str(), kStarsHeader, StarLine({feedUrl ? feedUrl : L"", key, starred}));
}
