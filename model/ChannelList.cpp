#include "model/ChannelList.h"
#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "base/FileBytes.h"
#include "base/ScopedHandles.h"
#include "model/Channel.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "model/TextEncoding.h"
#include "model/XmlDocument.h"

namespace {

// appendChild hands back its own reference to the node; `added` takes it and releases it on
// return, so callers need not.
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
    // A success code without an element becomes a failure here, so callers can test the HRESULT
    // alone before they use *out.
    if (SUCCEEDED(hr) && !*out)
        hr = E_FAIL;
    return hr;
}

// Shared by all lists of the process; null means no hook. SaveDocument calls it after the XML save
// and before the read-back, so whatever the hook does to the file is seen by that check.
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
    // No outline matched: an existing body makes this an empty list (0), a missing one makes it
    // some other document (-1). Load and HoldsWholeList both rely on that difference.
    CBstr bodyQuery(L"opml/body");
    CComPtr<IXMLDOMNode> body;
    return bodyQuery && pDoc->selectSingleNode(bodyQuery.Get(), body.Out()) == S_OK && body ? 0 : -1;
}

// Every outline of a subscription document, folders and what they hold.
long CountAllOutlines(IXMLDOMDocument* pDoc)
{
    // The "//" takes outlines at any depth, where SelectOutlines takes only those right under
    // body. A failure gives -1, which no count of written outlines can equal.
    CBstr query(L"opml/body//outline");
    CComPtr<IXMLDOMNodeList> list;
    long count = -1;
    if (!query || FAILED(pDoc->selectNodes(query.Get(), list.Out())) || !list || FAILED(list->get_length(&count)))
        return -1;
    return count;
}

// TRUE when the file reads as a subscription list of `outlines` outlines
// (folders and sites, at any depth): what a save wrote, read back. The XML service reports success after a write that
// failed (a full disk gave cut files that do not load), so its word is not
// taken for it.
BOOL HoldsWholeList(const WCHAR* path, long outlines)
{
    // Reads into a fresh document, so the answer comes from the file and not from the tree still
    // in memory.
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc || !LoadXmlFile(doc.Get(), path))
        return FALSE;
    CComPtr<IXMLDOMNodeList> list;
    if (SelectOutlines(doc.Get(), &list) < 0)
        return FALSE;
    return CountAllOutlines(doc.Get()) == outlines;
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
    // The XML service writes through whatever the name is, a link to a file
    // outside the folder too, and the rename would then take that file in:
    // the scratch file is made new first, and the service writes into it.
    if (viaScratch) {
        CScopedHandle made(CreateNewFile(written));
        if (!made.Valid())
            return FALSE;
    }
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
    return ReadDocument(doc.Get());
}

int CChannelList::LoadBytes(const std::string& bytes)
{
    Clear();
    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    if (!doc)
        return 0;
    CBstr text;
    *text.Out() = DecodeXmlBytes(bytes, nullptr, DecodeMode::Strict);
    if (!text || !LoadXmlText(doc.Get(), text.Get()))
        return 0;
    return ReadDocument(doc.Get());
}

int CChannelList::ReadDocument(IXMLDOMDocument* doc)
{
    CComPtr<IXMLDOMNodeList> list;
    long count = SelectOutlines(doc, &list);
    if (count <= 0)
        return count == 0 ? 1 : 0;
    return ReadOutlines(list.Get(), count) == 1 ? 1 : 0;
}

