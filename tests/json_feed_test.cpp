// JSON Feed 1.0 and 1.1 read into headlines and a site, hostile JSON, and the
// files headlines carry in every format: the title a file gives a headline
// without one and the list its page shows.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "feeds/FeedEnclosures.h"
#include "feeds/JsonFeed.h"
#include "model/Channel.h"
#include "tests/support/cache_files.h"

using testfiles::CachePath;

namespace {

// Writes small feeds to a cache file, loads them through a channel and compares the resulting
// headlines with tables of expected values. The fixture's Load does the writing and reading and
// leaves the channel and its headlines in members, which the tests then inspect through First() or
// m_items. Two tests also call ReadJsonFeedFile directly, because its result tells apart failures
// that the channel reports only as FALSE. The last test needs neither file nor fixture and checks
// the helpers that turn addresses, sizes and durations into text or numbers. Relative addresses in
// the JSON feeds are expected to resolve against the address below.
const wchar_t kFeedUrl[] = L"http://json.example/feed.json";

// Makes wide text printable in a failure message, which is a narrow stream. It is lossy, since a
// character outside ASCII becomes '?', so it serves messages only and the comparisons use the wide
// text.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    // A null pointer is replaced before the loop dereferences it.
    for (const wchar_t* p = text ? text : L"(absent)"; *p; ++p)
        out += *p < 128 ? static_cast<char>(*p) : '?';
    return out;
}

// Copies into a string so that EXPECT_EQ compares characters and not pointer addresses. A null
// becomes "(absent)", which keeps a missing field distinct from an empty one: an expected null
// does not match L"".
std::wstring Text(const wchar_t* text)
{
    return text ? text : L"(absent)";
}

class FeedFile : public testing::Test
{
protected:
    // A test starts without files left by the one before. Inside a test the cases share one file
    // name, and each Load writes it anew.
    void SetUp() override { testfiles::EmptyCacheFolder(); }
    // Writes the feed as a site's cache file and reads its headlines.
    BOOL Load(const std::string& bytes, const wchar_t* url = kFeedUrl)
    {
        // EXPECT and not ASSERT, because the fatal macros return without a value and do not
        // compile in a function that returns BOOL.
        EXPECT_TRUE(testfiles::WriteCacheFile(L"feed.xml", bytes));
        // A new channel per load, so no headline or setting of an earlier case can make a later
        // one pass.
        m_channel = std::make_unique<CChannel>();
        m_channel->SetFileName(L"feed.xml");
        // Set before LoadItems, as the feed's address is the base for the relative links the cases
        // expect to see completed.
        m_channel->SetXmlUrl(url);
        BOOL loaded = m_channel->LoadItems();
        // Emptied and refilled even when loading failed. The hostile cases rely on this: they
        // expect FALSE together with an empty list, not the headlines of the previous case.
        m_items.clear();
        m_channel->GetItems(m_items);
        return loaded;
    }
    // Null when the load gave no headline, so callers assert on it before using it.
    CChannelItem* First() { return m_items.empty() ? nullptr : m_items[0]; }

    // Kept as a member so that the channel is still there when the test examines the headlines
    // after Load has returned. The list below holds plain pointers that the fixture does not
    // delete.
    std::unique_ptr<CChannel> m_channel;
    std::vector<CChannelItem*> m_items;
};

// What a headline should hold. A null text means the field must be absent, and the page is checked
// only by fragments it must or must not contain, so the markup around them can change without
// breaking a case.
struct Fields
{
    const wchar_t* title;
    const wchar_t* link;
    const wchar_t* guid;
    const wchar_t* date;
    const wchar_t* author;
    bool fromDescription;
    std::vector<std::wstring> pageHas;
    std::vector<std::wstring> pageLacks;
};

