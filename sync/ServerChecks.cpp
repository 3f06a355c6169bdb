/*
 * Filters server replies before they are used: each list check copies the entries worth keeping
 * into a new vector, in their order, and swaps it in. Of entries with the same id the first one
 * kept wins, and texts go through CleanServerText.
 */
#include "sync/ServerChecks.h"

#include <set>
#include "model/Channel.h"

std::wstring CleanServerText(const std::wstring& text)
{
    std::wstring clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const WCHAR c = text[i];
        // Becomes a blank and is not dropped, so the words on both sides stay apart.
        if (c == L'\t' || c == L'\r' || c == L'\n') {
            clean += L' ';
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFE || c == 0xFFFF) {
            continue;
        } else if (c >= 0xD800 && c < 0xDC00) {
            // A pair is copied whole and its second half skipped. A high half alone is dropped,
            // and the character after it is judged in its own turn.
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                clean += c;
                clean += text[++i];
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            continue;
        } else {
            clean += c;
        }
    }
    return clean;
}

bool IsServerFeedAddress(const std::wstring& url)
{
    if (url.empty() || url.size() > kAddressLimit.maxLength || !IsWebAddress(url.c_str()))
        return false;
    // Refused and not cleaned: an address with characters taken out would be a different address.
    for (WCHAR c : url)
        if (c <= 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFE || c == 0xFFFF)
            return false;
    return true;
}

void CheckServerFeeds(std::vector<CServerFeed>* feeds)
{
    std::set<std::string> ids;
    std::set<std::wstring> urls;
    std::vector<CServerFeed> kept;
    kept.reserve(feeds->size());
    for (CServerFeed& feed : *feeds) {
        // The address is checked before the id is recorded, so a feed with a refused address does
        // not block a later good one with the same id.
        if (feed.id.empty() || !IsServerFeedAddress(feed.url) || !ids.insert(feed.id).second ||
            !urls.insert(feed.url).second)
            continue;
        feed.title = CleanServerText(feed.title);
        feed.folder = CleanServerText(feed.folder);
        kept.push_back(std::move(feed));
    }
    feeds->swap(kept);
}

void CheckServerHeadlines(std::vector<CServerHeadline>* headlines)
{
    std::set<ServerItemId> ids;
    std::vector<CServerHeadline> kept;
    kept.reserve(headlines->size());
    for (CServerHeadline& headline : *headlines)
        if (headline.id != 0 && ids.insert(headline.id).second)
            kept.push_back(std::move(headline));
    headlines->swap(kept);
}

void CheckServerArticles(std::vector<CServerArticle>* articles)
{
    std::set<ServerItemId> ids;
    std::vector<CServerArticle> kept;
    for (CServerArticle& article : *articles) {
        // The content is not among the texts cleaned below; it is passed on as received.
        if (article.id == 0 || !ids.insert(article.id).second)
            continue;
        article.title = CleanServerText(article.title);
        article.link = CleanServerText(article.link);
        article.author = CleanServerText(article.author);
        article.feedTitle = CleanServerText(article.feedTitle);
        kept.push_back(std::move(article));
    }
    articles->swap(kept);
}
