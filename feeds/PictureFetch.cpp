#include "feeds/PictureFetch.h"
#include <cwchar>

namespace {

const size_t kMaxPictureUrl = 2048;

bool StartsWithNoCase(const WCHAR* text, const WCHAR* prefix)
{
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// 64-bit FNV-1a over the address's UTF-16 units: stable across runs and builds.
unsigned long long HashOf(const WCHAR* text)
{
    unsigned long long hash = 14695981039346656037ull;
    for (; *text; ++text) {
        hash ^= static_cast<unsigned short>(*text);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

BOOL IsFetchablePictureUrl(const WCHAR* url)
{
    if (!url)
        return FALSE;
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
    for (WCHAR* p = host; *p; ++p)
        *p = static_cast<WCHAR>(towlower(*p));
    return host;
}

std::wstring PictureCachePath(const std::wstring& folder, const WCHAR* url)
{
    if (folder.empty() || !url)
        return std::wstring();
    WCHAR name[32];
    swprintf(name, 32, L"%016llx.pic", HashOf(url));
    std::wstring path = folder + L"\\" + name;
    return path.size() <= MAX_PATH ? path : std::wstring();
}

FetchError FetchPicture(const WCHAR* url, const std::wstring& cachePath, const CFetchCancel* cancel)
{
    if (!IsFetchablePictureUrl(url) || cachePath.empty())
        return FetchError::Redirects;
    if (GetFileAttributesW(cachePath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return FetchError::None;
    const std::wstring folder = cachePath.substr(0, cachePath.rfind(L'\\'));
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return FetchError::Write;
    WCHAR host[MAX_PATH + 1] = {};
    const WCHAR* object = nullptr;
    CUrlEndpoint endpoint;
    if (!CHttpFetcher::SplitUrl(url, host, &object, &endpoint))
        return FetchError::Redirects;
    CFetchRequest request;
    request.host = host;
    request.objectName = object;
    request.endpoint = endpoint;
    request.localPath = cachePath.c_str();
    request.cancel = cancel;
    request.maxBodyBytes = kMaxPictureBytes;
    CFetchResult result;
    if (!CHttpFetcher::Fetch(request, &result))
        return result.error;
    // No conditional request was sent, so a 304 cannot leave a file behind.
    return GetFileAttributesW(cachePath.c_str()) != INVALID_FILE_ATTRIBUTES ? FetchError::None : FetchError::Write;
}
