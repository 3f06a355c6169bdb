/*
 * Decides whether a host is reached through a proxy, and through which one. Loopback hosts and
 * hosts on the bypass list go direct; otherwise the entry for the scheme is picked from the proxy
 * setting and split into host and port. The two results are written only when TRUE is returned.
 */
#include "net/Proxy.h"

#include <cwchar>
#include <cwctype>

#include "net/Url.h"

namespace {

// "*" stands for any run of characters; case does not count.
bool MatchesPattern(const WCHAR* text, const WCHAR* pattern)
{
    // A star either matches nothing or takes one character and stays in play. "*.example" matches
    // "a.example" but not "example", because the dot must be there.
    if (!*pattern)
        return !*text;
    if (*pattern == L'*')
        return MatchesPattern(text, pattern + 1) || (*text && MatchesPattern(text + 1, pattern));
    return *text && towlower(*text) == towlower(*pattern) && MatchesPattern(text + 1, pattern + 1);
}

std::wstring Trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(L" \t");
    const size_t last = text.find_last_not_of(L" \t");
    return first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
}

} // namespace

BOOL ChooseProxy(const std::wstring& proxy, const std::wstring& proxyBypass, const WCHAR* host, BOOL secure,
                 std::wstring* proxyHost, WORD* proxyPort)
{
    // The null test has to come before LookupName, which builds a string from host.
    if (proxy.empty() || !host || IsLoopback(LookupName(host)))
        return FALSE;
    // "<local>" stands for names without a dot.
    size_t start = 0;
    // Blanks separate entries here too, so empty ones turn up and are skipped.
    while (start <= proxyBypass.size()) {
        size_t end = proxyBypass.find_first_of(L";, ", start);
        if (end == std::wstring::npos)
            end = proxyBypass.size();
        const std::wstring entry = Trimmed(proxyBypass.substr(start, end - start));
        if (!entry.empty()) {
            if (_wcsicmp(entry.c_str(), L"<local>") == 0 ? wcschr(host, L'.') == nullptr
                                                          : MatchesPattern(host, entry.c_str()))
                return FALSE;
        }
        start = end + 1;
    }
    // "host:port" for every scheme, or "http=host:port;https=host:port".
    std::wstring chosen;
    std::wstring anyScheme;
    start = 0;
    while (start <= proxy.size()) {
        size_t end = proxy.find(L';', start);
        if (end == std::wstring::npos)
            end = proxy.size();
        const std::wstring entry = Trimmed(proxy.substr(start, end - start));
        const size_t equals = entry.find(L'=');
        // An entry without "=" serves any scheme. When entries repeat, the last one wins.
        if (equals == std::wstring::npos) {
            if (!entry.empty())
                anyScheme = entry;
        } else if (_wcsicmp(entry.substr(0, equals).c_str(), secure ? L"https" : L"http") == 0) {
            chosen = entry.substr(equals + 1);
        }
        start = end + 1;
    }
    // A missing or empty entry for this scheme falls back to the general one.
    if (chosen.empty())
        chosen = anyScheme;
    if (chosen.empty())
        return FALSE;
    const size_t scheme = chosen.find(L"://");
    if (scheme != std::wstring::npos)
        chosen.erase(0, scheme + 3);
    while (!chosen.empty() && chosen.back() == L'/')
        chosen.pop_back();
    WORD port = 80;
    const size_t colon = chosen.rfind(L':');
    // In "[::1]" the last colon lies inside the brackets and is no port separator; in "[::1]:8080"
    // no bracket follows it.
    if (colon != std::wstring::npos && chosen.find(L']', colon) == std::wstring::npos) {
        const int number = _wtoi(chosen.c_str() + colon + 1);
        if (number <= 0 || number > 65535)
            return FALSE;
        port = static_cast<WORD>(number);
        chosen.resize(colon);
    }
    if (chosen.empty())
        return FALSE;
    *proxyHost = chosen;
    *proxyPort = port;
    return TRUE;
}
