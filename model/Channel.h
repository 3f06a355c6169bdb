// The site and headline records and the two text-derivation rules.
#pragma once
#include <windows.h>
#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include "model/TextField.h"

class CFolder;
class CReadLimits;
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMDocument;

enum class DownloadStatus : unsigned char
{
    Idle = 0,
    Queued = 1,
    InProgress = 2,
    Done = 3,
    Error = 4,
};

// A file a headline carries (a podcast's episode, a video): RSS enclosure,
// Atom's rel="enclosure" link, Media RSS content, a JSON Feed attachment.
struct CEnclosure
{
    std::wstring url;
    std::wstring type;          // media type; "" when the feed gives none
    ULONGLONG length = 0;       // bytes; 0 when unknown
    std::wstring title;
    ULONG duration = 0;         // seconds; 0 when unknown
};

// One headline of a site.
class CChannelItem
{
public:
    CChannelItem();
    explicit CChannelItem(IXMLDOMNode* pItemElement);
    virtual ~CChannelItem();

    RILL_TEXT_ACCESSORS(Title, m_title)
    RILL_TEXT_ACCESSORS(Link, m_link)
    RILL_TEXT_ACCESSORS(Description, m_description)
    // When the headline was written: UTC "YYYY-MM-DDThh:mm:ssZ", or "YYYY-MM-DD"
    // when the feed gave no time; absent when it gave none that can be read.
    RILL_TEXT_ACCESSORS(Date, m_date)
    RILL_TEXT_ACCESSORS(Author, m_author)
    // What the feed names the headline by for good (RSS guid, Atom id).
    RILL_TEXT_ACCESSORS(Guid, m_guid)
    BOOL IsTitleFromDescription() const { return m_titleFromDescription; }
    // The headline's files in the feed's order, and its own picture (itunes:image,
    // JSON Feed's image); both are also listed on its page (the description).
    const std::vector<CEnclosure>& GetEnclosures() const { return m_enclosures; }
    std::vector<CEnclosure>& Enclosures() { return m_enclosures; }
    RILL_TEXT_ACCESSORS(Image, m_image)

    // An RSS item or an Atom entry; relative links are resolved against
    // documentUrl, the address the feed came from (may be null).
    BOOL LoadFromItemElement(IXMLDOMNode* pItemElement, const WCHAR* documentUrl = nullptr);
    // The rules for what a feed left out, once its fields are read: a title
    // from the description, else from the first file's name; the list of
    // files after the page; "No description" for a page with nothing.
    // plainText (may be null): the description as plain text, for a format
    // whose text is no HTML (JSON Feed's content_text): a title is made from it.
    void CompleteFields(const WCHAR* plainText = nullptr);

private:
    CTextField m_title;
    CTextField m_link;
    CTextField m_description;
    CTextField m_date;
    CTextField m_author;
    CTextField m_guid;
    CTextField m_image;
    std::vector<CEnclosure> m_enclosures;
    BOOL m_titleFromDescription;
};

// One subscribed site.
class CChannel
{
public:
    CChannel();
    virtual ~CChannel();

    // Written whole by the download worker while the UI thread may read it.
    std::atomic<DownloadStatus> m_downloadStatus;
    BOOL m_itemsLoaded;

    RILL_TEXT_ACCESSORS(Title, m_title)
    RILL_TEXT_ACCESSORS(FileName, m_fileName)
    RILL_TEXT_ACCESSORS(XmlUrl, m_xmlUrl)
    RILL_TEXT_ACCESSORS(HtmlUrl, m_htmlUrl)
    RILL_TEXT_ACCESSORS(Description, m_description)
    RILL_TEXT_ACCESSORS(DateDownloaded, m_dateDownloaded)
    RILL_TEXT_ACCESSORS(Etag, m_etag)
    // The server's Last-Modified of the cached feed, sent back as If-Modified-Since.
    RILL_TEXT_ACCESSORS(LastModified, m_lastModified)
    // When and why the last download failed ("http 404", "timeout"...); both
    // absent once a download has succeeded.
    RILL_TEXT_ACCESSORS(DateFailed, m_dateFailed)
    RILL_TEXT_ACCESSORS(FailReason, m_failReason)
    // The charset the server named for the cached feed, the reading's choice
    // when the document names none.
    RILL_TEXT_ACCESSORS(Charset, m_charset)
    // The cached feed was read only after its repair (set by LoadItems).
    BOOL IsFeedRepaired() const { return m_feedRepaired; }
    // The code page the cached feed was read in when nothing named its
    // encoding and it was guessed (set by LoadItems); 0 otherwise.
    UINT GetGuessedCodePage() const { return m_guessedCodePage; }

    // The folder the site is in (owned by its list); null at the top level.
    CFolder* GetFolder() const { return m_pFolder; }
    void SetFolder(CFolder* pFolder) { m_pFolder = pFolder; }

    // The headline pointers in order; they stay owned by the channel.
    void GetItems(std::vector<CChannelItem*>& items) const;
    BOOL MakeFileName();

