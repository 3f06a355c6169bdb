/*
 * Turns a parsed RSS, RDF or Atom document into the program's channel and item objects. RootKindOf
 * decides the format, FindFeedChannelElement and FindFeedItems hand out the elements, and the Read
 * functions fill a CChannel or CChannelItem from one of them. A read has two steps: one walk over
 * the children notes which nodes matter (RssChildren or AtomChildren), then each field picks among
 * the noted nodes. Titles and author names end as plain text, links are resolved against their own
 * element's base, and descriptions pass through SanitizeHtml before they are stored. Nothing is
 * kept between calls but constant tables. StartsAsAtomFeed stands apart: it reads a file's raw
 * bytes and needs no document.
 */
#include "feeds/FeedFormat.h"
#include <algorithm>
#include <cwctype>
#include <cstring>
#include <cwchar>
#include "feeds/FeedDate.h"
#include "feeds/FeedEnclosures.h"
#include "feeds/FeedUrl.h"
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "model/Channel.h"
#include "base/FileBytes.h"

namespace {

// Namespaces are compared as exact strings with wcscmp, as XML demands: a different letter case or
// a missing final slash or "#" makes another namespace.
const WCHAR kAtom10Namespace[] = L"http://www.w3.org/2005/Atom";
const WCHAR kAtom03Namespace[] = L"http://purl.org/atom/ns#";
const WCHAR kMediaNamespace[] = L"http://search.yahoo.com/mrss/";
const WCHAR kAlternateRelation[] = L"http://www.iana.org/assignments/relation/alternate";
const WCHAR kRdfNamespace[] = L"http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The vocabularies whose elements an RSS item or channel is read from.
enum class Vocabulary { Core, Dc, Dcterms, Content, Xhtml, Media, Itunes, Atom, Other };

// Looks the address up in a fixed table, so that the rest of the RSS code compares an enum value
// instead of strings. To accept another spelling of a known namespace, add a row here; no caller
// has to change.
Vocabulary VocabularyOf(const WCHAR* uri)
{
    struct Known
    {
        const WCHAR* uri;
        Vocabulary vocabulary;
    };
    static const Known kKnown[] = {
        // RSS 1.0, RSS 0.90 and the namespaces some RSS 2.0 feeds declare.
        {L"http://purl.org/rss/1.0/", Vocabulary::Core},
        {L"http://my.netscape.com/rdf/simple/0.9/", Vocabulary::Core},
        {L"http://backend.userland.com/rss2", Vocabulary::Core},
        {L"http://backend.userland.com/rss", Vocabulary::Core},
        {L"http://blogs.law.harvard.edu/tech/rss", Vocabulary::Core},
        {L"http://purl.org/rss/1.0/modules/rss091#", Vocabulary::Core},
        {L"http://purl.org/net/rss1.1#", Vocabulary::Core},
        {L"http://purl.org/dc/elements/1.1/", Vocabulary::Dc},
        {L"http://purl.org/dc/terms/", Vocabulary::Dcterms},
        {L"http://purl.org/rss/1.0/modules/content/", Vocabulary::Content},
        {L"http://www.w3.org/1999/xhtml", Vocabulary::Xhtml},
        {L"http://search.yahoo.com/mrss/", Vocabulary::Media},
        {L"http://search.yahoo.com/mrss", Vocabulary::Media},
        {L"http://www.itunes.com/dtds/podcast-1.0.dtd", Vocabulary::Itunes},
        {L"http://www.w3.org/2005/Atom", Vocabulary::Atom},
        {L"http://purl.org/atom/ns#", Vocabulary::Atom},
        // The names Atom went by before 0.3, still in old feeds.
        {L"http://purl.org/echo/", Vocabulary::Atom},
        {L"http://purl.org/pie/", Vocabulary::Atom},
        {L"http://example.com/newformat#", Vocabulary::Atom},
        {L"http://example.com/necho", Vocabulary::Atom},
        {L"uri/of/echo/namespace#", Vocabulary::Atom},
    };
    // An element without a namespace counts as RSS's own, because plain RSS elements such as
    // "item" and "title" declare none. Without this rule no ordinary RSS feed would be recognised.
    if (!uri || !*uri)
        return Vocabulary::Core;
    for (const Known& known : kKnown) {
        if (wcscmp(uri, known.uri) == 0)
            return known.vocabulary;
    }
    // No row of kRssNames and no case of TakeFileElement names Other, so an element of an unknown
    // vocabulary is passed over even when its local name is a familiar one like "title".
    return Vocabulary::Other;
}

Vocabulary VocabularyOfNode(IXMLDOMNode* pNode)
{
    CBstr uri;
    // MSXML answers S_FALSE, not an error, for a node that has no namespace. Comparing with S_OK
    // therefore sends such nodes to Core, the same result an empty address gets.
    if (pNode->get_namespaceURI(uri.Out()) != S_OK)
        return Vocabulary::Core;
    return VocabularyOf(uri.Get());
}

bool IsAtomNamespace(const WCHAR* uri)
{
    // The two published namespaces are tried first, then the table with its older names. A null
    // address is refused here, whereas VocabularyOf would call it Core.
    return uri && (wcscmp(uri, kAtom10Namespace) == 0 || wcscmp(uri, kAtom03Namespace) == 0 ||
                   (*uri && VocabularyOf(uri) == Vocabulary::Atom));
}

// Stricter than VocabularyOfNode: an element without a namespace fails here instead of counting as
// RSS. Atom and Media RSS elements thus have to declare their vocabulary.
bool HasNamespace(IXMLDOMNode* pNode, bool (*accepted)(const WCHAR*))
{
    CBstr uri;
    return pNode->get_namespaceURI(uri.Out()) == S_OK && accepted(uri.Get());
}

bool IsMediaNamespace(const WCHAR* uri)
{
    return uri && wcscmp(uri, kMediaNamespace) == 0;
}

// The name after the prefix: "atom:title" -> "title".
const WCHAR* LocalName(const WCHAR* qualifiedName)
{
    const WCHAR* colon = wcschr(qualifiedName, L':');
    return colon ? colon + 1 : qualifiedName;
}

// Calls visit(child, localName) for every child element; the child's
// namespace is for visit to check, and only for the names it wants, since
// asking for it costs more than the name.
template <class Visit>
void ForEachChildElement(IXMLDOMNode* pParent, Visit visit)
{
    // The visitor returns true to go on and false to end the walk. The name it receives points
    // into a string that lives only for that one call, and the child is released after the walk
    // moves on, so a visitor that wants to keep the node must take its own reference with Hold.
    CComPtr<IXMLDOMNode> child;
    HRESULT hr = pParent->get_firstChild(child.Out());
    while (hr == S_OK && child) {
        DOMNodeType type = NODE_INVALID;
        if (child->get_nodeType(&type) == S_OK && type == NODE_ELEMENT) {
            CBstr name;
            if (child->get_nodeName(name.Out()) == S_OK && name && !visit(child.Get(), LocalName(name.Get())))
                return;
        }
        // The next sibling is asked of the current child after the visit, so a visitor must not
        // take that child out of the tree. The walk ends when get_nextSibling stops answering
        // S_OK.
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.Out());
        child = std::move(next);
    }
}

