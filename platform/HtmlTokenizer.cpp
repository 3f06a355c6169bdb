/*
 * Turns HTML source into sink calls, front to back, and resolves single character references, tag
 * names and colours for other callers. CTokenizer gathers text in m_text, with references already
 * replaced, and hands it over when a known tag, a comment or a declaration begins and once more at
 * the end of the input. Tag names are found by binary search in a table that has to stay sorted,
 * reference names in one that is sorted on first use. No stack of open elements is kept, so start
 * and end tags reach the sink just as they stand in the source, matched or not.
 */
#include "platform/HtmlTokenizer.h"
#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// The name is spelled without '&' and ';'. Only the pointer is stored, so it has to point at a
// literal or at storage that lasts as long as the table.
struct NamedReference
{
    const wchar_t* name;
    uint32_t code;
};

// The position is the value: entry i stands for code 160 + i, so "copy" at index 9 gives 169
// (0xA9). Inserting or dropping a name shifts all those after it.
const wchar_t* const kLatin1Names[96] = {
    L"nbsp", L"iexcl", L"cent", L"pound", L"curren", L"yen", L"brvbar", L"sect", L"uml", L"copy",
    L"ordf", L"laquo", L"not", L"shy", L"reg", L"macr", L"deg", L"plusmn", L"sup2", L"sup3",
    L"acute", L"micro", L"para", L"middot", L"cedil", L"sup1", L"ordm", L"raquo", L"frac14",
    L"frac12", L"frac34", L"iquest", L"Agrave", L"Aacute", L"Acirc", L"Atilde", L"Auml", L"Aring",
    L"AElig", L"Ccedil", L"Egrave", L"Eacute", L"Ecirc", L"Euml", L"Igrave", L"Iacute", L"Icirc",
    L"Iuml", L"ETH", L"Ntilde", L"Ograve", L"Oacute", L"Ocirc", L"Otilde", L"Ouml", L"times",
    L"Oslash", L"Ugrave", L"Uacute", L"Ucirc", L"Uuml", L"Yacute", L"THORN", L"szlig", L"agrave",
    L"aacute", L"acirc", L"atilde", L"auml", L"aring", L"aelig", L"ccedil", L"egrave", L"eacute",
    L"ecirc", L"euml", L"igrave", L"iacute", L"icirc", L"iuml", L"eth", L"ntilde", L"ograve",
    L"oacute", L"ocirc", L"otilde", L"ouml", L"divide", L"oslash", L"ugrave", L"uacute", L"ucirc",
    L"uuml", L"yacute", L"thorn", L"yuml"};

// Also positional, counted from 0x391 for capitals and 0x3B1 for small letters. The slot between
// Rho and Sigma has to stay, since it puts Sigma at index 18 and so at 0x3A3.
const wchar_t* const kGreekNames[25] = {
    L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon", L"Zeta", L"Eta", L"Theta", L"Iota",
    L"Kappa", L"Lambda", L"Mu", L"Nu", L"Xi", L"Omicron", L"Pi", L"Rho", L"", L"Sigma", L"Tau",
    L"Upsilon", L"Phi", L"Chi", L"Psi", L"Omega"};

