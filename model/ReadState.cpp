#include "model/ReadState.h"
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include "model/Channel.h"
#include "base/FileBytes.h"
#include "model/LocalStore.h"

// The file, in ASCII, one item a line:
//   RillcasterRead 1
//   stamp <size> <last write time>      (hexadecimal, of the counted cache file)
//   new <count>                         (decimal)
//   <fingerprint>                       (16 hexadecimal digits, one per key read)
//   ...
//   end
// Keys are kept as 64-bit fingerprints: the file stays small whatever the
// feed's links and titles hold, and needs no escaping.

namespace {

const char kHeader[] = "RillcasterRead 1";
const char kEnd[] = "end";
const WCHAR kExtension[] = L".read";
// A read-state file holds a fingerprint per headline; anything bigger is not one.
const LONGLONG kMaxFileSize = 4 * 1024 * 1024;
const int kMaxCount = 10000000;

// One to sixteen hexadecimal digits.
bool ParseHex(const char* text, size_t length, ULONGLONG* value)
{
    if (length == 0 || length > 16)
        return false;
    ULONGLONG result = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = (result << 4) | static_cast<ULONGLONG>(digit);
    }
    *value = result;
    return true;
}

bool ParseCount(const std::string& text, int* count)
{
    if (text.empty() || text.size() > 8)
        return false;
    int result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    if (result > kMaxCount)
        return false;
    *count = result;
    return true;
}

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, strlen(prefix), prefix) == 0;
}

bool ParseStamp(const std::string& line, CFeedStamp* stamp)
{
    // "stamp <size> <time>"
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return false;
    CFeedStamp parsed;
    if (!ParseHex(line.data() + first + 1, second - first - 1, &parsed.size) ||
        !ParseHex(line.data() + second + 1, line.size() - second - 1, &parsed.writeTime))
        return false;
    *stamp = parsed;
    return true;
}

} // namespace

const WCHAR* ReadStateKey(const CChannelItem& item)
{
    if (item.GetGuid())
        return item.GetGuid();
    if (item.GetLink())
        return item.GetLink();
    return item.GetTitle();
}

BOOL CFeedStamp::Of(const WCHAR* path, CFeedStamp* stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path || !stamp || !GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return FALSE;
    stamp->size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp->writeTime =
        (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return TRUE;
}

BOOL CReadState::MergeFiles(const WCHAR* keptCacheName, const WCHAR* goneCacheName)
{
    std::wstring keptPath, gonePath;
    if (!PathFor(keptCacheName, &keptPath) || !PathFor(goneCacheName, &gonePath) || keptPath == gonePath)
        return FALSE;
    CReadState kept, gone;
    kept.Load(keptPath.c_str());
    if (gone.Load(gonePath.c_str())) {
        kept.m_read.insert(gone.m_read.begin(), gone.m_read.end());
        kept.m_newCount = -1;
        if (!kept.Save(keptPath.c_str()))
            return FALSE;
    }
    // It may be a link out of the folder: only the link goes.
    RemoveEntry(gonePath.c_str());
    return TRUE;
}

BOOL CReadState::PathFor(const WCHAR* cacheFileName, std::wstring* path)
{
    if (!cacheFileName || !*cacheFileName || !path)
        return FALSE;
    std::wstring name(cacheFileName);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && _wcsicmp(name.c_str() + dot, L".xml") == 0)
        name.erase(dot);
    // A cache file that is itself named "*.read" keeps its name whole, so that
    // its read state never replaces the feed.
    name += kExtension;
    // The path is built cut to its buffer; a cut one could name the feed.
    std::wstring built = CachePath(name.c_str());
    if (built.size() < name.size() || built.compare(built.size() - name.size(), name.size(), name) != 0)
        return FALSE;
    path->swap(built);
    return TRUE;
}

ULONGLONG CReadState::Hash(const WCHAR* key)
{
    // FNV-1a over the UTF-16 code units.
    ULONGLONG hash = 14695981039346656037ULL;
    for (const WCHAR* p = key; *p; ++p) {
        hash ^= static_cast<ULONGLONG>(*p);
        hash *= 1099511628211ULL;
    }
    return hash;
}