// Makes an owning pointer from a borrowed one. The AddRef is needed because Out() receives the
// bare pointer, while the CComPtr will release it once when it goes. A null node gives an empty
// pointer.
CComPtr<IXMLDOMNode> Hold(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMNode> held;
    if (pNode) {
        pNode->AddRef();
        *held.Out() = pNode;
    }
    return held;
}

std::wstring AttributeOf(IXMLDOMNode* pElement, const WCHAR* name)
{
    // A missing attribute and one that cannot be read both come back as "", so callers treat
    // absent and empty alike.
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    CTextField value;
    if (pElement->get_attributes(attributes.Out()) != S_OK || !attributes ||
        !GetAttributeText(attributes.Get(), name, &value))
        return std::wstring();
    return value.Get();
}

std::wstring Lowered(std::wstring text)
{
    for (WCHAR& c : text)
        c = static_cast<WCHAR>(towlower(c));
    return text;
}

// A node whose text cannot be read gives "", which callers take as a field that is not there.
std::wstring TextOf(IXMLDOMNode* pNode)
{
    CTextField text;
    return GetNodeText(pNode, &text) ? std::wstring(text.Get()) : std::wstring();
}

// An Atom document keeps its white space (see StartsAsAtomFeed): a plain text
// loses it at its ends.
std::wstring Trimmed(const std::wstring& text)
{
    const WCHAR* spaces = L" \t\r\n";
    size_t first = text.find_first_not_of(spaces);
    // A text of nothing but white space must leave here: npos as the start would make substr
    // throw. Past this point one other character is certain, so find_last_not_of succeeds. For "
    // ab " first is 2 and last is 3, giving length 2.
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

std::wstring TrimmedTextOf(IXMLDOMNode* pNode)
{
    return Trimmed(TextOf(pNode));
}

bool IsVoidElement(const WCHAR* name)
{
    // These elements have no end tag in HTML. Writing one would do harm: a browser reads "</br>"
    // as another line break.
    static const WCHAR* const kVoid[] = {L"br", L"img", L"hr", L"wbr", L"area", L"col", L"input", L"meta",
                                         L"link", L"param", L"source", L"base", L"embed", L"track"};
    for (const WCHAR* candidate : kVoid) {
        if (_wcsicmp(name, candidate) == 0)
            return true;
    }
    return false;
}

// Declared ahead because the two functions call each other: a node writes its children, and each
// child is a node again.
void AppendMarkup(IXMLDOMNode* pNode, std::wstring* markup, int depth);

void AppendChildrenMarkup(IXMLDOMNode* pParent, std::wstring* markup, int depth)
{
    CComPtr<IXMLDOMNode> child;
    HRESULT hr = pParent->get_firstChild(child.Out());
    while (hr == S_OK && child) {
        AppendMarkup(child.Get(), markup, depth);
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.Out());
        child = std::move(next);
    }
}

// One node as HTML. The parser's own serialisation drops white space between
// elements ("<b>a</b> b" loses its blank), so the markup is written here:
// element names without their prefix ("xhtml:p" is a "p" to the viewer),
// namespace declarations left out, texts escaped again.
void AppendMarkup(IXMLDOMNode* pNode, std::wstring* markup, int depth)
{
    DOMNodeType type = NODE_INVALID;
    if (pNode->get_nodeType(&type) != S_OK)
        return;
    // Texts are handled before the depth test further down, so a text standing directly in the
    // deepest element that is still written is not lost. CDATA is treated as text and escaped in
    // the same way, since the output has no CDATA sections.
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
        CVariant value;
        if (pNode->get_nodeValue(value.Out()) == S_OK && V_VT(&value.Get()) == VT_BSTR)
            AppendEscapedHtml(markup, V_BSTR(&value.Get()));
        return;
    }
    // Markup nested deeper than any page is the document's own attack.
    if (type != NODE_ELEMENT || depth > 64)
        return;
    CBstr qualified;
    if (pNode->get_nodeName(qualified.Out()) != S_OK || !qualified)
        return;
    const WCHAR* name = LocalName(qualified.Get());
    *markup += L"<";
    *markup += name;
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    // An element whose attributes cannot be read is still written, just without them. Likewise an
    // unreadable attribute is skipped alone and the others stay.
    if (pNode->get_attributes(attributes.Out()) == S_OK && attributes && attributes->get_length(&count) == S_OK) {
        for (long i = 0; i < count; ++i) {
            CComPtr<IXMLDOMNode> attribute;
            CBstr attributeName;
            CVariant value;
            if (attributes->get_item(i, attribute.Out()) != S_OK || !attribute ||
                attribute->get_nodeName(attributeName.Out()) != S_OK || !attributeName ||
                attribute->get_nodeValue(value.Out()) != S_OK || V_VT(&value.Get()) != VT_BSTR)
                continue;
            // Both forms of declaration go: the default "xmlns" and the prefixed "xmlns:media".
            // The test must come before LocalName is applied, which would turn "xmlns:media" into
            // an ordinary looking attribute "media".
            if (wcscmp(attributeName.Get(), L"xmlns") == 0 || wcsncmp(attributeName.Get(), L"xmlns:", 6) == 0)
                continue;
            *markup += L" ";
            *markup += LocalName(attributeName.Get());
            *markup += L"=\"";
            AppendEscapedHtml(markup, V_BSTR(&value.Get()), true);
            *markup += L"\"";
        }
    }
    // A void element ends with its start tag, so whatever children the XML gave it are not
    // written.
    if (IsVoidElement(name)) {
        *markup += L">";
        return;
    }
    *markup += L">";
    // The depth grows by one for each element entered and bounds the recursion. InnerMarkup starts
    // its children at 0, so elements at depths 0 to 64 are written and those at 65 are dropped
    // with all they hold.
    AppendChildrenMarkup(pNode, markup, depth + 1);
    *markup += L"</";
    *markup += name;
    *markup += L">";
}

// The markup inside an element.
std::wstring InnerMarkup(IXMLDOMNode* pElement)
{
    std::wstring markup;
    AppendChildrenMarkup(pElement, &markup, 0);
    return markup;
}

// Html is markup carried as escaped text, Xhtml is markup carried as real child elements, and
// Unreadable is something that cannot be shown, for which the readers give "".
enum class TextKind { Text, Html, Xhtml, Unreadable };

