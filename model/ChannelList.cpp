#include "model/ChannelList.h"
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"

namespace {

HRESULT AppendChild(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
{
    CComPtr<IXMLDOMNode> added;
    return pParent->appendChild(pChild, added.Out());
}

HRESULT CreateElement(IXMLDOMDocument* pDoc, const WCHAR* name, CComPtr<IXMLDOMElement>* out)
{
    CBstr bstrName(name);
    if (!bstrName)
        return E_OUTOFMEMORY;
    HRESULT hr = pDoc->createElement(bstrName.Get(), out->Out());
    if (SUCCEEDED(hr) && !*out)
        hr = E_FAIL;
    return hr;
}

SaveWrittenHook s_saveWrittenHook = nullptr;

// The outlines of a subscription document into *list, and their count; -1 when
// the document is no subscription list. A list whose every site was removed
// ("opml/body" without outlines) is still a list.
long SelectOutlines(IXMLDOMDocument* pDoc, CComPtr<IXMLDOMNodeList>* list)
{
    CBstr query(L"opml/body/outline");
    if (!query || FAILED(pDoc->selectNodes(query.Get(), list->Out())) || !*list)
        return -1;
    long count = 0;
    (*list)->get_length(&count);
    if (count > 0)
        return count;
    CBstr bodyQuery(L"opml/body");
    CComPtr<IXMLDOMNode> body;
    return bodyQuery && pDoc->selectSingleNode(bodyQuery.Get(), body.Out()) == S_OK && body ? 0 : -1;
}

// TRUE when the file reads as a subscription list of `outlines` sites: what a
// save wrote, read back. The XML service reports success after a write that
// failed (a full disk gave cut files that do not load), so its word is not
// taken for it.
BOOL HoldsWholeList(const WCHAR* path, long outlines)
{
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc || !LoadXmlFile(doc.Get(), path))
        return FALSE;
    CComPtr<IXMLDOMNodeList> list;
    return SelectOutlines(doc.Get(), &list) == outlines;
}

// Saves the document through a scratch file beside the target, so that a save
// that fails half-way leaves the previous file whole.
BOOL SaveDocument(IXMLDOMDocument* pDoc, const WCHAR* path, long outlines)
{
    // A read-only file is not replaced, as a direct save would not replace it.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return FALSE;
    std::wstring scratch(path);
    scratch += kSaveScratchSuffix;
    const bool viaScratch = scratch.size() < MAX_PATH;
    const WCHAR* written = viaScratch ? scratch.c_str() : path;
    CVariant target;
    SetVariantString(&target.Get(), written);
    if (V_VT(&target.Get()) != VT_BSTR)
        return FALSE;
    HRESULT hr = pDoc->save(target.Get());
    if (SUCCEEDED(hr) && s_saveWrittenHook)
        s_saveWrittenHook(written);
    if (FAILED(hr) || !HoldsWholeList(written, outlines)) {
        if (viaScratch)
            DeleteFileW(scratch.c_str());
        return FALSE;
    }
    if (!viaScratch)
        return TRUE;
    if (!MoveFileExW(scratch.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(scratch.c_str());
        return FALSE;
    }
    return TRUE;
}

} // namespace

void SetSaveWrittenHook(SaveWrittenHook hook)
{
    s_saveWrittenHook = hook;
}

CChannelList::CChannelList() = default;

CChannelList::~CChannelList()
{
    Clear();
}

int CChannelList::Load(const WCHAR* path)
{
    if (!path)
        return 0;
    Clear();
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc)
        return 0;
    if (!LoadXmlFile(doc.Get(), path))
        return 0;

    CComPtr<IXMLDOMNodeList> list;
    long count = SelectOutlines(doc.Get(), &list);
    if (count <= 0)
        return count == 0 ? 1 : 0;
    return ReadOutlines(list.Get(), count) == 1 ? 1 : 0;
}

int CChannelList::ReadOutlines(IXMLDOMNodeList* pList, long count)
{
    if (!pList || count <= 0)
        return 0;
    m_channels.reserve(m_channels.size() + static_cast<size_t>(count));
    // Stored names first: a name made from a title must not take the file of a
    // site further down that has it stored.
    std::unordered_set<std::wstring> taken;
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetFileName())
            taken.insert(FileNameKey(pChannel->GetFileName()));
    }
    std::vector<CChannel*> toName;
    int result = 1;
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (pList->get_item(i, node.Out()) != S_OK || !node)
            continue;
        CChannel* pChannel = new (std::nothrow) CChannel;
        if (!pChannel) {
            result = 0;
            break;
        }
        BOOL stored = FALSE;
        if (!pChannel->LoadFromOutline(node.Get(), &stored)) {
            delete pChannel;
            continue;
        }
        m_channels.push_back(pChannel);
        if (!pChannel->GetFileName())
            continue;
        if (!stored || !taken.insert(FileNameKey(pChannel->GetFileName())).second)
            toName.push_back(pChannel);
    }

    // Many titles share their first 14 characters ("The New York Times - ..."):
    // each such name keeps its own count, so a list of them costs one try a site.
    std::unordered_map<std::wstring, int> nextNumbers;
    auto isTaken = [&taken](const WCHAR* name) { return taken.count(FileNameKey(name)) != 0; };
    for (CChannel* pChannel : toName) {
        std::wstring name = pChannel->GetFileName();
        if (MakeUniqueFileName(&name, isTaken, &nextNumbers[FileNameKey(name.c_str())])) {
            pChannel->SetFileName(name.c_str());
            taken.insert(FileNameKey(name.c_str()));
        }
    }
    return result;
}

