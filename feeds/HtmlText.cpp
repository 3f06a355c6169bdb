/*
 * Turns HTML into plain text, text into HTML, and finds where HTML can be cut. Reading rests on
 * two steps: ReadHtmlMarkup consumes one piece of markup, and TakeReference consumes one character
 * reference. Both return the position after what they took, or null, and the caller decides what
 * null means. HtmlToPlainText drives both in one forward pass, skipping hidden elements with
 * SkipHtmlElementContent. SafeHtmlCut parses nothing forward; it looks back from the wanted
 * length. Apart from a constant table no state is shared, so the functions can be called in any
 * order.
 */
#include "feeds/HtmlText.h"
#include <cwchar>
#include <cwctype>

namespace {

// The name stands without "&" and ";" and its case counts: "Agrave" and "agrave" are two letters.
struct NamedReference
{
    const WCHAR* name;
    unsigned codePoint;
};

// The references that titles on the web use; an unknown one stays as written.
const NamedReference kNamedReferences[] = {
    {L"amp", '&'}, {L"lt", '<'}, {L"gt", '>'}, {L"quot", '"'}, {L"apos", '\''}, {L"nbsp", 0xA0},
    {L"copy", 0xA9}, {L"reg", 0xAE}, {L"trade", 0x2122}, {L"hellip", 0x2026}, {L"mdash", 0x2014},
    {L"ndash", 0x2013}, {L"lsquo", 0x2018}, {L"rsquo", 0x2019}, {L"sbquo", 0x201A}, {L"ldquo", 0x201C},
    {L"rdquo", 0x201D}, {L"bdquo", 0x201E}, {L"laquo", 0xAB}, {L"raquo", 0xBB}, {L"bull", 0x2022},
    {L"middot", 0xB7}, {L"deg", 0xB0}, {L"euro", 0x20AC}, {L"pound", 0xA3}, {L"yen", 0xA5}, {L"cent", 0xA2},
    {L"sect", 0xA7}, {L"para", 0xB6}, {L"times", 0xD7}, {L"divide", 0xF7}, {L"plusmn", 0xB1},
    {L"frac12", 0xBD}, {L"frac14", 0xBC}, {L"frac34", 0xBE}, {L"iexcl", 0xA1}, {L"iquest", 0xBF},
    {L"shy", 0xAD}, {L"acute", 0xB4}, {L"szlig", 0xDF}, {L"agrave", 0xE0}, {L"aacute", 0xE1},
    {L"acirc", 0xE2}, {L"atilde", 0xE3}, {L"auml", 0xE4}, {L"aring", 0xE5}, {L"aelig", 0xE6},
    {L"ccedil", 0xE7}, {L"egrave", 0xE8}, {L"eacute", 0xE9}, {L"ecirc", 0xEA}, {L"euml", 0xEB},
    {L"igrave", 0xEC}, {L"iacute", 0xED}, {L"icirc", 0xEE}, {L"iuml", 0xEF}, {L"ntilde", 0xF1},
    {L"ograve", 0xF2}, {L"oacute", 0xF3}, {L"ocirc", 0xF4}, {L"otilde", 0xF5}, {L"ouml", 0xF6},
    {L"oslash", 0xF8}, {L"ugrave", 0xF9}, {L"uacute", 0xFA}, {L"ucirc", 0xFB}, {L"uuml", 0xFC},
    {L"yacute", 0xFD}, {L"yuml", 0xFF}, {L"Agrave", 0xC0}, {L"Aacute", 0xC1}, {L"Acirc", 0xC2},
    {L"Atilde", 0xC3}, {L"Auml", 0xC4}, {L"Aring", 0xC5}, {L"AElig", 0xC6}, {L"Ccedil", 0xC7},
    {L"Egrave", 0xC8}, {L"Eacute", 0xC9}, {L"Ecirc", 0xCA}, {L"Euml", 0xCB}, {L"Igrave", 0xCC},
    {L"Iacute", 0xCD}, {L"Icirc", 0xCE}, {L"Iuml", 0xCF}, {L"Ntilde", 0xD1}, {L"Ograve", 0xD2},
    {L"Oacute", 0xD3}, {L"Ocirc", 0xD4}, {L"Otilde", 0xD5}, {L"Ouml", 0xD6}, {L"Oslash", 0xD8},
    {L"Ugrave", 0xD9}, {L"Uacute", 0xDA}, {L"Ucirc", 0xDB}, {L"Uuml", 0xDC}, {L"Yacute", 0xDD},
};

// Also limits how far TakeReference looks for a ";" and how far SafeHtmlCut looks back for a "&".
const size_t kLongestReference = 32;   // "&#x10FFFF;" and every name fit

// Zero, a lone surrogate half and a value past 0x10FFFF become U+FFFD, so out never gets a nul or
// half a pair from a reference.
void AppendCodePoint(std::wstring* out, unsigned codePoint)
{
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    if (codePoint >= 0x10000) {
        // A surrogate pair: 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D, its
        // lower ten 0x200 give 0xDE00.
        codePoint -= 0x10000;
        out->push_back(static_cast<WCHAR>(0xD800 + (codePoint >> 10)));
        out->push_back(static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out->push_back(static_cast<WCHAR>(codePoint));
    }
}

// Decodes the reference whose body is name[0..length) ("amp", "#233", "#xE9").
bool DecodeReference(const WCHAR* name, size_t length, std::wstring* out)
{
    if (length == 0)
        return false;
    if (name[0] == L'#') {
        // Digits start after "#" or "#x"; either of them alone is no reference.
        bool hex = length > 1 && (name[1] == L'x' || name[1] == L'X');
        size_t i = hex ? 2 : 1;
        if (i >= length)
            return false;
        unsigned value = 0;
        for (; i < length; ++i) {
            WCHAR c = name[i];
            unsigned digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (hex && c >= L'a' && c <= L'f')
                digit = c - L'a' + 10;
            else if (hex && c >= L'A' && c <= L'F')
                digit = c - L'A' + 10;
            else
                return false;
            // "#233" runs 2, 23, 233 and "#xE9" runs 14, 14 * 16 + 9 = 233: the same letter.
            value = value * (hex ? 16 : 10) + digit;
            if (value > 0x10FFFF)
                value = 0x110000;   // stays out of range, never wraps
        }
        AppendCodePoint(out, value);
        return true;
    }
    for (const NamedReference& reference : kNamedReferences) {
        // The length is compared first, since name is not nul-terminated here and "am" must not
        // match "amp".
        if (wcslen(reference.name) == length && wcsncmp(reference.name, name, length) == 0) {
            AppendCodePoint(out, reference.codePoint);
            return true;
        }
    }
    return false;
}

// "<" opens markup only before a letter, "/", "!" or "?", as in browsers:
// "a < b" is text.
bool OpensMarkup(const WCHAR* p)
{
    // p must not stand on the nul; when "<" is the last character, p[1] is the nul and the answer
    // is false.
    WCHAR next = p[1];
    return (next >= L'a' && next <= L'z') || (next >= L'A' && next <= L'Z') || next == L'/' || next == L'!' ||
           next == L'?';
}

// The no-break space is not among these, so it survives as a character of the text and is not
// folded.
bool IsHtmlSpace(WCHAR c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

// A reference at p ("&..."): decoded into *out, the character after it
// returned; null when it is none. The text ends at `end`, or at its nul when
// `end` is null.
const WCHAR* TakeReference(const WCHAR* p, const WCHAR* end, std::wstring* out)
{
    const WCHAR* semicolon = p + 1;
    auto inside = [&](const WCHAR* q) { return end ? q < end : *q != 0; };
    // The limit keeps a stray "&" in a long text from costing a scan to its end.
    while (inside(semicolon) && *semicolon != L';' && semicolon - p <= static_cast<ptrdiff_t>(kLongestReference))
        ++semicolon;
    // For "&amp;" the semicolon is 4 after p, so the body is 3 long. When decoding fails nothing
    // was appended, and the caller can copy the "&" as it stands.
    if (inside(semicolon) && *semicolon == L';' &&
        DecodeReference(p + 1, static_cast<size_t>(semicolon - p - 1), out))
        return semicolon + 1;
    return nullptr;
}

// ASCII only and independent of the locale, so that tag names compare with the literals in this
// code; other letters stay as they are.
WCHAR Lower(WCHAR c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<WCHAR>(c - L'A' + L'a') : c;
}

} // namespace

// Unlike OpensMarkup, this accepts null and checks the "<" itself.
BOOL OpensHtmlMarkup(const WCHAR* p)
{
    return p && *p == L'<' && OpensMarkup(p);
}

// The comparison is exact, so the name must come lower-cased, as ReadHtmlMarkup stores it. The
// text of title and head counts as hidden too.
BOOL IsHiddenHtmlElement(const std::wstring& lowerName)
{
    return lowerName == L"script" || lowerName == L"style" || lowerName == L"applet" || lowerName == L"template" ||
           lowerName == L"iframe" || lowerName == L"title" || lowerName == L"head";
}

// The first matching end tag ends the content, whatever its case; nested elements of the same name
// are not counted.
const WCHAR* SkipHtmlElementContent(const WCHAR* p, const std::wstring& name)
{
    while ((p = wcschr(p, L'<')) != nullptr) {
        WCHAR after = p[1] == L'/' ? p[2 + name.size()] : 0;
        // The character after the name must end it: "</scripts>" does not close "script".
        if (p[1] == L'/' && _wcsnicmp(p + 2, name.c_str(), name.size()) == 0 &&
            (after == L'>' || IsHtmlSpace(after) || after == L'/')) {
            // An end tag without ">" yields the terminating nul rather than null: the end tag was
            // there, but nothing follows it.
            const WCHAR* close = wcschr(p, L'>');
            return close ? close + 1 : p + wcslen(p);
        }
        ++p;
    }
    return nullptr;
}

// Of duplicate attributes the first wins. The name must be given in lower case, and the pointer
// holds only while the tag's attributes stay unchanged.
const std::wstring* HtmlTag::Attribute(const WCHAR* attributeName) const
{
    for (const auto& attribute : attributes) {
        if (attribute.first == attributeName)
            return &attribute.second;
    }
    return nullptr;
}

// One pass, so a decoded "&" is not read again: "&amp;lt;" gives "&lt;", not "<". Both pointers
// must lie in the same text; a null begin gives an empty string.
std::wstring DecodeHtmlReferences(const WCHAR* begin, const WCHAR* end)
{
    std::wstring out;
    if (!begin)
        return out;
    for (const WCHAR* p = begin; p < end;) {
        if (*p == L'&') {
            const WCHAR* after = TakeReference(p, end, &out);
            if (after) {
                p = after;
                continue;
            }
        }
        out.push_back(*p++);
    }
    return out;
}

// p must stand on a "<" for which OpensMarkup holds, in a nul-terminated text. On null the tag may
// be half filled and is not to be used.
const WCHAR* ReadHtmlMarkup(const WCHAR* p, HtmlTag* tag)
{
    *tag = HtmlTag();
    // Comments come before the "<!" case below, which would stop at the first ">" inside one.
    if (wcsncmp(p, L"<!--", 4) == 0) {
        const WCHAR* end = wcsstr(p + 4, L"-->");
        return end ? end + 3 : nullptr;
    }
    if (p[1] == L'!' || p[1] == L'?') {
        const WCHAR* end = wcschr(p, L'>');
        return end ? end + 1 : nullptr;
    }
    ++p;
    if (*p == L'/') {
        tag->closing = true;
        ++p;
    }
    // "/" ends the name as well, so "<br/>" reads as "br".
    while (*p && !IsHtmlSpace(*p) && *p != L'>' && *p != L'/')
        tag->name.push_back(Lower(*p++));
    // A name with a prefix ("xhtml:p") is the element after it.
    size_t colon = tag->name.find(L':');
    if (colon != std::wstring::npos)
        tag->name.erase(0, colon + 1);
    // Each turn takes the end of the tag, a slash, or one attribute, and moves p forward by at
    // least one character, so the loop ends on malformed tags too.
    for (;;) {
        while (IsHtmlSpace(*p))
            ++p;
        if (!*p)
            return nullptr;
        if (*p == L'>')
            return p + 1;
        if (*p == L'/') {
            // Only a slash directly before ">" counts; an earlier one, as in "<a / b>", sets false
            // and is passed over.
            tag->selfClosing = p[1] == L'>';
            ++p;
            continue;
        }
        std::wstring name;
        // A slash inside a name stays part of it unless ">" follows.
        while (*p && !IsHtmlSpace(*p) && *p != L'>' && *p != L'=' && !(*p == L'/' && p[1] == L'>'))
            name.push_back(Lower(*p++));
        while (IsHtmlSpace(*p))
            ++p;
        std::wstring value;
        if (*p == L'=') {
            ++p;
            while (IsHtmlSpace(*p))
                ++p;
            const WCHAR* start = p;
            const WCHAR* stop;
            if (*p == L'"' || *p == L'\'') {
                WCHAR quote = *p;
                start = ++p;
                // A quoted value runs to its own quote, so a ">" in it does not end the tag.
                stop = wcschr(p, quote);
                if (!stop)
                    return nullptr;
                p = stop + 1;
            } else {
                // An unquoted value keeps its slashes, as addresses need; "<img src=a/>" therefore
                // has the value "a/" and is not self-closing.
                while (*p && !IsHtmlSpace(*p) && *p != L'>')
                    ++p;
                stop = p;
            }
            value = DecodeHtmlReferences(start, stop);
        }
        // A nameless "=x" is read and dropped. An attribute without "=" is kept with an empty
        // value.
        if (!name.empty())
            tag->attributes.emplace_back(std::move(name), std::move(value));
    }
}

// Text is taken literally: "&amp;" becomes "&amp;amp;", which a page shows as "&amp;". The text
// must not lie in *out, whose buffer may move while it grows.
void AppendEscapedHtml(std::wstring* out, const WCHAR* text, bool attribute)
{
    if (!out || !text)
        return;
    for (const WCHAR* p = text; *p; ++p) {
        switch (*p) {
        case L'&': *out += L"&amp;"; break;
        case L'<': *out += L"&lt;"; break;
        case L'>': *out += L"&gt;"; break;
        case L'"': *out += L"&quot;"; break;
        case L'\'':
            if (attribute)
                *out += L"&#39;";
            else
                out->push_back(*p);
            break;
        default: out->push_back(*p); break;
        }
    }
}

std::wstring EscapeHtml(const WCHAR* text, bool attribute)
{
    std::wstring out;
    AppendEscapedHtml(&out, text, attribute);
    return out;
}

std::wstring HtmlToPlainText(const WCHAR* html)
{
    std::wstring text;
    if (!html)
        return text;
    bool space = false;   // white space seen since the last character kept
    // A pending space is written only before the next piece, and never at the start, so " a  b "
    // gives "a b" with nothing to trim afterwards.
    auto keep = [&](const std::wstring& piece) {
        if (space && !text.empty())
            text.push_back(L' ');
        space = false;
        text += piece;
    };
    const WCHAR* p = html;
    while (*p) {
        if (*p == L'<' && OpensMarkup(p)) {
            HtmlTag tag;
            const WCHAR* end = ReadHtmlMarkup(p, &tag);
            if (!end)
                break;   // an unterminated tag hides the rest, as in browsers
            p = end;
            // An end tag or a self-closing tag has no content to skip; skipping after one would
            // swallow the text that follows.
            if (!tag.closing && !tag.selfClosing && IsHiddenHtmlElement(tag.name)) {
                p = SkipHtmlElementContent(p, tag.name);
                if (!p)
                    break;
            } else if (tag.name == L"img") {
                // An image's text where it stands: a title of one image reads as its alt.
                const std::wstring* alt = tag.Attribute(L"alt");
                // The alt text goes through this function as well, so its white space is folded
                // like the rest. An image without one separates words.
                if (alt && !alt->empty())
                    keep(HtmlToPlainText(alt->c_str()));
                else
                    space = true;
            } else if (tag.name == L"br" || tag.name == L"p" || tag.name == L"div" || tag.name == L"li") {
                // Other tags add nothing, so "a<b>b</b>" reads "ab".
                space = true;   // "a<br>b" reads "a b"
            }
            continue;
        }
        if (IsHtmlSpace(*p)) {
            space = true;
            ++p;
            continue;
        }
        if (*p == L'&') {
            std::wstring decoded;
            const WCHAR* after = TakeReference(p, nullptr, &decoded);
            if (after) {
                // A decoded character goes straight to the text, so "&lt;" gives a "<" that is not
                // taken for markup.
                keep(decoded);
                p = after;
                continue;
            }
        }
        keep(std::wstring(1, *p));
        ++p;
    }
    return text;
}

// Each step below can only move the cut back. For "ab<i>cd" and 4 the cut falls inside "<i>" and
// moves to 2, leaving "ab".
size_t SafeHtmlCut(const std::wstring& html, size_t maxLength)
{
    if (html.size() <= maxLength)
        return html.size();
    size_t cut = maxLength;
    // Inside a tag or a comment when the last "<" that opens markup before the
    // cut has no ">" after it.
    for (size_t i = cut; i-- > 0;) {
        // A ">" met first means that the last tag before the cut is complete.
        if (html[i] == L'>')
            break;
        if (html[i] == L'<' && OpensMarkup(html.c_str() + i)) {
            cut = i;
            break;
        }
    }
    // A comment may hold ">": "<!-- a > b -->" ends only at "-->".
    size_t comment = html.rfind(L"<!--", cut == 0 ? 0 : cut - 1);
    // For "x<!-- a > b -->y" and 10, the ">" at 8 stopped the scan above; the comment starts at 1
    // and ends at 15, past the cut, so the cut becomes 1.
    if (comment != std::wstring::npos && comment < cut) {
        size_t close = html.find(L"-->", comment + 4);
        if (close == std::wstring::npos || close + 3 > cut)
            cut = comment;
    }
    // A reference is short: a "&" near the cut with no ";" after it.
    size_t lookBack = cut < kLongestReference ? cut : kLongestReference;
    // For "a &amp; b" and 5 the scan meets "m", "a" and then "&" at 2, so the cut becomes 2. A ";"
    // met first means the reference is complete.
    for (size_t i = cut; i-- > cut - lookBack;) {
        if (html[i] == L';' || IsHtmlSpace(html[i]) || html[i] == L'<' || html[i] == L'>')
            break;
        if (html[i] == L'&') {
            cut = i;
            break;
        }
    }
    // A high half right before the cut has lost its low half, so it goes too.
    if (cut > 0 && html[cut - 1] >= 0xD800 && html[cut - 1] <= 0xDBFF)
        --cut;
    return cut;
}
