/*
 * Resolves references against a base address and turns addresses into what a request needs.
 * ResolveUrl trims both inputs, cuts the base into parts that can be joined again, and replaces as
 * many of them as the reference supplies. CHttpFetcher::SplitUrl checks an absolute address and
 * finds its host, port and path, while the smaller helpers convert the host and path for the wire
 * or for the look-up. Nothing is kept between calls.
 */
#include "net/Url.h"

#include <wininet.h>
#include <cwchar>

#include "net/HttpFetcher.h"

namespace {

bool IsUrlSpace(WCHAR c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Length of "scheme:" at the start, 0 when there is none.
size_t SchemeLength(const std::wstring& url)
{
    size_t i = 0;
    while (i < url.size()) {
        WCHAR c = url[i];
        bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        if (letter || (i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) {
            ++i;
            continue;
        }
        break;
    }
    return i > 0 && i < url.size() && url[i] == L':' ? i + 1 : 0;
}

// "/a/b/../c/./d" -> "/a/c/d"
std::wstring RemoveDotSegments(const std::wstring& path)
{
    std::wstring input = path, output;
    // Each pass shortens input, so the loop ends. For the example above, "/a" and "/b" move to
    // output, "/../" takes "/b" off again, and "/./" shrinks to the slash that starts "/d".
    while (!input.empty()) {
        if (input.compare(0, 3, L"../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, L"./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, L"/./") == 0) {
            input.erase(0, 2);
        } else if (input == L"/.") {
            input = L"/";
        } else if (input.compare(0, 4, L"/../") == 0 || input == L"/..") {
            input = input.size() == 3 ? L"/" : input.substr(3);
            size_t last = output.rfind(L'/');
            // With nothing left to remove, ".." is simply dropped: "/../a" gives "/a".
            output.erase(last == std::wstring::npos ? 0 : last);
        } else if (input == L"." || input == L"..") {
            input.clear();
        } else {
            size_t next = input.find(L'/', input[0] == L'/' ? 1 : 0);
            if (next == std::wstring::npos)
                next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

struct UrlParts
{
    std::wstring scheme;      // with its ":"
    std::wstring authority;   // with its "//", empty when there is none
    std::wstring path;
    std::wstring query;       // with its "?"
};

UrlParts SplitUrl(const std::wstring& url)
{
    UrlParts parts;
    size_t schemeLength = SchemeLength(url);
    parts.scheme = url.substr(0, schemeLength);
    std::wstring rest = url.substr(schemeLength);
    // The fragment goes first, so that a "?" inside it is not taken for a query.
    size_t hash = rest.find(L'#');
    if (hash != std::wstring::npos)
        rest.erase(hash);
    if (rest.compare(0, 2, L"//") == 0) {
        size_t end = rest.find_first_of(L"/?", 2);
        parts.authority = rest.substr(0, end);
        rest = end == std::wstring::npos ? std::wstring() : rest.substr(end);
    }
    size_t question = rest.find(L'?');
    parts.path = rest.substr(0, question);
    if (question != std::wstring::npos)
        parts.query = rest.substr(question);
    return parts;
}

// Splits "path?query#fragment" into the path and what follows it.
void SplitReference(const std::wstring& reference, std::wstring* path, std::wstring* tail)
{
    size_t end = reference.find_first_of(L"?#");
    *path = reference.substr(0, end);
    *tail = end == std::wstring::npos ? std::wstring() : reference.substr(end);
}

} // namespace

// Null gives an empty string, which lets the functions below take null addresses.
std::wstring TrimUrlSpace(const WCHAR* text)
{
    if (!text)
        return std::wstring();
    const WCHAR* start = text;
    while (IsUrlSpace(*start))
        ++start;
    const WCHAR* end = start + wcslen(start);
    while (end > start && IsUrlSpace(end[-1]))
        --end;
    return std::wstring(start, end);
}

BOOL HasUrlScheme(const WCHAR* reference)
{
    return SchemeLength(TrimUrlSpace(reference)) > 0;
}

std::wstring ResolveUrl(const WCHAR* base, const WCHAR* reference)
{
    std::wstring ref = TrimUrlSpace(reference);
    std::wstring baseUrl = TrimUrlSpace(base);
    if (SchemeLength(ref) > 0 || SchemeLength(baseUrl) == 0)
        return ref;
    UrlParts parts = SplitUrl(baseUrl);
    // An empty reference means the base itself, without its fragment.
    if (ref.empty())
        return parts.scheme + parts.authority + parts.path + parts.query;
    if (ref.compare(0, 2, L"//") == 0)
        return parts.scheme + ref;
    if (ref[0] == L'#')
        return parts.scheme + parts.authority + parts.path + parts.query + ref;
    if (ref[0] == L'?')
        return parts.scheme + parts.authority + parts.path + ref;

    std::wstring path, tail;
    SplitReference(ref, &path, &tail);
    if (path[0] != L'/') {
        // Merged with the directory of the base's path.
        size_t slash = parts.path.rfind(L'/');
        if (slash != std::wstring::npos)
            path = parts.path.substr(0, slash + 1) + path;
        else if (!parts.authority.empty())
            path = L"/" + path;
    }
    return parts.scheme + parts.authority + RemoveDotSegments(path) + tail;
}

std::wstring WidenLocation(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // The strict flag makes the call fail on bytes that are not UTF-8, and that failure selects
    // the Latin-1 branch. A lone byte E9 then becomes U+00E9; the unsigned loop variable keeps it
    // from being sign-extended.
    const int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
    if (chars <= 0) {
        std::wstring latin;
        for (unsigned char c : text)
            latin += static_cast<WCHAR>(c);
        return latin;
    }
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], chars);
    return wide;
}

// The path becomes UTF-8 first and is then escaped byte by byte, so U+00E9 goes out as "%C3%A9". A
// "%" is left as it is, which keeps escapes already in the address from being escaped twice.
// object must not be null.
std::string WireTarget(const WCHAR* object)
{
    std::wstring path(object);
    const size_t hash = path.find(L'#');
    if (hash != std::wstring::npos)
        path.resize(hash);
    if (path.empty() || path[0] != L'/')
        path.insert(0, 1, L'/'); // "http://host?q" has a path that starts with its query
    std::string utf8;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes > 0) {
        utf8.assign(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), &utf8[0], bytes, nullptr,
                            nullptr);
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string wire;
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7F) {
            wire += '%';
            wire += kHex[c >> 4];
            wire += kHex[c & 15];
        } else {
            wire += static_cast<char>(c);
        }
    }
    return wire;
}