// Atom 0.3's mode="base64": the bytes, read as UTF-8. False for what is no
// base64.
bool DecodeBase64Text(const std::wstring& encoded, std::wstring* text)
{
    // Four characters of 6 bits make three bytes: bits gathers them and count tells how many are
    // waiting. "TWFu" gives the values 19, 22, 5 and 46, which together are the bytes of "Man".
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (WCHAR c : encoded) {
        int value;
        if (c >= L'A' && c <= L'Z')
            value = c - L'A';
        else if (c >= L'a' && c <= L'z')
            value = c - L'a' + 26;
        else if (c >= L'0' && c <= L'9')
            value = c - L'0' + 52;
        else if (c == L'+' || c == L'-')
            value = 62;
        else if (c == L'/' || c == L'_')
            value = 63;
        else if (c == L'=')
            break;
        else if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n')
            continue;
        else
            return false;
        // The shift makes room for the next 6 bits. Since bits is cleared after every fourth
        // character, it never holds more than 24.
        bits = (bits << 6) | static_cast<unsigned>(value);
        if (++count == 4) {
            bytes.push_back(static_cast<char>(bits >> 16));
            bytes.push_back(static_cast<char>(bits >> 8));
            bytes.push_back(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One character left over carries 6 bits, too few for a byte, so the text was cut short or is
    // no base64.
    if (count == 1)
        return false;
    // Two characters left over hold 12 bits, of which the lower 4 are padding; three hold 18, of
    // which the lower 2 are. "TQ==" gives 19 and 16, so bits is 1232, and shifted right by 4 that
    // is 77, an "M". The loop ends at the first "=", so the padding itself is not checked.
    if (count == 2) {
        bytes.push_back(static_cast<char>(bits >> 4));
    } else if (count == 3) {
        bytes.push_back(static_cast<char>(bits >> 10));
        bytes.push_back(static_cast<char>(bits >> 2));
    }
    text->clear();
    // An empty text is a valid result and has to be answered here, because MultiByteToWideChar
    // fails for a length of 0 and the text would be reported as broken.
    if (bytes.empty())
        return true;
    // The first call only measures. As the byte count is passed explicitly, no terminating zero is
    // counted in, and the string gets exactly the converted characters.
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0)
        return false;
    text->resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &(*text)[0], length);
    return true;
}

// Atom 1.0 says "text", "html" or "xhtml"; Atom 0.3 gives a media type and a
// mode ("xml", "escaped" or "base64", which the caller decodes first).
TextKind KindOf(IXMLDOMNode* pConstruct)
{
    if (!AttributeOf(pConstruct, L"src").empty())
        return TextKind::Unreadable;   // the text is elsewhere
    std::wstring mode = Lowered(AttributeOf(pConstruct, L"mode"));
    std::wstring type = Lowered(AttributeOf(pConstruct, L"type"));
    // In this mode only text types make sense: "text/html" is Html, an empty type or any other
    // "text/" type is plain text, and something like "image/png" is Unreadable. This must come
    // before the general tests, which do not look for base64.
    if (mode == L"base64")
        return type.empty() || type.compare(0, 5, L"text/") == 0 ? (type == L"text/html" ? TextKind::Html : TextKind::Text)
                                                                 : TextKind::Unreadable;
    if (type.empty() || type == L"text" || type == L"text/plain")
        return TextKind::Text;
    // The mode can overrule the type. HTML sent with mode "xml" stands in the document as elements
    // and has to be read as Xhtml; below, XHTML sent as "escaped" is a text and has to be read as
    // Html.
    if (type == L"html" || type == L"text/html")
        return mode == L"xml" ? TextKind::Xhtml : TextKind::Html;
    if (type == L"xhtml" || type == L"application/xhtml+xml")
        return mode == L"escaped" ? TextKind::Html : TextKind::Xhtml;
    if (type.compare(0, 5, L"text/") == 0)
        return TextKind::Text;
    // An Atom 1.0 content may carry any media type, for instance "image/png" or "application/xml".
    // Those give no text, so ReadAtomEntry moves on to the summary.
    return TextKind::Unreadable;
}

// An xhtml construct holds one div; its content is what the feed means.
CComPtr<IXMLDOMNode> XhtmlContainer(IXMLDOMNode* pConstruct)
{
    CComPtr<IXMLDOMNode> div;
    ForEachChildElement(pConstruct, [&](IXMLDOMNode* child, const WCHAR* name) {
        if (wcscmp(name, L"div") == 0)
            div = Hold(child);
        return false;   // only the first element counts
    });
    // When the first element is no div, or there is no element at all, the construct itself serves
    // as the container, so a feed that leaves the div out still shows its content.
    return div ? std::move(div) : Hold(pConstruct);
}

// The text of a construct, decoded when Atom 0.3 sent it as base64.
std::wstring ConstructText(IXMLDOMNode* pConstruct)
{
    std::wstring text = TextOf(pConstruct);
    // The mode is asked again here because KindOf tells only what the decoded text will be, not
    // that it needs decoding. Text that fails to decode becomes "" instead of showing the reader
    // its raw base64.
    if (Lowered(AttributeOf(pConstruct, L"mode")) != L"base64")
        return text;
    std::wstring decoded;
    return DecodeBase64Text(text, &decoded) ? decoded : std::wstring();
}

// A text construct as HTML for a page: plain text escaped.
std::wstring ConstructAsHtml(IXMLDOMNode* pConstruct)
{
    // The result is not yet fit for a page: Html and Xhtml come back as the feed wrote them.
    // SanitizedConstruct and RssPage pass it through SanitizeHtml.
    switch (KindOf(pConstruct)) {
    case TextKind::Text:
        return EscapeHtml(Trimmed(ConstructText(pConstruct)).c_str());
    case TextKind::Html:
        return ConstructText(pConstruct);
    case TextKind::Xhtml:
        return InnerMarkup(XhtmlContainer(pConstruct).Get());
    default:
        return std::wstring();
    }
}

// A text construct as the plain text a tree shows.
std::wstring ConstructAsText(IXMLDOMNode* pConstruct)
{
    switch (KindOf(pConstruct)) {
    case TextKind::Text:
        return Trimmed(ConstructText(pConstruct));
    case TextKind::Html:
        return HtmlToPlainText(ConstructText(pConstruct).c_str());
    // The text is escaped before it goes through HtmlToPlainText, so that a "<" that was already a
    // character in the XML is not taken for the start of a tag.
    case TextKind::Xhtml:
        // The text of the markup; white space as HTML shows it.
        return HtmlToPlainText(EscapeHtml(TextOf(XhtmlContainer(pConstruct).Get()).c_str()).c_str());
    default:
        return std::wstring();
    }
}

bool IsAlternateRelation(const std::wstring& rel)
{
    // Atom says that a link without rel is an alternate one, hence the empty case. The full
    // address is the long form of the same relation.
    return rel.empty() || rel == L"alternate" || rel == kAlternateRelation;
}

bool IsAlternateLink(IXMLDOMNode* pLink)
{
    return IsAlternateRelation(AttributeOf(pLink, L"rel"));
}

bool IsEnclosureRelation(const std::wstring& rel)
{
    return rel == L"enclosure" || rel == L"http://www.iana.org/assignments/relation/enclosure";
}

// An element naming a file: an RSS enclosure (url), Media RSS content (url,
// fileSize, duration) or an Atom link (href, length, title), its address
// against the element's base.
CEnclosure EnclosureOf(IXMLDOMNode* pElement, const WCHAR* documentUrl)
{
    // One reader serves three kinds of element because their attribute names do not clash:
    // whichever attribute is missing leaves its field empty or 0. An element without any address
    // gives a file with an empty url, which AddEnclosure does not count as a file.
    CEnclosure file;
    std::wstring url = Trimmed(AttributeOf(pElement, L"url"));
    if (url.empty())
        url = Trimmed(AttributeOf(pElement, L"href"));
    if (!url.empty())
        file.url = ResolveElementLink(pElement, documentUrl, url.c_str());
    file.type = Trimmed(AttributeOf(pElement, L"type"));
    // ParseByteCount gives 0 for a missing, malformed or zero length, and in each of these cases
    // fileSize gets its turn.
    file.length = ParseByteCount(AttributeOf(pElement, L"length"));
    if (!file.length)
        file.length = ParseByteCount(AttributeOf(pElement, L"fileSize"));
    file.title = Trimmed(AttributeOf(pElement, L"title"));
    file.duration = ParseDurationText(AttributeOf(pElement, L"duration"));
    return file;
}

void AddEnclosures(const std::vector<CComPtr<IXMLDOMNode>>& elements, const WCHAR* documentUrl, CChannelItem* pItem)
{
    // The order of the elements matters: ReadRssItem gives the episode's length to the first file
    // in the list.
    for (const CComPtr<IXMLDOMNode>& element : elements)
        AddEnclosure(&pItem->Enclosures(), EnclosureOf(element.Get(), documentUrl));
}

// The fields of a feed or an entry, each its first Atom child of that name.
struct AtomChildren
{
    // An empty pointer means that the feed has no such element. Media is either a Media RSS group
    // or a lone description; MediaDescription and ReadAtomEntry look at its name to tell which.
    CComPtr<IXMLDOMNode> title, link, subtitle, content, summary, published, updated, author, id, media;
    std::vector<CComPtr<IXMLDOMNode>> files;   // enclosure links and media content
};

void FindAtomChildren(IXMLDOMNode* pParent, AtomChildren* found)
{
    struct Slot
    {
        const WCHAR* name;
        CComPtr<IXMLDOMNode>* node;
    };
    // Names of Atom 0.3 and 1.0 share a target: "tagline" fills subtitle, "issued" and "created"
    // fill published, "modified" fills updated. When a feed has two names of one target, the one
    // that comes first in the document wins.
    const Slot slots[] = {
        {L"title", &found->title}, {L"subtitle", &found->subtitle}, {L"tagline", &found->subtitle},
        {L"content", &found->content}, {L"summary", &found->summary}, {L"published", &found->published},
        {L"issued", &found->published}, {L"created", &found->published}, {L"updated", &found->updated},
        {L"modified", &found->updated}, {L"author", &found->author}, {L"id", &found->id},
    };
    ForEachChildElement(pParent, [&](IXMLDOMNode* child, const WCHAR* name) {
        if (wcscmp(name, L"link") == 0) {
            if (!HasNamespace(child, IsAtomNamespace))
                return true;
            const std::wstring rel = AttributeOf(child, L"rel");
            // Links are sorted by their relation. Every enclosure is kept, but only the first
            // alternate link, and others such as rel="self" are dropped, or the feed's own address
            // could pass for its web page.
            if (IsEnclosureRelation(rel))
                found->files.push_back(Hold(child));
            else if (!found->link && IsAlternateRelation(rel))
                found->link = Hold(child);
            return true;
        }
        // Two vocabularies use this name with different meanings: Atom's content is the entry's
        // text, Media RSS's content is a file. The namespace decides, and a content without one is
        // neither.
        if (wcscmp(name, L"content") == 0) {
            CBstr uri;
            if (child->get_namespaceURI(uri.Out()) != S_OK)
                return true;
            if (IsAtomNamespace(uri.Get())) {
                if (!found->content)
                    found->content = Hold(child);
            } else if (VocabularyOf(uri.Get()) == Vocabulary::Media) {
                found->files.push_back(Hold(child));
            }
            return true;
        }
        if (wcscmp(name, L"group") == 0 || wcscmp(name, L"description") == 0) {
            if (!found->media && HasNamespace(child, IsMediaNamespace))
                found->media = Hold(child);
            return true;
        }
        for (const Slot& slot : slots) {
            // The tests run from cheap to dear: is the slot still free, does the name match, and
            // only then the namespace, which costs a call to the parser.
            if (!*slot.node && wcscmp(name, slot.name) == 0 && HasNamespace(child, IsAtomNamespace)) {
                *slot.node = Hold(child);
                break;
            }
        }
        return true;
    });
}

std::wstring AuthorName(IXMLDOMNode* pAuthor)
{
    std::wstring name;
    ForEachChildElement(pAuthor, [&](IXMLDOMNode* child, const WCHAR* localName) {
        // Only Atom's own name element counts, and the first one ends the walk. An author who
        // gives just an address or an e-mail yields "", upon which ReadAtomEntry asks the feed.
        if (wcscmp(localName, L"name") != 0 || !HasNamespace(child, IsAtomNamespace))
            return true;
        name = HtmlToPlainText(EscapeHtml(TextOf(child).c_str()).c_str());
        return false;
    });
    return name;
}

// The author the feed gives every entry that names none.
std::wstring FeedAuthorName(IXMLDOMNode* pEntry)
{
    CComPtr<IXMLDOMNode> feed;
    // The entry must still hang in its document, since the feed is found as its parent. A detached
    // entry gives "".
    if (pEntry->get_parentNode(feed.Out()) != S_OK || !feed)
        return std::wstring();
    std::wstring name;
    ForEachChildElement(feed.Get(), [&](IXMLDOMNode* child, const WCHAR* localName) {
        if (wcscmp(localName, L"author") != 0 || !HasNamespace(child, IsAtomNamespace))
            return true;
        name = AuthorName(child);
        return false;
    });
    return name;
}

// A video channel's entry tells of its video in a media group: its
// description is the entry's when there is no content or summary.
std::wstring MediaDescription(IXMLDOMNode* pMedia)
{
    CComPtr<IXMLDOMNode> description;
    CBstr name;
    // The node may be the description itself, standing directly in the entry, or the group around
    // it, whose first Media RSS description is then used.
    if (pMedia->get_nodeName(name.Out()) == S_OK && wcscmp(LocalName(name.Get()), L"description") == 0) {
        description = Hold(pMedia);
    } else {
        ForEachChildElement(pMedia, [&](IXMLDOMNode* child, const WCHAR* localName) {
            if (wcscmp(localName, L"description") != 0 || !HasNamespace(child, IsMediaNamespace))
                return true;
            description = Hold(child);
            return false;
        });
    }
    if (!description)
        return std::wstring();
    std::wstring text = TrimmedTextOf(description.Get());
    // Without type="html" the description is plain text and is escaped, so both branches return
    // HTML. The caller still has to sanitise it.
    return Lowered(AttributeOf(description.Get(), L"type")) == L"html" ? text : EscapeHtml(text.c_str());
}

// A construct as a page shows it, its links against the construct's own base.
std::wstring SanitizedConstruct(IXMLDOMNode* pConstruct, const WCHAR* documentUrl)
{
    std::wstring html = ConstructAsHtml(pConstruct);
    // An empty result is passed back as it is, because ReadAtomEntry tests for it to fall back
    // from content to summary and on to the media description.
    if (html.empty())
        return html;
    return SanitizeHtml(html.c_str(), ElementBase(pConstruct, documentUrl).c_str());
}

std::wstring LinkOf(IXMLDOMNode* pLink, const WCHAR* documentUrl)
{
    std::wstring href = AttributeOf(pLink, L"href");
    // An empty reference would, by the rules for relative addresses, mean the base itself.
    // Returning "" keeps a link without href from pointing there.
    if (href.empty())
        return href;
    return ResolveElementLink(pLink, documentUrl, href.c_str());
}

// What an RSS item or channel is read from, each the first of its kind; a
// field takes the first of its kinds, in the order below, that has text.
enum RssKind
{
    // The order is the priority, and the readers pass ranges of it, so kinds of one field must
    // stay next to each other. An item's page runs from kContentEncoded to kItunesSubtitle, while
    // a channel's starts at kRssDescription. A new kind belongs inside the range of its field, at
    // its rank.
    kRssTitle, kDcTitle, kAtomTitle, kMediaTitle,
    kRssLink, kAtomLink, kRssGuid,
    kContentEncoded, kXhtmlBody, kRssBody, kRssFullItem, kAtomContent,
    kRssDescription, kDcDescription, kAtomSummary, kItunesSummary, kMediaDescription, kItunesSubtitle,
    kRssAuthor, kDcCreator, kDcAuthor, kItunesAuthor, kManagingEditor,
    kRssPubDate, kDcDate, kDctermsIssued, kDctermsCreated, kDctermsModified, kAtomPublished, kAtomUpdated,
    // Stands last so that it equals the number of kinds and gives RssChildren's array its size.
    kRssKindCount
};

// Ties an element, by local name and vocabulary together, to the slot it fills. Neither is enough
// alone: "title" exists in four vocabularies and fills four slots.
struct RssName
{
    const WCHAR* localName;
    Vocabulary vocabulary;
    RssKind kind;
};

const RssName kRssNames[] = {
    {L"title", Vocabulary::Core, kRssTitle}, {L"title", Vocabulary::Dc, kDcTitle},
    {L"title", Vocabulary::Atom, kAtomTitle}, {L"title", Vocabulary::Media, kMediaTitle},
    {L"link", Vocabulary::Core, kRssLink}, {L"content", Vocabulary::Atom, kAtomContent},
    {L"summary", Vocabulary::Atom, kAtomSummary},
    {L"link", Vocabulary::Atom, kAtomLink}, {L"guid", Vocabulary::Core, kRssGuid},
    {L"encoded", Vocabulary::Content, kContentEncoded}, {L"body", Vocabulary::Xhtml, kXhtmlBody},
    {L"body", Vocabulary::Core, kRssBody}, {L"fullitem", Vocabulary::Core, kRssFullItem},
    {L"description", Vocabulary::Core, kRssDescription}, {L"description", Vocabulary::Dc, kDcDescription},
    {L"summary", Vocabulary::Itunes, kItunesSummary}, {L"description", Vocabulary::Media, kMediaDescription},
    {L"subtitle", Vocabulary::Itunes, kItunesSubtitle}, {L"author", Vocabulary::Core, kRssAuthor},
    {L"creator", Vocabulary::Dc, kDcCreator}, {L"author", Vocabulary::Dc, kDcAuthor},
    {L"author", Vocabulary::Itunes, kItunesAuthor}, {L"managingEditor", Vocabulary::Core, kManagingEditor},
    {L"pubDate", Vocabulary::Core, kRssPubDate}, {L"date", Vocabulary::Dc, kDcDate},
    {L"issued", Vocabulary::Dcterms, kDctermsIssued}, {L"created", Vocabulary::Dcterms, kDctermsCreated},
    {L"modified", Vocabulary::Dcterms, kDctermsModified}, {L"published", Vocabulary::Atom, kAtomPublished},
    {L"updated", Vocabulary::Atom, kAtomUpdated},
};

struct RssChildren
{
    // Indexed by RssKind; an empty pointer means the kind was not found. The nodes are kept
    // instead of their texts because links and markup need their element's base later.
    CComPtr<IXMLDOMNode> nodes[kRssKindCount];
    // A podcast's: enclosures, Media RSS content and Atom enclosure links in
    // document order, and the item's own itunes:duration and itunes:image.
    std::vector<CComPtr<IXMLDOMNode>> files;
    CComPtr<IXMLDOMNode> itunesDuration, itunesImage;
};

bool IsFileElementName(const WCHAR* name)
{
    // Covers only the names that kRssNames lacks. Media RSS's "content" and Atom's "link" can also
    // name files but are in that table already, so FindRssChildren lets them through anyway.
    return wcscmp(name, L"enclosure") == 0 || wcscmp(name, L"duration") == 0 || wcscmp(name, L"image") == 0;
}

// Takes the child when it names a file or a podcast's detail; false for the
// other elements.
bool TakeFileElement(IXMLDOMNode* child, const WCHAR* name, Vocabulary vocabulary, RssChildren* found)
{
    switch (vocabulary) {
    case Vocabulary::Core:
        if (wcscmp(name, L"enclosure") != 0)
            return false;
        found->files.push_back(Hold(child));
        return true;
    case Vocabulary::Media:
        if (wcscmp(name, L"content") != 0)
            return false;
        found->files.push_back(Hold(child));
        return true;
    case Vocabulary::Atom:
        // Only an enclosure link is a file. For other relations the answer is false, so that
        // FindRssChildren can go on to consider the link as the item's web page.
        if (wcscmp(name, L"link") != 0 || !IsEnclosureRelation(AttributeOf(child, L"rel")))
            return false;
        found->files.push_back(Hold(child));
        return true;
    case Vocabulary::Itunes: {
        CComPtr<IXMLDOMNode>* slot = wcscmp(name, L"duration") == 0 ? &found->itunesDuration
                                     : wcscmp(name, L"image") == 0  ? &found->itunesImage
                                                                    : nullptr;
        if (!slot)
            return false;
        // A second duration or image is taken but not stored: the first one stays, and true tells
        // the caller that the element needs no further look.
        if (!*slot)
            *slot = Hold(child);
        return true;
    }
    default:
        return false;
    }
}

void FindRssChildren(IXMLDOMNode* pParent, RssChildren* found, int depth = 0)
{
    ForEachChildElement(pParent, [&](IXMLDOMNode* child, const WCHAR* name) {
        // A media group tells of one video: its title and description are the item's.
        if (depth == 0 && wcscmp(name, L"group") == 0) {
            // The group's children go into the same RssChildren as the item's own, so a slot
            // filled before the group is not overwritten. Depth 1 keeps the recursion to one
            // level: a group within a group is ignored.
            if (VocabularyOfNode(child) == Vocabulary::Media)
                FindRssChildren(child, found, 1);
            return true;
        }
        // A filter by name alone, so that the parser is asked for a namespace only for elements
        // that could matter.
        bool named = IsFileElementName(name);
        for (const RssName& candidate : kRssNames) {
            if (named)
                break;
            if (wcscmp(name, candidate.localName) == 0)
                named = true;
        }
        if (!named)
            return true;
        Vocabulary vocabulary = VocabularyOfNode(child);
        // Files come before the table. Otherwise an Atom enclosure link would be weighed as a link
        // to the item's page.
        if (TakeFileElement(child, name, vocabulary, found))
            return true;
        for (const RssName& candidate : kRssNames) {
            if (vocabulary == candidate.vocabulary && wcscmp(name, candidate.localName) == 0 &&
                !found->nodes[candidate.kind]) {
                // The slot is left free when the link is not an alternate one, so a rel="self"
                // link that comes first does not keep out the real web page behind it.
                if (candidate.kind == kAtomLink && !IsAlternateLink(child))
                    continue;
                found->nodes[candidate.kind] = Hold(child);
                break;
            }
        }
        return true;
    });
}

// The first of the kinds from..to whose text is not blank, and its kind.
std::wstring FirstText(const RssChildren& children, int from, int to, int* kind = nullptr)
{
    // A kind that is present but blank does not end the search: with an empty "title" and a filled
    // "dc:title", the second is used. The text is returned untrimmed, and callers trim it where
    // they need to.
    for (int i = from; i <= to; ++i) {
        if (!children.nodes[i])
            continue;
        std::wstring text = TextOf(children.nodes[i].Get());
        if (text.find_first_not_of(L" \t\r\n") == std::wstring::npos)
            continue;
        // Written only on success, so the caller's variable has to hold a sensible value
        // beforehand.
        if (kind)
            *kind = i;
        return text;
    }
    return std::wstring();
}

bool HasElementChild(IXMLDOMNode* pNode)
{
    bool found = false;
    ForEachChildElement(pNode, [&](IXMLDOMNode*, const WCHAR*) {
        found = true;
        return false;
    });
    return found;
}

// The alt text of the first picture of an HTML text, "" when it has none.
std::wstring FirstPictureAlt(const std::wstring& html)
{
    // The search runs on a lower-case copy, while the result is cut from the original to keep its
    // capitals. That works because towlower replaces character by character, so a position means
    // the same in both strings.
    std::wstring lower(html);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
    const size_t img = lower.find(L"<img");
    if (img == std::wstring::npos)
        return std::wstring();
    const size_t end = lower.find(L'>', img);
    for (size_t at = lower.find(L"alt", img); at != std::wstring::npos && at < end; at = lower.find(L"alt", at + 3)) {
        // The character before "alt" must be white space, so that "data-alt" or a file name such
        // as "salt.png" does not match. In <img data-alt="x" alt="Cover"> the first find is
        // preceded by "-" and skipped, and the second gives "Cover".
        if (!iswspace(lower[at - 1]))
            continue;   // part of another attribute's name
        size_t i = at + 3;
        while (i < end && iswspace(lower[i]))
            ++i;
        if (i >= end || lower[i] != L'=')
            continue;
        ++i;
        while (i < end && iswspace(lower[i]))
            ++i;
        // A quoted value runs to the same quote that opened it, so it may hold blanks, the other
        // quote or a ">". An unquoted one ends at white space or at ">".
        const bool quoted = i < end && (lower[i] == L'"' || lower[i] == L'\'');
        const wchar_t quote = quoted ? lower[i++] : L' ';
        size_t stop = i;
        while (stop < lower.size() && (quoted ? lower[stop] != quote : !iswspace(lower[stop]) && lower[stop] != L'>'))
            ++stop;
        // The value is HTML as well, so its entities are decoded. The first alt of the first
        // picture is final, even when it is empty.
        return HtmlToPlainText(html.substr(i, stop - i).c_str());
    }
    return std::wstring();
}

// A title as the tree shows it: RSS titles are HTML as often as not, and a
// title that is only a picture is known by the picture's alt text.
std::wstring TitleText(const std::wstring& text)
{
    std::wstring plain = HtmlToPlainText(text.c_str());
    return plain.empty() ? FirstPictureAlt(text) : plain;
}

// The page of an item or a channel: its full text, else its description,
// through the sanitiser with its links resolved against its own base.
std::wstring RssPage(const RssChildren& children, int from, int to, const WCHAR* documentUrl)
{
    // Goes down the priorities like FirstText, but builds each candidate as HTML first, since what
    // counts as its content depends on its kind.
    for (int i = from; i <= to; ++i) {
        IXMLDOMNode* pNode = children.nodes[i].Get();
        if (!pNode)
            continue;
        // An xhtml body holds its markup as elements, the others as text.
        std::wstring html;
        // Atom elements state in their attributes how they are encoded, so they are read as
        // constructs. For the others the presence of child elements shows whether the markup is
        // real XML or escaped text.
        if (i == kAtomContent || i == kAtomSummary)
            html = ConstructAsHtml(pNode);
        else
            html = HasElementChild(pNode) ? InnerMarkup(pNode) : TextOf(pNode);
        // These kinds are plain text unless a Media RSS description says "html". Escaping keeps a
        // "<" in them a visible character instead of the start of a tag.
        if (i == kMediaDescription && Lowered(AttributeOf(pNode, L"type")) != L"html")
            html = EscapeHtml(Trimmed(html).c_str());
        else if (i == kItunesSummary || i == kItunesSubtitle)
            html = EscapeHtml(Trimmed(html).c_str());
        if (html.find_first_not_of(L" \t\r\n") == std::wstring::npos)
            continue;
        return SanitizeHtml(html.c_str(), ElementBase(pNode, documentUrl).c_str());
    }
    return std::wstring();
}

// A guid is the item's link when it is a web address the feed does not deny
// being one ("isPermaLink").
std::wstring PermalinkOf(IXMLDOMNode* pGuid)
{
    // Only an explicit "false" denies it. When the attribute is missing the guid counts as a
    // permalink, which is RSS 2.0's default.
    if (Lowered(Trimmed(AttributeOf(pGuid, L"isPermaLink"))) == L"false")
        return std::wstring();
    std::wstring guid = TrimmedTextOf(pGuid);
    // Without a colon find gives npos and the whole guid becomes the scheme, which then matches
    // neither name. The last test wants "://" right behind the scheme: at position 4 for "http"
    // and 5 for "https". A guid like "tag:x" is turned down.
    std::wstring scheme = Lowered(guid.substr(0, guid.find(L':')));
    return (scheme == L"http" || scheme == L"https") && guid.find(L"://") == scheme.size() ? guid : std::wstring();
}

enum class RootKind { None, Rss, Rdf, Atom };

// Hands the root element out only together with a kind other than None; for None the caller's
// pointer is left as it was. A null or empty document is None.
RootKind RootKindOf(IXMLDOMDocument* pDoc, CComPtr<IXMLDOMNode>* root)
{
    CComPtr<IXMLDOMElement> element;
    if (!pDoc || pDoc->get_documentElement(element.Out()) != S_OK || !element)
        return RootKind::None;
    CComPtr<IXMLDOMNode> node = Hold(element.Get());
    CBstr name;
    if (node->get_nodeName(name.Out()) != S_OK || !name)
        return RootKind::None;
    const WCHAR* local = LocalName(name.Get());
    RootKind kind = RootKind::None;
    // The namespace is tested along with the name. "RDF" especially says little by itself, as
    // other RDF documents that are no feeds have the same root.
    if (wcscmp(local, L"rss") == 0 && VocabularyOfNode(node.Get()) == Vocabulary::Core) {
        kind = RootKind::Rss;
    } else if (wcscmp(local, L"RDF") == 0) {
        CBstr uri;
        if (node->get_namespaceURI(uri.Out()) == S_OK && uri && wcscmp(uri.Get(), kRdfNamespace) == 0)
            kind = RootKind::Rdf;
    } else if (IsAtomElement(node.Get(), L"feed")) {
        kind = RootKind::Atom;
    }
    if (kind != RootKind::None)
        *root = std::move(node);
    return kind;
}

// The children of an RSS element named `localName` in RSS's own vocabulary.
void AddRssChildren(IXMLDOMNode* pParent, const WCHAR* localName, std::vector<CComPtr<IXMLDOMNode>>* found,
                    bool firstOnly = false)
{
    // Appends and never clears, so FindFeedItems can collect the items of several channels into
    // one list by repeated calls. With firstOnly the walk ends at the first match.
    ForEachChildElement(pParent, [&](IXMLDOMNode* child, const WCHAR* name) {
        if (wcscmp(name, localName) != 0 || VocabularyOfNode(child) != Vocabulary::Core)
            return true;
        found->push_back(Hold(child));
        return !firstOnly;
    });
}

} // namespace

