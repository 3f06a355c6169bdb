#include "feeds/FeedDiscovery.h"
#include <cwctype>
#include <utility>
#include <vector>
#include "net/Url.h"
#include "feeds/HtmlText.h"
#include "base/FileBytes.h"

namespace {

// The head of a page is at its start; no page needs more to announce a feed.
const DWORD kScanBytes = 256 * 1024;

typedef std::vector<std::pair<std::wstring, std::wstring>> Attributes;

bool IsSpace(WCHAR c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

std::wstring Lower(std::wstring text)
{
    for (WCHAR& c : text)
        c = static_cast<WCHAR>(towlower(c));
    return text;
}

bool StartsWithNoCase(const std::wstring& text, size_t at, const WCHAR* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (at + i >= text.size() || towlower(text[at + i]) != towlower(prefix[i]))
            return false;
    return true;
}

// The attributes of a tag from `at` (just past its name) to its ">", as HTML
// reads them: any quoting or none, names in any case, a "/" before the end
// ignored. Returns the position after the tag, npos when the text ends first.
size_t ReadAttributes(const std::wstring& text, size_t at, Attributes* attributes)
{
    const size_t n = text.size();
    size_t p = at;
    for (;;) {
        while (p < n && (IsSpace(text[p]) || text[p] == L'/'))
            ++p;
        if (p >= n)
            return std::wstring::npos;
        if (text[p] == L'>')
            return p + 1;
        const size_t nameStart = p++;
        while (p < n && !IsSpace(text[p]) && text[p] != L'/' && text[p] != L'>' && text[p] != L'=')
            ++p;
        std::wstring name = Lower(text.substr(nameStart, p - nameStart));
        while (p < n && IsSpace(text[p]))
            ++p;
        std::wstring value;
        if (p < n && text[p] == L'=') {
            ++p;
            while (p < n && IsSpace(text[p]))
                ++p;
            if (p < n && (text[p] == L'"' || text[p] == L'\'')) {
                const size_t close = text.find(text[p], p + 1);
                if (close == std::wstring::npos)
                    return std::wstring::npos;
                value = text.substr(p + 1, close - p - 1);
                p = close + 1;
            } else {
                const size_t valueStart = p;
                while (p < n && !IsSpace(text[p]) && text[p] != L'>')
                    ++p;
                value = text.substr(valueStart, p - valueStart);
            }
        }
        // Values carry character references ("feed?a=1&amp;b=2"); no URL or
        // keyword needs the white space or markup that this also folds.
        attributes->emplace_back(std::move(name), HtmlToPlainText(value.c_str()));
    }
}

// The first value of the attribute, as browsers take it; null when absent.
const std::wstring* Attribute(const Attributes& attributes, const WCHAR* name)
{
    for (const auto& attribute : attributes)
        if (attribute.first == name)
            return &attribute.second;
    return nullptr;
}

bool HasToken(const std::wstring& list, const WCHAR* token)
{
    size_t p = 0;
    while (p < list.size()) {
        while (p < list.size() && IsSpace(list[p]))
            ++p;
        const size_t start = p;
        while (p < list.size() && !IsSpace(list[p]))
            ++p;
        if (p > start && Lower(list.substr(start, p - start)) == token)
            return true;
    }
    return false;
}

// "application/rss+xml", "application/atom+xml" or JSON Feed's
// "application/feed+json", with any parameters.
bool IsFeedType(const std::wstring& type)
{
    std::wstring media = Lower(type.substr(0, type.find(L';')));
    while (!media.empty() && IsSpace(media.back()))
        media.pop_back();
    return media == L"application/rss+xml" || media == L"application/atom+xml" || media == L"application/feed+json";
}

bool IsLinkToFeed(const Attributes& attributes)
{
    const std::wstring* rel = Attribute(attributes, L"rel");
    const std::wstring* type = Attribute(attributes, L"type");
    const std::wstring* href = Attribute(attributes, L"href");
    return rel && type && href && !href->empty() && HasToken(*rel, L"alternate") && IsFeedType(*type);
}

// Elements whose content is text, not markup: a "<link" inside a script or a
// title is no link.
bool IsRawTextElement(const std::wstring& name)
{
    return name == L"script" || name == L"style" || name == L"title" || name == L"textarea" || name == L"xmp";
}

std::wstring Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<WCHAR>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                         (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<WCHAR>((static_cast<unsigned char>(bytes[2 + 2 * i]) << 8) |
                                         static_cast<unsigned char>(bytes[3 + 2 * i]));
        return text;
    }
    std::string body = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    if (body.empty())
        return std::wstring();
    const int length = static_cast<int>(body.size());
    // A read that ends inside a character fails as UTF-8; what matters here
    // is ASCII, which Windows-1252 keeps as it is.
    UINT codePage = CP_UTF8;
    int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, body.data(), length, nullptr, 0);
    if (chars <= 0) {
        codePage = 1252;
        chars = MultiByteToWideChar(codePage, 0, body.data(), length, nullptr, 0);
    }
    if (chars <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(codePage, 0, body.data(), length, &text[0], chars);
    return text;
}

} // namespace

