// The repair of a feed document that the XML parser refuses, as a recovering
// parser reads it: text in, well-formed text out. It never fetches anything
// and never expands what a document type declares.
#pragma once
#include <cstddef>
#include <string>
#include "feeds/ReadLimits.h"

// The element a feed document's reading starts from: the first start tag
// named as a feed's root ("rss", "RDF" or "feed", under any prefix), else the
// first start tag. Comments, processing instructions, document types and any
// text before it are not elements.
struct CXmlRoot
{
    size_t start = 0;   // where its "<" stands
    std::wstring name;  // as written, prefix included
    bool empty = false; // written "<name/>"
};
bool FindXmlRoot(const wchar_t* text, size_t length, CXmlRoot* root);

// TRUE for the local names a feed's root element has.
bool IsFeedRootName(const std::wstring& name);

// TRUE when the document names an external document type (which is never
// read) and refers to entities XML does not define itself: the parser would
// take the document and silently leave those references out, as an RSS 0.91
// feed's "&eacute;" from Netscape's DTD. The repair reads them.
bool UsesEntitiesOfAnExternalDtd(const wchar_t* text, size_t length);

// TRUE when a tag has more attributes than the repair keeps (256): the XML
// parser checks each of a tag's attributes against the others, so one of
// 250,000 (a 4 MB feed) holds it for minutes that nothing can interrupt.
// Such a document is read through the repair only.
bool HasTagOfManyAttributes(const wchar_t* text, size_t length);

enum class XmlRepair
{
    Repaired,
    NoRoot,   // no element at all
    NotFeed,  // a root no feed has (an HTML page): refused as it is
    Unclosed, // the root never ends: a document cut short
    Entities, // a document type that declares entities, which stay refused
    Stopped,  // the limits said stop (CReadLimits::Stopped tells why): no document
};

// Writes the document as well-formed XML into *out: everything before the
// root's start and after its end left out, HTML's named character references
// as their characters, a "&" that starts none as text, characters XML
// forbids dropped, a "<" that starts no tag as text, end tags closing the
// open elements down to theirs and dropped where none is open, attributes
// quoted and each named once, and prefixes nobody declared declared on the
// root. limits (may be null) are asked every few thousand tokens.
XmlRepair RepairXml(const wchar_t* text, size_t length, std::wstring* out, CReadLimits* limits = nullptr);
