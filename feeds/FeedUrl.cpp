/*
 * Resolves a feed's relative links in two passes: a climb through the parent elements gathers
 * their xml:base values, then these are applied in reverse, starting from the document's address.
 * The climb happens only for links without a scheme.
 */
#include "feeds/FeedUrl.h"
#include <vector>
#include "model/XmlDocument.h"
#include "net/Url.h"

namespace {

// The value of the element's xml:base, empty when it has none.
std::wstring XmlBaseOf(IXMLDOMNode* element)
{
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    if (element->get_attributes(attributes.Out()) != S_OK || !attributes)
        return std::wstring();
    CTextField value;
    if (!GetAttributeText(attributes.Get(), L"xml:base", &value))
        return std::wstring();
    return value.Get();
}

} // namespace

std::wstring ElementBase(IXMLDOMNode* element, const WCHAR* documentUrl)
{
    std::vector<std::wstring> bases;
    CComPtr<IXMLDOMNode> node;
    if (element) {
        element->AddRef();
        *node.Out() = element;
    }
    while (node) {
        DOMNodeType type = NODE_INVALID;
        // The root element's parent is the document node, which is no element, so the climb ends
        // there.
        if (node->get_nodeType(&type) != S_OK || type != NODE_ELEMENT)
            break;
        std::wstring value = XmlBaseOf(node.Get());
        if (!value.empty())
            bases.push_back(value);
        CComPtr<IXMLDOMNode> parent;
        if (node->get_parentNode(parent.Out()) != S_OK)
            break;
        node = std::move(parent);
    }
    std::wstring base = TrimUrlSpace(documentUrl);
    // The list runs from innermost to outermost, hence the backward loop: "/blog/" on the root and
    // "2026/" on an entry give a base ending in "/blog/2026/".
    for (size_t i = bases.size(); i-- > 0;)
        base = ResolveUrl(base.c_str(), bases[i].c_str());
    return base;
}

std::wstring ResolveElementLink(IXMLDOMNode* element, const WCHAR* documentUrl, const WCHAR* link)
{
    std::wstring trimmed = TrimUrlSpace(link);
    // Most links are absolute: no walk up the document for them.
    if (!element || HasUrlScheme(trimmed.c_str()))
        return trimmed;
    return ResolveUrl(ElementBase(element, documentUrl).c_str(), trimmed.c_str());
}
