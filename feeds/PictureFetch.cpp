/*
 * Turns the HTML of a site's cached articles into picture files on disk. FetchFeedPictures loads
 * the feed, has ExtractPictureUrls collect the addresses of its descriptions into one list, cuts
 * that list to the caller's number and hands the addresses one by one to FetchPicture. The list
 * takes only what IsFetchablePictureUrl accepts, and FetchPicture asks it again because it can be
 * called directly. PictureCachePath ties an address to its file: the same address gives the same
 * name, so the file's presence alone tells that no transfer is needed.
 */
#include "feeds/PictureFetch.h"
#include <cwchar>
#include <cwctype>
#include <unordered_set>
#include "model/Channel.h"
#include "model/LocalStore.h"

namespace {

const size_t kMaxPictureUrl = 2048;

bool StartsWithNoCase(const WCHAR* text, const WCHAR* prefix)
{
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// 64-bit FNV-1a over the address's UTF-16 units: stable across runs and builds.
unsigned long long HashOf(const WCHAR* text)
{
    // Exclusive-or first, then multiply; the product wraps at 64 bits, as unsigned arithmetic
    // defines. Cache file names are made from this value, so another formula would leave files
    // already stored unfound.
    unsigned long long hash = 14695981039346656037ull;
    for (; *text; ++text) {
        hash ^= static_cast<unsigned short>(*text);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The character references a sanitised page writes in attribute values.
std::wstring DecodeAttribute(const std::wstring& value)
{
    // One pass, so a decoded character is not decoded again: "&amp;lt;" gives "&lt;" and not "<".
    std::wstring out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != L'&') {
            out += value[i];
            continue;
        }
        const size_t end = value.find(L';', i);
        // At most 9 characters may stand between "&" and ";". Without a ";" that near, as in
        // "?a=1&b=2", the "&" is an ordinary character.
        if (end == std::wstring::npos || end - i > 10) {
            out += value[i];
            continue;
        }
        const std::wstring name = value.substr(i + 1, end - i - 1);
        unsigned long code = 0;
        if (name == L"amp") code = L'&';
        else if (name == L"quot") code = L'"';
        else if (name == L"apos") code = L'\'';
        else if (name == L"lt") code = L'<';
        else if (name == L"gt") code = L'>';
        else if (name.size() > 1 && name[0] == L'#')
            code = (name[1] == L'x' || name[1] == L'X') ? wcstoul(name.c_str() + 2, nullptr, 16)
                                                        : wcstoul(name.c_str() + 1, nullptr, 10);
        // 0 means a name not listed above or digits that gave nothing, and a code above 0xFFFF
        // does not fit one WCHAR. The "&" is then kept and the rest copied as it stands.
        if (code == 0 || code > 0xFFFF) {
            out += value[i];
            continue;
        }
        out += static_cast<WCHAR>(code);
        // Now on the ";", which the loop's own step passes.
        i = end;
    }
    return out;
}

bool IsNameChar(WCHAR c)
{
    return iswalnum(c) || c == L'-' || c == L'_' || c == L':';
}

} // namespace

void ExtractPictureUrls(const WCHAR* html, std::vector<std::wstring>* urls)
{
    if (!html || !urls)
        return;
    // Seeded from the list, because FetchFeedPictures passes the same one for each headline: a
    // picture two articles share is listed once.
    std::unordered_set<std::wstring> seen(urls->begin(), urls->end());
    for (const WCHAR* p = html; (p = wcschr(p, L'<')) != nullptr;) {
        ++p;
        // p[3] may be read here: the three characters before it matched, so it is at worst the
        // terminator. The name test keeps out longer element names that begin with "img".
        if (_wcsnicmp(p, L"img", 3) != 0 || IsNameChar(p[3]))
            continue;
        p += 3;
        std::wstring src;
        bool counter = false;
        // Attributes up to the tag's end: name, and a value quoted or not.
        while (*p && *p != L'>') {
            if (!IsNameChar(*p)) {
                ++p;
                continue;
            }
            const WCHAR* nameStart = p;
            while (IsNameChar(*p))
                ++p;
            // "-" counts as part of a name, so "data-src" is read whole and not taken for "src".
            std::wstring name(nameStart, p);
            for (WCHAR& c : name)
                c = static_cast<WCHAR>(towlower(c));
            while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n')
                ++p;
            std::wstring value;
            if (*p == L'=') {
                ++p;
                while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n')
                    ++p;
                // A quoted value is passed whole, so a ">" inside it does not end the tag.
                if (*p == L'"' || *p == L'\'') {
                    const WCHAR quote = *p++;
                    const WCHAR* start = p;
                    while (*p && *p != quote)
                        ++p;
                    value.assign(start, p);
                    if (*p)
                        ++p;
                } else {
                    const WCHAR* start = p;
                    while (*p && *p != L'>' && *p != L' ' && *p != L'\t' && *p != L'\r' && *p != L'\n')
                        ++p;
                    value.assign(start, p);
                }
            }
            // A width or height of 0 or 1 marks a counter; "100%" reads as 100 and does not, and a
            // value without a leading digit says nothing.
            if (name == L"src")
                src = DecodeAttribute(value);
            else if ((name == L"width" || name == L"height") && !value.empty() && iswdigit(value[0]) &&
                     wcstol(value.c_str(), nullptr, 10) <= 1)
                counter = true;
        }
        // The insert comes last, so only addresses that would be listed enter the set.
        if (!counter && IsFetchablePictureUrl(src.c_str()) && seen.insert(src).second)
            urls->push_back(src);
    }
}

int FetchFeedPictures(const std::wstring& fileName, const std::wstring& xmlUrl, const CFetchCancel* cancel,
                      size_t maxPictures, CReadLimits* readLimits)
{
    const std::wstring folder = CLocalStore::PictureFolderOf(fileName.c_str());
    if (folder.empty())
        return 0;
    // A copy of its own, from the names the caller copied: the site's
    // headlines may be in use elsewhere.
    CChannel channel;
    channel.SetFileName(fileName.c_str());
    channel.SetXmlUrl(xmlUrl.c_str());
    if (!channel.LoadItems(readLimits))
        return 0;
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    std::vector<std::wstring> urls;
    for (const CChannelItem* item : items) {
        if (item && item->GetDescription())
            ExtractPictureUrls(item->GetDescription(), &urls);
        // Looked at after each whole description, so the last one may overshoot the limit; the
        // resize below cuts the excess.
        if (urls.size() >= maxPictures)
            break;
    }
    if (urls.size() > maxPictures)
        urls.resize(maxPictures);
    int cached = 0;
    for (const std::wstring& url : urls) {
        if (cancel && cancel->IsCancelled())
            break;
        // Pictures already on disk count too, as FetchPicture answers None for them without a
        // transfer.
        if (FetchPicture(url.c_str(), PictureCachePath(folder, url.c_str()), cancel) == FetchError::None)
            ++cached;
    }
    return cached;
}

BOOL IsFetchablePictureUrl(const WCHAR* url)
{
    if (!url)
        return FALSE;
    // The scan stops one past the limit, so an address of any greater length gives 2,049 and is
    // refused.
    const size_t length = wcsnlen(url, kMaxPictureUrl + 1);
    if (length == 0 || length > kMaxPictureUrl)
        return FALSE;
    const WCHAR* rest = nullptr;
    if (StartsWithNoCase(url, L"http://"))
        rest = url + 7;
    else if (StartsWithNoCase(url, L"https://"))
        rest = url + 8;
    else
        return FALSE;
    for (const WCHAR* p = url; *p; ++p) {
        if (*p <= L' ' || *p == 0x7F || *p == L'\\' || *p == L'"')
            return FALSE;
    }
    const size_t authority = wcscspn(rest, L"/?#");
    if (authority == 0 || *rest == L':')
        return FALSE;   // no host
    for (size_t i = 0; i < authority; ++i) {
        if (rest[i] == L'@')
            return FALSE;   // credentials in the address
    }
    return TRUE;
}

std::wstring PictureHostOf(const WCHAR* url)
{
    WCHAR host[MAX_PATH + 1] = {};
    const WCHAR* object = nullptr;
    if (!url || !CHttpFetcher::SplitUrl(url, host, &object, nullptr))
        return std::wstring();
    // Lower case, so that spellings of one host that differ only in ASCII case give equal strings.
    for (WCHAR* p = host; *p; ++p)
        *p = static_cast<WCHAR>(towlower(*p));
    return host;
}

std::wstring PictureCachePath(const std::wstring& folder, const WCHAR* url)
{
    if (folder.empty() || !url)
        return std::wstring();
    // 16 hexadecimal digits, ".pic" and the terminator take 21 of the 32.
    WCHAR name[32];
    swprintf(name, 32, L"%016llx.pic", HashOf(url));
    std::wstring path = folder + L"\\" + name;
    return path.size() <= MAX_PATH ? path : std::wstring();
}

FetchError FetchPicture(const WCHAR* url, const std::wstring& cachePath, const CFetchCancel* cancel)
{
    // An address that may not be fetched is treated as one that leads nowhere.
    if (!IsFetchablePictureUrl(url) || cachePath.empty())
        return FetchError::Redirects;
    if (GetFileAttributesW(cachePath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return FetchError::None;
    const std::wstring folder = cachePath.substr(0, cachePath.rfind(L'\\'));
    // Only the last level is created, so the folder above must exist. ERROR_ALREADY_EXISTS is no
    // failure: another thread may have made the folder since the attributes were read.
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return FetchError::Write;
    CFetchRequest request;
    request.url = url;
    request.localPath = cachePath.c_str();
    request.cancel = cancel;
    request.maxBodyBytes = kMaxPictureBytes;
    request.deadlineMs = kPictureDeadlineMs;
    CFetchResult result;
    if (!CHttpFetcher::Fetch(request, &result))
        return result.error;
    // No conditional request was sent, so a 304 cannot leave a file behind.
    return GetFileAttributesW(cachePath.c_str()) != INVALID_FILE_ATTRIBUTES ? FetchError::None : FetchError::Write;
}
