/*
 * Collects the files that feed items attach, and turns them into a block of HTML links with type,
 * size and playing time. AddEnclosure builds the list with one entry per address, and
 * EnclosureListHtml renders it, falling back on FileNameOfUrl where a file has no title.
 * ParseByteCount and ParseDurationText read numbers from text, and FileSizeText and DurationText
 * write them for the reader. Zero stands for an unknown length or duration throughout: the parsers
 * return it for unreadable text, merging treats it as a gap, and rendering leaves it out.
 */
#include "feeds/FeedEnclosures.h"
#include <cstdio>
#include <cwctype>
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "model/Channel.h"

namespace {

// The digit's value from 0 to 15, or -1 for any other character, which DecodedSegment uses to tell
// an escape from a plain "%".
int HexValue(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// "%20" and the UTF-8 of "%C3%A9"; the text as it is when its escapes are no
// UTF-8 or name a control character.
std::wstring DecodedSegment(const std::wstring& segment)
{
    if (segment.find(L'%') == std::wstring::npos)
        return segment;
    std::string bytes;
    for (size_t i = 0; i < segment.size(); ++i) {
        const WCHAR c = segment[i];
        // A "%" without two hex digits after it is no escape and falls to the next branch, so
        // "100%" keeps its sign.
        if (c == L'%' && i + 2 < segment.size() && HexValue(segment[i + 1]) >= 0 && HexValue(segment[i + 2]) >= 0) {
            const int value = HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]);
            if (value < 0x20 || value == 0x7F)
                return segment;
            bytes.push_back(static_cast<char>(value));
            i += 2;
        } else if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else {
            return segment;   // an address with raw non-ASCII is shown as written
        }
    }
    // The escapes give bytes, not characters, so the whole segment is gathered before it is
    // converted: "%C3%A9" becomes the bytes C3 A9 and then one "é". The strict flag makes other
    // encodings fail here, and the segment is returned undecoded.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           nullptr, 0);
    if (length <= 0)
        return segment;
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

} // namespace

// Addresses are compared exactly as written. A repeated one adds no entry; it only fills in what
// the first mention left empty or zero, so values already known win and the order of first mention
// stays.
void AddEnclosure(std::vector<CEnclosure>* files, CEnclosure file)
{
    if (!files || file.url.empty())
        return;
    for (CEnclosure& known : *files) {
        if (known.url != file.url)
            continue;
        if (known.type.empty())
            known.type = file.type;
        if (!known.length)
            known.length = file.length;
        if (known.title.empty())
            known.title = file.title;
        if (!known.duration)
            known.duration = file.duration;
        return;
    }
    files->push_back(std::move(file));
}

std::wstring FileNameOfUrl(const std::wstring& url)
{
    size_t end = url.find_first_of(L"?#");
    if (end == std::wstring::npos)
        end = url.size();
    // Past "scheme://host": an address of a host alone names no file.
    size_t pathStart = 0;
    const size_t scheme = url.find(L"://");
    // A "://" after the "?" or "#" belongs to a parameter, not to this address, so it is not taken
    // for the scheme.
    if (scheme != std::wstring::npos && scheme < end) {
        pathStart = url.find(L'/', scheme + 3);
        if (pathStart == std::wstring::npos || pathStart >= end)
            return std::wstring();
    }
    const size_t slash = url.rfind(L'/', end ? end - 1 : 0);
    const size_t start = slash == std::wstring::npos || slash < pathStart ? pathStart : slash + 1;
    if (start >= end)
        return std::wstring();
    std::wstring name = DecodedSegment(url.substr(start, end - start));
    // Escaped control characters are never decoded, but raw ones in the address can still arrive
    // here.
    for (WCHAR& c : name) {
        if (c < 0x20)
            c = L' ';
    }
    return name;
}

// Units are steps of 1024, with one decimal below 100: 1536 gives "1.5 KB" and 153600 gives "150
// KB". TB is the last unit, however large the value.
std::wstring FileSizeText(ULONGLONG bytes)
{
    WCHAR text[64] = {};
    if (bytes < 1024) {
        _snwprintf(text, 63, bytes == 1 ? L"%llu byte" : L"%llu bytes", bytes);
        return text;
    }
    static const WCHAR* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
        value /= 1024.0;
        ++unit;
    }
    _snwprintf(text, 63, value < 100.0 ? L"%.1f %ls" : L"%.0f %ls", value, kUnits[unit]);
    return text;
}

