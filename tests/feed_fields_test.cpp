// The fields real feeds give a headline and a site, from the table in
// tests/data/feed_fields.txt (the same samples scripts/feedparser_compare.py
// reads with Python's feedparser); and the sanitiser's own rules.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "feeds/FeedDate.h"
#include "feeds/FeedFormat.h"
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "model/Channel.h"
#include "model/XmlDocument.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

using testfiles::CachePath;

namespace {

// One section of the table, filled by ReadCases and used up by CheckCase. A section may hold a
// feed with the fields expected from it, or date pairs without a feed.
struct FieldCase
{
    std::string name;
    // Given to the channel as its own address, so that relative links in the sample have something
    // to resolve against.
    std::wstring url;
    // The sample as raw bytes, one line feed after each line. Empty when the section holds no
    // feed, and CheckCase then stops after the dates.
    std::string feed;
    std::map<std::string, std::wstring> expected;   // "(none)": absent
    // Pairs of a date as a feed writes it and the form ParseRfc822Date must keep.
    std::vector<std::pair<std::wstring, std::wstring>> dates;
};

// Converts in two calls: the first, with a null buffer, only returns the length needed, the second
// fills the string. The byte count is passed explicitly, so no terminator is counted or written.
std::wstring Wide(const std::string& utf8)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text must not reach it.
    if (utf8.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}

// Reads the table line by line. The only state is the last section opened and whether its feed
// text is still running, so a line's meaning depends on what stood above it. A line such as
// "title: News" becomes expected["title"] = "News".
std::vector<FieldCase> ReadCases()
{
    std::string bytes = testfiles::ReadBytes(SourceTreePath(L"tests/data/feed_fields.txt"));
    std::vector<FieldCase> cases;
    bool inFeed = false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed runs to the end of the bytes; start then moves past the
        // size and the loop ends.
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 4, "=== ") == 0) {
            cases.push_back(FieldCase());
            cases.back().name = line.substr(4);
            inFeed = false;
            continue;
        }
        // Skips blank lines and "#" notes, within a feed as well, without ending the feed. It also
        // drops whatever precedes the first "=== " line, which keeps cases.back() below from being
        // called on an empty vector.
        if (cases.empty() || line.empty() || line[0] == '#')
            continue;
        FieldCase& c = cases.back();
        // Feed text is known by its first character, "less than" or a blank. Wrapped text in a
        // sample must therefore be indented, or it ends the feed and is read as a field.
        if (inFeed && (line[0] == '<' || line[0] == ' ')) {
            c.feed += line + "\n";
            continue;
        }
        inFeed = false;
        size_t arrow = line.find(" => ");
        // The arrow has a meaning in the section named "dates" only. Elsewhere " => " may be part
        // of an expected value.
        if (c.name == "dates" && arrow != std::string::npos) {
            c.dates.emplace_back(Wide(line.substr(0, arrow)), Wide(line.substr(arrow + 4)));
            continue;
        }
        // Splits at the first colon followed by a blank, so a colon inside a web address does no
        // harm and a value may hold further colons. The line "feed:" has no blank after its colon,
        // is not split, and is therefore compared below with its colon still on.
        size_t colon = line.find(": ");
        std::string key = colon == std::string::npos ? line : line.substr(0, colon);
        if (key == "feed:") {
            inFeed = true;
        } else if (key == "url") {
            c.url = Wide(line.substr(colon + 2));
        } else if (colon != std::string::npos) {
            c.expected[key] = Wide(line.substr(colon + 2));
        } else {
            ADD_FAILURE() << "unreadable line: " << line;
        }
    }
    return cases;
}

// Turns a null field into the table's "(none)", so that a missing field and an empty one stay
// different in the comparison.
std::wstring Or(const WCHAR* text)
{
    return text ? text : L"(none)";
}

// One case; a failed step ends this case only.
void CheckCase(const FieldCase& c)
{
    SCOPED_TRACE(c.name);
    for (const auto& date : c.dates) {
        std::wstring kept;
        EXPECT_TRUE(ParseRfc822Date(date.first.c_str(), &kept)) << testing::PrintToString(date.first);
        EXPECT_EQ(kept, date.second) << testing::PrintToString(date.first);
    }
    // A section of dates has no feed to load and is finished here.
    if (c.feed.empty())
        return;
    testfiles::EmptyCacheFolder();
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"feed.xml"), c.feed));
    CChannel channel;
    channel.SetFileName(L"feed.xml");
    // Must come before LoadItems, which resolves relative links against this address.
    channel.SetXmlUrl(c.url.c_str());
    ASSERT_TRUE(channel.LoadItems());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_FALSE(items.empty());
    const CChannelItem& item = *items[0];
    // Keyed by the names the table uses; note that "page" is the item's description. Only the
    // first item is compared.
    const std::map<std::string, std::wstring> got = {
        {"title", Or(item.GetTitle())}, {"link", Or(item.GetLink())}, {"page", Or(item.GetDescription())},
        {"author", Or(item.GetAuthor())}, {"date", Or(item.GetDate())},
    };

    CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
    ASSERT_TRUE(LoadXmlFile(doc.Get(), CachePath(L"feed.xml").c_str()));
    CComPtr<IXMLDOMNode> channelElement = FindFeedChannelElement(doc.Get());
    ASSERT_TRUE(channelElement);
    // A second channel, filled from the channel element alone, so the site fields checked below
    // cannot come from the item load above.
    CChannel site;
    site.SetXmlUrl(c.url.c_str());
    ASSERT_TRUE(site.LoadFromChannelElement(channelElement.Get()));
    for (const auto& expected : c.expected) {
        std::wstring value;
        if (expected.first == "site-title")
            value = Or(site.GetTitle());
        else if (expected.first == "site-link")
            value = Or(site.GetHtmlUrl());
        else if (got.count(expected.first))
            value = got.at(expected.first);
        else
            ADD_FAILURE() << "unknown field " << expected.first;
        EXPECT_EQ(value, expected.second) << expected.first;
    }
}