BOOL StartsAsAtomFeed(const WCHAR* path)
{
    if (!path)
        return FALSE;
    std::string start;
    // The start of the file is enough to reach the root tag as a rule. If the root lies further
    // back, the answer is FALSE.
    if (!ReadFileStart(path, 4095, &start))
        return FALSE;
    const char* head = start.c_str();
    // The first start tag after the declaration, comments and the doctype.
    const char* p = head;
    while ((p = strchr(p, '<')) != nullptr) {
        if (p[1] == '?' || p[1] == '!') {
            // A comment has to be skipped up to "-->" because it may itself contain ">" or even
            // "<feed". Declarations and processing instructions end at the next ">". When the end
            // lies beyond the bytes read, the root cannot be known.
            const char* end = strncmp(p, "<!--", 4) == 0 ? strstr(p, "-->") : strchr(p, '>');
            if (!end)
                return FALSE;
            p = end + 1;
            continue;
        }
        const char* name = p + 1;
        const char* end = name;
        while (*end && !strchr(" \t\r\n/>", *end))
            ++end;
        // The prefix is cut off by hand since these are bytes, not a parsed name. memchr is
        // limited to the tag's name, so a colon in a later attribute such as xmlns:media is not
        // mistaken for the prefix's.
        const char* colon = static_cast<const char*>(memchr(name, ':', static_cast<size_t>(end - name)));
        const char* local = colon ? colon + 1 : name;
        // The first real start tag decides, and the loop goes no further. The length is compared
        // too, so "feeds" or "feedback" does not match: for "atom:feed" local points at "feed" and
        // the length is 4. The namespace is not checked here; IsAtomElement does that on the
        // parsed document.
        return end - local == 4 && strncmp(local, "feed", 4) == 0;
    }
    return FALSE;
}