namespace {

// Deeper outlines than this stay in the deepest folder: a crafted file must
// not run the reader out of stack.
const int kMaxFolderDepth = 64;

const WCHAR kFolderType[] = L"folder";
// A save's outline of a site in one of its other places (OtherPlaces).
const WCHAR kPlaceAttribute[] = L"place";
const WCHAR kOtherPlace[] = L"other";

BOOL IsFolderMarked(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMNamedNodeMap> map;
    if (pNode->get_attributes(map.Out()) != S_OK || !map)
        return FALSE;
    CTextField type;
    return GetAttributeText(map.Get(), L"type", &type) && _wcsicmp(type.Get(), kFolderType) == 0;
}

BOOL HasAttribute(IXMLDOMNamedNodeMap* pMap, const WCHAR* name)
{
    CComPtr<IXMLDOMNode> attribute;
    CBstr wanted(name);
    return wanted && pMap->getNamedItem(wanted.Get(), attribute.Out()) == S_OK;
}

BOOL IsOtherPlace(IXMLDOMNamedNodeMap* pMap)
{
    CTextField place;
    return GetAttributeText(pMap, kPlaceAttribute, &place) && wcscmp(place.Get(), kOtherPlace) == 0;
}

// An outline with no type, no description and no file name.
BOOL IsBareOutline(IXMLDOMNode* pNode)
{
    CComPtr<IXMLDOMNamedNodeMap> map;
    if (pNode->get_attributes(map.Out()) != S_OK || !map)
        return FALSE;
    for (const WCHAR* name : {L"type", L"description", L"filename"}) {
        if (HasAttribute(map.Get(), name))
            return FALSE;
    }
    return TRUE;
}

// Other readers write "xmlURL", "XMLURL", "Title": what a site is read from is
// added under the name the reading asks for, when the outline lacks that one.
void FoldAttributeNames(IXMLDOMNode* pNode, IXMLDOMNamedNodeMap* pMap)
{
    // Each with the spellings the reading takes as they are.
    static const WCHAR* const kNames[][2] = {{L"xmlurl", L"xmlUrl"}, {L"htmlurl", L"htmlUrl"},
                                             {L"title", nullptr},    {L"text", nullptr},
                                             {L"type", nullptr},     {L"description", nullptr}};
    long count = 0;
    if (FAILED(pMap->get_length(&count)))
        return;
    std::vector<std::pair<const WCHAR*, CComPtr<IXMLDOMNode>>> renamed;
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> attribute;
        CBstr name;
        if (pMap->get_item(i, attribute.Out()) != S_OK || !attribute || attribute->get_nodeName(name.Out()) != S_OK ||
            !name)
            continue;
        for (const auto& known : kNames) {
            if (_wcsicmp(name.Get(), known[0]) == 0 && wcscmp(name.Get(), known[0]) != 0 &&
                (!known[1] || wcscmp(name.Get(), known[1]) != 0))
                renamed.emplace_back(known[0], std::move(attribute));
        }
    }
    if (renamed.empty())
        return;
    CComPtr<IXMLDOMElement> element;
    if (FAILED(pNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.Out()))) || !element)
        return;
    for (const auto& attribute : renamed) {
        CComPtr<IXMLDOMNode> present;
        CBstr wanted(attribute.first);
        CVariant value;
        if (!wanted || pMap->getNamedItem(wanted.Get(), present.Out()) == S_OK ||
            attribute.second->get_nodeValue(value.Out()) != S_OK)
            continue;
        element->setAttribute(wanted.Get(), value.Get());
    }
}

// The outlines right inside an outline; none (count 0) for an empty element,
// which is what a saved site is, without a question to the parser.
long ChildOutlines(IXMLDOMNode* pNode, CComPtr<IXMLDOMNodeList>* children)
{
    VARIANT_BOOL hasChildren = VARIANT_FALSE;
    if (pNode->hasChildNodes(&hasChildren) != S_OK || hasChildren != VARIANT_TRUE)
        return 0;
    CBstr query(L"outline");
    long count = 0;
    // The query is relative to pNode, so only direct children come back and deeper ones wait for
    // the next recursion. A failure counts as no children.
    if (!query || FAILED(pNode->selectNodes(query.Get(), children->Out())) || !*children ||
        FAILED((*children)->get_length(&count)))
        return 0;
    return count;
}

} // namespace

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
    std::vector<std::pair<std::wstring, CFolder*>> otherPlaces;
    int result = 1;

    // An outline without a feed address that holds outlines, or that a save
    // marked as an empty folder, or with no address at all, is a folder; any other is a site, and what a
    // site holds goes beside it, so that no feed of the file is lost.
    std::function<void(IXMLDOMNodeList*, long, CFolder*, int)> read = [&](IXMLDOMNodeList* pNodes, long nodes,
                                                                         CFolder* pFolder, int depth) {
        for (long i = 0; i < nodes && result; ++i) {
            CComPtr<IXMLDOMNode> node;
            if (pNodes->get_item(i, node.Out()) != S_OK || !node)
                continue;
            CChannel* pChannel = new (std::nothrow) CChannel;
            if (!pChannel) {
                result = 0;
                break;
            }
            // The store's own sites (with their file name) are as it writes
            // them; the names of any other outline are read in any case.
            CComPtr<IXMLDOMNamedNodeMap> map;
            if (node->get_attributes(map.Out()) == S_OK && map && !HasAttribute(map.Get(), L"filename")) {
                if (IsOtherPlace(map.Get())) {
                    CTextField address;
                    if (GetAttributeText(map.Get(), L"xmlurl", &address))
                        otherPlaces.emplace_back(ComparableAddress(address.Get()), pFolder);
                    delete pChannel;
                    continue;
                }
                FoldAttributeNames(node.Get(), map.Get());
            }
            BOOL stored = FALSE;
            if (!pChannel->LoadFromOutline(node.Get(), &stored)) {
                delete pChannel;
                continue;
            }
            CComPtr<IXMLDOMNodeList> children;
            const long childCount = ChildOutlines(node.Get(), &children);
            // Other readers write an empty folder as an outline with a title
            // alone: nothing a site has (a save writes its type), nothing in it.
            const bool addressless = !pChannel->GetHtmlUrl() && !stored && IsBareOutline(node.Get());
            if (!pChannel->GetXmlUrl() && (childCount > 0 || addressless || IsFolderMarked(node.Get()))) {
                CFolder* pInner = pFolder;
                if (depth < kMaxFolderDepth) {
                    pInner = AddFolder(pChannel->GetTitle(), pFolder);
                    if (!pInner) {
                        delete pChannel;
                        result = 0;
                        break;
                    }
                }
                delete pChannel;
                if (childCount > 0)
                    read(children.Get(), childCount, pInner, depth + 1);
                continue;
            }
            pChannel->SetFolder(pFolder);
            m_channels.push_back(pChannel);
            if (pChannel->GetFileName() &&
                (!stored || !taken.insert(FileNameKey(pChannel->GetFileName())).second))
                toName.push_back(pChannel);
            if (childCount > 0)
                read(children.Get(), childCount, pFolder, depth);
        }
    };
    read(pList, count, nullptr, 0);
    for (const auto& place : otherPlaces)
        AddOtherPlace(place.first, place.second);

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