// The order here is free, as ReferenceTable sorts its entries. A name whose code is at most 0xFF,
// such as "amp" or "COPY", is also accepted without its semicolon, so the code decides more than
// the character.
const NamedReference kOtherReferences[] = {
    {L"amp", '&'}, {L"lt", '<'}, {L"gt", '>'}, {L"quot", '"'}, {L"apos", '\''},
    {L"AMP", '&'}, {L"LT", '<'}, {L"GT", '>'}, {L"QUOT", '"'}, {L"COPY", 0xA9}, {L"REG", 0xAE},
    {L"OElig", 0x152}, {L"oelig", 0x153}, {L"Scaron", 0x160}, {L"scaron", 0x161},
    {L"Yuml", 0x178}, {L"fnof", 0x192}, {L"circ", 0x2C6}, {L"tilde", 0x2DC}, {L"sigmaf", 0x3C2},
    {L"thetasym", 0x3D1}, {L"upsih", 0x3D2}, {L"piv", 0x3D6}, {L"ensp", 0x2002},
    {L"emsp", 0x2003}, {L"thinsp", 0x2009}, {L"zwnj", 0x200C}, {L"zwj", 0x200D},
    {L"lrm", 0x200E}, {L"rlm", 0x200F}, {L"ndash", 0x2013}, {L"mdash", 0x2014},
    {L"lsquo", 0x2018}, {L"rsquo", 0x2019}, {L"sbquo", 0x201A}, {L"ldquo", 0x201C},
    {L"rdquo", 0x201D}, {L"bdquo", 0x201E}, {L"dagger", 0x2020}, {L"Dagger", 0x2021},
    {L"bull", 0x2022}, {L"hellip", 0x2026}, {L"permil", 0x2030}, {L"prime", 0x2032},
    {L"Prime", 0x2033}, {L"lsaquo", 0x2039}, {L"rsaquo", 0x203A}, {L"oline", 0x203E},
    {L"frasl", 0x2044}, {L"euro", 0x20AC}, {L"image", 0x2111}, {L"weierp", 0x2118},
    {L"real", 0x211C}, {L"trade", 0x2122}, {L"alefsym", 0x2135}, {L"larr", 0x2190},
    {L"uarr", 0x2191}, {L"rarr", 0x2192}, {L"darr", 0x2193}, {L"harr", 0x2194},
    {L"crarr", 0x21B5}, {L"lArr", 0x21D0}, {L"uArr", 0x21D1}, {L"rArr", 0x21D2},
    {L"dArr", 0x21D3}, {L"hArr", 0x21D4}, {L"forall", 0x2200}, {L"part", 0x2202},
    {L"exist", 0x2203}, {L"empty", 0x2205}, {L"nabla", 0x2207}, {L"isin", 0x2208},
    {L"notin", 0x2209}, {L"ni", 0x220B}, {L"prod", 0x220F}, {L"sum", 0x2211},
    {L"minus", 0x2212}, {L"lowast", 0x2217}, {L"radic", 0x221A}, {L"prop", 0x221D},
    {L"infin", 0x221E}, {L"ang", 0x2220}, {L"and", 0x2227}, {L"or", 0x2228}, {L"cap", 0x2229},
    {L"cup", 0x222A}, {L"int", 0x222B}, {L"there4", 0x2234}, {L"sim", 0x223C},
    {L"cong", 0x2245}, {L"asymp", 0x2248}, {L"ne", 0x2260}, {L"equiv", 0x2261},
    {L"le", 0x2264}, {L"ge", 0x2265}, {L"sub", 0x2282}, {L"sup", 0x2283}, {L"nsub", 0x2284},
    {L"sube", 0x2286}, {L"supe", 0x2287}, {L"oplus", 0x2295}, {L"otimes", 0x2297},
    {L"perp", 0x22A5}, {L"sdot", 0x22C5}, {L"lceil", 0x2308}, {L"rceil", 0x2309},
    {L"lfloor", 0x230A}, {L"rfloor", 0x230B}, {L"lang", 0x2329}, {L"rang", 0x232A},
    {L"loz", 0x25CA}, {L"spades", 0x2660}, {L"clubs", 0x2663}, {L"hearts", 0x2665},
    {L"diams", 0x2666}};

