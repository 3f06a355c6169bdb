#include "model/Channel.h"
#include <algorithm>
#include <cwctype>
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
// no file name holds ("News > Tech"), a device name ("CON.xml"), which would
// send the site's downloads to a device, or a short name's form ("A~1.xml"),
// which may be another file's.
bool CacheFileNameFromTitle(const WCHAR* title, std::wstring* name)
{
    if (!FileNameFromTitle(title, name))
        return false;
    if (!CLocalStore::MakePlainFileName(name)) {
        std::replace(name->begin(), name->end(), L'~', L'_');
        if (!CLocalStore::IsPlainFileName(name->c_str()))
            name->insert(std::min(name->find(L'.'), name->size()), L"_");
    }
    // The program's own files ("validaterss.xml") are never a site's: such a
    // name is numbered as a taken one would be.
    return MakeUniqueFileName(name, [](const WCHAR*) { return false; }) != FALSE;
}

const WCHAR kExtension[] = L".xml";
const size_t kExtensionLength = 4;
// Far more sites of one title than any list holds, and a bound on the search.
const int kMaxFileNameNumber = 1000000;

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

void CChannel::TakeItemsFrom(CChannel* pOther)
{
    if (!pOther || pOther == this)
        return;
    DestroyItems();
    m_items.swap(pOther->m_items);
    m_feedRepaired = pOther->m_feedRepaired;
    pOther->m_feedRepaired = FALSE;
    m_guessedCodePage = pOther->m_guessedCodePage;
    pOther->m_guessedCodePage = 0;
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

std::wstring ComparableAddress(const WCHAR* address)
{
    std::wstring text = address ? address : L"";
    size_t schemeEnd = text.find(L"://");
    size_t hostStart = schemeEnd == std::wstring::npos ? 0 : schemeEnd + 3;
    size_t hostEnd = text.find_first_of(L"/?#", hostStart);
    if (hostEnd == std::wstring::npos)
        hostEnd = text.size();
    if (hostEnd > 0)
        CharLowerBuffW(&text[0], static_cast<DWORD>(hostEnd));
    // "http://host:80/feed" is "http://host/feed": the port after the host
    // (after "]" for an IPv6 one, after any user info) when it is the scheme's own.
    if (schemeEnd != std::wstring::npos) {
        const std::wstring scheme = text.substr(0, schemeEnd);
        const WCHAR* defaultPort = scheme == L"http" ? L"80" : scheme == L"https" ? L"443" : nullptr;
        size_t at = text.rfind(L'@', hostEnd - 1);
        size_t hostName = at != std::wstring::npos && at >= hostStart ? at + 1 : hostStart;
        size_t bracket = text[hostName] == L'[' ? text.find(L']', hostName) : hostName;
        size_t colon = bracket == std::wstring::npos || bracket >= hostEnd ? std::wstring::npos
                                                                          : text.find(L':', bracket);
        if (defaultPort && colon != std::wstring::npos && colon < hostEnd &&
            text.compare(colon + 1, hostEnd - colon - 1, defaultPort) == 0)
            text.erase(colon, hostEnd - colon);
    }
    while (!text.empty() && text.back() == L'/')
        text.pop_back();
    return text;
}

namespace {

bool StartsWithNoCase(const std::wstring& text, const WCHAR* prefix)
{
    const size_t length = wcslen(prefix);
    return text.size() >= length && _wcsnicmp(text.c_str(), prefix, length) == 0;
}

} // namespace

BOOL NormalizeFeedAddress(const WCHAR* text, std::wstring* out, BOOL* pNoScheme)
{
    if (pNoScheme)
        *pNoScheme = FALSE;
    std::wstring address = text ? text : L"";
    const WCHAR blanks[] = L" \t\r\n\x00A0\x3000";
    const size_t first = address.find_first_not_of(blanks);
    if (first == std::wstring::npos)
        return FALSE;
    address = address.substr(first, address.find_last_not_of(blanks) - first + 1);
    if (StartsWithNoCase(address, L"feed:")) {
        std::wstring rest = address.substr(5);
        if (StartsWithNoCase(rest, L"//"))
            address = L"http:" + rest;
        else if (StartsWithNoCase(rest, L"http://") || StartsWithNoCase(rest, L"https://"))
            address = rest;
        else
            address = L"http://" + rest;
    }
    // A scheme is letters, digits, "+", "-" or "." before a colon; "host:8080/x"
    // has none, and neither does a text with a slash before its first colon.
    const size_t colon = address.find(L':');
    const size_t slash = address.find(L'/');
    bool scheme = colon != std::wstring::npos && colon > 0 && (slash == std::wstring::npos || colon < slash);
    if (scheme) {
        for (size_t i = 0; i < colon; ++i) {
            const WCHAR c = address[i];
            if (!(iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))
                scheme = false;
        }
        // "localhost:8080/feed": digits after the colon are a port.
        if (scheme && colon + 1 < address.size() && iswdigit(address[colon + 1]))
            scheme = false;
    }
    if (!scheme && pNoScheme)
        *pNoScheme = TRUE;
    *out = address;
    return TRUE;
}

BOOL IsWebAddress(const WCHAR* address)
{
    if (!address)
        return FALSE;
    const std::wstring text = address;
    size_t hostStart = 0;
    if (StartsWithNoCase(text, L"http://"))
        hostStart = 7;
    else if (StartsWithNoCase(text, L"https://"))
        hostStart = 8;
    else
        return FALSE;
    return hostStart < text.size() && text[hostStart] != L'/' ? TRUE : FALSE;
}

std::wstring FileNameKey(const WCHAR* name)
{
    if (!name || !*name)
        return std::wstring();
    int length = static_cast<int>(wcslen(name));
    std::wstring key(static_cast<size_t>(length), L'\0');
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name, length, &key[0], length) != length)
        return name;
    return key;
}

