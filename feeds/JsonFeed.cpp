/*
 * Turns a JSON Feed file into channel fields and item records, and tells from a few bytes whether
 * data looks like such a feed. ReadJsonFeedFile loads the file, asks the limits, checks the
 * nesting depth and only then parses; ReadDocument walks the parsed tree and ReadItem fills one
 * record per item. The small member helpers turn a missing or wrongly typed member into an empty
 * value, so the walk needs no type checks of its own for them. Text from the feed that ends up as
 * a description goes through SanitizeHtml first.
 */
#include "feeds/JsonFeed.h"
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include "base/FileBytes.h"
#include "base/JsonDepth.h"
#include "base/Utf8Text.h"
#include "feeds/FeedDate.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedEnclosures.h"
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "feeds/ReadLimits.h"
#include "model/Channel.h"
#include "net/Url.h"

using nlohmann::json;

namespace {

// ReadDocument asks the limits before elements 0, 256, 512 and so on, so even a short list is
// checked once.
const size_t kItemsPerCheck = 256;

// Gives the index of the first byte that counts, or bytes.size() when there is none; callers must
// test for that before indexing.
size_t SkipBlanksAndMark(const std::string& bytes)
{
    size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // strchr also matches the terminating zero of its set, so without the last test a NUL byte
    // would be skipped as a blank.
    while (i < bytes.size() && strchr(" \t\r\n", bytes[i]) && bytes[i])
        ++i;
    return i;
}

// Refused before the parse: a deep document costs far more memory than its
// size, and no feed nests deeper than a few levels.
bool NestsTooDeep(const std::string& bytes)
{
    return JsonNestsDeeperThan(bytes, kMaxJsonFeedDepth);
}

// The pointer refers into the parsed document and is valid only while that lives. Null covers both
// an absent member and a value that is no object, so callers may pass any array element unchecked.
const json* Member(const json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A string member's text; "" when it is absent or no string.
std::wstring StringMember(const json& object, const char* name)
{
    const json* value = Member(object, name);
    return value && value->is_string() ? WideOfUtf8(value->get_ref<const std::string&>()) : std::wstring();
}

// A text as a title or a name shows it: runs of white space one blank, none
// at the ends.
std::wstring OneLine(const std::wstring& text)
{
    std::wstring line;
    bool blank = false;
    for (WCHAR c : text) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c < 0x20) {
            // A blank is only remembered here and written before the next visible character.
            // Leading runs are dropped because line is still empty, trailing ones because nothing
            // follows: "  a \n b " becomes "a b".
            blank = !line.empty();
            continue;
        }
        if (blank)
            line.push_back(L' ');
        blank = false;
        line.push_back(c);
    }
    return line;
}

// An address member resolved against base; "" when absent.
std::wstring UrlMember(const json& object, const char* name, const WCHAR* base)
{
    const std::wstring url = TrimUrlSpace(StringMember(object, name).c_str());
    if (url.empty())
        return url;
    // Without a base the address stays as the feed wrote it, possibly relative.
    return base && *base ? ResolveUrl(base, url.c_str()) : url;
}

// A count that a feed may write as an integer or a number with a fraction;
// 0 for anything else, a negative number or one beyond `most`.
ULONGLONG CountMember(const json& object, const char* name, ULONGLONG most)
{
    const json* value = Member(object, name);
    if (!value)
        return 0;
    // The parser stores non-negative integers as unsigned, so a negative one matches neither
    // branch and ends as 0.
    if (value->is_number_unsigned()) {
        const ULONGLONG n = value->get<ULONGLONG>();
        return n <= most ? n : 0;
    }
    if (value->is_number_float()) {
        const double n = value->get<double>();
        // The fraction is cut off, not rounded: 12.7 gives 12.
        return n >= 0 && n <= static_cast<double>(most) ? static_cast<ULONGLONG>(n) : 0;
    }
    return 0;
}

// The names of 1.1's "authors" or 1.0's "author", joined.
std::wstring AuthorNames(const json& object)
{
    std::wstring names;
    auto add = [&names](const json& author) {
        const std::wstring name = OneLine(StringMember(author, "name"));
        if (name.empty())
            return;
        if (!names.empty())
            names += L", ";
        names += name;
    };
    const json* authors = Member(object, "authors");
    if (authors && authors->is_array()) {
        for (const json& author : *authors)
            add(author);
    }
    const json* author = Member(object, "author");
    // The single "author" counts only when "authors" gave no name, so a feed that writes both
    // doesn't list the same person twice.
    if (names.empty() && author)
        add(*author);
    return names;
}