int CChannelList::Save(const WCHAR* path)
{
    if (!path)
        return 0;
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc)
        return 0;

    CComPtr<IXMLDOMProcessingInstruction> declaration;
    CComPtr<IXMLDOMElement> opml;
    CComPtr<IXMLDOMElement> body;
    {
        CBstr target(L"xml");
        CBstr data(L"version='1.0'");
        if (!target || !data || FAILED(doc->createProcessingInstruction(target.Get(), data.Get(), declaration.Out())) ||
            !declaration)
            return 0;
    }
    if (FAILED(AppendChild(doc.Get(), declaration.Get())))
        return 0;
    if (FAILED(CreateElement(doc.Get(), L"opml", &opml)) || FAILED(AppendChild(doc.Get(), opml.Get())))
        return 0;
    if (FAILED(CreateElement(doc.Get(), L"body", &body)) || FAILED(AppendChild(opml.Get(), body.Get())))
        return 0;

    long outlines = 0;
    for (CChannel* pChannel : m_channels) {
        if (!pChannel)
            continue;
        CComPtr<IXMLDOMElement> outline;
        if (FAILED(CreateElement(doc.Get(), L"outline", &outline)))
            continue;
        if (FAILED(AppendChild(body.Get(), outline.Get())))
            continue;
        ++outlines;
        WriteOutline(pChannel, outline.Get());
    }
    return SaveDocument(doc.Get(), path, outlines) ? 1 : 0;
}

int CChannelList::WriteOutline(CChannel* pChannel, IXMLDOMElement* pElement)
{
    if (!pChannel || !pElement)
        return 0;
    struct CAttribute
    {
        const WCHAR* name;
        const WCHAR* value;
        TextLimit limit;
    } attributes[] = {
        {L"htmlurl", pChannel->GetHtmlUrl(), kAddressLimit},
        {L"description", pChannel->GetDescription(), kDescriptionLimit},
        {L"date_downloaded", pChannel->GetDateDownloaded(), kDateLimit},
        {L"title", pChannel->GetTitle(), kTitleLimit},
        {L"filename", pChannel->GetFileName(), kFileNameLimit},
        {L"xmlurl", pChannel->GetXmlUrl(), kAddressLimit},
        {L"etag", pChannel->GetEtag(), kEtagLimit},
    };
    // Written only when known, so that a list without them stays as it was.
    const CAttribute optional[] = {
        {L"last_modified", pChannel->GetLastModified(), kDateLimit},
        {L"date_failed", pChannel->GetDateFailed(), kDateLimit},
        {L"fail_reason", pChannel->GetFailReason(), kDateLimit},
        {L"charset", pChannel->GetCharset(), kDateLimit},
    };
    auto write = [pElement](const CAttribute& attribute) {
        CVariant value;
        std::wstring cut;
        if (const WCHAR* stored = StoredText(attribute.value, attribute.limit, &cut))
            SetVariantString(&value.Get(), stored);
        CBstr name(attribute.name);
        return name && SUCCEEDED(pElement->setAttribute(name.Get(), value.Get()));
    };
    for (const CAttribute& attribute : attributes)
        if (!write(attribute))
            return 0;
    for (const CAttribute& attribute : optional)
        if (attribute.value && !write(attribute))
            return 0;
    return 1;
}

void CChannelList::Add(CChannel* pChannel)
{
    if (!pChannel)
        return;
    if (pChannel->GetFileName() && UsesFileName(pChannel->GetFileName())) {
        std::wstring name = pChannel->GetFileName();
        if (MakeUniqueFileName(&name, [this](const WCHAR* candidate) { return UsesFileName(candidate) != FALSE; }))
            pChannel->SetFileName(name.c_str());
    }
    m_channels.push_back(pChannel);
}

BOOL CChannelList::UsesFileName(const WCHAR* name) const
{
    if (!name || !*name)
        return FALSE;
    const std::wstring key = FileNameKey(name);
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetFileName() && FileNameKey(pChannel->GetFileName()) == key)
            return TRUE;
    }
    return FALSE;
}

int CChannelList::Remove(CChannel* pChannel)
{
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        if (*it == pChannel) {
            delete *it;
            m_channels.erase(it);
            return 1;
        }
    }
    return 0;
}

void CChannelList::Clear()
{
    for (CChannel* pChannel : m_channels)
        delete pChannel;
    m_channels.clear();
}

void CChannelList::GetChannels(std::vector<CChannel*>& channels) const
{
    channels = m_channels;
}
