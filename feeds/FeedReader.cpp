// Cached feed files into headlines: RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom documents.
#include <new>
#include <string>
#include <vector>
#include "feeds/FeedDocument.h"
#include "feeds/FeedFormat.h"
#include "feeds/ReadLimits.h"
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"

namespace {

const int kSummaryLimit = 48;
// Each headline costs the walk a few dozen calls into the DOM.
const size_t kItemsPerCheck = 256;

void ReportLoadFailure()
{
    OutputDebugStringW(L"Could not load channel items into memory");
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
    if (IsAtomElement(pItemElement, L"entry"))
        ReadAtomEntry(pItemElement, documentUrl, this);
    else
        ReadRssItem(pItemElement, documentUrl, this);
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
    BOOL read = IsAtomElement(pChannelElement, L"feed") ? ReadAtomFeed(pChannelElement, m_xmlUrl.Get(), this)
                                                         : ReadRssChannel(pChannelElement, m_xmlUrl.Get(), this);
    // The site keeps these texts in the subscription file.
    if (read)
        LimitTexts();
    return read;
}

BOOL CChannel::LoadItems(CReadLimits* limits)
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
    if (!LoadFeedDocument(doc.Get(), path, m_charset.Get(), &m_feedRepaired, limits, &m_guessedCodePage)) {
        ReportLoadFailure();
        return FALSE;
    }

    std::vector<CComPtr<IXMLDOMNode>> elements;
    if (CheckRead(limits) == ReadStop::None)
        FindFeedItems(doc.Get(), &elements);
    if (elements.empty())
        return FALSE;
    m_items.reserve(elements.size());
    for (const CComPtr<IXMLDOMNode>& element : elements) {
        // A reading stopped halfway gives no headlines, not some of them.
        if (m_items.size() % kItemsPerCheck == 0 && CheckRead(limits) != ReadStop::None) {
            DestroyItems();
            return FALSE;
        }
        m_items.push_back(MakeItem(element.Get(), m_xmlUrl.Get()));
    }
    return TRUE;
}