// Writes the program's own form, with cache file names, download state and the other attributes
// that LoadFromOutline reads back.
int CChannelList::Save(const WCHAR* path)
{
    return WriteDocument(path, false);
}

// Writes the form for other programs, which leaves out file names, entity tags and download state.
// Load can read it too, but then makes the file names from the titles.
int CChannelList::Export(const WCHAR* path)
{
    return WriteDocument(path, true);
}

namespace {

// A null value leaves the variant as it was constructed and the attribute is set with that, so
// callers who want no attribute must not call this.
HRESULT SetAttribute(IXMLDOMElement* pElement, const WCHAR* name, const WCHAR* value)
{
    CVariant variant;
    if (value)
        SetVariantString(&variant.Get(), value);
    CBstr bstrName(name);
    if (!bstrName)
        return E_OUTOFMEMORY;
    return pElement->setAttribute(bstrName.Get(), variant.Get());
}

// A site as other readers read it: only what OPML 2.0 names.
void WriteStandardOutline(const CChannel* pChannel, IXMLDOMElement* pElement)
{
    // One scratch serves all the texts, and StoredText may return a pointer into it. Each result
    // must therefore reach SetAttribute before the next StoredText call overwrites it.
    std::wstring cut;
    const WCHAR* title = StoredText(pChannel->GetTitle(), kTitleLimit, &cut);
    SetAttribute(pElement, L"text", title ? title : L"");
    SetAttribute(pElement, L"title", title ? title : L"");
    SetAttribute(pElement, L"type", L"rss");
    // An address over its limit comes back as null, not cut, so the attribute is left out.
    if (const WCHAR* address = StoredText(pChannel->GetXmlUrl(), kAddressLimit, &cut))
        SetAttribute(pElement, L"xmlUrl", address);
    if (const WCHAR* home = StoredText(pChannel->GetHtmlUrl(), kAddressLimit, &cut))
        SetAttribute(pElement, L"htmlUrl", home);
    const WCHAR* description = pChannel->GetDescription();
    // "No description" is the placeholder LoadFromOutline sets when a site has none; it is kept
    // out of the exported file.
    if (description && wcscmp(description, L"No description") != 0 &&
        (description = StoredText(description, kDescriptionLimit, &cut)))
        SetAttribute(pElement, L"description", description);
}

} // namespace

int CChannelList::WriteDocument(const WCHAR* path, bool standard)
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
    if (standard) {
        CComPtr<IXMLDOMElement> head, title;
        CBstr name(L"Rillcaster");
        if (FAILED(SetAttribute(opml.Get(), L"version", L"2.0")) || FAILED(CreateElement(doc.Get(), L"head", &head)) ||
            FAILED(AppendChild(opml.Get(), head.Get())) || FAILED(CreateElement(doc.Get(), L"title", &title)) ||
            FAILED(AppendChild(head.Get(), title.Get())) || !name || FAILED(title->put_text(name.Get())))
            return 0;
    }
    if (FAILED(CreateElement(doc.Get(), L"body", &body)) || FAILED(AppendChild(opml.Get(), body.Get())))
        return 0;

    std::vector<COutlineEntry> entries;
    std::vector<bool> copies;
    GetWrittenOutline(&entries, &copies);
    // The element each depth appends to: body, then the open folders.
    std::vector<IXMLDOMElement*> parents(1, body.Get());
    std::vector<CComPtr<IXMLDOMElement>> openFolders;
    long outlines = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const COutlineEntry& entry = entries[i];
        const size_t depth = static_cast<size_t>(entry.depth);
        if (depth >= parents.size())
            continue;   // inside a folder that could not be written
        parents.resize(depth + 1);
        openFolders.resize(depth);
        CComPtr<IXMLDOMElement> outline;
        if (FAILED(CreateElement(doc.Get(), L"outline", &outline)))
            continue;
        if (FAILED(AppendChild(parents[depth], outline.Get())))
            continue;
        ++outlines;
        if (entry.pFolder) {
            std::wstring cut;
            const WCHAR* title = StoredText(entry.pFolder->GetTitle(), kTitleLimit, &cut);
            SetAttribute(outline.Get(), L"text", title);
            SetAttribute(outline.Get(), L"title", title);
            // Without a mark an empty folder would read back as a site without an address.
            const bool empty = i + 1 == entries.size() || entries[i + 1].depth <= entry.depth;
            if (empty)
                SetAttribute(outline.Get(), L"type", kFolderType);
            parents.push_back(outline.Get());
            openFolders.push_back(std::move(outline));
        } else if (standard) {
            WriteStandardOutline(entry.pChannel, outline.Get());
        } else if (copies[i]) {
            // Only what finds the site again when the list is read back.
            std::wstring cut;
            SetAttribute(outline.Get(), L"text", StoredText(entry.pChannel->GetTitle(), kTitleLimit, &cut));
            SetAttribute(outline.Get(), L"xmlurl", StoredText(entry.pChannel->GetXmlUrl(), kAddressLimit, &cut));
            SetAttribute(outline.Get(), kPlaceAttribute, kOtherPlace);
        } else {
            WriteOutline(entry.pChannel, outline.Get());
        }
    }
    return SaveDocument(doc.Get(), path, outlines) ? 1 : 0;
}