BOOL CReadState::Load(const WCHAR* path)
{
    m_read.clear();
    m_stamp = CFeedStamp();
    m_newCount = -1;
    std::string bytes;
    if (!path || !ReadWholeFile(path, kMaxFileSize, &bytes))
        return FALSE;

    int count = -1;
    bool header = false, complete = false;
    size_t start = 0;
    while (start < bytes.size() && !complete) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break;   // a last line without its line feed was cut
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!header) {
            if (line != kHeader)
                return FALSE;   // not a read-state file: nothing of it is taken
            header = true;
            continue;
        }
        ULONGLONG fingerprint = 0;
        if (line.size() == 16 && ParseHex(line.data(), line.size(), &fingerprint))
            m_read.insert(fingerprint);
        else if (StartsWith(line, "stamp "))
            ParseStamp(line, &m_stamp);
        else if (StartsWith(line, "new "))
            ParseCount(line.substr(4), &count);
        else if (line == kEnd)
            complete = true;
        // Anything else is skipped: a later version may keep more.
    }
    // A cut file keeps what it held, but its count is not trusted.
    if (!complete)
        return FALSE;
    m_newCount = count;
    return TRUE;
}

BOOL CReadState::Change(const WCHAR* path, const std::function<bool(CReadState&)>& change)
{
    static std::mutex s_lock;   // one for every read-state file: each change is short
    std::lock_guard<std::mutex> hold(s_lock);
    CReadState state;
    state.Load(path);
    return !change(state) || state.Save(path);
}

BOOL CReadState::Save(const WCHAR* path) const
{
    if (!path || !*path)
        return FALSE;
    std::string bytes;
    bytes.reserve(64 + m_read.size() * 17);
    char line[64];
    bytes += kHeader;
    bytes += '\n';
    std::snprintf(line, sizeof(line), "stamp %llx %llx\n", m_stamp.size, m_stamp.writeTime);
    bytes += line;
    if (m_newCount >= 0) {
        std::snprintf(line, sizeof(line), "new %d\n", m_newCount);
        bytes += line;
    }
    for (ULONGLONG fingerprint : m_read) {
        std::snprintf(line, sizeof(line), "%016llx\n", fingerprint);
        bytes += line;
    }
    bytes += kEnd;
    bytes += '\n';

    std::wstring scratch(path);
    scratch += L"~";
    // A scratch name that is a link must not take the outside file in.
    if (!WriteNewFile(scratch.c_str(), bytes))
        return FALSE;
    if (!MoveFileExW(scratch.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(scratch.c_str());
        return FALSE;
    }
    return TRUE;
}

bool CReadState::IsRead(const WCHAR* key) const
{
    return key && m_read.count(Hash(key)) != 0;
}

bool CReadState::IsNew(const CChannelItem& item) const
{
    const WCHAR* key = ReadStateKey(item);
    return key && !IsRead(key);
}

BOOL CReadState::MarkRead(const WCHAR* key)
{
    if (!key)
        return FALSE;
    return m_read.insert(Hash(key)).second ? TRUE : FALSE;
}

BOOL CReadState::MarkUnread(const WCHAR* key)
{
    if (!key)
        return FALSE;
    return m_read.erase(Hash(key)) ? TRUE : FALSE;
}

BOOL CReadState::Reconcile(const std::vector<const WCHAR*>& feedKeys, const CFeedStamp& stamp)
{
    std::unordered_set<ULONGLONG> kept;
    int newCount = 0;
    for (const WCHAR* key : feedKeys) {
        if (!key)
            continue;   // a headline without a key cannot be remembered: never counted
        ULONGLONG fingerprint = Hash(key);
        if (m_read.count(fingerprint))
            kept.insert(fingerprint);
        else
            ++newCount;
    }
    BOOL changed = kept.size() != m_read.size() || newCount != m_newCount || stamp != m_stamp;
    m_read.swap(kept);
    m_newCount = newCount;
    m_stamp = stamp;
    return changed;
}

void CReadState::MarkAllRead(const std::vector<const WCHAR*>& feedKeys, const CFeedStamp& stamp)
{
    m_read.clear();
    for (const WCHAR* key : feedKeys) {
        if (key)
            m_read.insert(Hash(key));
    }
    m_newCount = 0;
    m_stamp = stamp;
}

BOOL CReadState::GetNewCount(const CFeedStamp& stamp, int* count) const
{
    if (!count || m_newCount < 0 || stamp != m_stamp)
        return FALSE;
    *count = m_newCount;
    return TRUE;
}
