// The site and headline records and the two text-derivation rules.
#pragma once
#include <windows.h>
#include <atomic>
#include <string>
#include <vector>
#include "model/TextField.h"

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

    // An RSS item or an Atom entry; relative links are resolved against
    // documentUrl, the address the feed came from (may be null).
    BOOL LoadFromItemElement(IXMLDOMNode* pItemElement, const WCHAR* documentUrl = nullptr);

private:
    CTextField m_title;
    CTextField m_link;
    CTextField m_description;
    CTextField m_date;
    CTextField m_author;
    CTextField m_guid;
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

    // The headline pointers in order; they stay owned by the channel.
    void GetItems(std::vector<CChannelItem*>& items) const;
    BOOL MakeFileName();

    // Subscription-file outline; a "filename" that is not a plain name inside the
    // cache folder (or names the subscription file) is made from the title instead.
    BOOL LoadFromOutline(IXMLDOMNode* pOutline);
    BOOL LoadFromChannelElement(IXMLDOMNode* pChannelElement); // feed's channel element
    BOOL LoadItems();                                         // cached feed file -> headlines

private:
    BOOL ReadItems(IXMLDOMNodeList* pList, long count);
    BOOL ReadAtomEntries(IXMLDOMDocument* pDoc);
    void DestroyItems();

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
    std::vector<CChannelItem*> m_items;
};

// Name of a site's cache file: at most 14 kept characters of the title and ".xml".
BOOL FileNameFromTitle(const WCHAR* title, std::wstring* out);
// A headline title made from its description: markup, entities and line breaks
// dropped, at most limit - 2 characters, then "...".
BOOL SummarizeText(const WCHAR* text, std::wstring* out, int limit);
// Now in local time, in the subscription file's form of a download time
// ("date_downloaded", "date_failed").
std::wstring LocalTimeText();
// Records now as the channel's download time.
void StampDownloadTime(CChannel* pChannel);