void ExpectFields(const CChannelItem* item, const Fields& f)
{
    // Leaves only this function on failure; the calling test goes on with its next case.
    ASSERT_TRUE(item);
    EXPECT_EQ(Text(item->GetTitle()), Text(f.title));
    EXPECT_EQ(Text(item->GetLink()), Text(f.link));
    EXPECT_EQ(Text(item->GetGuid()), Text(f.guid));
    EXPECT_EQ(Text(item->GetDate()), Text(f.date));
    EXPECT_EQ(Text(item->GetAuthor()), Text(f.author));
    // Compared with FALSE first, so any nonzero BOOL counts as true.
    EXPECT_EQ(item->IsTitleFromDescription() != FALSE, f.fromDescription);
    const std::wstring page = Text(item->GetDescription());
    for (const std::wstring& part : f.pageHas)
        EXPECT_NE(page.find(part), std::wstring::npos) << Narrow(part.c_str()) << " in " << Narrow(page.c_str());
    for (const std::wstring& part : f.pageLacks)
        EXPECT_EQ(page.find(part), std::wstring::npos) << Narrow(part.c_str()) << " in " << Narrow(page.c_str());
}

TEST_F(FeedFile, JsonFeedItemsReadAsTheXmlFormatsAre)
{
    // Values worked out in the first case: 18:51 at +01:00 is 17:51 UTC, 25270682 / 1048576 gives
    // 24.1 MB, and 3723 seconds are 1:02:03. Its link two.html resolves against the item's own
    // address, hence /2026/two.html and not /two.html. The author without a name is passed over,
    // leaving "Ann, Bo".
    const struct
    {
        const char* name;
        std::string feed;
        // Describes the first headline only; a second item in a feed is not compared here.
        Fields first;
    } cases[] = {
        {"1.1 with every field",
         R"({"version": "https://jsonfeed.org/version/1.1", "title": "J", "authors": [{"name": "Feed Writer"}],
             "items": [{"id": "tag:json.example,2026:1", "url": "/2026/one.html", "title": "  One\n title ",
               "content_html": "<p>Hello <a href=\"two.html\">two</a></p>", "content_text": "ignored",
               "summary": "ignored too", "date_published": "2026-12-24T18:51:00+01:00",
               "date_modified": "2026-12-25T00:00:00Z", "authors": [{"name": "Ann"}, {"url": "http://x/"}, {"name": "Bo"}],
               "image": "/img/one.jpg",
               "attachments": [{"url": "/media/episode12.mp3", "mime_type": "audio/mpeg", "size_in_bytes": 25270682,
                                "title": "Episode 12", "duration_in_seconds": 3723}]}]})",
         {L"One title", L"http://json.example/2026/one.html", L"tag:json.example,2026:1", L"2026-12-24T17:51:00Z",
          L"Ann, Bo", false,
          {L"<p>Hello <a href=\"http://json.example/2026/two.html\">two</a></p>",
           L"<a href=\"http://json.example/media/episode12.mp3\">Episode 12</a> (audio/mpeg, 24.1 MB, 1:02:03)",
           L"<img src=\"http://json.example/img/one.jpg\""},
          {L"ignored"}}},
        {"1.0: author, a numbered id, the modified date, the feed's author",
         R"({"version": "https://jsonfeed.org/version/1", "title": "J", "author": {"name": "Feed Writer"},
             "items": [{"id": 42, "url": "http://json.example/42", "title": "Old", "content_text": "t",
                        "date_modified": "2026-01-02T03:04:05Z", "author": {"name": "Cy"}},
                       {"id": "2", "title": "x"}]})",
         {L"Old", L"http://json.example/42", L"42", L"2026-01-02T03:04:05Z", L"Cy", false, {L"t"}, {}}},
        {"an item naming no author takes the feed's",
         R"({"version": "https://jsonfeed.org/version/1.1", "authors": [{"name": "Feed Writer"}],
             "items": [{"id": "1", "title": "T", "content_html": "<b>b</b>"}]})",
         {L"T", nullptr, L"1", nullptr, L"Feed Writer", false, {L"<b>b</b>"}, {}}},
        {"content_text with markup characters stays text, line breaks kept",
         R"({"version": "https://jsonfeed.org/version/1.1",
             "items": [{"id": "1", "content_text": "I <3 cats & <b>dogs</b>\nnew line"}]})",
         {L"I <3 cats & <b>dogs</b> new line...", nullptr, L"1", nullptr, nullptr, true,
          {L"I &lt;3 cats &amp; &lt;b&gt;dogs&lt;/b&gt;<br>new line"}, {L"<b>"}}},
        {"summary when there is no content",
         R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1", "title": "S", "summary": "a < b"}]})",
         {L"S", nullptr, L"1", nullptr, nullptr, false, {L"a &lt; b"}, {}}},
        {"a title made from content_html as from any feed's HTML",
         R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1", "content_html": "<p>Big <i>news</i></p>"}]})",
         {L"Big news...", nullptr, L"1", nullptr, nullptr, true, {L"<p>Big <i>news</i></p>"}, {}}},
        {"a script in content_html never reaches the page",
         R"J({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1", "title": "X",
             "content_html": "<p onclick=\"steal()\">ok</p><script>steal()</script><a href=\"javascript:steal()\">l</a><img src=x onerror=steal()>",
             "image": "javascript:steal()", "attachments": [{"url": "javascript:steal()", "mime_type": "audio/mpeg"}]}]})J",
         {L"X", nullptr, L"1", nullptr, nullptr, false, {L"ok"},
          {L"<script", L"</p>steal()", L"href=\"javascript", L"src=\"javascript", L"onclick", L"onerror"}}},
        {"wrong types are left out, the rest is read",
         R"({"version": "https://jsonfeed.org/version/1.1", "title": 7, "items": [7, "x", null,
             {"id": {"a": 1}, "url": 3, "title": ["t"], "content_html": 5, "content_text": "kept",
              "date_published": 2026, "authors": "Ann", "author": [1], "image": true,
              "attachments": {"url": "http://x/a.mp3"}},
             {"id": "2", "attachments": [1, "x", {"url": 5}, {"url": "http://x/b.mp3", "size_in_bytes": "9", "duration_in_seconds": -3}]}]})",
         {L"kept...", nullptr, nullptr, nullptr, nullptr, true, {L"kept"}, {L"a.mp3"}}},
    };
    // The order of the table matters at its end: the checks after the loop look at what the last
    // case left in m_items, so a case added after it would break them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.feed));
        ExpectFields(First(), c.first);
    }
    // Of the last case's second item only the file with an address is kept,
    // its wrong size and length unknown.
    ASSERT_EQ(m_items.size(), 2u);
    ASSERT_EQ(m_items[1]->GetEnclosures().size(), 1u);
    EXPECT_EQ(m_items[1]->GetEnclosures()[0].url, L"http://x/b.mp3");
    EXPECT_EQ(m_items[1]->GetEnclosures()[0].length, 0u);
    EXPECT_EQ(m_items[1]->GetEnclosures()[0].duration, 0u);
    // This item has neither title nor content, so its title comes from the last part of the file's
    // address.
    EXPECT_STREQ(m_items[1]->GetTitle(), L"b.mp3");
}