BOOL IsAtomElement(IXMLDOMNode* pNode, const WCHAR* localName)
{
    if (!pNode || !localName)
        return FALSE;
    // The node may be of any type, or null, which gives FALSE. The namespace comes last because it
    // is the dearest to ask for.
    DOMNodeType type = NODE_INVALID;
    CBstr name;
    if (pNode->get_nodeType(&type) != S_OK || type != NODE_ELEMENT || pNode->get_nodeName(name.Out()) != S_OK ||
        !name || wcscmp(LocalName(name.Get()), localName) != 0)
        return FALSE;
    return HasNamespace(pNode, IsAtomNamespace);
}

// Gives an empty pointer when the document is no feed or an RSS document has no channel. Only the
// first channel describes the feed, although FindFeedItems takes the items of all of them.
CComPtr<IXMLDOMNode> FindFeedChannelElement(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMNode> root;
    switch (RootKindOf(pDoc, &root)) {
    case RootKind::Rss:
    case RootKind::Rdf: {
        std::vector<CComPtr<IXMLDOMNode>> channels;
        AddRssChildren(root.Get(), L"channel", &channels, true);
        return channels.empty() ? CComPtr<IXMLDOMNode>() : std::move(channels[0]);
    }
    case RootKind::Atom:
        return root;   // an Atom feed is its own channel element
    default:
        return CComPtr<IXMLDOMNode>();
    }
}

