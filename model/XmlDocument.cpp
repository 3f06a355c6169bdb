#include "model/XmlDocument.h"
#include <cwchar>
#include <string>
#include <utility>
#include "base/FileBytes.h"
#include "model/TextEncoding.h"

namespace {

const CLSID kClsidDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Stores a BSTR result that is non-empty into the field.
BOOL StoreText(BSTR text, CTextField* out)
{
    if (!text || !*text)
        return FALSE;
    return out->Set(text);
}

// Files larger than this go to the parser's own reading: a copy in memory of
// the bytes and of the text would come on top of the document.
const DWORD kMaxFileReadWhole = 64 * 1024 * 1024;

} // namespace

CComPtr<IXMLDOMDocument> CreateXmlDocument()
{
    CComPtr<IXMLDOMDocument> doc;
    HRESULT hr = CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_ALL, kIidXmlDomDocument,
                                  reinterpret_cast<void**>(doc.Out()));
    if (FAILED(hr) || !doc)
        return CComPtr<IXMLDOMDocument>();
    doc->put_async(VARIANT_FALSE);
    // MSXML 3 resolves external entities unless told not to.
    if (FAILED(doc->put_resolveExternals(VARIANT_FALSE)))
        return CComPtr<IXMLDOMDocument>();
    return doc;
}

void SetVariantString(VARIANT* pVariant, const WCHAR* text)
{
    if (!pVariant)
        return;
    VariantClear(pVariant);
    BSTR copy = SysAllocString(text ? text : L"");
    if (copy) {
        V_VT(pVariant) = VT_BSTR;
        V_BSTR(pVariant) = copy;
    } else {
        V_VT(pVariant) = VT_ERROR;
        V_ERROR(pVariant) = E_OUTOFMEMORY;
    }
}

BOOL LoadXmlFile(IXMLDOMDocument* pDoc, const WCHAR* path)
{
    if (!pDoc || !path)
        return FALSE;
    // Wine's DOM reads a file (or a stream) ten times slower than it parses
    // the same text: 6 s against 0.6 s for a list of 100,000 sites. The file is
    // decoded here and parsed as text; a file too large to hold twice goes to
    // the parser's own reading, and so does a text the text parser refuses (it
    // gives up on some large documents, such as a 50 MB feed, that the file
    // reading takes), so the result is the same.
    std::string bytes;
    if (ReadWholeFile(path, kMaxFileReadWhole, &bytes)) {
        CBstr text;
        *text.Out() = DecodeXmlBytes(bytes, nullptr, DecodeMode::Strict);
        std::string().swap(bytes);
        if (LoadXmlText(pDoc, text.Get()))
            return TRUE;
    }
    return LoadXmlFileAsIs(pDoc, path);
}

BOOL LoadXmlFileAsIs(IXMLDOMDocument* pDoc, const WCHAR* path)
{
    if (!pDoc || !path)
        return FALSE;
    CVariant source;
    SetVariantString(&source.Get(), path);
    if (V_VT(&source.Get()) != VT_BSTR)
        return FALSE;
    VARIANT_BOOL ok = VARIANT_TRUE;
    HRESULT hr = pDoc->load(source.Get(), &ok);
    return SUCCEEDED(hr) && ok != VARIANT_FALSE;
}

BOOL LoadXmlText(IXMLDOMDocument* pDoc, BSTR text)
{
    VARIANT_BOOL ok = VARIANT_TRUE;
    return pDoc && text && SUCCEEDED(pDoc->loadXML(text, &ok)) && ok != VARIANT_FALSE;
}

BOOL GetNodeText(IXMLDOMNode* pNode, CTextField* out)
{
    if (!pNode || !out)
        return FALSE;
    CBstr text;
    if (pNode->get_text(text.Out()) != S_OK)
        return FALSE;
    return StoreText(text.Get(), out);
}

BOOL GetElementText(IXMLDOMNode* pNode, const WCHAR* name, CTextField* out)
{
    if (!pNode || !name || !out)
        return FALSE;
    CComPtr<IXMLDOMNode> child;
    if (!FindFirstChildElements(pNode, &name, 1, &child) || !child)
        return FALSE;
    return GetNodeText(child.Get(), out);
}

BOOL GetAttributeText(IXMLDOMNamedNodeMap* pMap, BSTR name, CTextField* out)
{
    if (!pMap || !name || !out)
        return FALSE;
    CComPtr<IXMLDOMNode> attribute;
    if (pMap->getNamedItem(name, attribute.Out()) != S_OK || !attribute)
        return FALSE;
    CVariant value;
    if (attribute->get_nodeValue(value.Out()) != S_OK || V_VT(&value.Get()) != VT_BSTR)
        return FALSE;
    return StoreText(V_BSTR(&value.Get()), out);
}

BOOL GetAttributeText(IXMLDOMNamedNodeMap* pMap, const WCHAR* name, CTextField* out)
{
    if (!name)
        return FALSE;
    CBstr bstrName(name);
    if (!bstrName)
        return FALSE;
    return GetAttributeText(pMap, bstrName.Get(), out);
}

BOOL FindFirstChildElements(IXMLDOMNode* pNode, const WCHAR* const* names, int count,
                            CComPtr<IXMLDOMNode>* found)
{
    if (!pNode || !names || !found || count <= 0)
        return FALSE;
    int missing = count;
    for (int i = 0; i < count; ++i)
        found[i].Release();

    CComPtr<IXMLDOMNode> child;
    HRESULT hr = pNode->get_firstChild(child.Out());
    while (hr == S_OK && child && missing > 0) {
        DOMNodeType type = NODE_INVALID;
        if (child->get_nodeType(&type) == S_OK && type == NODE_ELEMENT) {
            CBstr name;
            if (child->get_nodeName(name.Out()) == S_OK && name) {
                for (int i = 0; i < count; ++i) {
                    if (!found[i] && names[i] && wcscmp(name.Get(), names[i]) == 0) {
                        child->AddRef();
                        *found[i].Out() = child.Get();
                        --missing;
                        break;
                    }
                }
            }
        }
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.Out());
        child = std::move(next);
    }
    return TRUE;
}
