#include "feeds/FeedFormat.h"
#include <cstring>
#include <cwchar>
#include "feeds/FeedDate.h"
#include "feeds/FeedUrl.h"
#include "feeds/HtmlText.h"
#include "model/Channel.h"
#include "base/FileBytes.h"

namespace {

const WCHAR kAtom10Namespace[] = L"http://www.w3.org/2005/Atom";
const WCHAR kAtom03Namespace[] = L"http://purl.org/atom/ns#";
const WCHAR kMediaNamespace[] = L"http://search.yahoo.com/mrss/";
const WCHAR kAlternateRelation[] = L"http://www.iana.org/assignments/relation/alternate";

bool IsAtomNamespace(const WCHAR* uri)
{
    return uri && (wcscmp(uri, kAtom10Namespace) == 0 || wcscmp(uri, kAtom03Namespace) == 0);
}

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
    CComPtr<IXMLDOMNode> child;
    HRESULT hr = pParent->get_firstChild(child.Out());
    while (hr == S_OK && child) {
        DOMNodeType type = NODE_INVALID;
        if (child->get_nodeType(&type) == S_OK && type == NODE_ELEMENT) {
            CBstr name;
            if (child->get_nodeName(name.Out()) == S_OK && name && !visit(child.Get(), LocalName(name.Get())))
                return;
        }
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.Out());
        child = std::move(next);
    }
}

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

std::wstring TextOf(IXMLDOMNode* pNode)
{
    CTextField text;
    return GetNodeText(pNode, &text) ? std::wstring(text.Get()) : std::wstring();
}