void FindFeedItems(IXMLDOMDocument* pDoc, std::vector<CComPtr<IXMLDOMNode>>* items)
{
    // Items are added behind whatever the list already holds. The pointers keep their nodes alive
    // by reference.
    if (!items)
        return;
    CComPtr<IXMLDOMNode> root;
    switch (RootKindOf(pDoc, &root)) {
    case RootKind::Rss: {
        // Every channel's items, in document order.
        std::vector<CComPtr<IXMLDOMNode>> channels;
        AddRssChildren(root.Get(), L"channel", &channels);
        for (const CComPtr<IXMLDOMNode>& channel : channels)
            AddRssChildren(channel.Get(), L"item", items);
        break;
    }
    case RootKind::Rdf:
        // RSS 1.0 puts its items beside the channel.
        AddRssChildren(root.Get(), L"item", items);
        break;
    case RootKind::Atom:
        FindAtomEntries(root.Get(), items);
        break;
    default:
        break;
    }
}

BOOL ReadRssChannel(IXMLDOMNode* pChannelElement, const WCHAR* documentUrl, CChannel* pChannel)
{
    if (!pChannelElement || !pChannel)
        return FALSE;
    RssChildren children;
    FindRssChildren(pChannelElement, &children);
    // A channel without a title is still a feed (Atom's and JSON Feed's are):
    // "No title" until a later download brings one.
    std::wstring title = TitleText(FirstText(children, kRssTitle, kDcTitle));
    // A title is set in every case, whereas link and description below are set only when found, so
    // values the channel had before are not replaced by empty ones.
    pChannel->SetTitle(title.empty() ? kNoTitle : title.c_str());
    // A channel without a web page of its own (only its feed's address, or an
    // empty link) is still a site: its page shows no link.
    std::wstring link = Trimmed(FirstText(children, kRssLink, kRssLink));
    // RSS's own link has priority, and the Atom link is used only when it is missing or blank. The
    // blank case must not reach ResolveElementLink, which would be given nothing to resolve.
    if (!link.empty())
        link = ResolveElementLink(children.nodes[kRssLink].Get(), documentUrl, link.c_str());
    else if (children.nodes[kAtomLink])
        link = LinkOf(children.nodes[kAtomLink].Get(), documentUrl);
    if (!link.empty())
        pChannel->SetHtmlUrl(link.c_str());
    // The range starts at kRssDescription, leaving out the kinds that carry an item's full text.
    std::wstring description = RssPage(children, kRssDescription, kItunesSubtitle, documentUrl);
    if (!description.empty())
        pChannel->SetDescription(description.c_str());
    return TRUE;
}