TEST_F(FeedFile, JsonFeedSiteFields)
{
    ASSERT_TRUE(testfiles::WriteCacheFile(L"feed.xml", R"({"version": "https://jsonfeed.org/version/1.1",
        "title": "Json\nNews", "home_page_url": "/", "description": "News & more <b>",
        "items": [{"id": "1", "title": "t"}]})"));
    // Read without a channel list or Load, to see the site's own fields directly: the line break
    // in the title becomes a space, "/" becomes the full home address, and the plain description
    // comes back escaped as HTML.
    CChannel site;
    std::vector<std::unique_ptr<CChannelItem>> items;
    EXPECT_EQ(ReadJsonFeedFile(CachePath(L"feed.xml").c_str(), kFeedUrl, &site, &items), JsonFeedRead::Read);
    EXPECT_STREQ(site.GetTitle(), L"Json News");
    EXPECT_STREQ(site.GetHtmlUrl(), L"http://json.example/");
    EXPECT_STREQ(site.GetDescription(), L"News &amp; more &lt;b&gt;");
    EXPECT_EQ(items.size(), 1u);
}

// None of these crash, hang or give a headline; a JSON file is never read as XML.
TEST_F(FeedFile, HostileJsonGivesNoHeadlines)
{
    // Every bracket is closed, so depth alone is the reason for refusal. A parser recursing per
    // level without a limit could exhaust the stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Also balanced, but only 73 levels deep: the feed object, the items array, the item and 70
    // more. It checks that the depth limit holds inside an item too.
    const std::string deepInItem = R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1", "x": )" +
                                   std::string(70, '[') + std::string(70, ']') + "}]}";
    const struct
    {
        const char* name;
        std::string feed;
        // NotJson is text that is refused as JSON, including a top-level array; NotJsonFeed is
        // sound JSON without a recognised version; Read can still mean that no headline was found.
        JsonFeedRead read;
    } cases[] = {
        {"no version", R"({"title": "T", "items": [{"id": "1", "title": "t"}]})", JsonFeedRead::NotJsonFeed},
        {"another version", R"({"version": "https://example.org/version/1", "items": [{"id": "1"}]})",
         JsonFeedRead::NotJsonFeed},
        {"a version of the wrong type", R"({"version": 1.1, "items": [{"id": "1"}]})", JsonFeedRead::NotJsonFeed},
        {"deep nesting", "{\"a\": " + deep + "}", JsonFeedRead::NotJson},
        {"deep nesting inside an item", deepInItem, JsonFeedRead::NotJson},
        {"cut short", R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": "1", "title": "t)",
         JsonFeedRead::NotJson},
        {"not JSON after its brace", "{<rss version=\"2.0\"><channel><title>T</title><item><title>i</title></item>"
                                     "</channel></rss>", JsonFeedRead::NotJson},
        {"invalid UTF-8", "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"title\": \"\xFF\"}]}",
         JsonFeedRead::NotJson},
        {"items that are no list", R"({"version": "https://jsonfeed.org/version/1.1", "items": {"id": "1"}})",
         JsonFeedRead::Read},
        {"an array, not an object", R"([{"version": "https://jsonfeed.org/version/1.1"}])", JsonFeedRead::NotJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FALSE also for the case whose result is Read, since its items are no list and give no
        // headline. The BOOL cannot tell the reasons apart, hence the direct call below on the
        // file Load has just written.
        EXPECT_FALSE(Load(c.feed));
        EXPECT_TRUE(m_items.empty());
        std::vector<std::unique_ptr<CChannelItem>> items;
        CChannel site;
        EXPECT_EQ(ReadJsonFeedFile(CachePath(L"feed.xml").c_str(), kFeedUrl, &site, &items), c.read);
        EXPECT_TRUE(items.empty());
    }
}

