#include "feeds/HtmlSanitizer.h"
#include <algorithm>
#include <cwchar>
#include <vector>
#include "net/Url.h"
#include "feeds/HtmlText.h"

namespace {

// A list of names looked up by halving: a page has a tag every few words, and
// the lists are long enough for a scan to show in a feed's reading time.
class CNameSet
{
public:
    template <size_t N>
    explicit CNameSet(const WCHAR* const (&names)[N]) : m_names(names, names + N)
    {
        std::sort(m_names.begin(), m_names.end(), Less);
    }
    bool Has(const std::wstring& name) const
    {
        return std::binary_search(m_names.begin(), m_names.end(), name.c_str(), Less);
    }

private:
    static bool Less(const WCHAR* a, const WCHAR* b) { return wcscmp(a, b) < 0; }
    std::vector<const WCHAR*> m_names;
};

// The comparison is exact, so names must arrive in lower case to match the lists.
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

// What a careful reader of feeds keeps, less the form controls that take
// input (their text stays), and elements that load or play something.
const WCHAR* const kElements[] = {
    L"a", L"abbr", L"acronym", L"address", L"area", L"article", L"aside", L"b", L"bdi", L"bdo", L"big",
    L"blockquote", L"br", L"button", L"canvas", L"caption", L"center", L"cite", L"code", L"col", L"colgroup",
    L"data", L"dd", L"del", L"details", L"dfn", L"dialog", L"dir", L"div", L"dl", L"dt", L"em", L"fieldset",
    L"figcaption", L"figure", L"font", L"footer", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"header",
    L"hgroup", L"hr", L"i", L"img", L"ins", L"kbd", L"label", L"legend", L"li", L"main", L"map", L"mark",
    L"menu", L"meter", L"nav", L"noscript", L"ol", L"output", L"p", L"picture", L"pre", L"progress", L"q",
    L"rp", L"rt", L"ruby", L"s", L"samp", L"section", L"small", L"span", L"strike", L"strong", L"sub",
    L"summary", L"sup", L"table", L"tbody", L"td", L"tfoot", L"th", L"thead", L"time", L"tr", L"tt", L"u",
    L"ul", L"var", L"wbr",
};

// These get no closing tag: one found in the source is dropped, and none is added for "<br/>".
const WCHAR* const kVoidElements[] = {L"br", L"img", L"hr", L"wbr", L"area", L"col"};

// Those a careful reader of feeds keeps, less ids and classes (names of the
// page's own), focus and editing, the parts of a form that submits, and the
// addresses that load or report something (background, dynsrc, lowsrc,
// ping, data...). "style" is rebuilt by SafeStyle.
const WCHAR* const kAttributes[] = {
    L"abbr", L"accept", L"accept-charset", L"align", L"alt", L"axis", L"balance", L"bgcolor",
    L"bgproperties", L"border", L"bordercolor", L"bordercolordark", L"bordercolorlight", L"bottompadding",
    L"cellpadding", L"cellspacing", L"ch", L"char", L"charoff", L"charset", L"checked", L"choff", L"cite",
    L"clear", L"color", L"cols", L"colspan", L"compact", L"controls", L"coords", L"datetime", L"default",
    L"delay", L"dir", L"disabled", L"end", L"face", L"frame", L"galleryimg", L"gutter", L"headers",
    L"height", L"hidden", L"high", L"href", L"hreflang", L"hspace", L"inputmode", L"ismap", L"label",
    L"lang", L"leftspacing", L"list", L"longdesc", L"loop", L"loopcount", L"loopend", L"loopstart", L"low",
    L"max", L"maxlength", L"media", L"min", L"multiple", L"name", L"nohref", L"noshade", L"nowrap", L"open",
    L"optimum", L"pattern", L"point-size", L"preload", L"prompt", L"radiogroup", L"readonly", L"rel",
    L"repeat-max", L"repeat-min", L"replace", L"required", L"rev", L"rightspacing", L"rows", L"rowspan",
    L"rules", L"scope", L"selected", L"shape", L"size", L"span", L"src", L"start", L"step", L"style",
    L"summary", L"suppress", L"template", L"title", L"toppadding", L"type", L"valign", L"value",
    L"variable", L"volume", L"vspace", L"width", L"wrap", L"xml:lang",
};

// An attribute added to the list above that holds an address must be named here too, or its value
// is written without passing SafeAddress.
const WCHAR* const kAddressAttributes[] = {L"href", L"src", L"cite", L"longdesc"};

// Lower case and without the colon, the form SafeAddress compares.
const WCHAR* const kSchemes[] = {L"http", L"https", L"ftp", L"mailto", L"news", L"nntp", L"tel"};

const CNameSet& Elements()
{
    static const CNameSet set(kElements);
    return set;
}

const CNameSet& Attributes()
{
    static const CNameSet set(kAttributes);
    return set;
}

// ---- style attributes ----

bool IsCssSpace(WCHAR c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

bool IsLetter(WCHAR c)
{
    return c >= L'a' && c <= L'z';
}

bool IsDigit(WCHAR c)
{
    return c >= L'0' && c <= L'9';
}

bool IsHexDigit(WCHAR c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f');
}

// Trimmed, lower-cased and with each run of white space made one space; empty
// when it holds anything but printable ASCII, so that no look-alike letter or
// control character reaches a check.
std::wstring CssWords(const std::wstring& text)
{
    std::wstring words;
    bool space = false;
    for (WCHAR c : text) {
        if (IsCssSpace(c)) {
            space = !words.empty();
            continue;
        }
        if (c < 0x21 || c > 0x7E)
            return std::wstring();
        if (space)
            words.push_back(L' ');
        space = false;
        words.push_back(c >= L'A' && c <= L'Z' ? static_cast<WCHAR>(c - L'A' + L'a') : c);
    }
    return words;
}

// "#rgb", "#rrggbb", a name, or rgb() of three numbers or three percentages
// (made "#rrggbb", which the viewer reads as it reads <font color>).
std::wstring SafeCssColour(const std::wstring& value)
{
    if (value.empty())
        return value;
    if (value[0] == L'#') {
        bool hex = value.size() == 4 || value.size() == 7;
        for (size_t i = 1; hex && i < value.size(); ++i)
            hex = IsHexDigit(value[i]);
        return hex ? value : std::wstring();
    }
    if (value.size() <= 20 && std::all_of(value.begin(), value.end(), IsLetter))
        return value;
    if (value.compare(0, 4, L"rgb(") != 0 || value.back() != L')')
        return std::wstring();
    unsigned channels[3];
    int percents = 0;
    size_t i = 4;
    for (int n = 0; n < 3; ++n) {
        if (i < value.size() && value[i] == L' ')
            ++i;
        size_t start = i;
        unsigned number = 0;
        while (i < value.size() && IsDigit(value[i]) && i - start < 3)
            number = number * 10 + (value[i++] - L'0');
        if (i == start)
            return std::wstring();
        if (i < value.size() && value[i] == L'%') {
            ++percents;
            ++i;
            if (number > 100)
                return std::wstring();
            number = (number * 255 + 50) / 100;
        }
        if (number > 255)
            return std::wstring();
        channels[n] = number;
        if (i < value.size() && value[i] == L' ')
            ++i;
        WCHAR expected = n < 2 ? L',' : L')';
        if (i >= value.size() || value[i] != expected)
            return std::wstring();
        ++i;
    }
    if (i != value.size() || (percents != 0 && percents != 3))
        return std::wstring();
    WCHAR hex[8];
    swprintf(hex, 8, L"#%02x%02x%02x", channels[0], channels[1], channels[2]);
    return hex;
}

// A size keyword, or a number of px, pt, em, rem or %.
std::wstring SafeCssFontSize(const std::wstring& value)
{
    static const WCHAR* const kKeywords[] = {L"xx-small", L"x-small", L"small",   L"medium",  L"large",
                                             L"x-large",  L"xx-large", L"xxx-large", L"smaller", L"larger"};
    if (IsOneOf(value, kKeywords))
        return value;
    size_t i = 0;
    while (i < value.size() && IsDigit(value[i]) && i < 4)
        ++i;
    size_t whole = i;
    if (i < value.size() && value[i] == L'.') {
        ++i;
        size_t fraction = i;
        while (i < value.size() && IsDigit(value[i]) && i - fraction < 3)
            ++i;
        if (i == fraction)
            return std::wstring();
    } else if (whole == 0) {
        return std::wstring();
    }
    static const WCHAR* const kUnits[] = {L"px", L"pt", L"em", L"rem", L"%"};
    return IsOneOf(value.substr(i), kUnits) ? value : std::wstring();
}

// The value as the style keeps it, or empty when the property is not one a
// reader draws or the value is not one of the forms it knows: nothing that
// loads (url()), runs (expression(), behavior) or moves text elsewhere
// (position) gets past this.
std::wstring SafeCssValue(const std::wstring& property, const std::wstring& value)
{
    if (property == L"color" || property == L"background-color")
        return SafeCssColour(value);
    if (property == L"font-size")
        return SafeCssFontSize(value);
    if (property == L"font-weight") {
        static const WCHAR* const kWeights[] = {L"normal", L"bold",  L"bolder", L"lighter", L"100", L"200", L"300",
                                                L"400",    L"500",   L"600",    L"700",     L"800", L"900"};
        return IsOneOf(value, kWeights) ? value : std::wstring();
    }
    if (property == L"font-style") {
        static const WCHAR* const kStyles[] = {L"normal", L"italic", L"oblique"};
        return IsOneOf(value, kStyles) ? value : std::wstring();
    }
    if (property == L"text-align") {
        static const WCHAR* const kAligns[] = {L"left", L"right", L"center", L"justify", L"start", L"end"};
        return IsOneOf(value, kAligns) ? value : std::wstring();
    }
    if (property == L"text-decoration") {
        static const WCHAR* const kLines[] = {L"none", L"underline", L"overline", L"line-through"};
        size_t start = 0;
        while (start <= value.size()) {
            size_t end = value.find(L' ', start);
            if (end == std::wstring::npos)
                end = value.size();
            if (!IsOneOf(value.substr(start, end - start), kLines))
                return std::wstring();
            start = end + 1;
        }
        return value;
    }
    return std::wstring();
}

// The declarations of a style attribute, split where CSS splits them: at a
// semicolon outside quotes and brackets, so that "a; color: red" inside a
// string is no declaration of its own.
std::vector<std::wstring> CssDeclarations(const std::wstring& style)
{
    std::vector<std::wstring> declarations;
    std::wstring current;
    WCHAR quote = 0;
    int depth = 0;
    for (WCHAR c : style) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L'(') {
            ++depth;
        } else if (c == L')' && depth > 0) {
            --depth;
        } else if (c == L';' && depth == 0) {
            declarations.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    declarations.push_back(std::move(current));
    return declarations;
}

// The style rebuilt from the declarations it may keep, "name: value;" each
// as feed readers write them; empty when none is left. An escape or a
// comment anywhere drops it all: either can make a name or a value read as
// another one than the check saw.
std::wstring SafeStyle(const std::wstring& style)
{
    if (style.find(L'\\') != std::wstring::npos || style.find(L"/*") != std::wstring::npos)
        return std::wstring();
    std::wstring kept;
    for (const std::wstring& declaration : CssDeclarations(style)) {
        size_t colon = declaration.find(L':');
        if (colon == std::wstring::npos)
            continue;
        std::wstring property = CssWords(declaration.substr(0, colon));
        std::wstring value = CssWords(declaration.substr(colon + 1));
        // "!important" weighs only against a style sheet, and a page here
        // has none: the mark is dropped.
        const size_t mark = value.rfind(L'!');
        if (mark != std::wstring::npos) {
            std::wstring important = value.substr(mark + 1);
            if (mark == 0 || (important != L"important" && important != L" important"))
                continue;
            value.erase(value[mark - 1] == L' ' ? mark - 1 : mark);
        }
        value = SafeCssValue(property, value);
        if (value.empty())
            continue;
        if (!kept.empty())
            kept += L' ';
        kept += property + L": " + value + L";";
    }
    return kept;
}

// ---- addresses ----

bool IsUrlNoise(WCHAR c)
{
    return c <= 0x20;
}

std::wstring LowerScheme(const std::wstring& address)
{
    std::wstring scheme = address.substr(0, address.find(L':'));
    for (WCHAR& c : scheme)
        c = static_cast<WCHAR>(towlower(c));
    return scheme;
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
    return IsOneOf(LowerScheme(address), kSchemes) ? address : std::wstring();
}

// A media file's or a frame's address when it is an http(s) one, resolved;
// else empty: the link made for it must lead to a page or a file.
std::wstring WebAddress(const std::wstring* value, const WCHAR* base)
{
    if (!value)
        return std::wstring();
    std::wstring address = SafeAddress(*value, base);
    if (!HasUrlScheme(address.c_str()))
        return std::wstring();
    std::wstring scheme = LowerScheme(address);
    return scheme == L"http" || scheme == L"https" ? address : std::wstring();
}

// "episode-12.mp3" of "http://host/pod/episode-12.mp3?t=1"; the host when
// the path has no segment.
std::wstring LastPathSegment(const std::wstring& address)
{
    std::wstring path = address.substr(0, address.find_first_of(L"?#"));
    size_t host = path.find(L"://");
    host = host == std::wstring::npos ? 0 : host + 3;
    while (path.size() > host && path.back() == L'/')
        path.pop_back();
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos || slash < host ? path.substr(host) : path.substr(slash + 1);
}

// ---- elements ----

void AppendAttribute(const std::wstring& name, const std::wstring& value, std::wstring* out)
{
    *out += L" " + name + L"=\"";
    AppendEscapedHtml(out, value.c_str(), true);
    *out += L"\"";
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
        if (!Attributes().Has(attribute.first))
            continue;
        std::wstring value = attribute.second;
        if (IsOneOf(attribute.first, kAddressAttributes)) {
            value = SafeAddress(value, base);
            if (value.empty())
                continue;
        } else if (attribute.first == L"style") {
            value = SafeStyle(value);
            if (value.empty())
                continue;
        }
        AppendAttribute(attribute.first, value, out);
    }
    *out += L">";
    // "<b/>" is no element in HTML, but a feed written as XML means it empty.
    if (tag.selfClosing && !IsOneOf(tag.name, kVoidElements))
        *out += L"</" + tag.name + L">";
}

// A line of its own with a link to the address, its text escaped.
void AppendLinkLine(const std::wstring& address, const std::wstring& text, std::wstring* out)
{
    *out += L"<div><a";
    AppendAttribute(L"href", address, out);
    *out += L">";
    AppendEscapedHtml(out, text.c_str());
    *out += L"</a></div>";
}

// An audio or video the viewer cannot play, as a link to its file: its own
// src, else its first http(s) source's, read from p (after its start tag) up
// to its end tag or the next audio or video, so that a page of unclosed ones
// is still read once. Its content stays as it is, after the link.
void AppendMediaLink(const HtmlTag& tag, const WCHAR* p, const WCHAR* base, std::wstring* out)
{
    std::wstring address = WebAddress(tag.Attribute(L"src"), base);
    for (const WCHAR* q = wcschr(p, L'<'); q && address.empty() && !tag.selfClosing; q = wcschr(q, L'<')) {
        HtmlTag inner;
        q = OpensHtmlMarkup(q) ? ReadHtmlMarkup(q, &inner) : q + 1;
        if (!q || inner.name == L"audio" || inner.name == L"video")
            break;
        if (inner.closing)
            continue;
        if (inner.name == L"source")
            address = WebAddress(inner.Attribute(L"src"), base);
        else if (IsHiddenHtmlElement(inner.name) && !inner.selfClosing)
            q = SkipHtmlElementContent(q, inner.name);
    }
    if (address.empty())
        return;
    std::wstring text = tag.name + L": " + LastPathSegment(address);
    std::wstring poster = tag.name == L"video" ? WebAddress(tag.Attribute(L"poster"), base) : std::wstring();
    if (poster.empty()) {
        AppendLinkLine(address, text, out);
        return;
    }
    *out += L"<div><a";
    AppendAttribute(L"href", address, out);
    *out += L"><img";
    AppendAttribute(L"src", poster, out);
    AppendAttribute(L"alt", text, out);
    *out += L"></a></div>";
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
        if (tag.closing) {
            if (Elements().Has(tag.name))
                AppendTag(tag, baseOrNull, &out);
            continue;
        }
        // A frame is never loaded into the page; a tap on its address opens
        // it. Its text, for readers without frames, is markup like any other.
        if (tag.name == L"iframe") {
            std::wstring address = WebAddress(tag.Attribute(L"src"), baseOrNull);
            if (!address.empty())
                AppendLinkLine(address, address, &out);
            continue;
        }
        if (tag.name == L"audio" || tag.name == L"video") {
            AppendMediaLink(tag, p, baseOrNull, &out);
            continue;
        }
        if (IsHiddenHtmlElement(tag.name)) {
            if (!tag.selfClosing) {
                p = SkipHtmlElementContent(p, tag.name);
                if (!p)
                    break;
            }
            continue;
        }
        if (Elements().Has(tag.name))
            AppendTag(tag, baseOrNull, &out);
    }
    return out;
}