// Writes one site in the program's own form and stops with 0 at the first attribute that fails.
// The attributes of the first table are written even when the site has no such text, those of the
// second only when it has.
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
        // What other readers name a site by and what it is.
        {L"text", pChannel->GetTitle(), kTitleLimit},
        {L"type", L"rss", kDateLimit},
    };
    // Written only when known, so that a list without them stays as it was.
    const CAttribute optional[] = {
        {L"last_modified", pChannel->GetLastModified(), kDateLimit},
        {L"date_failed", pChannel->GetDateFailed(), kDateLimit},
        {L"fail_reason", pChannel->GetFailReason(), kDateLimit},
        {L"charset", pChannel->GetCharset(), kDateLimit},
    };
    // `cut` holds a shortened text that the pointer from StoredText may refer to, so it has to
    // outlive the SetAttribute call.
    auto write = [pElement](const CAttribute& attribute) {
        std::wstring cut;
        return SUCCEEDED(SetAttribute(pElement, attribute.name, StoredText(attribute.value, attribute.limit, &cut)));
    };
    for (const CAttribute& attribute : attributes)
        if (!write(attribute))
            return 0;
    for (const CAttribute& attribute : optional)
        if (attribute.value && !write(attribute))
            return 0;
    return 1;
}

// Takes ownership of the site. A file name already in use is replaced by a numbered one, and a
// folder this list does not hold is treated as the top level. Addresses are not compared here; a
// caller who wants no duplicates asks FindByAddress first.
void CChannelList::Add(CChannel* pChannel, CFolder* pFolder)
{
    if (!pChannel)
        return;
    if (pChannel->GetFileName() && UsesFileName(pChannel->GetFileName())) {
        std::wstring name = pChannel->GetFileName();
        if (MakeUniqueFileName(&name, [this](const WCHAR* candidate) { return UsesFileName(candidate) != FALSE; }))
            pChannel->SetFileName(name.c_str());
    }
    if (!HoldsFolder(pFolder))
        pFolder = nullptr;
    pChannel->SetFolder(pFolder);
    m_channels.insert(m_channels.begin() + static_cast<std::ptrdiff_t>(InsertionIndex(pFolder)), pChannel);
}

void CChannelList::AddAll(const std::vector<std::pair<CChannel*, CFolder*>>& sites)
{
    std::unordered_set<std::wstring> used;
    for (const CChannel* pChannel : m_channels)
        if (pChannel && pChannel->GetFileName())
            used.insert(FileNameKey(pChannel->GetFileName()));
    std::unordered_map<std::wstring, int> nextNumber; // by the name asked for: numbering goes on where it stopped
    std::unordered_set<const CFolder*> held;
    std::vector<std::pair<CFolder*, std::vector<CChannel*>>> byFolder; // in the order first met
    std::unordered_map<const CFolder*, size_t> groupOf;
    for (auto [pChannel, pFolder] : sites) {
        if (!pChannel)
            continue;
        if (pChannel->GetFileName()) {
            std::wstring name = pChannel->GetFileName();
            const std::wstring asked = FileNameKey(name.c_str());
            if (used.count(asked) &&
                MakeUniqueFileName(
                    &name, [&used](const WCHAR* candidate) { return used.count(FileNameKey(candidate)) != 0; },
                    &nextNumber[asked]))
                pChannel->SetFileName(name.c_str());
            used.insert(FileNameKey(pChannel->GetFileName()));
        }
        if (pFolder && !held.count(pFolder)) {
            if (HoldsFolder(pFolder))
                held.insert(pFolder);
            else
                pFolder = nullptr;
        }
        pChannel->SetFolder(pFolder);
        auto group = groupOf.emplace(pFolder, byFolder.size());
        if (group.second)
            byFolder.emplace_back(pFolder, std::vector<CChannel*>());
        byFolder[group.first->second].second.push_back(pChannel);
    }
    for (const auto& [pFolder, channels] : byFolder)
        m_channels.insert(m_channels.begin() + static_cast<std::ptrdiff_t>(InsertionIndex(pFolder)), channels.begin(),
                          channels.end());
}

