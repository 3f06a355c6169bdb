// Cached feed files into headlines: RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom
// documents, and JSON Feed (feeds/JsonFeed.h).
#include <memory>
#include <new>
#include <string>
#include <vector>
#include "feeds/FeedDocument.h"
#include "feeds/FeedEnclosures.h"
#include "feeds/FeedFormat.h"
#include "feeds/JsonFeed.h"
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
    // A failed allocation gives null here instead of an exception, so only this headline is lost;
    // code that walks m_items must expect null entries.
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
    for (CTextField* field : {&m_title, &m_link, &m_description, &m_date, &m_author, &m_guid, &m_image})
        field->Set(L"");
    m_enclosures.clear();
    if (IsAtomElement(pItemElement, L"entry"))
        ReadAtomEntry(pItemElement, documentUrl, this);
    else
        ReadRssItem(pItemElement, documentUrl, this);
    CompleteFields();
    return TRUE;
}

void CChannelItem::CompleteFields(const WCHAR* plainText)
{
    const bool hasDescription = m_description.Get() != nullptr;
    m_titleFromDescription = m_title.Get() ? FALSE : TRUE;
    // A podcast's episode may be no more than its file: its name says more
    // than "No description".
    if (m_titleFromDescription && !hasDescription && !m_enclosures.empty()) {
        const std::wstring name = FileNameOfUrl(m_enclosures[0].url);
        if (m_title.Set(name.c_str()))
            m_titleFromDescription = FALSE;
    }
    if (m_titleFromDescription && plainText && *plainText) {
        // The description's own words: as HTML a "<" or "&" of the text would
        // end or drop them.
        std::wstring summary;
        for (const WCHAR* p = plainText; *p && summary.size() < static_cast<size_t>(kSummaryLimit - 2); ++p)
            summary.push_back(*p == L'\r' || *p == L'\n' || *p == L'\t' ? L' ' : *p);
        if (!summary.empty() && IS_HIGH_SURROGATE(summary.back()))
            summary.pop_back();
        summary += L"...";
        m_title.Set(summary.c_str());
    } else if (m_titleFromDescription) {
        std::wstring summary;
        if (SummarizeText(hasDescription ? m_description.Get() : L"No description", &summary, kSummaryLimit))
            m_title.Set(summary.c_str());
    }
    if (m_enclosures.empty() && !m_image.Get()) {
        if (!hasDescription)
            SetDescription(L"No description");
        return;
    }
    // The page builder shows the description alone: the files go with it.
    std::wstring page = hasDescription ? m_description.Get() : L"";
    page += EnclosureListHtml(m_enclosures, m_image.Get());
    SetDescription(page.empty() ? L"No description" : page.c_str());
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

BOOL CChannel::LoadJsonItems(const WCHAR* path, CReadLimits* limits)
{
    std::vector<std::unique_ptr<CChannelItem>> items;
    if (ReadJsonFeedFile(path, m_xmlUrl.Get(), nullptr, &items, limits) != JsonFeedRead::Read || items.empty())
        return FALSE;
    m_items.reserve(items.size());
    for (std::unique_ptr<CChannelItem>& item : items)
        m_items.push_back(item.release());
    return TRUE;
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
    if (StartsAsJsonFile(path))
        return LoadJsonItems(path, limits);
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
