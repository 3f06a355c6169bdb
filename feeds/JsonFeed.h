// JSON Feed 1.0 and 1.1 ("version": "https://jsonfeed.org/version/1" or
// ".../1.1"), read into the same records as the XML formats: the feed's
// title, home_page_url and description; each item's id, url, title, page
// (content_html through the sanitiser, else content_text or summary as
// text), dates, authors, image and attachments. A file is JSON when its first
// byte past blanks and a UTF-8 byte-order mark is "{"; it is then never read
// as XML.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

class CChannel;
class CChannelItem;
class CReadLimits;

// The deepest nesting of arrays and objects a feed may have: a JSON Feed
// nests four deep (the feed, its items, an item, its attachments).
inline constexpr int kMaxJsonFeedDepth = 64;

// TRUE when the bytes start as a JSON object.
BOOL StartsAsJson(const std::string& head);
// The same for a file's first bytes.
BOOL StartsAsJsonFile(const WCHAR* path);

enum class JsonFeedRead : unsigned char
{
    Read,        // a JSON Feed
    NotJson,     // no JSON, or larger or deeper than is read
    NotJsonFeed, // JSON whose version names no JSON Feed
    Stopped,     // the limits stopped the reading
};

// The JSON Feed file into the channel's title, web page and description
// (pChannel may be null) and its items into *items in the feed's order
// (items may be null: the channel alone). Relative addresses resolve against
// documentUrl (may be null). The file is read when it holds at most
// kMaxFeedBytesInMemory (feeds/FeedDocument.h); limits (may be null) are
// asked before the parse, which cannot be stopped, and every few hundred items.
JsonFeedRead ReadJsonFeedFile(const WCHAR* path, const WCHAR* documentUrl, CChannel* pChannel,
                              std::vector<std::unique_ptr<CChannelItem>>* items, CReadLimits* limits = nullptr);

// What a downloaded body's first and last bytes say of it as JSON Feed:
// that it is none, that it is one ("jsonfeed.org" in either, the version
// being written first or last in every feed seen), or that it is cut short
// (no closing "}").
enum class JsonFeedBody : unsigned char
{
    NotJsonFeed,
    JsonFeed,
    Cut,
};
JsonFeedBody CheckJsonFeedBody(const std::string& head, const std::string& tail);