// Sets a field only when the feed gives something for it; what is missing leaves the item as it
// was.
void ReadRssItem(IXMLDOMNode* pItemElement, const WCHAR* documentUrl, CChannelItem* pItem)
{
    if (!pItemElement || !pItem)
        return;
    RssChildren children;
    FindRssChildren(pItemElement, &children);
    int titleKind = kRssTitle;
    std::wstring title = FirstText(children, kRssTitle, kMediaTitle, &titleKind);
    // An Atom title may be base64 or real elements, so it is read anew as a construct and the text
    // from FirstText only served to choose it. When no title was found titleKind is still
    // kRssTitle, and TitleText receives "".
    title = titleKind == kAtomTitle ? ConstructAsText(children.nodes[kAtomTitle].Get()) : TitleText(title);
    if (!title.empty())
        pItem->SetTitle(title.c_str());

    std::wstring link = Trimmed(FirstText(children, kRssLink, kRssLink));
    if (!link.empty())
        link = ResolveElementLink(children.nodes[kRssLink].Get(), documentUrl, link.c_str());
    // Three sources in order: the RSS link, an alternate Atom link, then a guid that is a web
    // address. Each is tried only while the link is still empty.
    if (link.empty() && children.nodes[kAtomLink])
        link = LinkOf(children.nodes[kAtomLink].Get(), documentUrl);
    if (link.empty() && children.nodes[kRssGuid])
        link = PermalinkOf(children.nodes[kRssGuid].Get());
    if (!link.empty())
        pItem->SetLink(link.c_str());

    std::wstring page = RssPage(children, kContentEncoded, kItunesSubtitle, documentUrl);
    if (!page.empty())
        pItem->SetDescription(page.c_str());

    std::wstring author = Trimmed(FirstText(children, kRssAuthor, kItunesAuthor));
    if (!author.empty())
        pItem->SetAuthor(author.c_str());
    // A date that does not parse is passed over and the next kind is tried, so a broken pubDate
    // does not hide a good dc:date. The first that parses ends the loop.
    for (int i = kRssPubDate; i <= kAtomUpdated; ++i) {
        std::wstring date;
        if (children.nodes[i] && ParseRfc822Date(TextOf(children.nodes[i].Get()).c_str(), &date)) {
            pItem->SetDate(date.c_str());
            break;
        }
    }
    std::wstring guid = FirstText(children, kRssGuid, kRssGuid);
    if (!guid.empty())
        pItem->SetGuid(guid.c_str());

    // Must come before the duration below, which is stored in the first file of the list filled
    // here.
    AddEnclosures(children.files, documentUrl, pItem);
    // The episode's length is that of its file.
    const ULONG duration = children.itunesDuration ? ParseDurationText(TextOf(children.itunesDuration.Get())) : 0;
    // A duration the file names itself is kept. For example "42:07" is 42 * 60 + 7 = 2527 seconds,
    // given to the first file if it has 0. Without any file there is nowhere to put it, and it is
    // dropped.
    if (duration && !pItem->GetEnclosures().empty() && !pItem->GetEnclosures()[0].duration)
        pItem->Enclosures()[0].duration = duration;
    if (children.itunesImage) {
        // The picture's address stands in the href attribute, not in the element's text, and may
        // be relative like any other link.
        const std::wstring href = Trimmed(AttributeOf(children.itunesImage.Get(), L"href"));
        if (!href.empty())
            pItem->SetImage(ResolveElementLink(children.itunesImage.Get(), documentUrl, href.c_str()).c_str());
    }
}

