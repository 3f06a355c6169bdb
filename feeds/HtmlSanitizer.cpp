#include "feeds/HtmlSanitizer.h"
#include <cwchar>
#include "net/Url.h"
#include "feeds/HtmlText.h"

namespace {

bool IsOneOf(const std::wstring& name, const WCHAR* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (name == names[i])
            return true;
    }
    return false;
}

template <size_t N>
bool IsOneOf(const std::wstring& name, const WCHAR* const (&names)[N])
{
    return IsOneOf(name, names, N);
}

const WCHAR* const kElements[] = {
    L"a", L"abbr", L"acronym", L"address", L"area", L"article", L"aside", L"b", L"bdi", L"bdo", L"big",
    L"blockquote", L"br", L"caption", L"center", L"cite", L"code", L"col", L"colgroup", L"dd", L"del",
    L"details", L"dfn", L"dir", L"div", L"dl", L"dt", L"em", L"figcaption", L"figure", L"font", L"footer",
    L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"header", L"hr", L"i", L"img", L"ins", L"kbd", L"li", L"map",
    L"mark", L"nav", L"ol", L"p", L"pre", L"q", L"s", L"samp", L"section", L"small", L"span", L"strike",
    L"strong", L"sub", L"summary", L"sup", L"table", L"tbody", L"td", L"tfoot", L"th", L"thead", L"time",
    L"tr", L"tt", L"u", L"ul", L"var", L"wbr",
};

const WCHAR* const kVoidElements[] = {L"br", L"img", L"hr", L"wbr", L"area", L"col"};

const WCHAR* const kAttributes[] = {
    L"abbr", L"align", L"alt", L"axis", L"bgcolor", L"border", L"cellpadding", L"cellspacing", L"char",
    L"charoff", L"cite", L"clear", L"color", L"cols", L"colspan", L"compact", L"coords", L"datetime", L"dir",
    L"face", L"headers", L"height", L"href", L"hreflang", L"hspace", L"lang", L"longdesc", L"name", L"noshade",
    L"nowrap", L"rev", L"rows", L"rowspan", L"rules", L"scope", L"shape", L"size", L"span", L"src", L"start",
    L"summary", L"title", L"type", L"valign", L"value", L"vspace", L"width",
};

const WCHAR* const kAddressAttributes[] = {L"href", L"src", L"cite", L"longdesc"};

const WCHAR* const kSchemes[] = {L"http", L"https", L"ftp", L"mailto", L"news", L"nntp", L"tel"};

bool IsUrlNoise(WCHAR c)
{
    return c <= 0x20;
}

// The address as a browser follows it, or empty when a tap must not follow
// it. Browsers drop tabs and line breaks anywhere and control characters at
// the ends, so "java\tscript:" is javascript: to them and to this check.
std::wstring SafeAddress(const std::wstring& value, const WCHAR* base)
{
    std::wstring address;
    for (WCHAR c : value) {
        if (c != L'\t' && c != L'\r' && c != L'\n')
            address.push_back(c);
    }
    size_t first = 0;
    while (first < address.size() && IsUrlNoise(address[first]))
        ++first;
    size_t last = address.size();
    while (last > first && IsUrlNoise(address[last - 1]))
        --last;
    address = address.substr(first, last - first);
    if (address.empty())
        return address;
    if (!HasUrlScheme(address.c_str()) && base)
        address = ResolveUrl(base, address.c_str());
    if (!HasUrlScheme(address.c_str()))
        return address;   // still relative: nothing to open, nothing to run
    std::wstring scheme = address.substr(0, address.find(L':'));
    for (WCHAR& c : scheme)
        c = static_cast<WCHAR>(towlower(c));
    return IsOneOf(scheme, kSchemes) ? address : std::wstring();
}

void AppendTag(const HtmlTag& tag, const WCHAR* base, std::wstring* out)
{
    if (tag.closing) {
        if (!IsOneOf(tag.name, kVoidElements))
            *out += L"</" + tag.name + L">";
        return;
    }
    *out += L"<" + tag.name;
    for (const auto& attribute : tag.attributes) {
        if (!IsOneOf(attribute.first, kAttributes))
            continue;
        std::wstring value = attribute.second;
        if (IsOneOf(attribute.first, kAddressAttributes)) {
            value = SafeAddress(value, base);
            if (value.empty())
                continue;
        }
        *out += L" " + attribute.first + L"=\"";
        AppendEscapedHtml(out, value.c_str(), true);
        *out += L"\"";
    }
    *out += L">";
    // "<b/>" is no element in HTML, but a feed written as XML means it empty.
    if (tag.selfClosing && !IsOneOf(tag.name, kVoidElements))
        *out += L"</" + tag.name + L">";
}

} // namespace

std::wstring SanitizeHtml(const WCHAR* html, const WCHAR* base)
{
    std::wstring out;
    if (!html)
        return out;
    std::wstring resolvedBase = base && HasUrlScheme(base) ? std::wstring(base) : std::wstring();
    const WCHAR* baseOrNull = resolvedBase.empty() ? nullptr : resolvedBase.c_str();
    const WCHAR* p = html;
    while (*p) {
        const WCHAR* markup = wcschr(p, L'<');
        while (markup && !OpensHtmlMarkup(markup))
            markup = wcschr(markup + 1, L'<');
        if (!markup) {
            out.append(p);
            break;
        }
        out.append(p, markup);
        HtmlTag tag;
        const WCHAR* end = ReadHtmlMarkup(markup, &tag);
        if (!end)
            break;   // an unterminated tag hides the rest, as in browsers
        p = end;
        if (tag.name.empty())
            continue;   // a comment, a doctype, a processing instruction
        if (IsHiddenHtmlElement(tag.name)) {
            if (!tag.closing && !tag.selfClosing) {
                p = SkipHtmlElementContent(p, tag.name);
                if (!p)
                    break;
            }
            continue;
        }
        if (IsOneOf(tag.name, kElements))
            AppendTag(tag, baseOrNull, &out);
    }
    return out;
}