TEST(FeedFields, EveryCaseOfTheTable)
{
    std::vector<FieldCase> cases = ReadCases();
    // Without this a table that yields no sections would let the test pass with nothing checked.
    ASSERT_FALSE(cases.empty());
    for (const FieldCase& c : cases)
        CheckCase(c);
}

// Each text breaks a limit or a form: 2003 has no day 366, 20031332 has month 13, and GMT+25 is no
// offset. The parser must refuse them and leave the output string as it was, which the marker text
// shows.
TEST(FeedFields, DatesThatCannotBeReadAreLeftOut)
{
    for (const wchar_t* text : {L"sometime soon", L"2003-13", L"20031332", L"Sun Jan 32 16:29:06 2004",
                                L"Thu, 01 Jan 2004 13:00:00 PM GMT", L"Thu, 01 Jan 2004 19:48:21 GMT+25",
                                L"Thu Aug 30 2012 17:26:16 +0200 (CEST", L"Sun Jan  4 16:29:06",
                                L"2003-366", L"-13", L"0000", L"2004-05-25 오후 13:00:00",
                                L"Fri, 2006/13/15 08:19:53 EDT", L"2004-foober-13T9:15Z"}) {
        std::wstring kept = L"(untouched)";
        EXPECT_FALSE(ParseRfc822Date(text, &kept)) << testing::PrintToString(std::wstring(text));
        EXPECT_EQ(kept, L"(untouched)");
    }
}

TEST(HtmlSanitizer, AllowListAndAddresses)
{
    // Shows what goes and what stays. A script loses its content, while an unknown element such as
    // svg loses only its tags. The scheme of an address is judged after references are decoded and
    // leading blanks or control characters skipped: "&#106;avascript:x" reads as javascript and
    // costs the tag its href, but not its text. An unclosed script or attribute swallows the rest.
    const struct
    {
        const wchar_t* html;
        const wchar_t* base;
        const wchar_t* expected;
    } cases[] = {
        {L"<P CLASS=x>Up<BR/>case</P>", nullptr, L"<p>Up<br>case</p>"},
        {L"<b/>x", nullptr, L"<b></b>x"},
        {L"a < b &amp; c", nullptr, L"a < b &amp; c"},
        {L"<!-- hidden --><!DOCTYPE html><?php x ?>text", nullptr, L"text"},
        {L"<script>never</script><SCRIPT type=x>never</SCRIPT >after", nullptr, L"after"},
        {L"<script>unclosed", nullptr, L""},
        {L"<scripts>shown</scripts>", nullptr, L"shown"},
        {L"<a href=\"  JAVASCRIPT:x\">a</a>", nullptr, L"<a>a</a>"},
        {L"<a href=\"&#106;avascript:x\">a</a>", nullptr, L"<a>a</a>"},
        {L"<a href=\"\x01javascript:x\">a</a>", nullptr, L"<a>a</a>"},
        {L"<a href='mailto:a@b.example' title='say \"hi\"'>m</a>", nullptr,
         L"<a href=\"mailto:a@b.example\" title=\"say &quot;hi&quot;\">m</a>"},
        {L"<a href=\"page.html\">r</a>", nullptr, L"<a href=\"page.html\">r</a>"},   // nothing to resolve against
        {L"<a href=\"../up\">r</a>", L"https://h.example/a/b/", L"<a href=\"https://h.example/a/up\">r</a>"},
        {L"<a href=\"//cdn.example/x\">r</a>", L"https://h.example/", L"<a href=\"https://cdn.example/x\">r</a>"},
        {L"<img src=x.png alt=\"a > b\">", L"http://h.example/d/", L"<img src=\"http://h.example/d/x.png\" alt=\"a &gt; b\">"},
        {L"<base href=\"http://evil.example/\"><link rel=stylesheet href=x><p>t</p>", nullptr, L"<p>t</p>"},
        {L"<svg><script>x</script><text>svg</text></svg>", nullptr, L"svg"},
        {L"<p title=\"unclosed>rest", nullptr, L""},
        {L"<xhtml:p>prefixed</xhtml:p>", nullptr, L"<p>prefixed</p>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizeHtml(c.html, c.base), c.expected) << testing::PrintToString(std::wstring(c.html));
    }
    // Null input gives an empty string, so callers may pass on a missing field.
    EXPECT_EQ(SanitizeHtml(nullptr, nullptr), L"");
}

TEST(HtmlText, TitlesAsText)
{
    // A br leaves a blank behind, "Line break", but an inline tag leaves none, "Bold". A lone "&"
    // stays, a known reference is decoded, and a title that is just an image reads as its alt
    // text, or as nothing without one.
    const struct
    {
        const wchar_t* html;
        const wchar_t* text;
    } cases[] = {
        {L"<script>location.href='x'</script>News", L"News"},
        {L"<style>b{}</style><b>Bold</b> move", L"Bold move"},
        {L"<img src=a.png alt=\"Sunset &amp; sea\">", L"Sunset & sea"},
        {L"<img src=a.png>", L""},
        {L"Line<br>break", L"Line break"},
        {L"<b>B</b>old", L"Bold"},
        {L"Q&A &lt;3", L"Q&A <3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlToPlainText(c.html), c.text) << testing::PrintToString(std::wstring(c.html));
}

} // namespace
