/*
 * Rebuilds broken feed text as XML in one forward pass. RepairXml finds the root, turns away text
 * it cannot take and gives the rest to a CRepairer, whose Run hands each piece to Markup,
 * Reference or Text; these append the cleaned form to the output and return where to go on. A
 * stack of open elements supplies missing end tags and exposes stray ones. Prefixes used without a
 * declaration are gathered on the way and declared on the root last. HasTagOfManyAttributes and
 * UsesEntitiesOfAnExternalDtd only examine a text and change nothing.
 */
#include "feeds/XmlRepair.h"
#include <algorithm>
#include <cwchar>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "feeds/HtmlEntities.h"

namespace {

// The namespaces of the prefixes feeds use without declaring them; any other
// prefix gets a name of its own.
const struct
{
    const wchar_t* prefix;
    const wchar_t* uri;
} kKnownPrefixes[] = {
    {L"atom", L"http://www.w3.org/2005/Atom"},
    {L"content", L"http://purl.org/rss/1.0/modules/content/"},
    {L"dc", L"http://purl.org/dc/elements/1.1/"},
    {L"dcterms", L"http://purl.org/dc/terms/"},
    {L"itunes", L"http://www.itunes.com/dtds/podcast-1.0.dtd"},
    {L"media", L"http://search.yahoo.com/mrss/"},
    {L"rdf", L"http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {L"slash", L"http://purl.org/rss/1.0/modules/slash/"},
    {L"sy", L"http://purl.org/rss/1.0/modules/syndication/"},
    {L"wfw", L"http://wellformedweb.org/CommentAPI/"},
    {L"xhtml", L"http://www.w3.org/1999/xhtml"},
};

// Just the four white-space characters of XML; a no-break space, for one, does not count.
bool IsBlank(wchar_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Wider than XML's own table: from 0xC0 up nearly everything passes but the multiplication and
// division signs, surrogates and the last two code units. Digits, "-" and ":" cannot start a name,
// so the "<" of "<3" becomes text.
bool IsNameStart(wchar_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7 &&
                                                                           c < 0xFFFE && (c < 0xD800 || c > 0xDFFF));
}

// Colons are let through in any number; CleanName sorts them out afterwards.
bool IsNameChar(wchar_t c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == 0xB7 ||
           (c >= 0xD800 && c <= 0xDFFF);
}

// Characters XML 1.0 allows; a surrogate is allowed as half of a pair.
bool IsXmlChar(wchar_t c)
{
    return c >= 0x20 ? c < 0xFFFE : c == '\t' || c == '\n' || c == '\r';
}

// The length is tested before the compare, so the text needs no terminator and is not read past
// its end.
bool StartsWith(const wchar_t* text, size_t length, size_t pos, const wchar_t* with)
{
    size_t n = wcslen(with);
    return pos + n <= length && wmemcmp(text + pos, with, n) == 0;
}

// Position of `what`, which must not be empty, at or after pos; npos also when pos is already past
// the end. Only places where `what` still fits are scanned: of 10 characters, from 4, for 3
// characters, these are 4 to 7.
size_t Find(const wchar_t* text, size_t length, size_t pos, const wchar_t* what)
{
    const size_t n = wcslen(what);
    while (pos + n <= length) {
        const wchar_t* hit = wmemchr(text + pos, what[0], length - pos - n + 1);
        if (!hit)
            return std::wstring::npos;
        pos = static_cast<size_t>(hit - text);
        if (wmemcmp(hit, what, n) == 0)
            return pos;
        ++pos;
    }
    return std::wstring::npos;
}

// An element or attribute name as XML with namespaces takes it: at most one
// colon, between two non-empty parts.
std::wstring CleanName(const wchar_t* text, size_t length)
{
    // "a:b:c" becomes "a:b_c" and "a:" becomes "a_". Start and end tags both go through here, so a
    // changed name still finds its partner.
    std::wstring name(text, length);
    size_t colon = name.find(':');
    if (colon != std::wstring::npos) {
        for (size_t i = colon + 1; i < name.size(); ++i)
            if (name[i] == ':')
                name[i] = '_';
        if (colon == name.size() - 1)
            name[colon] = '_';
    }
    return name;
}

// Returns pos itself when no name character stands there; callers take that as an empty name.
size_t NameEnd(const wchar_t* text, size_t length, size_t pos)
{
    while (pos < length && IsNameChar(text[pos]))
        ++pos;
    return pos;
}

// Past a comment, processing instruction or markup declaration at pos (a
// document type with its internal subset); `length` when it runs out.
size_t SkipMarkup(const wchar_t* text, size_t length, size_t pos, bool* pDeclaresEntities = nullptr)
{
    size_t end = std::wstring::npos;
    if (StartsWith(text, length, pos, L"<!--")) {
        end = Find(text, length, pos + 4, L"-->");
        return end == std::wstring::npos ? length : end + 3;
    }
    if (StartsWith(text, length, pos, L"<?")) {
        end = Find(text, length, pos + 2, L"?>");
        return end == std::wstring::npos ? length : end + 2;
    }
    // Reached from FindRoot's scan only: Markup copies such a section itself before it would come
    // here.
    if (StartsWith(text, length, pos, L"<![CDATA[")) {
        end = Find(text, length, pos + 9, L"]]>");
        return end == std::wstring::npos ? length : end + 3;
    }
    // "<!DOCTYPE" and the like: an internal subset in brackets may hold ">".
    size_t i = pos + 2;
    while (i < length && text[i] != '>' && text[i] != '[')
        ++i;
    if (i < length && text[i] == '[') {
        size_t close = Find(text, length, i, L"]");
        // Searched between the brackets only, so the word in later text does not count. The flag
        // is set but not cleared here: the caller starts it at false.
        if (pDeclaresEntities && Find(text, close == std::wstring::npos ? length : close, i, L"<!ENTITY") !=
                                     std::wstring::npos)
            *pDeclaresEntities = true;
        i = close == std::wstring::npos ? length : close;
        while (i < length && text[i] != '>')
            ++i;
    }
    return i < length ? i + 1 : length;
}

// The most attributes a tag keeps: the XML parser checks each against the
// others, so a tag of thousands would cost it the square of their number.
const size_t kMaxTagAttributes = 256;

// Compares what follows the first colon, case included: "rdf:RDF" matches "RDF", "rdf:rdf" does
// not.
bool LocalNameIs(const std::wstring& name, const wchar_t* local)
{
    size_t colon = name.find(':');
    return (colon == std::wstring::npos ? name : name.substr(colon + 1)) == local;
}

// Empty for a name without a colon, which IsDeclared then takes as needing no declaration.
std::wstring PrefixOf(const std::wstring& name)
{
    size_t colon = name.find(':');
    return colon == std::wstring::npos ? std::wstring() : name.substr(0, colon);
}

// Serves one document: Run does not reset the stack, the scope tables or the root's marks. It
// keeps the text's pointer and a reference to the output, so both must outlive it, and the text
// must not lie inside the output string, which Run clears before reading.
class CRepairer
{
public:
    CRepairer(const wchar_t* text, size_t length, std::wstring* out, CReadLimits* limits)
        : m_text(text), m_length(length), m_out(*out), m_limits(limits)
    {
    }

    XmlRepair Run(const CXmlRoot& root)
    {
        m_out.clear();
        // An eighth more than the input, room for escapes and added end tags, so that a long feed
        // seldom has its output moved.
        m_out.reserve(m_length + m_length / 8 + 64);
        // Starting at the root leaves out the XML declaration and document type before it.
        size_t pos = root.start;
        for (size_t tokens = 0; pos < m_length; ++tokens) {
            // True for token 0 too, so a run already cancelled stops before any work.
            if (tokens % kTokensPerCheck == 0 && CheckRead(m_limits) != ReadStop::None) {
                // The swap gives the large buffer back at once; clear() would keep it allocated.
                std::wstring().swap(m_out);
                return XmlRepair::Stopped;
            }
            const wchar_t c = m_text[pos];
            if (c == '<') {
                pos = Markup(pos);
                // Whatever follows the root's end is dropped, since XML allows no second element
                // or text there.
                if (m_rootClosed)
                    break;
            } else if (c == '&') {
                pos = Reference(pos);
            } else {
                pos = Text(pos, false);
            }
        }
        // The text ran out with the root still open, as in a download cut short. The output then
        // holds just what was written so far, its missing prefixes undeclared.
        if (!m_rootClosed)
            return XmlRepair::Unclosed;
        // Has to wait until here: a prefix may be used for the first time in the last element.
        DeclareMissingPrefixes();
        return XmlRepair::Repaired;
    }

private:
    // Asking the limits costs Wine a round trip to its server (the cancel is
    // an event); a token costs tens of nanoseconds.
    static const size_t kTokensPerCheck = 4096;
    // The attributes of a tag searched one by one up to this many.
    static const size_t kAttributesSearched = 16;
    static const size_t kMaxAttributes = kMaxTagAttributes;
    // The deepest nesting kept: the XML parser refuses documents nested
    // deeper than 256.
    static const size_t kMaxOpenDepth = 255;

    // The name is the cleaned one that was written, so the end tag made from it matches its start
    // tag.
    struct COpen
    {
        std::wstring name;
        size_t declaredBefore; // m_declared's size before this element's own
    };

    // A run of ordinary characters; in an attribute value quotes end it too.
    size_t Text(size_t pos, bool inValue, wchar_t quote = 0, size_t end = 0)
    {
        if (!end)
            end = m_length;
        // Start of the characters not yet copied. They are appended in one piece when something
        // has to be changed or left out, which is cheaper than one by one.
        size_t run = pos;
        auto flush = [&](size_t upTo) {
            if (upTo > run)
                m_out.append(m_text + run, upTo - run);
        };
        while (pos < end) {
            const wchar_t c = m_text[pos];
            if (c == '<' || c == '&' || (inValue && c == quote))
                break;
            if (c >= 0xD800 && c <= 0xDFFF) {
                // Both halves must lie before `end`; a pair stays in the run as it is, while a
                // lone half falls through to be dropped.
                const bool pair = c < 0xDC00 && pos + 1 < end && m_text[pos + 1] >= 0xDC00 && m_text[pos + 1] <= 0xDFFF;
                if (pair) {
                    pos += 2;
                    continue;
                }
                flush(pos);
                run = ++pos;
                continue;
            }
            // ">" is always escaped, so no "]]>" can arise in text, where XML forbids it. In a
            // value, raw tabs and line breaks would reach the reader as spaces, so they become
            // numeric references, and a double quote would end the value. Characters XML forbids
            // match none of the cases below and vanish.
            if (!IsXmlChar(c) || c == '>' || (inValue && (c == '"' || c == '\t' || c == '\n' || c == '\r'))) {
                flush(pos);
                if (c == '>')
                    m_out += L"&gt;";
                else if (c == '"')
                    m_out += L"&quot;";
                else if (IsXmlChar(c))
                    m_out += c == '\t' ? L"&#9;" : c == '\n' ? L"&#10;" : L"&#13;";
                run = ++pos;
                continue;
            }
            ++pos;
        }
        flush(pos);
        return pos;
    }

    // Writes one decoded character so that it stays text: "&#60;b" must come out as "&lt;b", not
    // as the start of a tag.
    void AppendCharacter(unsigned code)
    {
        if (code == '<')
            m_out += L"&lt;";
        else if (code == '&')
            m_out += L"&amp;";
        else if (code == '"')
            m_out += L"&quot;";
        else if (code == '>')
            m_out += L"&gt;";
        else if (code >= 0x10000) {
            // Split into two UTF-16 units: for 0x1F600 the remainder is 0xF600, which gives 0xD83D
            // and 0xDE00.
            m_out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            m_out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else
            m_out += static_cast<wchar_t>(code);
    }

    // "&..." at pos: a reference XML knows stays, an HTML one becomes its
    // characters, a numeric one of a forbidden character goes, and any other
    // "&" is text.
    size_t Reference(size_t pos)
    {
        size_t i = pos + 1;
        if (i < m_length && m_text[i] == '#') {
            const bool hex = i + 1 < m_length && (m_text[i + 1] == 'x' || m_text[i + 1] == 'X');
            size_t d = i + (hex ? 2 : 1);
            unsigned long long code = 0;
            size_t digits = 0;
            // Twelve digits at most, which keeps the value within 48 bits, so it cannot overflow
            // before the range test below.
            while (d < m_length && digits < 12 &&
                   ((m_text[d] >= '0' && m_text[d] <= '9') || (hex && ((m_text[d] >= 'a' && m_text[d] <= 'f') ||
                                                     (m_text[d] >= 'A' && m_text[d] <= 'F'))))) {
                const wchar_t c = m_text[d];
                // Setting bit 0x20 makes a letter lower case: "B" gives 1 + 10 = 11.
                const unsigned v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                code = code * (hex ? 16 : 10) + v;
                ++d;
                ++digits;
            }
            if (digits) {
                // The ";" may be missing: "&#65 " still gives "A".
                if (d < m_length && m_text[d] == ';')
                    ++d;
                const bool allowed = code <= 0x10FFFF && (code >= 0x10000 || (code < 0xD800 || code > 0xDFFF)) &&
                                     (code >= 0x10000 || IsXmlChar(static_cast<wchar_t>(code)));
                // A forbidden one, such as "&#0;", is consumed with nothing written; kept, it
                // would make the parser refuse the document.
                if (allowed)
                    AppendCharacter(static_cast<unsigned>(code));
                return d;
            }
        } else {
            size_t end = NameEnd(m_text, m_length, i);
            // A name counts only with its ";" right behind it: "AT&T" becomes "AT&amp;T".
            if (end > i && end < m_length && m_text[end] == ';') {
                const std::wstring name(m_text + i, end - i);
                if (name == L"amp" || name == L"lt" || name == L"gt" || name == L"quot" || name == L"apos") {
                    m_out.append(m_text + pos, end + 1 - pos);
                    return end + 1;
                }
                std::wstring characters;
                if (AppendHtmlEntity(name.c_str(), name.size(), &characters)) {
                    // Unit by unit: both halves of a surrogate pair lie below 0x10000 and are
                    // written unchanged, one after the other.
                    for (wchar_t c : characters)
                        AppendCharacter(c);
                    return end + 1;
                }
            }
        }
        m_out += L"&amp;";
        // Only the "&" is consumed; what follows is read anew.
        return pos + 1;
    }

    size_t Markup(size_t pos)
    {
        // Has to be tested before "<!", or the section would be skipped as a declaration and an
        // article's text lost.
        if (StartsWith(m_text, m_length, pos, L"<![CDATA[")) {
            size_t end = Find(m_text, m_length, pos + 9, L"]]>");
            const size_t contentEnd = end == std::wstring::npos ? m_length : end;
            m_out += L"<![CDATA[";
            // No reference works inside such a section, so nothing can be escaped: forbidden
            // characters and lone surrogates are left out.
            for (size_t i = pos + 9; i < contentEnd; ++i) {
                const wchar_t c = m_text[i];
                if (c >= 0xD800 && c <= 0xDFFF) {
                    if (c < 0xDC00 && i + 1 < contentEnd && m_text[i + 1] >= 0xDC00 && m_text[i + 1] <= 0xDFFF) {
                        m_out += c;
                        m_out += m_text[++i];
                    }
                } else if (IsXmlChar(c)) {
                    m_out += c;
                }
            }
            m_out += L"]]>";
            return end == std::wstring::npos ? m_length : end + 3;
        }
        // Comments, instructions and declarations are passed without being written.
        if (StartsWith(m_text, m_length, pos, L"<!") || StartsWith(m_text, m_length, pos, L"<?"))
            return SkipMarkup(m_text, m_length, pos);
        if (StartsWith(m_text, m_length, pos, L"</"))
            return EndTag(pos);
        if (pos + 1 < m_length && IsNameStart(m_text[pos + 1]))
            return StartTag(pos);
        // Followed by no name, it is text: "a < b" becomes "a &lt; b".
        m_out += L"&lt;";
        return pos + 1;
    }

    size_t EndTag(size_t pos)
    {
        const size_t nameStart = pos + 2;
        const size_t nameEnd = NameEnd(m_text, m_length, nameStart);
        size_t close = nameEnd;
        // An end tag that lacks its ">" ends at the next "<", which is left for the next token.
        while (close < m_length && m_text[close] != '>' && m_text[close] != '<')
            ++close;
        // With any other name, or with anything but blanks after it, nothing is written and Run
        // reports the root as unclosed.
        if (close >= m_length) {
            // Cut inside the tag: the root's own end tag without its ">" (a
            // feed whose last byte was lost) still ends the document.
            if (nameEnd > nameStart && OnlyBlanks(nameEnd) &&
                InnermostOpen(CleanName(m_text + nameStart, nameEnd - nameStart)) == 1) {
                CloseDownTo(1);
                m_rootClosed = true;
            }
            return m_length;
        }
        const size_t next = m_text[close] == '>' ? close + 1 : close;
        if (nameEnd == nameStart)
            return next;
        const std::wstring name = CleanName(m_text + nameStart, nameEnd - nameStart);
        const size_t depth = InnermostOpen(name);
        if (depth == 0)
            return next; // closes nothing that is open
        // Elements still open inside go with it: with rss, channel, item and title open, "</item>"
        // is depth 3 and writes "</title></item>", leaving two open.
        CloseDownTo(depth);
        m_rootClosed = m_open.empty();
        return next;
    }

    bool OnlyBlanks(size_t pos) const
    {
        for (; pos < m_length; ++pos)
            if (m_text[pos] != ' ' && m_text[pos] != '\t' && m_text[pos] != '\r' && m_text[pos] != '\n')
                return false;
        return true;
    }

    // The depth (1: the root) of the innermost open element of this name; 0
    // when none is open. Looked up, not searched: a document of stray end
    // tags or deep nesting would cost the square of its size.
    size_t InnermostOpen(const std::wstring& name) const
    {
        auto found = m_openByName.find(name);
        return found != m_openByName.end() && !found->second.empty() ? found->second.back() : 0;
    }

    // Both tables must grow and shrink together. An element's depth is the stack's size after the
    // push, so each name's list of depths ascends and its last entry is the innermost.
    void Open(const std::wstring& name, size_t declaredBefore)
    {
        m_open.push_back({name, declaredBefore});
        m_openByName[name].push_back(m_open.size());
    }

    // The prefixes declared since `size` go out of scope.
    void UndeclareTo(size_t size)
    {
        while (m_declared.size() > size) {
            auto count = m_declaredCount.find(m_declared.back());
            // Erased at zero, because IsDeclared asks only whether an entry exists. Counting lets
            // an inner element declare a prefix again without ending the outer declaration.
            if (count != m_declaredCount.end() && --count->second == 0)
                m_declaredCount.erase(count);
            m_declared.pop_back();
        }
    }

    void Declare(std::wstring prefix)
    {
        // Counted before the move, which leaves the string without its value.
        ++m_declaredCount[prefix];
        m_declared.push_back(std::move(prefix));
    }

    // Ends the open elements down to the one at `depth` (1: the root), that one included.
    void CloseDownTo(size_t depth)
    {
        // `depth` must be at least 1: at 0 the condition would stay true on an empty stack.
        while (m_open.size() >= depth) {
            m_out += L"</";
            m_out += m_open.back().name;
            m_out += L'>';
            UndeclareTo(m_open.back().declaredBefore);
            auto byName = m_openByName.find(m_open.back().name);
            // Elements leave from the top of the stack only, so the last depth listed for the name
            // is this element's.
            byName->second.pop_back();
            if (byName->second.empty())
                m_openByName.erase(byName);
            // Last, because the steps above still read the entry's name and scope mark.
            m_open.pop_back();
        }
    }

    bool IsDeclared(const std::wstring& prefix) const
    {
        // XML itself binds "xml" and "xmlns"; neither needs a declaration.
        if (prefix.empty() || prefix == L"xml" || prefix == L"xmlns")
            return true;
        return m_declaredCount.count(prefix) != 0;
    }

    // Reads the whole tag before writing any of it, so a tag cut short or with a quote never
    // closed leaves nothing half written. Only then does it end an item still open, enter the
    // tag's own declarations, write the tag and put the element on the stack.
    size_t StartTag(size_t pos)
    {
        const size_t nameEnd = NameEnd(m_text, m_length, pos + 1);
        const std::wstring name = CleanName(m_text + pos + 1, nameEnd - pos - 1);
        struct CAttribute
        {
            std::wstring name;
            // Positions in the source text; the value is cleaned only when written, which spares a
            // copy for attributes that are dropped.
            size_t valueStart, valueEnd;
            wchar_t quote; // 0: unquoted; 1: no value at all
        };
        std::vector<CAttribute> attributes;
        std::unordered_set<std::wstring> names; // once there are many
        size_t i = nameEnd;
        bool empty = false;
        for (;;) {
            // Passes blanks and stray characters between attributes. A "/" is stray too unless ">"
            // follows it, so it does not end the tag early.
            while (i < m_length && (IsBlank(m_text[i]) || (m_text[i] == '/' && i + 1 < m_length && m_text[i + 1] != '>') ||
                                    (!IsNameStart(m_text[i]) && m_text[i] != '>' && m_text[i] != '/' && m_text[i] != '<')))
                ++i;
            if (i >= m_length)
                return m_length; // cut inside the tag
            if (m_text[i] == '>') {
                ++i;
                break;
            }
            if (m_text[i] == '/') {
                empty = true;
                i += 2;
                break;
            }
            // Not consumed: "<b <i>" gives an open b and then an open i.
            if (m_text[i] == '<')
                break; // a tag that never ends: the next one starts here
            const size_t attributeEnd = NameEnd(m_text, m_length, i);
            CAttribute attribute{CleanName(m_text + i, attributeEnd - i), 0, 0, 1};
            i = attributeEnd;
            size_t look = i;
            while (look < m_length && IsBlank(m_text[look]))
                ++look;
            if (look < m_length && m_text[look] == '=') {
                ++look;
                while (look < m_length && IsBlank(m_text[look]))
                    ++look;
                if (look < m_length && (m_text[look] == '"' || m_text[look] == '\'')) {
                    attribute.quote = m_text[look];
                    // Searched to the end of the text, because a value may hold ">" and line
                    // breaks.
                    const wchar_t* close = wmemchr(m_text + look + 1, attribute.quote, m_length - look - 1);
                    if (!close)
                        return m_length;
                    attribute.valueStart = look + 1;
                    attribute.valueEnd = static_cast<size_t>(close - m_text);
                    i = attribute.valueEnd + 1;
                } else {
                    attribute.quote = 0;
                    attribute.valueStart = look;
                    // "/" does not end an unquoted value, as addresses hold it: in "<a href=x/>"
                    // the value is "x/" and the element stays open.
                    while (look < m_length && !IsBlank(m_text[look]) && m_text[look] != '>' && m_text[look] != '<')
                        ++look;
                    attribute.valueEnd = look;
                    i = look;
                }
            }
            // The first of an attribute written twice counts; a tag of many is
            // looked up by name, not searched; past the most kept, none is.
            bool seen = true;
            // The first 16 are compared one by one; the 17th fills the set with those before it
            // and from then on the set answers. At 256 `seen` keeps its initial true, so further
            // attributes are read but dropped.
            if (attributes.size() < kAttributesSearched) {
                seen = std::any_of(attributes.begin(), attributes.end(),
                                   [&](const CAttribute& a) { return a.name == attribute.name; });
            } else if (attributes.size() < kMaxAttributes) {
                if (names.empty())
                    for (const CAttribute& a : attributes)
                        names.insert(a.name);
                seen = !names.insert(attribute.name).second;
            }
            if (!seen)
                attributes.push_back(attribute);
        }
        // Deeper than any feed nests, an element is left out, its text kept in
        // the one around it: one string per open element stays bounded.
        if (!empty && m_open.size() >= kMaxOpenDepth)
            return i;

        // A feed's item or entry is never inside another: one that is still
        // open ends where the next begins.
        if (LocalNameIs(name, L"item") || LocalNameIs(name, L"entry")) {
            const size_t depth = InnermostOpen(name);
            // Ends everything open inside the old item as well: a second "<item>" after
            // "<item><title>A" first writes "</title></item>". Depth 1 is the root, whose end
            // would end the document.
            if (depth > 1)
                CloseDownTo(depth);
        }

        // Taken after the close above, which shortens m_declared; an earlier mark could lie past
        // its end.
        const size_t declaredBefore = m_declared.size();
        // Entered before any name is checked, since a declaration also holds for the tag that
        // carries it.
        for (const CAttribute& attribute : attributes)
            if (attribute.name.compare(0, 6, L"xmlns:") == 0 && attribute.valueEnd > attribute.valueStart)
                Declare(attribute.name.substr(6));
        auto require = [&](const std::wstring& qualified) {
            const std::wstring prefix = PrefixOf(qualified);
            if (!IsDeclared(prefix))
                m_undeclared.insert(prefix);
        };
        require(name);
        m_out += L'<';
        // 0 means that no root has been written yet. The position right behind its name is kept,
        // as the missing declarations are inserted there.
        if (m_open.empty() && !m_rootNameEnd) {
            m_out += name;
            m_rootNameEnd = m_out.size();
        } else {
            m_out += name;
        }
        for (const CAttribute& attribute : attributes) {
            // An empty namespace name may not be bound to a prefix.
            if (attribute.name.compare(0, 6, L"xmlns:") == 0 && attribute.valueEnd <= attribute.valueStart)
                continue;
            if (attribute.name.compare(0, 5, L"xmlns") != 0)
                require(attribute.name);
            m_out += L' ';
            m_out += attribute.name;
            m_out += L"=\"";
            // An attribute without a value gets its own name, as HTML reads it: "checked" becomes
            // checked="checked".
            if (attribute.quote == 1) {
                m_out += attribute.name;
            } else {
                for (size_t v = attribute.valueStart; v < attribute.valueEnd;) {
                    const wchar_t c = m_text[v];
                    // Reference is not told where the value ends and cannot run past it: a
                    // reference holds no quote, blank, "<" or ">", and one of these ends every
                    // value.
                    if (c == '&')
                        v = Reference(v);
                    else if (c == '<') {
                        m_out += L"&lt;";
                        ++v;
                    } else
                        v = Text(v, true, L'\0', attribute.valueEnd);
                }
            }
            m_out += L'"';
        }
        if (empty) {
            m_out += L"/>";
            // Its declarations end with it, as no end tag will come to close their scope. An empty
            // root is also the end of the document.
            UndeclareTo(declaredBefore);
            if (m_open.empty())
                m_rootClosed = true;
        } else {
            m_out += L'>';
            Open(name, declaredBefore);
        }
        return i;
    }

    // Adds one attribute per missing prefix behind the root's name. None can be there twice: a
    // prefix the root declares stays in scope to the end and so never gets into m_undeclared.
    void DeclareMissingPrefixes()
    {
        std::wstring declarations;
        for (const std::wstring& prefix : m_undeclared) {
            const wchar_t* uri = nullptr;
            for (const auto& known : kKnownPrefixes)
                if (prefix == known.prefix)
                    uri = known.uri;
            // An unlisted prefix "foo" is bound to "urn:x-undeclared-prefix:foo", so that two
            // unknown prefixes do not share one namespace.
            declarations += L" xmlns:" + prefix + L"=\"" +
                            (uri ? std::wstring(uri) : L"urn:x-undeclared-prefix:" + prefix) + L"\"";
        }
        // One insertion for all of them, so the text behind the root's name is moved only once.
        if (!declarations.empty())
            m_out.insert(m_rootNameEnd, declarations);
    }

    const wchar_t* m_text;
    size_t m_length;
    std::wstring& m_out;
    CReadLimits* m_limits;
    // The root first; its size is the current depth.
    std::vector<COpen> m_open;
    std::unordered_map<std::wstring, std::vector<size_t>> m_openByName; // depths, the innermost last
    std::vector<std::wstring> m_declared; // prefixes declared in scope
    std::unordered_map<std::wstring, size_t> m_declaredCount; // times each is declared in scope
    // Holds each prefix once and in sorted order, so the same feed gives the same output.
    std::set<std::wstring> m_undeclared;
    size_t m_rootNameEnd = 0;
    bool m_rootClosed = false;
};

} // namespace

bool IsFeedRootName(const std::wstring& name)
{
    return LocalNameIs(name, L"rss") || LocalNameIs(name, L"RDF") || LocalNameIs(name, L"feed");
}

// Takes the first element for the root but reads on for one with a feed's name: in "<br><rss>" the
// root is rss. Without such a name the first element stays, which lets RepairXml tell "not a feed"
// from "no root".
static bool FindRoot(const wchar_t* text, size_t length, CXmlRoot* root, bool* pDeclaresEntities)
{
    bool found = false;
    size_t pos = 0;
    while (pos < length) {
        const wchar_t* open = wmemchr(text + pos, L'<', length - pos);
        if (!open)
            break;
        pos = static_cast<size_t>(open - text);
        if (pos + 1 < length && (text[pos + 1] == '!' || text[pos + 1] == '?')) {
            // Entity declarations count only before the first element; after it the flag is no
            // longer passed on.
            pos = SkipMarkup(text, length, pos, found ? nullptr : pDeclaresEntities);
            continue;
        }
        if (pos + 1 >= length || !IsNameStart(text[pos + 1])) {
            ++pos;
            continue;
        }
        const size_t nameEnd = NameEnd(text, length, pos + 1);
        const std::wstring name(text + pos + 1, nameEnd - pos - 1);
        if (!found || IsFeedRootName(name)) {
            root->start = pos;
            root->name = name;
            size_t close = nameEnd;
            while (close < length && text[close] != '>')
                ++close;
            // An empty element has its "/" directly before the ">".
            root->empty = close < length && text[close - 1] == '/';
            if (found || IsFeedRootName(name))
                return true;
            found = true;
        }
        pos = nameEnd;
    }
    return found;
}

bool FindXmlRoot(const wchar_t* text, size_t length, CXmlRoot* root)
{
    bool declaresEntities = false;
    return text && root && FindRoot(text, length, root, &declaresEntities);
}

bool HasTagOfManyAttributes(const wchar_t* text, size_t length)
{
    if (!text)
        return false;
    // Values are counted by their "=" outside quotes, from a "<" that starts
    // a name to the ">" that ends the tag.
    for (size_t pos = 0; pos + 1 < length; ++pos) {
        if (text[pos] != '<' || !IsNameStart(text[pos + 1]))
            continue;
        size_t values = 0;
        wchar_t quote = 0;
        for (++pos; pos < length; ++pos) {
            const wchar_t c = text[pos];
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                // 256 values pass and the 257th answers true, the same limit StartTag keeps.
                if (++values > kMaxTagAttributes)
                    return true;
            } else if (c == '>' || c == '<') {
                break;
            }
        }
        // A tag can end at the "<" of the next one; stepping back lets the loop's own step land on
        // it, so that the next tag is counted too.
        if (pos < length && text[pos] == '<')
            --pos;
    }
    return false;
}

bool UsesEntitiesOfAnExternalDtd(const wchar_t* text, size_t length)
{
    CXmlRoot root;
    if (!FindXmlRoot(text, length, &root))
        return false;
    // The root's start is given as the length, so the word inside an article is not taken for a
    // document type.
    const size_t doctype = Find(text, root.start, 0, L"<!DOCTYPE");
    if (doctype == std::wstring::npos)
        return false;
    size_t end = doctype;
    while (end < root.start && text[end] != '>' && text[end] != '[')
        ++end;
    const std::wstring declaration(text + doctype, end - doctype);
    if (declaration.find(L"SYSTEM") == std::wstring::npos && declaration.find(L"PUBLIC") == std::wstring::npos)
        return false;
    // A document that declares entities of its own is left to the parser,
    // which the repair would not replace (it refuses such documents).
    bool declaresEntities = false;
    SkipMarkup(text, root.start, doctype, &declaresEntities);
    if (declaresEntities)
        return false;
    for (size_t at = root.start; (at = Find(text, length, at, L"&")) != std::wstring::npos; ++at) {
        const size_t nameEnd = NameEnd(text, length, at + 1);
        // A numeric reference is passed over here, because "#" is no name character; so is an "&"
        // whose name lacks its ";".
        if (nameEnd == at + 1 || nameEnd >= length || text[nameEnd] != ';')
            continue;
        const std::wstring name(text + at + 1, nameEnd - at - 1);
        // XML defines these five itself. Any other name, such as "nbsp", would have to come from
        // the external definition.
        if (name != L"amp" && name != L"lt" && name != L"gt" && name != L"quot" && name != L"apos")
            return true;
    }
    return false;
}

XmlRepair RepairXml(const wchar_t* text, size_t length, std::wstring* out, CReadLimits* limits)
{
    CXmlRoot root;
    bool declaresEntities = false;
    if (!text || !out || !FindRoot(text, length, &root, &declaresEntities))
        return XmlRepair::NoRoot;
    // The repair leaves out the document type, and with it the entities it declares, so such a
    // text is refused. In all three refusals the output string is left untouched.
    if (declaresEntities)
        return XmlRepair::Entities;
    if (!IsFeedRootName(root.name))
        return XmlRepair::NotFeed;
    CRepairer repairer(text, length, out, limits);
    return repairer.Run(root);
}
