// Finding the feed of a web page: the first <link rel="alternate"> in the
// page's head whose type is RSS, Atom or JSON Feed, as browsers and feed readers announce
// a site's feed. A tolerant scan, not a parser: pages are seldom well-formed.
#pragma once
#include <windows.h>
#include <string>

struct CPageFeed
{
    // The document has the markup of a web page: an html, head or body
    // element, or an HTML doctype.
    BOOL isPage = FALSE;
    // The first feed link, resolved against the page's <base href> and its
    // own address; "" when the head names none.
    std::wstring feedUrl;
};

// pageUrl: the address the page came from (may be null: links stay as written).
CPageFeed FindPageFeed(const std::wstring& page, const WCHAR* pageUrl);

// The same for a downloaded file: its first 256 KB, read as UTF-16 after a
// UTF-16 byte-order mark, else as UTF-8, else as Windows-1252.
CPageFeed FindPageFeedInFile(const WCHAR* path, const WCHAR* pageUrl);
