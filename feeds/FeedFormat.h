// The feed documents the reader recognises: RSS 0.9x/2.0 ("rss/channel"),
// RSS 1.0 ("rdf:RDF/channel", under any prefixes) and Atom 1.0 and 0.3 (a root "feed" in the Atom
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
// when the document is none of these feeds. Elements are known by their
// namespace, whatever prefix the document gives them.
CComPtr<IXMLDOMNode> FindFeedChannelElement(IXMLDOMDocument* pDoc);

// The headline elements of a loaded document in document order: the items of
// every RSS channel, RSS 1.0's items beside its channel, Atom's entries.
void FindFeedItems(IXMLDOMDocument* pDoc, std::vector<CComPtr<IXMLDOMNode>>* items);

// An RSS channel element's title, web page and description into the channel;
// FALSE when it has no title. Titles are read as text, descriptions through
// the sanitiser (HtmlSanitizer.h).
BOOL ReadRssChannel(IXMLDOMNode* pChannelElement, const WCHAR* documentUrl, CChannel* pChannel);

// An RSS item's fields into the item, each from the first of the elements
// that readers take it from: the title from title, dc:title, media:title;
// the link from link, an alternate atom:link, a permalink guid; the page from
// the full text (content:encoded, xhtml:body, body, fullitem), else from
// description, dc:description, itunes:summary, media:description,
// itunes:subtitle; the author from author, dc:creator, dc:author,
// itunes:author; the date from pubDate, dc:date, dcterms:issued, created,
// modified; the files from enclosure, media:content (also in a media:group)
// and an atom:link rel="enclosure", the first given itunes:duration, and
// the picture from itunes:image. What is missing is left for the caller's rules.
void ReadRssItem(IXMLDOMNode* pItemElement, const WCHAR* documentUrl, CChannelItem* pItem);

// TRUE when the file's root element is named "feed" (with or without a
// prefix), read from its first bytes: such a document is loaded keeping its
// white space, which an xhtml construct needs between its elements.
BOOL StartsAsAtomFeed(const WCHAR* path);

// TRUE for an element named `localName` in the Atom 1.0 or 0.3 namespace.
BOOL IsAtomElement(IXMLDOMNode* pNode, const WCHAR* localName);

// The Atom feed element's title, web page and subtitle into the channel;
// relative links against documentUrl. A feed without a title gets the title
// a site without one has ("No title").
BOOL ReadAtomFeed(IXMLDOMNode* pFeed, const WCHAR* documentUrl, CChannel* pChannel);

// An Atom entry's fields into the item (title, link, description, date,
// author, id, the files of its rel="enclosure" links and media:content); the item's own rules for a missing title or description are
// left to the caller.
void ReadAtomEntry(IXMLDOMNode* pEntry, const WCHAR* documentUrl, CChannelItem* pItem);

// The entries of an Atom feed element, in document order.
void FindAtomEntries(IXMLDOMNode* pFeed, std::vector<CComPtr<IXMLDOMNode>>* entries);
