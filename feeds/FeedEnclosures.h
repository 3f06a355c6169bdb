// The files a headline carries (model/Channel.h's CEnclosure), whatever
// format named them, and the list of them that its page shows.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct CEnclosure;

// Adds a file unless one of the same address is there already, which then
// takes what it lacked (a podcast names its episode as an RSS enclosure and
// again as Media RSS content). A file without an address is no file.
void AddEnclosure(std::vector<CEnclosure>* files, CEnclosure file);

// The file's name as a title shows it: the last segment of the address's
// path, without query or fragment, its %XX escapes decoded when they are
// UTF-8; "" when the path names no file.
std::wstring FileNameOfUrl(const std::wstring& url);

// A length as a reader reads it: "812 bytes", "3.4 KB", "24.1 MB" (units
// of 1,024).
std::wstring FileSizeText(ULONGLONG bytes);
// "42:07", "1:02:03".
std::wstring DurationText(ULONG seconds);

// A length in decimal digits (RSS length, Media RSS fileSize); 0 for
// anything else.
ULONGLONG ParseByteCount(const std::wstring& text);
// itunes:duration's forms: "3723", "62:03", "1:02:03", with a fraction of a
// second left out; 0 when it is none of them.
ULONG ParseDurationText(const std::wstring& text);

// The page's list of the files and the headline's picture, as sanitised HTML
// to follow its description: each file a link named by its title or its
// file name, with its type, size and length. "" when there is neither.
std::wstring EnclosureListHtml(const std::vector<CEnclosure>& files, const WCHAR* image);