// Compares by FileNameKey, so "News.xml" and "NEWS.XML" count as one. An empty or null name is in
// use by nobody.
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
            if (pChannel && pChannel->GetXmlUrl() && !m_otherPlaces.empty()) {
                const std::wstring address = ComparableAddress(pChannel->GetXmlUrl());
                m_otherPlaces.erase(std::remove_if(m_otherPlaces.begin(), m_otherPlaces.end(),
                                                   [&](const auto& place) { return place.first == address; }),
                                    m_otherPlaces.end());
            }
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
    for (CFolder* pFolder : m_folders)
        delete pFolder;
    m_folders.clear();
    m_otherPlaces.clear();
}

void CChannelList::GetChannels(std::vector<CChannel*>& channels) const
{
    channels = m_channels;
}

// Returns the first match in list order. Scheme and host match in any case and trailing slashes do
// not matter, but the case of the path does.
CChannel* CChannelList::FindByAddress(const WCHAR* address) const
{
    if (!address || !*address)
        return nullptr;
    const std::wstring wanted = ComparableAddress(address);
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetXmlUrl() && ComparableAddress(pChannel->GetXmlUrl()) == wanted)
            return pChannel;
    }
    return nullptr;
}

namespace {

// An ordinal comparison that ignores case, so the result does not change with the user's language.
// A missing title equals nothing, not even another missing one.
bool SameFolderTitle(const WCHAR* a, const WCHAR* b)
{
    return a && b && CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// A folder as SameFolderTitle tells folders of one parent apart. The ordinal
// comparison without case upper-cases each code unit by the same table as the
// invariant upper case (FileNameKey): under Wine both agree on every code unit.
struct CFolderKey
{
    const CFolder* pParent;
    std::wstring title;
    bool operator==(const CFolderKey& other) const { return pParent == other.pParent && title == other.title; }
};

struct CFolderKeyHash
{
    size_t operator()(const CFolderKey& key) const
    {
        return std::hash<std::wstring>()(key.title) ^ (std::hash<const void*>()(key.pParent) * 31);
    }
};

CFolderKey FolderKey(const WCHAR* title, const CFolder* pParent)
{
    return {pParent, FileNameKey(title)};
}

} // namespace

CFolder* CChannelList::AddFolder(const WCHAR* title, CFolder* pParent)
{
    if (pParent && !HoldsFolder(pParent))
        return nullptr;
    return AppendFolder(title, pParent);
}

CFolder* CChannelList::AppendFolder(const WCHAR* title, CFolder* pParent)
{
    if (!title || !*title)
        return nullptr;
    CFolder* pFolder = new (std::nothrow) CFolder;
    if (!pFolder)
        return nullptr;
    if (!pFolder->SetTitle(title)) {
        delete pFolder;
        return nullptr;
    }
    pFolder->SetParent(pParent);
    m_folders.push_back(pFolder);
    return pFolder;
}

// The parent must be the same object, so "News" at the top level and "News" inside another folder
// are different folders. A null parent searches the top level only.
CFolder* CChannelList::FindFolder(const WCHAR* title, CFolder* pParent) const
{
    for (CFolder* pFolder : m_folders) {
        if (pFolder->GetParent() == pParent && SameFolderTitle(pFolder->GetTitle(), title))
            return pFolder;
    }
    return nullptr;
}

CFolder* CChannelList::FindOrAddFolder(const WCHAR* title, CFolder* pParent)
{
    CFolder* pFolder = FindFolder(title, pParent);
    return pFolder ? pFolder : AddFolder(title, pParent);
}

int CChannelList::RenameFolder(CFolder* pFolder, const WCHAR* title)
{
    // HoldsFolder answers TRUE for null, as the top level belongs to any list, so null needs its
    // own test here.
    if (!HoldsFolder(pFolder) || !pFolder || !title || !*title)
        return 0;
    return pFolder->SetTitle(title) ? 1 : 0;
}

int CChannelList::RemoveFolder(CFolder* pFolder)
{
    if (!pFolder || !HoldsFolder(pFolder))
        return 0;
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetFolder() == pFolder)
            pChannel->SetFolder(pFolder->GetParent());
    }
    for (CFolder* pOther : m_folders) {
        if (pOther->GetParent() == pFolder)
            pOther->SetParent(pFolder->GetParent());
    }
    for (auto& place : m_otherPlaces) {
        if (place.second == pFolder)
            place.second = pFolder->GetParent();
    }
    m_folders.erase(std::find(m_folders.begin(), m_folders.end(), pFolder));
    delete pFolder;
    return 1;
}

// Finds where a site joining pFolder goes: right behind the last site whose folder pFolder->Holds
// accepts, or at the end if there is none or for the top level. Counting i down from size() and
// reading i - 1 keeps the unsigned index from wrapping on an empty list.
size_t CChannelList::InsertionIndex(const CFolder* pFolder) const
{
    if (!pFolder)
        return m_channels.size();
    for (size_t i = m_channels.size(); i > 0; --i) {
        if (m_channels[i - 1] && pFolder->Holds(m_channels[i - 1]->GetFolder()))
            return i;
    }
    return m_channels.size();
}