    // Subscription-file outline; a "filename" that is not a name a site's cache
    // file may have (CLocalStore::IsSiteFileName) is made from the title
    // instead. *pFileNameStored (optional) tells whether the outline's own
    // "filename" was kept.
    BOOL LoadFromOutline(IXMLDOMNode* pOutline, BOOL* pFileNameStored = nullptr);
    BOOL LoadFromChannelElement(IXMLDOMNode* pChannelElement); // feed's channel element
    // Cached feed file (RSS, RDF, Atom, JSON Feed) -> headlines. limits (feeds/ReadLimits.h, may be null)
    // stop a reading on a download run's thread: FALSE, no headlines.
    BOOL LoadItems(CReadLimits* limits = nullptr);
    // Replaces the headlines (and what their reading found) with those another
    // channel read, which is left with none.
    void TakeItemsFrom(CChannel* pOther);

    // Brings every text within what the subscription file keeps of it
    // (StoredText); for texts read from a feed, which the site then keeps.
    void LimitTexts();

private:
    void DestroyItems();
    BOOL LoadJsonItems(const WCHAR* path, CReadLimits* limits);

    CTextField m_title;
    CTextField m_fileName;
    CTextField m_xmlUrl;
    CTextField m_htmlUrl;
    CTextField m_description;
    CTextField m_dateDownloaded;
    CTextField m_etag;
    CTextField m_lastModified;
    CTextField m_dateFailed;
    CTextField m_failReason;
    CTextField m_charset;
    BOOL m_feedRepaired = FALSE;
    UINT m_guessedCodePage = 0;
    std::vector<CChannelItem*> m_items;
    CFolder* m_pFolder = nullptr;
};

// The title of a site whose feed or subscription entry names none.
inline constexpr WCHAR kNoTitle[] = L"No title";

// A feed address as two subscriptions are told apart: the scheme and the host
// (which name the same server in any case) in lower case, the scheme's default
// port (http 80, https 443) left out, no trailing slash. Only compared, never stored.
std::wstring ComparableAddress(const WCHAR* address);

// A typed or imported feed address as it is fetched: blanks around it gone,
// "feed:", "feed://" and "feed:https://" read as http(s). *pNoScheme tells
// that the text names no scheme at all ("example.org/rss"): the caller tries
// "https://" and then "http://" before it. FALSE for an empty text.
BOOL NormalizeFeedAddress(const WCHAR* text, std::wstring* out, BOOL* pNoScheme = nullptr);
// TRUE for an http or https address with a host.
BOOL IsWebAddress(const WCHAR* address);

// Name of a site's cache file: at most 14 kept characters of the title and ".xml".
BOOL FileNameFromTitle(const WCHAR* title, std::wstring* out);
// Two cache file names in the form in which they are compared: the file system
// ignores case, so "News.xml" and "NEWS.XML" are one file.
std::wstring FileNameKey(const WCHAR* name);

// Makes *name, a cache file name, one that a site may have
// (CLocalStore::IsSiteFileName) and `isTaken` does not refuse: a number takes
// the place of the stem's last characters, so that a name made from a title
// keeps to its 18 characters. *pNextNumber (optional, starting at 2) is the
// first number tried and is left past the one used, so that many equal names
// cost one try each. FALSE (name unchanged) when no name is free.
BOOL MakeUniqueFileName(std::wstring* name, const std::function<bool(const WCHAR*)>& isTaken,
                        int* pNextNumber = nullptr);

// How much of one text the subscription file keeps: at most `maxLength`
// characters; a longer text is cut there, or left out when a cut one would be
// wrong (an address, an entity tag).
struct TextLimit
{
    size_t maxLength;
    bool cut;
};
// Each text of a site is one attribute of the subscription file, and Wine's
// XML parser refuses an attribute of about 10 MB: a list holding one would be
// saved and never load again. The limits are far below that, and above what
// the program uses: a site page shows 2,048 characters of a description, a
// title names a file by its first 14; an address or entity tag longer than the
// 8 KB request line servers commonly take cannot work, and a cut one would
// name another resource, so it is left out. A date is 19 characters.
inline constexpr TextLimit kTitleLimit = {4096, true};
inline constexpr TextLimit kDescriptionLimit = {4096, true};
inline constexpr TextLimit kAddressLimit = {8192, false};
inline constexpr TextLimit kEtagLimit = {1024, false};
inline constexpr TextLimit kDateLimit = {64, false};
inline constexpr TextLimit kFileNameLimit = {MAX_PATH, false};

// The text as the subscription file keeps it: the text itself, a cut copy
// made in *scratch, or null when it is left out.
const WCHAR* StoredText(const WCHAR* text, TextLimit limit, std::wstring* scratch);

// A headline title made from its description: markup, entities and line breaks
// dropped, at most limit - 2 characters, then "...".
BOOL SummarizeText(const WCHAR* text, std::wstring* out, int limit);
// Now in local time, in the subscription file's form of a download time
// ("date_downloaded", "date_failed").
std::wstring LocalTimeText();
// Records now as the channel's download time.
void StampDownloadTime(CChannel* pChannel);