TEST_F(FeedFile, HugeJsonStringsAreReadWhole)
{
    // 4194304 letters, used for id, title and text alike. A run of 'w' has no white space to
    // collapse, nothing to escape and one wide character per byte, so the lengths must match
    // exactly and any cut shows.
    const std::string huge(4 * 1024 * 1024, 'w');
    ASSERT_TRUE(Load(R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"id": ")" + huge +
                     R"(", "title": ")" + huge + R"(", "content_text": ")" + huge + R"("}]})"));
    ASSERT_TRUE(First());
    EXPECT_EQ(wcslen(First()->GetTitle()), huge.size());
    EXPECT_EQ(wcslen(First()->GetDescription()), huge.size());
}

// Files in each format: what is read of them, the title a headline without
// title or description takes from the first, and its page's list.
TEST_F(FeedFile, EnclosuresOfEveryKind)
{
    // Ends inside an open item, which kRssEnd closes; a case supplies only the elements between
    // them. The cases wrap this in std::string because two character arrays cannot be joined with
    // +.
    const char kRssStart[] = "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\""
                             " xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\""
                             " xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>P</title><item>";
    const char kRssEnd[] = "</item></channel></rss>";
    const struct
    {
        const char* name;
        std::string feed;
        // Expected in reading order, as address, type, length, title and duration; 0 or an empty
        // text means not known. In the Media RSS case the enclosure and the media:content with the
        // same address become one entry, which takes its type, 2048 bytes and 65 seconds from the
        // latter.
        std::vector<CEnclosure> files;
        const wchar_t* title;
        // The size 3000000000 does not fit a signed 32-bit number and must show as 2.8 GB (divided
        // by 1073741824). "%20" stays in the stored address and is decoded only in the name shown,
        // "a b.ogg".
        std::vector<std::wstring> pageHas;
    } cases[] = {
        {"RSS enclosure, itunes duration and image",
         std::string(kRssStart) +
             "<enclosure url=\"/ep/episode12.mp3?source=feed#t\" type=\"audio/mpeg\" length=\"25270682\"/>"
             "<itunes:duration>1:02:03</itunes:duration><itunes:image href=\"/art.jpg\"/>" + kRssEnd,
         {{L"http://pod.example/ep/episode12.mp3?source=feed#t", L"audio/mpeg", 25270682, L"", 3723}},
         L"episode12.mp3",
         {L"<a href=\"http://pod.example/ep/episode12.mp3?source=feed#t\">episode12.mp3</a> (audio/mpeg, 24.1 MB, 1:02:03)",
          L"<img src=\"http://pod.example/art.jpg\""}},
        {"Media RSS content, also in a group, the same file named twice once",
         std::string(kRssStart) + "<description>Watch</description>"
             "<enclosure url=\"http://pod.example/v.mp4\"/>"
             "<media:content url=\"http://pod.example/v.mp4\" type=\"video/mp4\" fileSize=\"2048\" duration=\"65\"/>"
             "<media:group><media:content url=\"http://pod.example/v-small.mp4\" fileSize=\"100\"/></media:group>" +
             kRssEnd,
         {{L"http://pod.example/v.mp4", L"video/mp4", 2048, L"", 65}, {L"http://pod.example/v-small.mp4", L"", 100, L"", 0}},
         L"Watch...",
         {L"Watch", L">v.mp4</a> (video/mp4, 2.0 KB, 1:05)", L">v-small.mp4</a> (100 bytes)"}},
        {"an Atom enclosure link in an RSS item",
         std::string(kRssStart) + "<title>T</title><atom:link rel=\"enclosure\" href=\"http://pod.example/a%20b.ogg\""
             " type=\"audio/ogg\" length=\"1\" title=\"Side A\"/>" + kRssEnd,
         {{L"http://pod.example/a%20b.ogg", L"audio/ogg", 1, L"Side A", 0}}, L"T",
         {L">Side A</a> (audio/ogg, 1 byte)"}},
        {"Atom entry: enclosure links and media content",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\"><title>A</title>"
         "<entry><id>e</id><link href=\"http://pod.example/page\"/>"
         "<link rel=\"enclosure\" href=\"files/a%20b.ogg\" type=\"audio/ogg\" length=\"3000000000\"/>"
         "<media:group><media:content url=\"http://pod.example/clip.webm\" type=\"video/webm\"/></media:group>"
         "</entry></feed>",
         {{L"http://pod.example/files/a%20b.ogg", L"audio/ogg", 3000000000ULL, L"", 0},
          {L"http://pod.example/clip.webm", L"video/webm", 0, L"", 0}},
         L"a b.ogg",
         {L">a b.ogg</a> (audio/ogg, 2.8 GB)", L">clip.webm</a> (video/webm)"}},
        {"a file of no name leaves the old title",
         std::string(kRssStart) + "<enclosure url=\"http://pod.example/\" type=\"audio/mpeg\"/>" + kRssEnd,
         {{L"http://pod.example/", L"audio/mpeg", 0, L"", 0}}, L"No description...",
         {L">http://pod.example/</a> (audio/mpeg)"}},
        {"a file whose address may not be followed is listed without its link",
         std::string(kRssStart) + "<title>T</title><enclosure url=\"javascript:alert(1)\" type=\"audio/mpeg\"/>" + kRssEnd,
         {{L"javascript:alert(1)", L"audio/mpeg", 0, L"", 0}}, L"T", {L"(audio/mpeg)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.feed, L"http://pod.example/feed.xml"));
        ASSERT_TRUE(First());
        const std::vector<CEnclosure>& files = First()->GetEnclosures();
        // Fatal, because the loop below indexes both lists by the same position.
        ASSERT_EQ(files.size(), c.files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].url, c.files[i].url);
            EXPECT_EQ(files[i].type, c.files[i].type);
            EXPECT_EQ(files[i].length, c.files[i].length);
            EXPECT_EQ(files[i].title, c.files[i].title);
            EXPECT_EQ(files[i].duration, c.files[i].duration);
        }
        EXPECT_EQ(Text(First()->GetTitle()), c.title);
        const std::wstring page = Text(First()->GetDescription());
        // Such an address is shown as text, never followed.
        EXPECT_EQ(page.find(L"=\"javascript"), std::wstring::npos) << Narrow(page.c_str());
        for (const std::wstring& part : c.pageHas)
            EXPECT_NE(page.find(part), std::wstring::npos) << Narrow(part.c_str()) << " in " << Narrow(page.c_str());
    }
}