// Returns 1 also when the site is in that folder already, and then leaves its position alone.
int CChannelList::MoveToFolder(CChannel* pChannel, CFolder* pFolder)
{
    if (!pChannel || (pFolder && !HoldsFolder(pFolder)))
        return 0;
    auto it = std::find(m_channels.begin(), m_channels.end(), pChannel);
    if (it == m_channels.end())
        return 0;
    if (pChannel->GetFolder() == pFolder)
        return 1;
    // Must come before InsertionIndex, whose result has to fit the shortened vector. Moving the
    // first of three sites to the top level leaves two and gives index 2, the end; computed
    // earlier it would be 3, past the end.
    m_channels.erase(it);
    pChannel->SetFolder(pFolder);
    m_channels.insert(m_channels.begin() + static_cast<std::ptrdiff_t>(InsertionIndex(pFolder)), pChannel);
    return 1;
}

CFolder* CChannelList::FolderOf(const CChannel* pChannel) const
{
    return pChannel ? pChannel->GetFolder() : nullptr;
}

BOOL CChannelList::HoldsFolder(const CFolder* pFolder) const
{
    if (!pFolder)
        return TRUE;
    return std::find(m_folders.begin(), m_folders.end(), pFolder) != m_folders.end() ? TRUE : FALSE;
}

void CChannelList::GetFolders(std::vector<CFolder*>& folders) const
{
    folders = m_folders;
}

// Climbs from the folder to the top and puts each title in front: for "Tech" inside "News" the
// path is first "Tech", then "News / Tech". Null gives an empty path.
std::wstring CChannelList::FolderPath(const CFolder* pFolder)
{
    std::wstring path;
    for (; pFolder; pFolder = pFolder->GetParent()) {
        std::wstring title = pFolder->GetTitle() ? pFolder->GetTitle() : L"";
        path = path.empty() ? title : title + L" / " + path;
    }
    return path;
}

// Lists sites and folders as a tree read from top to bottom. A folder stands where its first site,
// at any depth, stands in m_channels; folders without sites follow at the end of their level.
// Sites s1 (top), s2 (in F), s3 (top) and an empty folder G give s1, F, s2, s3, G with depths 0,
// 0, 1, 0, 0. The entries own nothing.
void CChannelList::GetOutline(std::vector<COutlineEntry>* entries) const
{
    entries->clear();
    if (m_folders.empty()) {
        entries->reserve(m_channels.size());
        for (CChannel* pChannel : m_channels)
            if (pChannel)
                entries->push_back({nullptr, pChannel, 0});
        return;
    }
    // What each level holds, in the order it first appears.
    std::unordered_map<const CFolder*, std::vector<COutlineEntry>> held;
    // Folders already entered in their parent's level, so that a folder with many sites is listed
    // once.
    std::unordered_set<const CFolder*> placed;
    std::function<void(CFolder*)> place = [&](CFolder* pFolder) {
        if (!pFolder || placed.count(pFolder))
            return;
        // The parent goes first, so that an outer folder takes its position from the first site
        // found anywhere inside it.
        place(pFolder->GetParent());
        placed.insert(pFolder);
        held[pFolder->GetParent()].push_back({pFolder, nullptr, 0});
    };
    for (CChannel* pChannel : m_channels) {
        if (!pChannel)
            continue;
        place(pChannel->GetFolder());
        held[pChannel->GetFolder()].push_back({nullptr, pChannel, 0});
    }
    for (CFolder* pFolder : m_folders)
        place(pFolder);

    entries->reserve(m_channels.size() + m_folders.size());
    std::function<void(const CFolder*, int)> walk = [&](const CFolder* pFolder, int depth) {
        auto it = held.find(pFolder);
        if (it == held.end())
            return;
        // Copied, because the depth is known only during the walk; `held` stores 0 for it.
        for (COutlineEntry entry : it->second) {
            entry.depth = depth;
            entries->push_back(entry);
            if (entry.pFolder)
                walk(entry.pFolder, depth + 1);
        }
    };
    walk(nullptr, 0);
}

void CChannelList::AddOtherPlace(const std::wstring& address, CFolder* pFolder)
{
    for (const auto& place : m_otherPlaces) {
        if (place.first == address && place.second == pFolder)
            return;
    }
    m_otherPlaces.emplace_back(address, pFolder);
}

void CChannelList::GetWrittenOutline(std::vector<COutlineEntry>* entries, std::vector<bool>* pCopies) const
{
    std::vector<COutlineEntry> outline;
    GetOutline(&outline);
    pCopies->assign(outline.size(), false);
    if (m_otherPlaces.empty()) {
        entries->swap(outline);
        return;
    }
    std::unordered_map<std::wstring, CChannel*> byAddress;
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetXmlUrl())
            byAddress.emplace(ComparableAddress(pChannel->GetXmlUrl()), pChannel);
    }
    std::unordered_map<const CFolder*, std::vector<CChannel*>> copies;
    for (const auto& place : m_otherPlaces) {
        auto found = byAddress.find(place.first);
        // A site moved into the place since is there once.
        if (found != byAddress.end() && found->second->GetFolder() != place.second)
            copies[place.second].push_back(found->second);
    }
    // Each folder's copies after what it holds, as its outline closes.
    entries->clear();
    pCopies->clear();
    std::vector<const CFolder*> open;
    auto closeTo = [&](size_t depth) {
        while (open.size() > depth) {
            const CFolder* pFolder = open.back();
            open.pop_back();
            for (CChannel* pChannel : copies[pFolder]) {
                entries->push_back({nullptr, pChannel, static_cast<int>(open.size()) + 1});
                pCopies->push_back(true);
            }
        }
    };
    for (const COutlineEntry& entry : outline) {
        closeTo(static_cast<size_t>(entry.depth));
        entries->push_back(entry);
        pCopies->push_back(false);
        if (entry.pFolder)
            open.push_back(entry.pFolder);
    }
    closeTo(0);
    for (CChannel* pChannel : copies[nullptr]) {
        entries->push_back({nullptr, pChannel, 0});
        pCopies->push_back(true);
    }
}