// Plain text as a page shows it: escaped, its line breaks kept.
std::wstring TextAsHtml(const std::wstring& text)
{
    std::wstring html;
    // Escaping comes first; done afterwards, it would turn the <br> tags added below into visible
    // text.
    std::wstring escaped = EscapeHtml(text.c_str());
    html.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        // Of a CR LF pair only the LF makes a break, so "a\r\nb" becomes "a<br>b"; a lone CR still
        // makes one.
        if (escaped[i] == L'\r' && i + 1 < escaped.size() && escaped[i + 1] == L'\n')
            continue;
        if (escaped[i] == L'\n' || escaped[i] == L'\r')
            html += L"<br>";
        else
            html.push_back(escaped[i]);
    }
    return html;
}

void ReadAttachments(const json& item, const WCHAR* base, CChannelItem* pItem)
{
    const json* attachments = Member(item, "attachments");
    if (!attachments || !attachments->is_array())
        return;
    for (const json& attachment : *attachments) {
        CEnclosure file;
        file.url = UrlMember(attachment, "url", base);
        file.type = OneLine(StringMember(attachment, "mime_type"));
        file.title = OneLine(StringMember(attachment, "title"));
        file.length = CountMember(attachment, "size_in_bytes", ~0ULL);
        // The upper bound is the largest 32-bit value, so the cast to ULONG loses nothing; a
        // longer duration becomes 0.
        file.duration = static_cast<ULONG>(CountMember(attachment, "duration_in_seconds", 0xFFFFFFFFULL));
        AddEnclosure(&pItem->Enclosures(), std::move(file));
    }
}

void ReadItem(const json& item, const WCHAR* documentUrl, const std::wstring& feedAuthor, CChannelItem* pItem)
{
    const json* id = Member(item, "id");
    // A string id is read directly because dump() would put quotes around it; for a number, dump()
    // gives its digits, 42 becoming "42".
    if (id && id->is_string())
        pItem->SetGuid(WideOfUtf8(id->get_ref<const std::string&>()).c_str());
    else if (id && id->is_number())
        pItem->SetGuid(WideOfUtf8(id->dump()).c_str());   // 1.0's feeds sometimes number their items
    const std::wstring link = UrlMember(item, "url", documentUrl);
    pItem->SetLink(link.c_str());
    pItem->SetTitle(OneLine(StringMember(item, "title")).c_str());

    // Relative addresses in the content are the article's own.
    const WCHAR* base = HasUrlScheme(link.c_str()) ? link.c_str() : documentUrl;
    std::wstring plainText;
    std::wstring html = StringMember(item, "content_html");
    // Blank content_html counts as absent. plainText is filled only on this path, and its being
    // empty later tells CompleteFields that the page came from HTML.
    if (html.find_first_not_of(L" \t\r\n") == std::wstring::npos) {
        plainText = StringMember(item, "content_text");
        if (plainText.find_first_not_of(L" \t\r\n") == std::wstring::npos)
            plainText = StringMember(item, "summary");
        html = plainText.find_first_not_of(L" \t\r\n") == std::wstring::npos ? std::wstring() : TextAsHtml(plainText);
    }
    if (!html.empty())
        pItem->SetDescription(SanitizeHtml(html.c_str(), base).c_str());

    std::wstring date;
    // The order is the preference: the modification date is used only when the publication date is
    // missing or doesn't parse. If neither parses, no date is set.
    for (const char* name : {"date_published", "date_modified"}) {
        if (ParseW3cDate(StringMember(item, name).c_str(), &date)) {
            pItem->SetDate(date.c_str());
            break;
        }
    }
    const std::wstring author = AuthorNames(item);
    // An item without authors of its own takes the feed's.
    pItem->SetAuthor(author.empty() ? feedAuthor.c_str() : author.c_str());
    pItem->SetImage(UrlMember(item, "image", base).c_str());
    ReadAttachments(item, base, pItem);
    // A title made from content_html is made as from any feed's HTML.
    pItem->CompleteFields(plainText.empty() ? nullptr : OneLine(plainText).c_str());
}

bool IsJsonFeedVersion(const json& doc)
{
    const std::wstring version = StringMember(doc, "version");
    // Only the prefix is compared, so any version number after it is accepted. A shorter string
    // simply compares unequal.
    return version.compare(0, 29, L"https://jsonfeed.org/version/") == 0 ||
           version.compare(0, 28, L"http://jsonfeed.org/version/") == 0;
}

