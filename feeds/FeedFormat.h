// The feed documents the reader recognises: RSS 0.9x/2.0 ("rss/channel"),
// RSS 1.0 ("rdf:RDF/channel") and Atom 1.0 and 0.3 (a root "feed" in the Atom
// namespace, which is its own channel element). Used by the feed reader and by
// site verification.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "model/XmlDocument.h"

class CChannel;
class CChannelItem;

// The channel element of a loaded document, tried in the order above; null
// when the document is none of these feeds.
CComPtr<IXMLDOMNode> FindFeedChannelElement(IXMLDOMDocument* pDoc);

// TRUE when the file's root element is named "feed" (with or without a
// prefix), read from its first bytes: such a document is loaded keeping its
// white space, which an xhtml construct needs between its elements.
BOOL StartsAsAtomFeed(const WCHAR* path);

// TRUE for an element named `localName` in the Atom 1.0 or 0.3 namespace.
BOOL IsAtomElement(IXMLDOMNode* pNode, const WCHAR* localName);

// The Atom feed element's title, web page and subtitle into the channel;
// relative links against documentUrl. FALSE when the feed has no title.
BOOL ReadAtomFeed(IXMLDOMNode* pFeed, const WCHAR* documentUrl, CChannel* pChannel);

// An Atom entry's fields into the item (title, link, description, date,
// author, id); the item's own rules for a missing title or description are
// left to the caller.
void ReadAtomEntry(IXMLDOMNode* pEntry, const WCHAR* documentUrl, CChannelItem* pItem);

// The entries of an Atom feed element, in document order.
void FindAtomEntries(IXMLDOMNode* pFeed, std::vector<CComPtr<IXMLDOMNode>>* entries);