TEST(EnclosureTexts, NamesSizesAndLengths)
{
    // Query and fragment are cut before the last slash is looked for, otherwise "x#frag/y" would
    // give "y". A host alone or a path ending in a slash has no name. "%C3%A9" is valid UTF-8 and
    // is decoded; "%FF" is not, so that name stays as written.
    const struct
    {
        const wchar_t* url;
        const wchar_t* name;
    } names[] = {
        {L"http://h/a/episode12.mp3?x=1", L"episode12.mp3"}, {L"http://h/a/b/", L""}, {L"http://h", L""},
        {L"http://h/caf%C3%A9.mp3", L"caf\u00E9.mp3"}, {L"http://h/bad%FF.mp3", L"bad%FF.mp3"},
        {L"http://h/x#frag/y", L"x"}, {L"rel/file.ogg", L"file.ogg"},
    };
    for (const auto& c : names)
        EXPECT_EQ(FileNameOfUrl(c.url), c.name) << Narrow(c.url);
    // The helper does print a zero, so leaving out an unknown size, as in "(video/webm)" above, is
    // up to the code that builds the page.
    EXPECT_EQ(FileSizeText(0), L"0 bytes");
    EXPECT_EQ(FileSizeText(1023), L"1023 bytes");
    // 1536 / 1024 is 1.5. One decimal is shown here, while the 200 MB below has none.
    EXPECT_EQ(FileSizeText(1536), L"1.5 KB");
    EXPECT_EQ(FileSizeText(200ULL * 1024 * 1024), L"200 MB");
    EXPECT_EQ(DurationText(59), L"0:59");
    // The hour appears from 3600 seconds on; below that the text is minutes and seconds, as in
    // 0:59.
    EXPECT_EQ(DurationText(3600), L"1:00:00");
    // Plain seconds, minutes with seconds, or all three parts are accepted, and minutes may pass
    // 59: 62 * 60 + 3 = 3723. Outer spaces and a fraction of a second are dropped. Four parts,
    // words or an empty part give 0, the same value as an unknown length.
    const struct
    {
        const wchar_t* text;
        ULONG seconds;
    } durations[] = {{L"3723", 3723}, {L"62:03", 3723}, {L" 1:02:03 ", 3723}, {L"1:02:03.5", 3723},
                     {L"1:2:3:4", 0}, {L"an hour", 0}, {L"", 0}, {L"1::3", 0}};
    for (const auto& c : durations)
        EXPECT_EQ(ParseDurationText(c.text), c.seconds) << Narrow(c.text);
    EXPECT_EQ(ParseByteCount(L" 25270682 "), 25270682u);
    EXPECT_EQ(ParseByteCount(L"-1"), 0u);
    // Too large for 64 bits: the result must be 0, not a wrapped or clamped number.
    EXPECT_EQ(ParseByteCount(L"99999999999999999999999"), 0u);
}

} // namespace
