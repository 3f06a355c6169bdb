#include "model/ChannelList.h"
#include <new>
#include <string>
#include "model/Channel.h"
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

// Saves the document through a scratch file beside the target, so that a save
// that fails half-way leaves the previous file whole.
BOOL SaveDocument(IXMLDOMDocument* pDoc, const WCHAR* path)
{
    // A read-only file is not replaced, as a direct save would not replace it.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return FALSE;
    std::wstring scratch(path);
    scratch += L"~";
    const bool viaScratch = scratch.size() < MAX_PATH;
    CVariant target;
    SetVariantString(&target.Get(), viaScratch ? scratch.c_str() : path);
    if (V_VT(&target.Get()) != VT_BSTR)
        return FALSE;
    if (FAILED(pDoc->save(target.Get()))) {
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

    CBstr query(L"opml/body/outline");
    CComPtr<IXMLDOMNodeList> list;
    if (!query || FAILED(doc->selectNodes(query.Get(), list.Out())) || !list)
        return 0;
    long count = 0;
    list->get_length(&count);
    if (count <= 0) {
        // A list whose every site was removed is still a list.
        CBstr bodyQuery(L"opml/body");
        CComPtr<IXMLDOMNode> body;
        return bodyQuery && doc->selectSingleNode(bodyQuery.Get(), body.Out()) == S_OK && body ? 1 : 0;
    }
    return ReadOutlines(list.Get(), count) == 1 ? 1 : 0;
}

int CChannelList::ReadOutlines(IXMLDOMNodeList* pList, long count)
{
    if (!pList || count <= 0)
        return 0;
    m_channels.reserve(m_channels.size() + static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (pList->get_item(i, node.Out()) != S_OK || !node)
            continue;
        CChannel* pChannel = new (std::nothrow) CChannel;
        if (!pChannel)
            return 0;
        if (pChannel->LoadFromOutline(node.Get()))
            m_channels.push_back(pChannel);
        else
            delete pChannel;
    }
    return 1;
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

    for (CChannel* pChannel : m_channels) {
        if (!pChannel)
            continue;
        CComPtr<IXMLDOMElement> outline;
        if (FAILED(CreateElement(doc.Get(), L"outline", &outline)))
            continue;
        if (FAILED(AppendChild(body.Get(), outline.Get())))
            continue;
        WriteOutline(pChannel, outline.Get());
    }
    return SaveDocument(doc.Get(), path) ? 1 : 0;
}

int CChannelList::WriteOutline(CChannel* pChannel, IXMLDOMElement* pElement)
{
    if (!pChannel || !pElement)
        return 0;
    struct CAttribute
    {
        const WCHAR* name;
        const WCHAR* value;
    };
    const CAttribute attributes[] = {
        {L"htmlurl", pChannel->GetHtmlUrl()},
        {L"description", pChannel->GetDescription()},
        {L"date_downloaded", pChannel->GetDateDownloaded()},
        {L"title", pChannel->GetTitle()},
        {L"filename", pChannel->GetFileName()},
        {L"xmlurl", pChannel->GetXmlUrl()},
        {L"etag", pChannel->GetEtag()},
    };
    // Written only when known, so that a list without them stays as it was.
    const CAttribute optional[] = {
        {L"last_modified", pChannel->GetLastModified()},
        {L"date_failed", pChannel->GetDateFailed()},
        {L"fail_reason", pChannel->GetFailReason()},
    };
    auto write = [pElement](const CAttribute& attribute) {
        CVariant value;
        if (attribute.value)
            SetVariantString(&value.Get(), attribute.value);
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
    if (pChannel)
        m_channels.push_back(pChannel);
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