// Hours appear only when there are some: 65 gives "1:05", 3725 gives "1:02:05".
std::wstring DurationText(ULONG seconds)
{
    WCHAR text[32] = {};
    if (seconds >= 3600)
        _snwprintf(text, 31, L"%lu:%02lu:%02lu", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        _snwprintf(text, 31, L"%lu:%02lu", seconds / 60, seconds % 60);
    return text;
}

ULONGLONG ParseByteCount(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t\r\n");
    size_t last = text.find_last_not_of(L" \t\r\n");
    // The largest 64-bit number has 20 digits, so longer text is refused at once.
    if (first == std::wstring::npos || last - first > 19)
        return 0;
    ULONGLONG value = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return 0;
        const ULONGLONG digit = static_cast<ULONGLONG>(text[i] - L'0');
        // Tested before multiplying, since an unsigned overflow would wrap silently to a wrong
        // size.
        if (value > (~0ULL - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// Takes seconds, minutes:seconds or hours:minutes:seconds, and drops a fraction. Parts may exceed
// 59: "61:30" is 61 * 60 + 30 = 3690.
ULONG ParseDurationText(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return 0;
    size_t last = text.find_last_not_of(L" \t\r\n");
    std::wstring kept = text.substr(first, last - first + 1);
    const size_t dot = kept.find(L'.');
    if (dot != std::wstring::npos)
        kept.erase(dot);
    ULONGLONG total = 0;
    int parts = 0;
    size_t at = 0;
    for (;;) {
        const size_t colon = kept.find(L':', at);
        const std::wstring part = kept.substr(at, colon == std::wstring::npos ? std::wstring::npos : colon - at);
        // Nine digits a part and three parts at most keep the 64-bit total from overflowing; the
        // 32-bit range is checked at the end. An empty part, as in "1::5", makes the whole text
        // unreadable.
        if (part.empty() || part.size() > 9 || ++parts > 3)
            return 0;
        ULONGLONG value = 0;
        for (WCHAR c : part) {
            if (c < L'0' || c > L'9')
                return 0;
            value = value * 10 + static_cast<ULONGLONG>(c - L'0');
        }
        total = total * 60 + value;
        if (colon == std::wstring::npos)
            break;
        at = colon + 1;
    }
    return total > 0xFFFFFFFFULL ? 0 : static_cast<ULONG>(total);
}

std::wstring EnclosureListHtml(const std::vector<CEnclosure>& files, const WCHAR* image)
{
    std::wstring html;
    if (!files.empty()) {
        html += L"<p>";
        for (const CEnclosure& file : files) {
            std::wstring name = file.title;
            if (name.empty())
                name = FileNameOfUrl(file.url);
            if (name.empty())
                name = file.url;
            std::wstring details = file.type;
            // An unknown size or duration becomes an empty part and is skipped, so no stray comma
            // appears: "audio/mpeg, 1.5 KB, 1:02:05", or just "1:02:05".
            for (const std::wstring& part :
                 {file.length ? FileSizeText(file.length) : std::wstring(), file.duration ? DurationText(file.duration)
                                                                                          : std::wstring()}) {
                if (part.empty())
                    continue;
                if (!details.empty())
                    details += L", ";
                details += part;
            }
            html += L"<a href=\"";
            AppendEscapedHtml(&html, file.url.c_str(), true);
            html += L"\">";
            AppendEscapedHtml(&html, name.c_str());
            html += L"</a>";
            if (!details.empty()) {
                html += L" (";
                AppendEscapedHtml(&html, details.c_str());
                html += L")";
            }
            html += L"<br>";
        }
        html += L"</p>";
    }
    if (image && *image) {
        html += L"<p><img src=\"";
        AppendEscapedHtml(&html, image, true);
        html += L"\" alt=\"\"></p>";
    }
    // The addresses are the feed's: an address a page may not follow loses it here.
    return html.empty() ? html : SanitizeHtml(html.c_str(), nullptr);
}