// The length -1 makes the call convert the terminator too, so the copy loop can stop at it. A host
// that cannot be converted, or whose result does not fit in 256 characters, gives "".
std::string AsciiHost(const WCHAR* host)
{
    WCHAR ascii[256] = {};
    if (IdnToAscii(0, host, -1, ascii, 256) <= 0)
        return std::string();
    std::string text;
    for (const WCHAR* p = ascii; *p; ++p)
        text += static_cast<char>(*p);
    return text;
}

// "[::1]" becomes "::1"; names without both brackets come back unchanged.
std::wstring LookupName(const WCHAR* host)
{
    std::wstring name(host);
    if (name.size() > 2 && name.front() == L'[' && name.back() == L']')
        name = name.substr(1, name.size() - 2);
    return name;
}

bool IsLoopback(const std::wstring& host)
{
    return _wcsicmp(host.c_str(), L"localhost") == 0 || host.compare(0, 4, L"127.") == 0 ||
           host == L"::1" || host == L"[::1]";
}

// Returns 1 on success. On 0 neither host, *objectName nor *endpoint has been written. *objectName
// points into url, or to a constant "/", so url must outlive it; endpoint may be null.
int CHttpFetcher::SplitUrl(const WCHAR* url, WCHAR* host, const WCHAR** objectName, CUrlEndpoint* endpoint)
{
    if (!url || !url[0] || !host || !objectName)
        return 0;
    // The length is passed on as a DWORD, so a longer address is refused before the cast could cut
    // it.
    const size_t length = wcslen(url);
    if (length > MAXDWORD)
        return 0;
    // The host and path go into the request as they stand: a control
    // character, a line break above all, would end the request line early.
    for (size_t i = 0; i < length; ++i)
        if (url[i] < 0x20 || url[i] == 0x7F)
            return 0;

    // A length with a null pointer asks for pointers into the address itself.
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    if (!InternetCrackUrlW(url, static_cast<DWORD>(length), 0, &parts))
        return 0;
    // Only these two can be fetched; any other scheme would be sent as HTTP
    // to a port that does not speak it.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return 0;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > kHostCapacity)
        return 0;

    // The host found is a stretch of url with no terminator of its own; clearing all kHostCapacity
    // + 1 characters first supplies it.
    wmemset(host, 0, kHostCapacity + 1);
    wmemcpy(host, parts.lpszHostName, parts.dwHostNameLength);
    // The path runs to the end of the address, query included.
    *objectName = parts.lpszUrlPath && parts.lpszUrlPath[0] ? parts.lpszUrlPath : L"/";
    if (endpoint) {
        endpoint->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        endpoint->port = parts.nPort;
    }
    return 1;
}
