// The pictures of articles: which addresses may be fetched, where a site's
// pictures are cached, and the transfer itself. No windows; decoding is the
// caller's.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "net/HttpFetcher.h"
#include "feeds/ReadLimits.h"

// The most a picture may weigh on the wire.
inline constexpr ULONGLONG kMaxPictureBytes = 10ull * 1024 * 1024;
// A picture is worth less than its feed: its transfer gets a shorter whole deadline.
inline constexpr DWORD kPictureDeadlineMs = 30 * 1000;

// TRUE only for a whole http or https address ("//", a host, no user name or
// password) without a backslash, blank, quote or control character, of up to
// 2,048 characters: nothing that leads to a local file, a share or a data:
// text, nor one that would carry credentials.
BOOL IsFetchablePictureUrl(const WCHAR* url);

// The host an address names, as the transfer splits it; "" when it does not split.
std::wstring PictureHostOf(const WCHAR* url);

// The file in a site's picture folder that caches an address (a hash of it).
std::wstring PictureCachePath(const std::wstring& folder, const WCHAR* url);

// Fetches a picture into its cache file (the folder is created when missing)
// unless the file is there already. FetchError::None when the file holds it.
FetchError FetchPicture(const WCHAR* url, const std::wstring& cachePath, const CFetchCancel* cancel);

// The addresses of the pictures a page of HTML shows (img elements with a src
// that may be fetched; one-pixel counters left out), in order, each once.
void ExtractPictureUrls(const WCHAR* html, std::vector<std::wstring>* urls);

// Fetches the pictures of every headline of a site's cached feed (its file
// name and address, copied by the caller) into its picture folder, at most
// maxPictures, one after another, until cancelled. Returns how many are
// cached after it. The caller's thread needs COM. readLimits (may be null)
// bound the feed's reading; their Stopped() tells one that gave up.
int FetchFeedPictures(const std::wstring& fileName, const std::wstring& xmlUrl, const CFetchCancel* cancel,
                      size_t maxPictures, CReadLimits* readLimits = nullptr);
