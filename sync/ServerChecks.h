// What a feed server sends is outside input, checked as a feed is: an
// address the list could not keep or should not open is refused, a text
// that an XML file cannot hold is cleaned, and what is sent twice is taken
// once. Without this one hostile or broken server reply (a title with a BEL,
// a "javascript:" address, two feeds of one id) would fail every sync or put
// a site on the list that the import would have refused.
#pragma once
#include <string>
#include <vector>
#include "sync/SyncServer.h"

// A text without control characters (tab and line ends become spaces) or
// the noncharacters U+FFFE and U+FFFF, nor a lone surrogate.
std::wstring CleanServerText(const std::wstring& text);

// TRUE for an address the list may take from a server: http or https with a
// host, no control character or blank, within the list's address limit.
bool IsServerFeedAddress(const std::wstring& url);

// Drops feeds without an id or with a refused address, and feeds whose id
// or address came before; cleans titles and folders.
void CheckServerFeeds(std::vector<CServerFeed>* feeds);
// Drops headlines with id 0 and those whose id came before.
void CheckServerHeadlines(std::vector<CServerHeadline>* headlines);
// Cleans the texts kept with a favorite (not its page, which is sanitised
// when it is shown).
void CheckServerArticles(std::vector<CServerArticle>* articles);