// Joins the three name lists into one array that Find can search by halves. Names are
// case-sensitive: "dagger" and "Dagger" are two entries with different codes.
struct ReferenceTable
{
    std::vector<NamedReference> entries;   // sorted by name
    ReferenceTable()
    {
        for (int i = 0; i < 96; ++i)
            entries.push_back({kLatin1Names[i], uint32_t(160 + i)});
        for (int i = 0; i < 25; ++i) {
            if (*kGreekNames[i]) {
                entries.push_back({kGreekNames[i], uint32_t(0x391 + i)});
                // The lower-case names are the same spelled with a small first letter.
                static wchar_t lower[25][12];
                wcscpy(lower[i], kGreekNames[i]);
                lower[i][0] = wchar_t(lower[i][0] + 32);
                entries.push_back({lower[i], uint32_t(0x3B1 + i)});
            }
        }
        for (const NamedReference& r : kOtherReferences)
            entries.push_back(r);
        // Find compares with wcscmp too; sorting by any other order would make its search miss
        // names.
        std::sort(entries.begin(), entries.end(),
                  [](const NamedReference& a, const NamedReference& b) { return wcscmp(a.name, b.name) < 0; });
    }
    // The name is a slice of the page with no terminator, so it is copied into key first. A name
    // of 40 characters or more cannot fit and counts as unknown. The result points into entries
    // and stays valid because the table does not change once built.
    const NamedReference* Find(const wchar_t* name, size_t length) const
    {
        wchar_t key[40];
        if (length >= 40)
            return nullptr;
        wmemcpy(key, name, length);
        key[length] = 0;
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const NamedReference& r, const wchar_t* k) { return wcscmp(r.name, k) < 0; });
        return it != entries.end() && wcscmp(it->name, key) == 0 ? &*it : nullptr;
    }
};

// Built at the first call that needs a name, then shared; numeric references never touch it.
const ReferenceTable& References()
{
    static const ReferenceTable table;
    return table;
}

// Numeric references in 128..159 name windows-1252 characters in real pages.
const uint16_t kWindows1252[32] = {
    0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
    0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178};

