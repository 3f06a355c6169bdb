#include "net/Url.h"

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