// Returns FALSE only for a null argument. A feed that lacks title, link or subtitle is still read.
BOOL ReadAtomFeed(IXMLDOMNode* pFeed, const WCHAR* documentUrl, CChannel* pChannel)
{
    if (!pFeed || !pChannel)
        return FALSE;
    AtomChildren children;
    FindAtomChildren(pFeed, &children);
    // A feed without a title is still a feed: it shows as the list shows a
    // site that names none.
    std::wstring title = children.title ? ConstructAsText(children.title.Get()) : std::wstring();
    pChannel->SetTitle(title.empty() ? kNoTitle : title.c_str());
    // A feed without a web page is still a feed: its page shows no link.
    if (children.link) {
        std::wstring link = LinkOf(children.link.Get(), documentUrl);
        pChannel->SetHtmlUrl(link.c_str());
    }
    if (children.subtitle) {
        std::wstring description = SanitizedConstruct(children.subtitle.Get(), documentUrl);
        if (!description.empty())
            pChannel->SetDescription(description.c_str());
    }
    return TRUE;
}

// Unlike ReadRssItem, this calls SetDescription and SetAuthor even with an empty text.
void ReadAtomEntry(IXMLDOMNode* pEntry, const WCHAR* documentUrl, CChannelItem* pItem)
{
    if (!pEntry || !pItem)
        return;
    AtomChildren children;
    FindAtomChildren(pEntry, &children);
    if (children.title)
        pItem->SetTitle(ConstructAsText(children.title.Get()).c_str());
    if (children.link)
        pItem->SetLink(LinkOf(children.link.Get(), documentUrl).c_str());

    std::wstring description;
    if (children.content)
        description = SanitizedConstruct(children.content.Get(), documentUrl);
    // The fallback depends on the result, not on the element being there: a content that points
    // elsewhere by src, or has an unreadable type, gives "" and the summary is shown instead.
    if (description.empty() && children.summary)
        description = SanitizedConstruct(children.summary.Get(), documentUrl);
    if (description.empty() && children.media)
        description = SanitizeHtml(MediaDescription(children.media.Get()).c_str(),
                                   ElementBase(children.media.Get(), documentUrl).c_str());
    pItem->SetDescription(description.c_str());

    std::wstring date;
    // The date of publication is preferred. The update date serves when the first is missing or
    // does not parse.
    for (IXMLDOMNode* pDate : {children.published.Get(), children.updated.Get()}) {
        if (pDate && ParseW3cDate(TextOf(pDate).c_str(), &date)) {
            pItem->SetDate(date.c_str());
            break;
        }
    }
    std::wstring author = children.author ? AuthorName(children.author.Get()) : std::wstring();
    // Covers both an entry without an author and one whose author has no name.
    if (author.empty())
        author = FeedAuthorName(pEntry);
    pItem->SetAuthor(author.c_str());
    if (children.id)
        pItem->SetGuid(TrimmedTextOf(children.id.Get()).c_str());

    // A video's file may stand in its media group.
    CBstr mediaName;
    if (children.media && children.media->get_nodeName(mediaName.Out()) == S_OK && mediaName &&
        wcscmp(LocalName(mediaName.Get()), L"group") == 0) {
        // The group's files go behind those that stand directly in the entry. A file named in both
        // places does not appear twice, since AddEnclosure merges entries of the same address.
        ForEachChildElement(children.media.Get(), [&](IXMLDOMNode* child, const WCHAR* name) {
            if (wcscmp(name, L"content") == 0 && HasNamespace(child, IsMediaNamespace))
                children.files.push_back(Hold(child));
            return true;
        });
    }
    AddEnclosures(children.files, documentUrl, pItem);
}

// Takes the feed's direct children only and appends them in document order without clearing the
// list.
void FindAtomEntries(IXMLDOMNode* pFeed, std::vector<CComPtr<IXMLDOMNode>>* entries)
{
    if (!pFeed || !entries)
        return;
    ForEachChildElement(pFeed, [&](IXMLDOMNode* child, const WCHAR* name) {
        if (wcscmp(name, L"entry") == 0 && HasNamespace(child, IsAtomNamespace))
            entries->push_back(Hold(child));
        return true;
    });
}