// An Atom document keeps its white space (see StartsAsAtomFeed): a plain text
// loses it at its ends.
std::wstring TrimmedTextOf(IXMLDOMNode* pNode)
{
    std::wstring text = TextOf(pNode);
    const WCHAR* spaces = L" \t\r\n";
    size_t first = text.find_first_not_of(spaces);
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

bool IsVoidElement(const WCHAR* name)
{
    static const WCHAR* const kVoid[] = {L"br", L"img", L"hr", L"wbr", L"area", L"col", L"input", L"meta",
                                         L"link", L"param", L"source", L"base", L"embed", L"track"};
    for (const WCHAR* candidate : kVoid) {
        if (_wcsicmp(name, candidate) == 0)
            return true;
    }
    return false;
}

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
    if (pNode->get_attributes(attributes.Out()) == S_OK && attributes && attributes->get_length(&count) == S_OK) {
        for (long i = 0; i < count; ++i) {
            CComPtr<IXMLDOMNode> attribute;
            CBstr attributeName;
            CVariant value;
            if (attributes->get_item(i, attribute.Out()) != S_OK || !attribute ||
                attribute->get_nodeName(attributeName.Out()) != S_OK || !attributeName ||
                attribute->get_nodeValue(value.Out()) != S_OK || V_VT(&value.Get()) != VT_BSTR)
                continue;
            if (wcscmp(attributeName.Get(), L"xmlns") == 0 || wcsncmp(attributeName.Get(), L"xmlns:", 6) == 0)
                continue;
            *markup += L" ";
            *markup += LocalName(attributeName.Get());
            *markup += L"=\"";
            AppendEscapedHtml(markup, V_BSTR(&value.Get()), true);
            *markup += L"\"";
        }
    }
    if (IsVoidElement(name)) {
        *markup += L">";
        return;
    }
    *markup += L">";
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

enum class TextKind { Text, Html, Xhtml, Unreadable };

// Atom 1.0 says "text", "html" or "xhtml"; Atom 0.3 gives a media type and a
// mode ("xml", "escaped" or "base64").
TextKind KindOf(IXMLDOMNode* pConstruct)
{
    if (!AttributeOf(pConstruct, L"src").empty())
        return TextKind::Unreadable;   // the text is elsewhere
    std::wstring mode = Lowered(AttributeOf(pConstruct, L"mode"));
    if (mode == L"base64")
        return TextKind::Unreadable;
    std::wstring type = Lowered(AttributeOf(pConstruct, L"type"));
    if (type.empty() || type == L"text" || type == L"text/plain")
        return TextKind::Text;
    if (type == L"html" || type == L"text/html")
        return mode == L"xml" ? TextKind::Xhtml : TextKind::Html;
    if (type == L"xhtml" || type == L"application/xhtml+xml")
        return mode == L"escaped" ? TextKind::Html : TextKind::Xhtml;
    if (type.compare(0, 5, L"text/") == 0)
        return TextKind::Text;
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
    return div ? std::move(div) : Hold(pConstruct);
}

// A text construct as HTML for a page: plain text escaped.
std::wstring ConstructAsHtml(IXMLDOMNode* pConstruct)
{
    switch (KindOf(pConstruct)) {
    case TextKind::Text:
        return EscapeHtml(TrimmedTextOf(pConstruct).c_str());
    case TextKind::Html:
        return TextOf(pConstruct);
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
        return TrimmedTextOf(pConstruct);
    case TextKind::Html:
        return HtmlToPlainText(TextOf(pConstruct).c_str());
    case TextKind::Xhtml:
        // The text of the markup; white space as HTML shows it.
        return HtmlToPlainText(EscapeHtml(TextOf(XhtmlContainer(pConstruct).Get()).c_str()).c_str());
    default:
        return std::wstring();
    }
}

bool IsAlternateLink(IXMLDOMNode* pLink)
{
    std::wstring rel = AttributeOf(pLink, L"rel");
    return rel.empty() || rel == L"alternate" || rel == kAlternateRelation;
}

// The fields of a feed or an entry, each its first Atom child of that name.
struct AtomChildren
{
    CComPtr<IXMLDOMNode> title, link, subtitle, content, summary, published, updated, author, id, media;
};

void FindAtomChildren(IXMLDOMNode* pParent, AtomChildren* found)
{
    struct Slot
    {
        const WCHAR* name;
        CComPtr<IXMLDOMNode>* node;
    };
    const Slot slots[] = {
        {L"title", &found->title}, {L"subtitle", &found->subtitle}, {L"tagline", &found->subtitle},
        {L"content", &found->content}, {L"summary", &found->summary}, {L"published", &found->published},
        {L"issued", &found->published}, {L"created", &found->published}, {L"updated", &found->updated},
        {L"modified", &found->updated}, {L"author", &found->author}, {L"id", &found->id},
    };
    ForEachChildElement(pParent, [&](IXMLDOMNode* child, const WCHAR* name) {
        if (wcscmp(name, L"link") == 0) {
            if (!found->link && HasNamespace(child, IsAtomNamespace) && IsAlternateLink(child))
                found->link = Hold(child);
            return true;
        }
        if (wcscmp(name, L"group") == 0 || wcscmp(name, L"description") == 0) {
            if (!found->media && HasNamespace(child, IsMediaNamespace))
                found->media = Hold(child);
            return true;
        }
        for (const Slot& slot : slots) {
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
    return Lowered(AttributeOf(description.Get(), L"type")) == L"html" ? text : EscapeHtml(text.c_str());
}

std::wstring LinkOf(IXMLDOMNode* pLink, const WCHAR* documentUrl)
{
    std::wstring href = AttributeOf(pLink, L"href");
    if (href.empty())
        return href;
    return ResolveElementLink(pLink, documentUrl, href.c_str());
}

} // namespace

BOOL StartsAsAtomFeed(const WCHAR* path)
{
    if (!path)
        return FALSE;
    std::string start;
    if (!ReadFileStart(path, 4095, &start))
        return FALSE;
    const char* head = start.c_str();
    // The first start tag after the declaration, comments and the doctype.
    const char* p = head;
    while ((p = strchr(p, '<')) != nullptr) {
        if (p[1] == '?' || p[1] == '!') {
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
        const char* colon = static_cast<const char*>(memchr(name, ':', static_cast<size_t>(end - name)));
        const char* local = colon ? colon + 1 : name;
        return end - local == 4 && strncmp(local, "feed", 4) == 0;
    }
    return FALSE;
}

BOOL IsAtomElement(IXMLDOMNode* pNode, const WCHAR* localName)
{
    if (!pNode || !localName)
        return FALSE;
    DOMNodeType type = NODE_INVALID;
    CBstr name;
    if (pNode->get_nodeType(&type) != S_OK || type != NODE_ELEMENT || pNode->get_nodeName(name.Out()) != S_OK ||
        !name || wcscmp(LocalName(name.Get()), localName) != 0)
        return FALSE;
    return HasNamespace(pNode, IsAtomNamespace);
}

CComPtr<IXMLDOMNode> FindFeedChannelElement(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMNode> channel;
    if (!pDoc)
        return channel;
    CBstr rssQuery(L"rss/channel");
    HRESULT hr = pDoc->selectSingleNode(rssQuery.Get(), channel.Out());
    if (hr == S_FALSE) {
        CBstr rdfQuery(L"rdf:RDF/channel");
        hr = pDoc->selectSingleNode(rdfQuery.Get(), channel.Out());
    }
    if (hr == S_OK && channel)
        return channel;
    channel.Release();
    if (FAILED(hr))
        return channel;
    // An Atom feed is its own channel element.
    CComPtr<IXMLDOMElement> root;
    if (pDoc->get_documentElement(root.Out()) != S_OK || !root)
        return channel;
    if (IsAtomElement(root.Get(), L"feed"))
        channel = Hold(root.Get());
    return channel;
}

BOOL ReadAtomFeed(IXMLDOMNode* pFeed, const WCHAR* documentUrl, CChannel* pChannel)
{
    if (!pFeed || !pChannel)
        return FALSE;
    AtomChildren children;
    FindAtomChildren(pFeed, &children);
    std::wstring title = children.title ? ConstructAsText(children.title.Get()) : std::wstring();
    if (title.empty())
        return FALSE;
    pChannel->SetTitle(title.c_str());
    // A feed without a web page is still a feed: its page shows no link.
    if (children.link) {
        std::wstring link = LinkOf(children.link.Get(), documentUrl);
        pChannel->SetHtmlUrl(link.c_str());
    }
    if (children.subtitle) {
        std::wstring description = ConstructAsHtml(children.subtitle.Get());
        if (!description.empty())
            pChannel->SetDescription(description.c_str());
    }
    return TRUE;
}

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
        description = ConstructAsHtml(children.content.Get());
    if (description.empty() && children.summary)
        description = ConstructAsHtml(children.summary.Get());
    if (description.empty() && children.media)
        description = MediaDescription(children.media.Get());
    pItem->SetDescription(description.c_str());

    std::wstring date;
    for (IXMLDOMNode* pDate : {children.published.Get(), children.updated.Get()}) {
        if (pDate && ParseW3cDate(TextOf(pDate).c_str(), &date)) {
            pItem->SetDate(date.c_str());
            break;
        }
    }
    std::wstring author = children.author ? AuthorName(children.author.Get()) : std::wstring();
    if (author.empty())
        author = FeedAuthorName(pEntry);
    pItem->SetAuthor(author.c_str());
    if (children.id)
        pItem->SetGuid(TrimmedTextOf(children.id.Get()).c_str());
}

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
