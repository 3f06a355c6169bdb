// Cached feed files into headlines: RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom documents.
#include <new>
#include <string>
#include "feeds/FeedDate.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedFormat.h"
#include "feeds/FeedUrl.h"
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"

namespace {

const int kSummaryLimit = 48;

// The children read from an item or channel element, in this order.
const WCHAR* const kTextChildren[] = {L"title", L"link", L"description", L"pubDate", L"dc:date",
                                      L"author", L"dc:creator", L"guid"};
enum { kTitle, kLink, kDescription, kPubDate, kDcDate, kAuthor, kCreator, kGuid, kTextChildCount };
// A channel element reads only the first three.
const int kChannelChildCount = kDescription + 1;

// The first of each child named above, found in one walk over the children.
struct TextChildren
{
    CComPtr<IXMLDOMNode> nodes[kTextChildCount];
    CTextField texts[kTextChildCount];
    BOOL found[kTextChildCount] = {};
};

// Reads the first children named above of an element; a text is left absent
// when its child is missing or empty.
void ReadTextChildren(IXMLDOMNode* pElement, int count, TextChildren* children)
{
    FindFirstChildElements(pElement, kTextChildren, count, children->nodes);
    for (int i = 0; i < count; ++i)
        children->found[i] = children->nodes[i] ? GetNodeText(children->nodes[i].Get(), &children->texts[i]) : FALSE;
}

// The link child's text, resolved where it is relative.
std::wstring LinkOf(const TextChildren& children, const WCHAR* documentUrl)
{
    if (!children.found[kLink])
        return std::wstring();
    return ResolveElementLink(children.nodes[kLink].Get(), documentUrl, children.texts[kLink].Get());
}

void ReportLoadFailure()
{
    OutputDebugStringW(L"Could not load channel items into memory");
}

HRESULT SelectNodes(IXMLDOMDocument* pDoc, const WCHAR* query, CComPtr<IXMLDOMNodeList>* out)
{
    CBstr bstrQuery(query);
    if (!bstrQuery)
        return E_OUTOFMEMORY;
    HRESULT hr = pDoc->selectNodes(bstrQuery.Get(), out->Out());
    if (SUCCEEDED(hr) && !*out)
        hr = E_FAIL;
    return hr;
}

// A record that cannot be allocated leaves an empty entry.
CChannelItem* MakeItem(IXMLDOMNode* pNode, const WCHAR* documentUrl)
{
    CChannelItem* pItem = new (std::nothrow) CChannelItem();
    if (pItem)
        pItem->LoadFromItemElement(pNode, documentUrl);
    return pItem;
}

} // namespace

CChannelItem::CChannelItem(IXMLDOMNode* pItemElement) : m_titleFromDescription(FALSE)
{
    LoadFromItemElement(pItemElement);
}

BOOL CChannelItem::LoadFromItemElement(IXMLDOMNode* pItemElement, const WCHAR* documentUrl)
{
    if (!pItemElement)
        return FALSE;
    for (CTextField* field : {&m_title, &m_link, &m_description, &m_date, &m_author, &m_guid})
        field->Set(L"");
    if (IsAtomElement(pItemElement, L"entry")) {
        ReadAtomEntry(pItemElement, documentUrl, this);
    } else {
        TextChildren children;
        ReadTextChildren(pItemElement, kTextChildCount, &children);
        m_title.Set(children.texts[kTitle].Get());
        m_link.Set(LinkOf(children, documentUrl).c_str());
        m_description.Set(children.texts[kDescription].Get());
        std::wstring date;
        if ((children.found[kPubDate] && ParseRfc822Date(children.texts[kPubDate].Get(), &date)) ||
            (children.found[kDcDate] && ParseW3cDate(children.texts[kDcDate].Get(), &date)))
            m_date.Set(date.c_str());
        m_author.Set(children.texts[children.found[kAuthor] ? kAuthor : kCreator].Get());
        m_guid.Set(children.texts[kGuid].Get());
    }
    m_titleFromDescription = m_title.Get() ? FALSE : TRUE;
    if (!m_description.Get())
        SetDescription(L"No description");
    if (m_titleFromDescription) {
        std::wstring summary;
        if (SummarizeText(m_description.Get(), &summary, kSummaryLimit))
            m_title.Set(summary.c_str());
    }
    return TRUE;
}

BOOL CChannel::LoadFromChannelElement(IXMLDOMNode* pChannelElement)
{
    if (!pChannelElement)
        return FALSE;
    if (IsAtomElement(pChannelElement, L"feed"))
        return ReadAtomFeed(pChannelElement, m_xmlUrl.Get(), this);
    TextChildren children;
    ReadTextChildren(pChannelElement, kChannelChildCount, &children);
    if (!children.found[kTitle])
        return FALSE;
    m_title.Set(children.texts[kTitle].Get());
    if (!children.found[kLink])
        return FALSE;
    m_htmlUrl.Set(LinkOf(children, m_xmlUrl.Get()).c_str());
    if (children.found[kDescription])
        m_description.Set(children.texts[kDescription].Get());
    // The site keeps these texts in the subscription file.
    LimitTexts();
    return TRUE;
}

BOOL CChannel::LoadItems()
{
    DestroyItems();
    m_feedRepaired = FALSE;
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc)
        return FALSE;
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);

    WCHAR path[MAX_PATH + 1];
    if (!CLocalStore::BuildPath(path, m_fileName.Get(), MAX_PATH))
        return FALSE;
    if (StartsAsAtomFeed(path))
        doc->put_preserveWhiteSpace(VARIANT_TRUE);
    if (!LoadFeedDocument(doc.Get(), path, m_charset.Get(), &m_feedRepaired)) {
        ReportLoadFailure();
        return FALSE;
    }

    CComPtr<IXMLDOMNodeList> list;
    if (FAILED(SelectNodes(doc.Get(), L"rss/channel/item", &list))) {
        ReportLoadFailure();
        return FALSE;
    }
    long count = 0;
    list->get_length(&count);
    if (count == 0) {
        list.Release();
        if (FAILED(SelectNodes(doc.Get(), L"rdf:RDF/item", &list))) {
            ReportLoadFailure();
            return FALSE;
        }
        count = 0;
        list->get_length(&count);
        if (count == 0)
            return ReadAtomEntries(doc.Get());
    }
    ReadItems(list.Get(), count);
    list.Release();
    doc.Release();
    return TRUE;
}

BOOL CChannel::ReadItems(IXMLDOMNodeList* pList, long count)
{
    if (!pList || count == 0)
        return FALSE;
    if (count > 0)
        m_items.reserve(m_items.size() + static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(pList->get_item(i, node.Out())) || !node)
            continue;
        m_items.push_back(MakeItem(node.Get(), m_xmlUrl.Get()));
    }
    return TRUE;
}

BOOL CChannel::ReadAtomEntries(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMElement> root;
    if (pDoc->get_documentElement(root.Out()) != S_OK || !root || !IsAtomElement(root.Get(), L"feed"))
        return FALSE;
    std::vector<CComPtr<IXMLDOMNode>> entries;
    FindAtomEntries(root.Get(), &entries);
    if (entries.empty())
        return FALSE;
    m_items.reserve(entries.size());
    for (const CComPtr<IXMLDOMNode>& entry : entries)
        m_items.push_back(MakeItem(entry.Get(), m_xmlUrl.Get()));
    return TRUE;
}
