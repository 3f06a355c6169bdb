#include "model/Channel.h"
#include <algorithm>
#include "model/LocalStore.h"
#include "model/XmlDocument.h"

namespace {

const int kFileNameStemLength = 14;

// The walk shared by both text rules: markup ("<" to ">") and entities ("&" to
// ";") are dropped, an unterminated one ends the walk; `dropped` says which
// other characters are left out; the walk ends after `maxKept` kept ones.
void KeepText(const WCHAR* text, bool (*dropped)(WCHAR), size_t maxKept, std::wstring* out)
{
    const WCHAR* p = text;
    while (*p && out->size() < maxKept) {
        WCHAR c = *p;
        if (c == L'<' || c == L'&') {
            const WCHAR* end = wcschr(p + 1, c == L'<' ? L'>' : L';');
            if (!end)
                return;
            p = end + 1;
            continue;
        }
        if (!dropped(c))
            out->push_back(c);
        ++p;
    }
}

bool DroppedFromFileName(WCHAR c)
{
    switch (c) {
    case 13: case 10: case L' ': case L':': case L'|': case L'\'': case L'*':
    case L'\\': case L'/': case L'?': case L'"': case L'.':
        return true;
    default:
        return false;
    }
}

bool DroppedFromSummary(WCHAR c)
{
    return c == 13 || c == 10;
}

// The name a title gives, as a file can have it: a title can give characters
// no file name holds ("News > Tech") or a device name ("CON.xml"), which
// would send the site's downloads to a device.
bool CacheFileNameFromTitle(const WCHAR* title, std::wstring* name)
{
    if (!FileNameFromTitle(title, name))
        return false;
    if (CLocalStore::MakePlainFileName(name))
        return true;
    name->insert(std::min(name->find(L'.'), name->size()), L"_");
    return CLocalStore::IsPlainFileName(name->c_str()) != FALSE;
}

} // namespace

BOOL FileNameFromTitle(const WCHAR* title, std::wstring* out)
{
    if (!title || !out)
        return FALSE;
    std::wstring name;
    KeepText(title, DroppedFromFileName, kFileNameStemLength, &name);
    name += L".xml";
    out->swap(name);
    return TRUE;
}

BOOL SummarizeText(const WCHAR* text, std::wstring* out, int limit)
{
    if (!text || !out || limit <= 0)
        return FALSE;
    std::wstring summary;
    if (limit > 2)
        KeepText(text, DroppedFromSummary, static_cast<size_t>(limit - 2), &summary);
    summary += L"...";
    out->swap(summary);
    return TRUE;
}

CChannelItem::CChannelItem() : m_titleFromDescription(FALSE) {}

CChannelItem::~CChannelItem() = default;

CChannel::CChannel() : m_downloadStatus(DownloadStatus::Idle), m_itemsLoaded(FALSE) {}

CChannel::~CChannel()
{
    DestroyItems();
}

void CChannel::DestroyItems()
{
    for (CChannelItem* pItem : m_items)
        delete pItem; // empty entries are null
    std::vector<CChannelItem*>().swap(m_items);
}

void CChannel::GetItems(std::vector<CChannelItem*>& items) const
{
    items = m_items;
}

BOOL CChannel::MakeFileName()
{
    if (!m_title.Get())
        return FALSE;
    std::wstring name;
    if (!CacheFileNameFromTitle(m_title.Get(), &name))
        return FALSE;
    return m_fileName.Set(name.c_str());
}

namespace {

// A file name from the subscription file is used only when it names a plain
// file inside the cache folder, and never the subscription file itself: a
// crafted list must not make a download write over another file.
bool IsSafeCacheFileName(const WCHAR* name)
{
    return CLocalStore::IsPlainFileName(name) && _wcsicmp(name, kChannelFileName) != 0;
}

} // namespace

BOOL CChannel::LoadFromOutline(IXMLDOMNode* pOutline)
{
    if (!pOutline)
        return FALSE;
    CComPtr<IXMLDOMNamedNodeMap> map;
    if (pOutline->get_attributes(map.Out()) != S_OK || !map)
        return FALSE;

    IXMLDOMNamedNodeMap* pMap = map.Get();
    if (!GetAttributeText(pMap, L"title", &m_title))
        m_title.Set(L"No title");
    if (!GetAttributeText(pMap, L"htmlurl", &m_htmlUrl))
        GetAttributeText(pMap, L"htmlUrl", &m_htmlUrl);
    if (!GetAttributeText(pMap, L"description", &m_description))
        m_description.Set(L"No description");
    GetAttributeText(pMap, L"date_downloaded", &m_dateDownloaded);
    if (!GetAttributeText(pMap, L"filename", &m_fileName) || !IsSafeCacheFileName(m_fileName.Get())) {
        m_fileName.Set(L"");
        std::wstring name;
        if (m_title.Get() && CacheFileNameFromTitle(m_title.Get(), &name))
            m_fileName.Set(name.c_str());
    }
    if (!GetAttributeText(pMap, L"xmlurl", &m_xmlUrl))
        GetAttributeText(pMap, L"xmlUrl", &m_xmlUrl);
    GetAttributeText(pMap, L"etag", &m_etag);
    GetAttributeText(pMap, L"last_modified", &m_lastModified);
    GetAttributeText(pMap, L"date_failed", &m_dateFailed);
    GetAttributeText(pMap, L"fail_reason", &m_failReason);
    return TRUE;
}

std::wstring LocalTimeText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR when[65] = {};
    swprintf(when, 65, L"%d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    return when;
}

void StampDownloadTime(CChannel* pChannel)
{
    if (pChannel)
        pChannel->SetDateDownloaded(LocalTimeText().c_str());
}