JsonFeedRead ReadDocument(const json& doc, const WCHAR* documentUrl, CChannel* pChannel,
                          std::vector<std::unique_ptr<CChannelItem>>* items, CReadLimits* limits)
{
    // Decided before anything is written, so a document of another kind leaves the channel
    // untouched.
    if (!doc.is_object() || !IsJsonFeedVersion(doc))
        return JsonFeedRead::NotJsonFeed;
    if (pChannel) {
        const std::wstring title = OneLine(StringMember(doc, "title"));
        pChannel->SetTitle(title.empty() ? kNoTitle : title.c_str());
        const std::wstring home = UrlMember(doc, "home_page_url", documentUrl);
        // Unlike the title, which falls back to kNoTitle, a missing home page leaves the channel's
        // present address in place.
        if (!home.empty())
            pChannel->SetHtmlUrl(home.c_str());
        const std::wstring description = StringMember(doc, "description");
        if (description.find_first_not_of(L" \t\r\n") != std::wstring::npos)
            pChannel->SetDescription(SanitizeHtml(TextAsHtml(description).c_str(), documentUrl).c_str());
    }
    if (!items)
        return JsonFeedRead::Read;
    const json* list = Member(doc, "items");
    // A feed without an item list is still a feed: the result is Read, with nothing added.
    if (!list || !list->is_array())
        return JsonFeedRead::Read;
    const std::wstring feedAuthor = AuthorNames(doc);
    size_t seen = 0;
    for (const json& item : *list) {
        if (seen++ % kItemsPerCheck == 0 && CheckRead(limits) != ReadStop::None)
            return JsonFeedRead::Stopped;
        if (!item.is_object())
            continue;
        std::unique_ptr<CChannelItem> pItem(new (std::nothrow) CChannelItem());
        // A failed allocation of one record skips that item and the loop goes on; other allocation
        // failures throw and end the whole read.
        if (!pItem)
            continue;
        ReadItem(item, documentUrl, feedAuthor, pItem.get());
        items->push_back(std::move(pItem));
    }
    return JsonFeedRead::Read;
}

} // namespace

BOOL StartsAsJson(const std::string& head)
{
    const size_t i = SkipBlanksAndMark(head);
    return i < head.size() && head[i] == '{';
}

BOOL StartsAsJsonFile(const WCHAR* path)
{
    std::string head;
    return path && ReadFileStart(path, 512, &head) && StartsAsJson(head);
}

JsonFeedRead ReadJsonFeedFile(const WCHAR* path, const WCHAR* documentUrl, CChannel* pChannel,
                              std::vector<std::unique_ptr<CChannelItem>>* items, CReadLimits* limits)
{
    if (!path)
        return JsonFeedRead::NotJson;
    try {
        std::string bytes;
        // The first byte is tested before the limits are asked, so a file that isn't JSON yields
        // NotJson, not Stopped.
        if (!ReadWholeFile(path, kMaxFeedBytesInMemory, &bytes) || !StartsAsJson(bytes))
            return JsonFeedRead::NotJson;
        if (CheckParse(limits, bytes.size()) != ReadStop::None)
            return JsonFeedRead::Stopped;
        if (NestsTooDeep(bytes))
            return JsonFeedRead::NotJson;
        // The parser reports a bad document instead of throwing.
        const json doc = json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(SkipBlanksAndMark(bytes)), bytes.end(),
                                     nullptr, false);
        // Swapping with an empty string really releases the file's bytes; clear() could keep the
        // buffer. The parsed tree has its own copies, so text and records needn't be in memory
        // together.
        std::string().swap(bytes);
        if (doc.is_discarded())
            return JsonFeedRead::NotJson;
        const JsonFeedRead read = ReadDocument(doc, documentUrl, pChannel, items, limits);
        // Clears the whole vector, including anything the caller had in it. Channel fields set
        // before a stop are not undone.
        if (read != JsonFeedRead::Read && items)
            items->clear();
        return read;
    } catch (const std::exception&) {
        // Memory ran out on a large document: no headlines, not some of them.
        if (items)
            items->clear();
        return JsonFeedRead::NotJson;
    }
}

JsonFeedBody CheckJsonFeedBody(const std::string& head, const std::string& tail)
{
    size_t end = tail.size();
    while (end > 0 && strchr(" \t\r\n", tail[end - 1]) && tail[end - 1])
        --end;
    // A whole document ends in "}" once trailing blanks are gone, so an empty or all-blank tail
    // counts as cut. This test comes first: a body that has the mark but no closing brace is Cut.
    if (end == 0 || tail[end - 1] != '}')
        return JsonFeedBody::Cut;
    // "jsonfeed.org" holds no "/", which a feed may write as "\/".
    const char kMark[] = "jsonfeed.org";
    return head.find(kMark) != std::string::npos || tail.find(kMark) != std::string::npos ? JsonFeedBody::JsonFeed
                                                                                          : JsonFeedBody::NotJsonFeed;
}