CChannelList::CMergeCounts CChannelList::MergeFrom(const CChannelList& source, const std::vector<std::wstring>* takenFiles)
{
    CMergeCounts counts;
    const size_t most = m_channels.size() + source.m_channels.size();
    std::unordered_map<std::wstring, CChannel*> listed;
    std::unordered_set<std::wstring> taken;
    listed.reserve(most);
    taken.reserve(most + (takenFiles ? takenFiles->size() : 0));
    for (CChannel* pChannel : m_channels) {
        if (pChannel && pChannel->GetXmlUrl())
            listed.emplace(ComparableAddress(pChannel->GetXmlUrl()), pChannel);
        if (pChannel && pChannel->GetFileName())
            taken.insert(FileNameKey(pChannel->GetFileName()));
    }
    if (takenFiles)
        for (const std::wstring& name : *takenFiles)
            taken.insert(FileNameKey(name.c_str()));

    // The folder here of a folder there: the same titles from the top, found
    // as FindFolder finds them (the first of a title in the folders' order)
    // without a search of every folder for each.
    std::unordered_map<CFolderKey, CFolder*, CFolderKeyHash> byTitle;
    byTitle.reserve(m_folders.size() + source.m_folders.size());
    for (CFolder* pFolder : m_folders)
        byTitle.emplace(FolderKey(pFolder->GetTitle(), pFolder->GetParent()), pFolder);
    std::unordered_map<const CFolder*, CFolder*> folders;
    folders.reserve(source.m_folders.size());
    std::function<CFolder*(const CFolder*)> folderHere = [&](const CFolder* pThere) -> CFolder* {
        if (!pThere)
            return nullptr;
        auto it = folders.find(pThere);
        if (it != folders.end())
            return it->second;
        CFolder* pParent = folderHere(pThere->GetParent());
        CFolderKey key = FolderKey(pThere->GetTitle(), pParent);
        auto found = byTitle.find(key);
        CFolder* pHere = found != byTitle.end() ? found->second : AppendFolder(pThere->GetTitle(), pParent);
        if (pHere && found == byTitle.end())
            byTitle.emplace(std::move(key), pHere);
        folders[pThere] = pHere;
        return pHere;
    };

    // Each new site goes where Add puts it: after the last site its folder
    // holds at any depth, or at the end. While the merge runs the sites are a
    // linked list and each folder knows its last site, so that a site costs
    // the depth of its folder instead of a search of the list and a move of
    // the sites after it.
    const size_t kNone = static_cast<size_t>(-1);
    std::vector<CChannel*> sites(m_channels);
    std::vector<size_t> next(sites.size());
    sites.reserve(most);
    next.reserve(most);
    for (size_t i = 0; i < sites.size(); ++i)
        next[i] = i + 1 < sites.size() ? i + 1 : kNone;
    size_t head = sites.empty() ? kNone : 0;
    size_t tail = sites.empty() ? kNone : sites.size() - 1;
    std::unordered_map<const CFolder*, size_t> lastHeld;
    lastHeld.reserve(m_folders.size() + source.m_folders.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        if (sites[i])
            for (const CFolder* pFolder = sites[i]->GetFolder(); pFolder; pFolder = pFolder->GetParent())
                lastHeld[pFolder] = i;
    }
    auto insert = [&](CChannel* pChannel, const CFolder* pFolder) {
        const size_t added = sites.size();
        sites.push_back(pChannel);
        next.push_back(kNone);
        auto last = pFolder ? lastHeld.find(pFolder) : lastHeld.end();
        const size_t after = last != lastHeld.end() ? last->second : tail;
        if (after == kNone) {
            head = added;
        } else {
            next[added] = next[after];
            next[after] = added;
        }
        if (after == tail)
            tail = added;
        // The folders whose last site it follows, or all of them at the end.
        for (; pFolder; pFolder = pFolder->GetParent()) {
            auto& held = lastHeld.emplace(pFolder, added).first->second;
            if (held == after || tail == added)
                held = added;
        }
    };

    std::unordered_map<std::wstring, int> nextNumbers;
    // A name whose read-state file is there is taken too.
    auto isTaken = [&taken](const WCHAR* name) {
        return taken.count(FileNameKey(name)) != 0 || taken.count(FileNameKey(ReadStateFileName(name).c_str())) != 0;
    };
    for (const CChannel* pThere : source.m_channels) {
        if (!pThere)
            continue;
        std::wstring address;
        if (!NormalizeFeedAddress(pThere->GetXmlUrl(), &address)) {
            ++counts.withoutAddress;
            continue;
        }
        if (!IsWebAddress(address.c_str())) {
            ++counts.refused;
            continue;
        }
        const std::wstring key = ComparableAddress(address.c_str());
        auto there = listed.find(key);
        if (there != listed.end()) {
            ++counts.alreadyListed;
            CFolder* pFolder = folderHere(pThere->GetFolder());
            if (there->second && there->second->GetFolder() != pFolder)
                AddOtherPlace(key, pFolder);
            continue;
        }
        CChannel* pChannel = new (std::nothrow) CChannel;
        if (!pChannel)
            break;
        pChannel->SetXmlUrl(address.c_str());
        pChannel->SetTitle(pThere->GetTitle());
        pChannel->SetHtmlUrl(pThere->GetHtmlUrl());
        pChannel->SetDescription(pThere->GetDescription());
        // A new site never takes a file that is there already: it would show
        // another site's headlines and read marks as its own.
        if (pChannel->MakeFileName()) {
            std::wstring name = pChannel->GetFileName();
            if (!isTaken(name.c_str()) || MakeUniqueFileName(&name, isTaken, &nextNumbers[FileNameKey(name.c_str())])) {
                pChannel->SetFileName(name.c_str());
                taken.insert(FileNameKey(name.c_str()));
            }
        }
        CFolder* pFolder = folderHere(pThere->GetFolder());
        pChannel->SetFolder(pFolder);
        insert(pChannel, pFolder);
        listed.emplace(key, pChannel);
        ++counts.added;
    }
    m_channels.clear();
    m_channels.reserve(sites.size());
    for (size_t i = head; i != kNone; i = next[i])
        m_channels.push_back(sites[i]);
    for (const CFolder* pThere : source.m_folders)
        folderHere(pThere);
    for (const auto& place : source.m_otherPlaces) {
        auto here = listed.find(place.first);
        CFolder* pFolder = folderHere(place.second);
        if (here != listed.end() && here->second && here->second->GetFolder() != pFolder)
            AddOtherPlace(place.first, pFolder);
    }
    return counts;
}