// Appends one character as UTF-16, whatever the number: what cannot be a character becomes U+FFFD,
// so no zero and no lone surrogate gets into the text this way.
void AppendCodePoint(uint32_t code, std::wstring& out)
{
    // Comes before the validity check, and maps for example 0x80 to 0x20AC, the euro sign.
    if (code >= 0x80 && code < 0xA0)
        code = kWindows1252[code - 0x80];
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // Beyond 16 bits a surrogate pair is needed. For 0x1F600 the rest is 0xF600: its upper bits,
    // 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    if (code > 0xFFFF) {
        code -= 0x10000;
        out.push_back(wchar_t(0xD800 + (code >> 10)));
        out.push_back(wchar_t(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(wchar_t(code));
    }
}

// These helpers know ASCII only, so the result does not depend on the locale and accented letters
// end a reference name.
inline bool IsAsciiAlpha(wchar_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(wchar_t c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(wchar_t c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
inline bool IsHexDigit(wchar_t c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A no-break space is not among these, so it is neither skipped between attributes nor trimmed
// from a colour.
inline bool IsSpace(wchar_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline wchar_t ToLower(wchar_t c) { return (c >= 'A' && c <= 'Z') ? wchar_t(c + 32) : c; }

// Reads a reference starting after the '&' at s[i]; on success appends the
// character(s), advances i past the reference and returns true. Unknown or
// broken references leave i alone: the '&' then stays as text.
bool ReadReference(const wchar_t* s, size_t n, size_t& i, bool inAttribute, std::wstring& out)
{
    size_t j = i;
    if (j < n && s[j] == '#') {
        ++j;
        bool hex = j < n && (s[j] == 'x' || s[j] == 'X');
        if (hex)
            ++j;
        size_t digitsStart = j;
        uint32_t code = 0;
        bool overflow = false;
        while (j < n && (hex ? IsHexDigit(s[j]) : IsAsciiDigit(s[j]))) {
            wchar_t c = s[j];
            uint32_t d = IsAsciiDigit(c) ? uint32_t(c - '0') : uint32_t(ToLower(c) - 'a' + 10);
            // Tested before multiplying: code is then at most 0x10FFFF, and sixteen times that
            // plus 15 still fits in 32 bits. Further digits are read but no longer counted, so the
            // whole number is consumed however long it is. A last digit that takes code past the
            // limit is caught by AppendCodePoint.
            if (code > 0x10FFFF)
                overflow = true;
            else
                code = code * (hex ? 16 : 10) + d;
            ++j;
        }
        // "&#;" or "&#x" with no digit after it is no reference.
        if (j == digitsStart)
            return false;
        // The semicolon is optional after a number, in attributes as well.
        if (j < n && s[j] == ';')
            ++j;
        AppendCodePoint(overflow ? 0xFFFD : code, out);
        i = j;
        return true;
    }
    size_t nameStart = j;
    // The limit keeps a long run of letters after '&' from costing a look-up for each of its
    // prefixes; it is far above the longest name in the tables and below the size of Find's key.
    while (j < n && IsAsciiAlnum(s[j]) && j - nameStart < 32)
        ++j;
    size_t nameLength = j - nameStart;
    if (nameLength == 0)
        return false;
    const ReferenceTable& table = References();
    if (j < n && s[j] == ';') {
        if (const NamedReference* r = table.Find(s + nameStart, nameLength)) {
            AppendCodePoint(r->code, out);
            i = j + 1;
            return true;
        }
    }
    // Without the semicolon only the old Latin-1 names count, as browsers do;
    // in an attribute ("?a=1&copy=2") only when no name character follows.
    for (size_t length = nameLength; length >= 2; --length) {
        const NamedReference* r = table.Find(s + nameStart, length);
        if (!r || r->code > 0xFF)
            continue;
        size_t after = nameStart + length;
        // Gives up altogether instead of trying shorter prefixes, so the '&' and the name stay in
        // the address as written.
        if (inAttribute && after < n && (IsAsciiAlnum(s[after]) || s[after] == '='))
            return false;
        AppendCodePoint(r->code, out);
        i = after;
        return true;
    }
    return false;
}

// Resolves the references of a complete attribute value. The slice ends with the value, so a
// reference can never take characters from beyond the closing quote.
void AppendWithReferences(const wchar_t* s, size_t n, bool inAttribute, std::wstring& out)
{
    size_t i = 0;
    while (i < n) {
        size_t start = i;
        while (i < n && s[i] != '&')
            ++i;
        out.append(s + start, i - start);
        if (i < n) {
            ++i;
            // ReadReference left i just after the '&', so the name that follows is copied as plain
            // text on the next round.
            if (!ReadReference(s, n, i, inAttribute, out))
                out.push_back('&');
        }
    }
}

struct TagEntry
{
    const wchar_t* name;
    HtmlTag tag;
};

// Must stay sorted by wcscmp, in lower case, because LookUpHtmlTag searches it by halves. A name
// longer than ten characters would also need the limit and the buffer there raised.
const TagEntry kTags[] = {
    {L"a", HtmlTag::A}, {L"address", HtmlTag::Address}, {L"area", HtmlTag::Area},
    {L"article", HtmlTag::Article}, {L"aside", HtmlTag::Aside}, {L"b", HtmlTag::B},
    {L"base", HtmlTag::Base}, {L"basefont", HtmlTag::Basefont}, {L"big", HtmlTag::Big},
    {L"blockquote", HtmlTag::Blockquote}, {L"body", HtmlTag::Body}, {L"br", HtmlTag::Br},
    {L"caption", HtmlTag::Caption}, {L"center", HtmlTag::Center}, {L"cite", HtmlTag::Cite},
    {L"code", HtmlTag::Code}, {L"col", HtmlTag::Col}, {L"dd", HtmlTag::Dd}, {L"del", HtmlTag::Del},
    {L"dfn", HtmlTag::Dfn}, {L"dir", HtmlTag::Dir}, {L"div", HtmlTag::Div}, {L"dl", HtmlTag::Dl},
    {L"dt", HtmlTag::Dt}, {L"em", HtmlTag::Em}, {L"embed", HtmlTag::Embed},
    {L"figcaption", HtmlTag::Figcaption}, {L"figure", HtmlTag::Figure}, {L"font", HtmlTag::Font},
    {L"footer", HtmlTag::Footer}, {L"form", HtmlTag::Form}, {L"h1", HtmlTag::H1},
    {L"h2", HtmlTag::H2}, {L"h3", HtmlTag::H3}, {L"h4", HtmlTag::H4}, {L"h5", HtmlTag::H5},
    {L"h6", HtmlTag::H6}, {L"head", HtmlTag::Head}, {L"header", HtmlTag::Header},
    {L"hr", HtmlTag::Hr}, {L"html", HtmlTag::Html}, {L"i", HtmlTag::I}, {L"iframe", HtmlTag::Iframe},
    {L"img", HtmlTag::Img}, {L"input", HtmlTag::Input}, {L"ins", HtmlTag::Ins}, {L"kbd", HtmlTag::Kbd},
    {L"li", HtmlTag::Li}, {L"link", HtmlTag::Link}, {L"listing", HtmlTag::Listing},
    {L"main", HtmlTag::Main}, {L"menu", HtmlTag::Menu}, {L"meta", HtmlTag::Meta},
    {L"nav", HtmlTag::Nav}, {L"noembed", HtmlTag::Noembed}, {L"noframes", HtmlTag::Noframes},
    {L"ol", HtmlTag::Ol}, {L"p", HtmlTag::P}, {L"param", HtmlTag::Param},
    {L"plaintext", HtmlTag::Plaintext}, {L"pre", HtmlTag::Pre}, {L"s", HtmlTag::S},
    {L"samp", HtmlTag::Samp}, {L"script", HtmlTag::Script}, {L"section", HtmlTag::Section},
    {L"small", HtmlTag::Small}, {L"source", HtmlTag::Source}, {L"span", HtmlTag::Span},
    {L"strike", HtmlTag::Strike}, {L"strong", HtmlTag::Strong}, {L"style", HtmlTag::Style},
    {L"sub", HtmlTag::Sub}, {L"sup", HtmlTag::Sup}, {L"table", HtmlTag::Table},
    {L"tbody", HtmlTag::Tbody}, {L"td", HtmlTag::Td}, {L"textarea", HtmlTag::Textarea},
    {L"tfoot", HtmlTag::Tfoot}, {L"th", HtmlTag::Th}, {L"thead", HtmlTag::Thead},
    {L"title", HtmlTag::Title}, {L"tr", HtmlTag::Tr}, {L"track", HtmlTag::Track},
    {L"tt", HtmlTag::Tt}, {L"u", HtmlTag::U}, {L"ul", HtmlTag::Ul}, {L"var", HtmlTag::Var},
    {L"wbr", HtmlTag::Wbr}, {L"xmp", HtmlTag::Xmp}};

// Elements whose content is never shown: it is skipped up to the end tag
// without being parsed, so markup inside a script cannot leak out as text.
bool IsHiddenRawText(HtmlTag tag)
{
    return tag == HtmlTag::Script || tag == HtmlTag::Style || tag == HtmlTag::Title ||
           tag == HtmlTag::Iframe || tag == HtmlTag::Textarea;
}

// Holds the state of one run over a page. The source is neither copied nor owned and has to
// outlive Run; text and attributes given to the sink live in reused buffers or in the source, so a
// sink that needs them later must copy them.
class CTokenizer
{
public:
    CTokenizer(const wchar_t* s, size_t n, IHtmlSink& sink) : m_s(s), m_n(n), m_sink(sink) {}

    // Each round consumes at least one character, since Markup returns an index beyond the '<' it
    // was given; that is what ends the loop on any input.
    void Run()
    {
        size_t i = 0;
        while (i < m_n) {
            size_t start = i;
            while (i < m_n && m_s[i] != '<' && m_s[i] != '&')
                ++i;
            m_text.append(m_s + start, i - start);
            if (i >= m_n)
                break;
            if (m_s[i] == '&') {
                ++i;
                if (!ReadReference(m_s, m_n, i, false, m_text))
                    m_text.push_back('&');
                continue;
            }
            i = Markup(i);
        }
        FlushText();
    }

private:
    // Has to run before any tag event, or text would reach the sink after the tag that follows it.
    // Empty text is not reported.
    void FlushText()
    {
        if (!m_text.empty()) {
            m_sink.OnText(m_text.data(), m_text.size());
            m_text.clear();
        }
    }

    // Reads 0 past the end, so that Markup can look several characters ahead without checking the
    // length each time.
    wchar_t At(size_t i) const { return i < m_n ? m_s[i] : 0; }

    // Returns the end of the input when c does not occur again, which makes an unfinished
    // construct swallow the rest.
    size_t SkipPast(size_t i, wchar_t c) const
    {
        while (i < m_n && m_s[i] != c)
            ++i;
        return i < m_n ? i + 1 : m_n;
    }

    // At a '<': returns the index after the construct, or i + 1 with the '<'
    // kept as text when it starts no markup.
    size_t Markup(size_t i)
    {
        wchar_t next = At(i + 1);
        if (IsAsciiAlpha(next))
            return StartTag(i + 1);
        if (next == '/') {
            if (IsAsciiAlpha(At(i + 2)))
                return EndTag(i + 2);
            // "</>" vanishes without splitting the text around it.
            if (At(i + 2) == '>')
                return i + 3;
        } else if (next == '!') {
            if (At(i + 2) == '-' && At(i + 3) == '-') {
                FlushText();
                // Written as j + 2 < m_n because m_n - 2 would wrap around for very short input.
                for (size_t j = i + 4; j + 2 < m_n; ++j) {
                    if (m_s[j] == '-' && m_s[j + 1] == '-' && m_s[j + 2] == '>')
                        return j + 3;
                }
                return m_n;   // an unclosed comment hides the rest, as in browsers
            }
            FlushText();
            return SkipPast(i + 2, '>');   // <!DOCTYPE>, <![CDATA[...]]> and the like
        } else if (next == '?') {
            FlushText();
            return SkipPast(i + 2, '>');
        }
        // Only the '<' is taken as text here; in "a < b" or "</3" the characters after it go
        // through Run as usual.
        m_text.push_back('<');
        return i + 1;
    }

    // Ends at '/' too, so that "<br/>" yields the name "br".
    size_t ReadName(size_t i) const
    {
        while (i < m_n && !IsSpace(m_s[i]) && m_s[i] != '/' && m_s[i] != '>')
            ++i;
        return i;
    }

    // Reads the tag from its name to the '>' and decides what to report only then. An unknown
    // tag's attributes are walked as well, because a '>' inside a quoted value must not end the
    // tag.
    size_t StartTag(size_t nameStart)
    {
        size_t i = ReadName(nameStart);
        HtmlTag tag = LookUpHtmlTag(m_s + nameStart, i - nameStart);
        m_attributes.clear();
        for (;;) {
            while (i < m_n && (IsSpace(m_s[i]) || m_s[i] == '/'))
                ++i;
            if (i >= m_n)
                return m_n;   // cut off inside the tag: drop it
            if (m_s[i] == '>') {
                ++i;
                break;
            }
            size_t attrStart = i;
            while (i < m_n && !IsSpace(m_s[i]) && m_s[i] != '=' && m_s[i] != '>' && m_s[i] != '/')
                ++i;
            // Without this step neither loop nor index would advance at an '=' and the tag would
            // never end. The '=' becomes the attribute's name.
            if (i == attrStart)
                ++i;   // a lone '=' where a name should be
            size_t attrEnd = i;
            while (i < m_n && IsSpace(m_s[i]))
                ++i;
            // Equal bounds mean an empty value, which is what an attribute without '=' such as
            // "nowrap" gets.
            size_t valueStart = i, valueEnd = i;
            if (i < m_n && m_s[i] == '=') {
                ++i;
                while (i < m_n && IsSpace(m_s[i]))
                    ++i;
                wchar_t quote = At(i);
                if (quote == '"' || quote == '\'') {
                    valueStart = ++i;
                    size_t close = valueStart;
                    while (close < m_n && m_s[close] != quote)
                        ++close;
                    if (close >= m_n) {
                        // No closing quote: end the value at the tag's end
                        // instead of swallowing the rest of the page.
                        close = valueStart;
                        while (close < m_n && m_s[close] != '>')
                            ++close;
                        valueEnd = close;
                        // Left on the '>' itself, not after it, so that the outer loop finds the
                        // tag's end. In <a href="x>text with no further quote, the value is "x"
                        // and "text" stays on the page.
                        i = close;
                    } else {
                        valueEnd = close;
                        i = close + 1;
                    }
                } else {
                    valueStart = i;
                    // A '/' does not end an unquoted value, since addresses contain it: href=a/b
                    // is kept whole.
                    while (i < m_n && !IsSpace(m_s[i]) && m_s[i] != '>')
                        ++i;
                    valueEnd = i;
                }
            } else {
                // Back to the end of the name; the spaces skipped while looking for '=' are
                // skipped again by the outer loop.
                i = attrEnd;
            }
            // Beyond 32 attributes the rest is still parsed, to find the tag's end, but not
            // stored. A repeated name is stored each time, in source order.
            if (tag != HtmlTag::Unknown && m_attributes.size() < 32) {
                HtmlAttribute attribute;
                attribute.name.assign(m_s + attrStart, attrEnd - attrStart);
                for (wchar_t& c : attribute.name)
                    c = ToLower(c);
                AppendWithReferences(m_s + valueStart, valueEnd - valueStart, true, attribute.value);
                m_attributes.push_back(std::move(attribute));
            }
        }
        // Returns before FlushText, so "a<foo>b" arrives as the single piece "ab".
        if (tag == HtmlTag::Unknown)
            return i;   // unknown tags vanish, their text stays
        FlushText();
        // Neither the start tag nor the end tag of such an element is reported; SkipRawText
        // consumes both the content and the end tag.
        if (IsHiddenRawText(tag))
            return SkipRawText(i, tag);
        m_sink.OnStartTag(tag, m_attributes);
        if (tag == HtmlTag::Plaintext) {
            // Everything after it is text.
            m_sink.OnText(m_s + i, m_n - i);
            return m_n;
        }
        return i;
    }

    // Anything between the name and the '>' is ignored. Unlike a start tag, an end tag cut off by
    // the end of the input is still reported.
    size_t EndTag(size_t nameStart)
    {
        size_t i = ReadName(nameStart);
        HtmlTag tag = LookUpHtmlTag(m_s + nameStart, i - nameStart);
        i = SkipPast(i, '>');
        if (tag != HtmlTag::Unknown) {
            FlushText();
            m_sink.OnEndTag(tag);
        }
        return i;
    }

    // Skips to just after "</name" ... ">", in any case; to the end when absent.
    size_t SkipRawText(size_t i, HtmlTag tag)
    {
        for (; i < m_n; ++i) {
            if (m_s[i] != '<' || At(i + 1) != '/')
                continue;
            size_t nameStart = i + 2;
            size_t nameEnd = ReadName(nameStart);
            // The whole name is compared, so "</scripted>" does not close a script.
            if (LookUpHtmlTag(m_s + nameStart, nameEnd - nameStart) == tag)
                return SkipPast(nameEnd, '>');
        }
        return m_n;
    }

    const wchar_t* m_s;
    size_t m_n;
    IHtmlSink& m_sink;
    std::wstring m_text;
    std::vector<HtmlAttribute> m_attributes;
};

struct NamedColor
{
    const wchar_t* name;
    uint32_t rgb;   // 0xRRGGBB
};

const NamedColor kColors[] = {
    {L"aqua", 0x00FFFF}, {L"black", 0x000000}, {L"blue", 0x0000FF}, {L"brown", 0xA52A2A},
    {L"cyan", 0x00FFFF}, {L"darkblue", 0x00008B}, {L"darkgray", 0xA9A9A9},
    {L"darkgreen", 0x006400}, {L"darkred", 0x8B0000}, {L"fuchsia", 0xFF00FF},
    {L"gold", 0xFFD700}, {L"gray", 0x808080}, {L"green", 0x008000}, {L"grey", 0x808080},
    {L"lightblue", 0xADD8E6}, {L"lightgray", 0xD3D3D3}, {L"lightgrey", 0xD3D3D3},
    {L"lightyellow", 0xFFFFE0}, {L"lime", 0x00FF00}, {L"magenta", 0xFF00FF},
    {L"maroon", 0x800000}, {L"navy", 0x000080}, {L"olive", 0x808000}, {L"orange", 0xFFA500},
    {L"pink", 0xFFC0CB}, {L"purple", 0x800080}, {L"red", 0xFF0000}, {L"silver", 0xC0C0C0},
    {L"teal", 0x008080}, {L"violet", 0xEE82EE}, {L"white", 0xFFFFFF}, {L"yellow", 0xFFFF00}};

// Swaps red and blue, as a Windows COLORREF keeps red in the lowest byte: orange, 0xFFA500,
// becomes 0x00A5FF.
uint32_t RgbToColorRef(uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

}   // namespace

// The sink is called before this returns, on the caller's thread. Null text gives no events at
// all.
void TokenizeHtml(const wchar_t* text, size_t length, IHtmlSink& sink)
{
    if (!text)
        return;
    CTokenizer(text, length, sink).Run();
}

bool AppendCharacterReference(const wchar_t* name, size_t length, std::wstring& out)
{
    // The added semicolon admits names beyond Latin-1. Reaching the end of body is required
    // because a mere prefix may match: for "copyx" only "copy" does, and the result is false.
    std::wstring body(name, length);
    body.push_back(';');
    size_t i = 0;
    return ReadReference(body.data(), body.size(), i, false, out) && i == body.size();
}

// Maps a name to its tag, Unknown for an empty one. Ten characters, as in "blockquote", is the
// longest name that can match; longer ones are refused before they are copied into the buffer.
HtmlTag LookUpHtmlTag(const wchar_t* name, size_t length)
{
    wchar_t lower[12];
    if (length == 0 || length >= 11)
        return HtmlTag::Unknown;
    for (size_t i = 0; i < length; ++i)
        lower[i] = ToLower(name[i]);
    lower[length] = 0;
    auto it = std::lower_bound(std::begin(kTags), std::end(kTags), lower,
                               [](const TagEntry& e, const wchar_t* key) { return wcscmp(e.name, key) < 0; });
    if (it != std::end(kTags) && wcscmp(it->name, lower) == 0)
        return it->tag;
    return HtmlTag::Unknown;
}

// Depends on the order of HtmlTag: whatever is declared from Area on counts as void, and the three
// void tags declared earlier are named one by one. A new tag with content has to go before Area.
bool IsVoidHtmlTag(HtmlTag tag)
{
    return tag == HtmlTag::Br || tag == HtmlTag::Hr || tag == HtmlTag::Img || tag >= HtmlTag::Area;
}

bool ParseHtmlColor(const std::wstring& text, uint32_t* colorRef)
{
    size_t start = 0, end = text.size();
    while (start < end && IsSpace(text[start]))
        ++start;
    while (end > start && IsSpace(text[end - 1]))
        --end;
    // A '#' commits the text to being a number: "#red" is refused, not looked up as a name.
    bool hash = start < end && text[start] == '#';
    if (hash)
        ++start;
    size_t length = end - start;
    bool allHex = length > 0;
    for (size_t i = start; i < end; ++i)
        allHex = allHex && IsHexDigit(text[i]);
    if (allHex && (length == 6 || length == 3)) {
        uint32_t rgb = 0;
        for (size_t i = start; i < end; ++i) {
            wchar_t c = ToLower(text[i]);
            uint32_t d = IsAsciiDigit(c) ? uint32_t(c - '0') : uint32_t(c - 'a' + 10);
            rgb = rgb * 16 + d;
            // With three digits each one counts twice: "#F80" grows to 0xFF8800.
            if (length == 3)
                rgb = rgb * 16 + d;
        }
        *colorRef = RgbToColorRef(rgb);
        return true;
    }
    // At most 20 characters fit in the buffer below with its terminator.
    if (hash || length == 0 || length > 20)
        return false;
    wchar_t lower[21];
    for (size_t i = 0; i < length; ++i)
        lower[i] = ToLower(text[start + i]);
    lower[length] = 0;
    // Scanned from front to back, so the colours need no particular order.
    for (const NamedColor& c : kColors) {
        if (wcscmp(c.name, lower) == 0) {
            *colorRef = RgbToColorRef(c.rgb);
            return true;
        }
    }
    return false;
}
