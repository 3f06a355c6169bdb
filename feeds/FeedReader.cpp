// Cached feed files into headlines: RSS 0.9x/2.0 and RSS 1.0 (RDF) documents.
#include <new>
#include <string>
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"

namespace {

const int kSummaryLimit = 48;

// The children read from an item or channel element, in this order.
const WCHAR* const kTextChildren[] = {L"title", L"link", L"description"};
enum { kTitle, kLink, kDescription, kTextChildCount };

// Reads the first "title", "link" and "description" child of an element in
// one walk over its children; a field is left alone when its child is missing
// or empty.
void ReadTextChildren(IXMLDOMNode* pElement, CTextField* fields[kTextChildCount], BOOL found[kTextChildCount])
{
    CComPtr<IXMLDOMNode> children[kTextChildCount];
    FindFirstChildElements(pElement, kTextChildren, kTextChildCount, children);
    for (int i = 0; i < kTextChildCount; ++i)
        found[i] = children[i] ? GetNodeText(children[i].Get(), fields[i]) : FALSE;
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

} // namespace

CChannelItem::CChannelItem(IXMLDOMNode* pItemElement) : m_titleFromDescription(FALSE)
{
    LoadFromItemElement(pItemElement);
}

BOOL CChannelItem::LoadFromItemElement(IXMLDOMNode* pItemElement)
{
    if (!pItemElement)
        return FALSE;
    m_title.Set(L"");
    m_link.Set(L"");
    m_description.Set(L"");
    CTextField* fields[kTextChildCount] = {&m_title, &m_link, &m_description};
    BOOL found[kTextChildCount];
    ReadTextChildren(pItemElement, fields, found);
    m_titleFromDescription = found[kTitle] ? FALSE : TRUE;
    if (!found[kDescription])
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
    CTextField title, link, description;
    CTextField* fields[kTextChildCount] = {&title, &link, &description};
    BOOL found[kTextChildCount];
    ReadTextChildren(pChannelElement, fields, found);
    if (!found[kTitle])
        return FALSE;
    m_title.Set(title.Get());
    if (!found[kLink])
        return FALSE;
    m_htmlUrl.Set(link.Get());
    if (found[kDescription])
        m_description.Set(description.Get());
    return TRUE;
}

BOOL CChannel::LoadItems()
{
    DestroyItems();
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc)
        return FALSE;
    doc->put_async(VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);

    WCHAR path[MAX_PATH + 1];
    if (!CLocalStore::BuildPath(path, m_fileName.Get(), MAX_PATH))
        return FALSE;
    if (!LoadXmlFile(doc.Get(), path)) {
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
            return FALSE;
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
        // A record that cannot be allocated leaves an empty entry.
        m_items.push_back(new (std::nothrow) CChannelItem(node.Get()));
    }
    return TRUE;
}