// Leaves one site per address and deletes the others, returning how many went. `only` limits this
// to the given addresses, which must be in ComparableAddress form because they are looked up as
// they are; an empty vector there merges nothing. `moved` holds file names of sites that give way
// to others. pMerged receives pairs of the kept file name, then the deleted one, when both sites
// have a name.
int CChannelList::MergeSameAddresses(std::vector<std::pair<std::wstring, std::wstring>>* pMerged,
                                     const std::vector<std::wstring>* only, const std::vector<std::wstring>* moved)
{
    std::unordered_set<std::wstring> wanted, movers;
    if (only)
        wanted.insert(only->begin(), only->end());
    if (moved) {
        for (const std::wstring& name : *moved)
            movers.insert(FileNameKey(name.c_str()));
    }
    // An empty result means the site takes no part: it has no address, or `only` does not list it.
    auto addressOf = [&](const CChannel* pChannel) {
        std::wstring address = pChannel && pChannel->GetXmlUrl() ? ComparableAddress(pChannel->GetXmlUrl()) : L"";
        return !address.empty() && (!only || wanted.count(address)) ? address : std::wstring();
    };
    auto isMover = [&](const CChannel* pChannel) {
        return pChannel->GetFileName() && movers.count(FileNameKey(pChannel->GetFileName())) != 0;
    };
    // The site each address keeps: the one already there before a move, else
    // the first in list order.
    std::unordered_map<std::wstring, CChannel*> keeper;
    for (CChannel* pChannel : m_channels) {
        const std::wstring address = addressOf(pChannel);
        if (address.empty())
            continue;
        auto found = keeper.emplace(address, pChannel);
        // Of A (a mover), B and C with one address, A is entered first, B replaces it, and C does
        // not replace B because B is no mover. If all are movers, the first stays.
        if (!found.second && isMover(found.first->second) && !isMover(pChannel))
            found.first->second = pChannel;
    }
    std::vector<CChannel*> kept;
    kept.reserve(m_channels.size());
    int gone = 0;
    // Needs a pass of its own, as the site to keep may stand further down than the ones to delete.
    // Until the swap below, m_channels still contains the deleted pointers and must not be read by
    // anything else.
    for (CChannel* pChannel : m_channels) {
        const std::wstring address = addressOf(pChannel);
        CChannel* pKept = address.empty() ? pChannel : keeper[address];
        if (pKept != pChannel) {
            if (pMerged && pKept->GetFileName() && pChannel->GetFileName())
                pMerged->emplace_back(pKept->GetFileName(), pChannel->GetFileName());
            delete pChannel;
            ++gone;
            continue;
        }
        kept.push_back(pChannel);
    }
    m_channels.swap(kept);
    return gone;
}