BOOL MakeUniqueFileName(std::wstring* name, const std::function<bool(const WCHAR*)>& isTaken, int* pNextNumber)
{
    if (!name || !isTaken)
        return FALSE;
    std::wstring stem = *name;
    if (stem.size() >= kExtensionLength &&
        _wcsicmp(stem.c_str() + stem.size() - kExtensionLength, kExtension) == 0)
        stem.resize(stem.size() - kExtensionLength);

    int number = pNextNumber && *pNextNumber > 2 ? *pNextNumber : 2;
    std::wstring candidate = *name;
    for (bool numbered = false;; numbered = true) {
        // A number can make a device name of a stem ("COM" and 2).
        if (CLocalStore::IsSiteFileName(candidate.c_str()) && !isTaken(candidate.c_str())) {
            if (pNextNumber)
                *pNextNumber = number;
            name->swap(candidate);
            return TRUE;
        }
        // Numbered names are no longer: when one does not fit the folder's
        // path, none will.
        if (numbered && CachePath(candidate.c_str()).empty())
            return FALSE;
        if (number >= kMaxFileNameNumber)
            return FALSE;
        std::wstring digits = std::to_wstring(number++);
        size_t keep = static_cast<size_t>(kFileNameStemLength) - digits.size();
        candidate = stem.substr(0, std::min(keep, stem.size())) + digits + kExtension;
    }
}

const WCHAR* StoredText(const WCHAR* text, TextLimit limit, std::wstring* scratch)
{
    if (!text || wcslen(text) <= limit.maxLength)
        return text;
    if (!limit.cut || !scratch)
        return nullptr;
    size_t length = limit.maxLength;
    // Never half of a surrogate pair.
    if (length > 0 && IS_HIGH_SURROGATE(text[length - 1]))
        --length;
    scratch->assign(text, length);
    return scratch->c_str();
}

namespace {

void LimitField(CTextField* field, TextLimit limit)
{
    std::wstring scratch;
    const WCHAR* stored = StoredText(field->Get(), limit, &scratch);
    if (stored == field->Get())
        return;
    if (stored)
        field->Set(stored);
    else
        field->Set(L"");
}

} // namespace

void CChannel::LimitTexts()
{
    LimitField(&m_title, kTitleLimit);
    LimitField(&m_fileName, kFileNameLimit);
    LimitField(&m_xmlUrl, kAddressLimit);
    LimitField(&m_htmlUrl, kAddressLimit);
    LimitField(&m_description, kDescriptionLimit);
    LimitField(&m_dateDownloaded, kDateLimit);
    LimitField(&m_etag, kEtagLimit);
}

BOOL CChannel::LoadFromOutline(IXMLDOMNode* pOutline, BOOL* pFileNameStored)
{
    if (!pOutline)
        return FALSE;
    CComPtr<IXMLDOMNamedNodeMap> map;
    if (pOutline->get_attributes(map.Out()) != S_OK || !map)
        return FALSE;

    IXMLDOMNamedNodeMap* pMap = map.Get();
    // Other readers name a site by the standard "text" alone.
    if (!GetAttributeText(pMap, L"title", &m_title) && !GetAttributeText(pMap, L"text", &m_title))
        m_title.Set(kNoTitle);
    if (!GetAttributeText(pMap, L"htmlurl", &m_htmlUrl))
        GetAttributeText(pMap, L"htmlUrl", &m_htmlUrl);
    if (!GetAttributeText(pMap, L"description", &m_description))
        m_description.Set(L"No description");
    GetAttributeText(pMap, L"date_downloaded", &m_dateDownloaded);
    // A crafted list must not make a download write over another file, nor a
    // tapped link "http:..\run.bat" find a program stored under its name.
    BOOL stored = GetAttributeText(pMap, L"filename", &m_fileName) && CLocalStore::IsSiteFileName(m_fileName.Get());
    if (pFileNameStored)
        *pFileNameStored = stored;
    if (!stored) {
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
    GetAttributeText(pMap, L"charset", &m_charset);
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
