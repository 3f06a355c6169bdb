// The XML document service: every XML read and write goes through the MSXML
// DOM document, with small owners so that each interface, BSTR and VARIANT is
// released on every path.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <msxml.h>
#include "model/TextField.h"

// Owns one reference to a COM interface.
template <class T>
class CComPtr
{
public:
    CComPtr() = default;
    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;
    CComPtr(CComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    ~CComPtr() { Release(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For an out parameter: drops the current reference first.
    T** Out()
    {
        Release();
        return &m_p;
    }
    void Release()
    {
        if (m_p) {
            m_p->Release();
            m_p = nullptr;
        }
    }

private:
    T* m_p = nullptr;
};

// Owns one BSTR.
class CBstr
{
public:
    CBstr() = default;
    explicit CBstr(const WCHAR* text) : m_b(text ? SysAllocString(text) : nullptr) {}
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    ~CBstr() { Free(); }

    BSTR Get() const { return m_b; }
    explicit operator bool() const { return m_b != nullptr; }
    BSTR* Out()
    {
        Free();
        return &m_b;
    }
    void Free()
    {
        if (m_b) {
            SysFreeString(m_b);
            m_b = nullptr;
        }
    }

private:
    BSTR m_b = nullptr;
};

// Owns one VARIANT (cleared with VariantClear).
class CVariant
{
public:
    CVariant() { VariantInit(&m_v); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    ~CVariant() { VariantClear(&m_v); }

    VARIANT& Get() { return m_v; }
    VARIANT* Out()
    {
        VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};

// A new DOM document, synchronous and never resolving external entities (a
// document must not pull in local files or other addresses). Null on failure.
CComPtr<IXMLDOMDocument> CreateXmlDocument();

// Clears the VARIANT and stores a copy of the text as VT_BSTR, or VT_ERROR
// with E_OUTOFMEMORY when the copy cannot be made.
void SetVariantString(VARIANT* pVariant, const WCHAR* text);

// Loads a file into the document, in any encoding model/TextEncoding.h
// reads; TRUE only when the parser reports success.
BOOL LoadXmlFile(IXMLDOMDocument* pDoc, const WCHAR* path);
// Loads a file through the parser's own reading of files, which knows the
// encodings MSXML knows; TRUE only when the parser reports success.
BOOL LoadXmlFileAsIs(IXMLDOMDocument* pDoc, const WCHAR* path);
// Loads a text into the document; TRUE only when the parser reports success.
BOOL LoadXmlText(IXMLDOMDocument* pDoc, BSTR text);

// Text of the first child element named exactly `name` (prefix included) into
// the field; FALSE (field unchanged) when there is none or its text is empty.
BOOL GetElementText(IXMLDOMNode* pNode, const WCHAR* name, CTextField* out);

// Value of the attribute named `name` into the field; FALSE (field unchanged)
// when the attribute is missing, cannot be read or is empty.
BOOL GetAttributeText(IXMLDOMNamedNodeMap* pMap, BSTR name, CTextField* out);
BOOL GetAttributeText(IXMLDOMNamedNodeMap* pMap, const WCHAR* name, CTextField* out);

// First child elements named names[0..count-1] (exact qualified names), found
// in one walk over the children; found[i] stays null when there is none.
// Gives the same nodes as a selectSingleNode of each name on the element.
BOOL FindFirstChildElements(IXMLDOMNode* pNode, const WCHAR* const* names, int count,
                            CComPtr<IXMLDOMNode>* found);

// The text content of a node into the field; FALSE when it is empty or fails.
BOOL GetNodeText(IXMLDOMNode* pNode, CTextField* out);