CPageFeed FindPageFeed(const std::wstring& page, const WCHAR* pageUrl)
{
    CPageFeed found;
    std::wstring base, feedHref;
    const size_t n = page.size();
    size_t i = 0;
    while (i < n) {
        const size_t lt = page.find(L'<', i);
        if (lt == std::wstring::npos)
            break;
        if (page.compare(lt, 4, L"<!--") == 0) {
            const size_t end = page.find(L"-->", lt + 4);
            i = end == std::wstring::npos ? n : end + 3;
            continue;
        }
        if (lt + 1 < n && (page[lt + 1] == L'!' || page[lt + 1] == L'?')) {
            const size_t end = page.find(L'>', lt);
            const std::wstring declaration = Lower(page.substr(lt, end == std::wstring::npos ? n - lt : end - lt));
            if (declaration.compare(0, 9, L"<!doctype") == 0 && declaration.find(L"html") != std::wstring::npos)
                found.isPage = TRUE;
            i = end == std::wstring::npos ? n : end + 1;
            continue;
        }
        const bool closing = lt + 1 < n && page[lt + 1] == L'/';
        size_t p = lt + (closing ? 2 : 1);
        const size_t nameStart = p;
        while (p < n && (iswalnum(page[p]) || page[p] == L':' || page[p] == L'-'))
            ++p;
        if (p == nameStart) {
            i = lt + 1; // "a < b" is text
            continue;
        }
        std::wstring name = Lower(page.substr(nameStart, p - nameStart));
        // An XHTML page may give its elements a prefix.
        const size_t colon = name.rfind(L':');
        if (colon != std::wstring::npos)
            name.erase(0, colon + 1);
        Attributes attributes;
        i = ReadAttributes(page, p, &attributes);
        // A tag cut off by the end of what was read says nothing.
        if (i == std::wstring::npos)
            break;
        if (closing) {
            if (name == L"head")
                break;
            continue;
        }
        if (name == L"html" || name == L"head")
            found.isPage = TRUE;
        if (name == L"body") {
            // Links in the body announce nothing.
            found.isPage = TRUE;
            break;
        }
        if (IsRawTextElement(name)) {
            size_t end = i;
            while ((end = page.find(L"</", end)) != std::wstring::npos && !StartsWithNoCase(page, end + 2, name.c_str()))
                end += 2;
            i = end == std::wstring::npos ? n : end;
            continue;
        }
        const std::wstring* href = Attribute(attributes, L"href");
        if (name == L"base" && href && base.empty())
            base = *href;
        if (name == L"link" && feedHref.empty() && IsLinkToFeed(attributes))
            feedHref = *href;
    }
    if (!feedHref.empty()) {
        // The first <base href> stands for the whole document, also for links before it.
        const std::wstring documentBase = ResolveUrl(pageUrl, base.c_str());
        found.feedUrl = ResolveUrl(documentBase.empty() ? pageUrl : documentBase.c_str(), feedHref.c_str());
    }
    return found;
}

CPageFeed FindPageFeedInFile(const WCHAR* path, const WCHAR* pageUrl)
{
    std::string bytes;
    if (!ReadFileStart(path, kScanBytes, &bytes))
        return CPageFeed();
    return FindPageFeed(Decode(bytes), pageUrl);
}
