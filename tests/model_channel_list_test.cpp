// The subscription list and its OPML file: reading rules, failures, the
// writer's format and the round trip.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"

using testfiles::CachePath;

namespace {

// Null and empty text stay apart here: a null pointer gives "(absent)" while L"" gives an empty
// string, so a test can tell a field that was never set from one set to nothing.
std::wstring Text(const WCHAR* text)
{
    return text ? std::wstring(text) : std::wstring(L"(absent)");
}

// The seven fields of a channel, absent ones as "(absent)".
struct Fields
{
    std::wstring title, htmlUrl, description, dateDownloaded, fileName, xmlUrl, etag;
    // EXPECT_EQ uses this both for single Fields values and, element by element, for the vectors
    // that the round-trip tests compare. A field added to the struct has to be added here too, or
    // differences in it go unnoticed.
    bool operator==(const Fields& o) const
    {
        return title == o.title && htmlUrl == o.htmlUrl && description == o.description &&
               dateDownloaded == o.dateDownloaded && fileName == o.fileName && xmlUrl == o.xmlUrl && etag == o.etag;
    }
};

// GoogleTest finds this by argument lookup when a comparison fails, so it has to stay in the same
// namespace as Fields.
std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    // Only ASCII passes through; any other character prints as '?', so "Café" shows as "Caf?". Two
    // fields can therefore look alike in a failure message and still differ.
    auto narrow = [](const std::wstring& w) {
        std::string s;
        for (wchar_t c : w)
            s += c < 128 ? static_cast<char>(c) : '?';
        return s;
    };
    return os << "{" << narrow(f.title) << " | " << narrow(f.htmlUrl) << " | " << narrow(f.description) << " | "
              << narrow(f.dateDownloaded) << " | " << narrow(f.fileName) << " | " << narrow(f.xmlUrl) << " | "
              << narrow(f.etag) << "}";
}

Fields FieldsOf(const CChannel* c)
{
    return {Text(c->GetTitle()),          Text(c->GetHtmlUrl()),  Text(c->GetDescription()),
            Text(c->GetDateDownloaded()), Text(c->GetFileName()), Text(c->GetXmlUrl()),
            Text(c->GetEtag())};
}

// Flattens the list into copies of its texts, in the order GetChannels gives them. Sites inside
// folders are included, but the folder itself is not recorded. The copies stay usable after m_list
// is loaded again, which the loops over many cases rely on.
std::vector<Fields> FieldsOf(const CChannelList& list)
{
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    std::vector<Fields> fields;
    for (CChannel* c : channels)
        fields.push_back(FieldsOf(c));
    return fields;
}

// Must be the same text that Text() returns for a null pointer, since expected values are compared
// with its results.
const std::wstring kAbsent = L"(absent)";

class ChannelList : public testing::Test
{
protected:
    // Emptying the folder first keeps a file written by one test from being loaded by the next.
    // m_path is only a name at this point: no file exists there until a test writes one.
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        m_path = CachePath(L"test.opml");
    }
    // Returns what Load returned, 1 for a list that was read and 0 for a failure, so that callers
    // can test both outcomes. A failed write is reported but does not stop the test.
    int LoadXml(const std::string& xml)
    {
        EXPECT_TRUE(testfiles::WriteBytes(m_path, xml));
        return m_list.Load(m_path.c_str());
    }
    // For input that has to load: the outlines are placed directly under body, and a result other
    // than 1 is reported here. Each call replaces the content of m_list, so one fixture can serve
    // a whole table of cases.
    std::vector<Fields> LoadOutlines(const std::string& outlines)
    {
        EXPECT_EQ(LoadXml("<?xml version=\"1.0\"?><opml><body>" + outlines + "</body></opml>"), 1);
        return FieldsOf(m_list);
    }
    // Gives the list something to lose. Without this channel, an empty list after Load would prove
    // nothing, because m_list starts out empty.
    void FillWithOne()
    {
        CChannel* c = new CChannel;
        c->SetTitle(L"Kept");
        m_list.Add(c);
    }

    std::wstring m_path;
    CChannelList m_list;
};

TEST_F(ChannelList, ReadsAttributesWithDefaultsAndSecondNames)
{
    const struct
    {
        const char* what;
        const char* outline;
        // The values stand in the order of the struct: title, htmlUrl, description,
        // dateDownloaded, fileName, xmlUrl, etag. Title, description and file name have reading
        // defaults; the other four stay absent. The default file name comes from the title, so a
        // missing title gives "No title" and from it "Notitle.xml".
        Fields expected;
    } cases[] = {
        {"no attribute at all", "<outline type=\"rss\"/>",
         {L"No title", kAbsent, L"No description", kAbsent, L"Notitle.xml", kAbsent, kAbsent}},
        {"all seven",
         "<outline htmlurl=\"http://h/\" description=\"D\" date_downloaded=\"2026-01-02 03:04:05\" title=\"T\" "
         "filename=\"t.xml\" xmlurl=\"http://x/\" etag=\"&quot;e1&quot;\"/>",
         {L"T", L"http://h/", L"D", L"2026-01-02 03:04:05", L"t.xml", L"http://x/", L"\"e1\""}},
        {"empty attributes count as missing",
         "<outline type=\"rss\" title=\"\" description=\"\" filename=\"\" htmlurl=\"\" xmlurl=\"\" etag=\"\" date_downloaded=\"\"/>",
         {L"No title", kAbsent, L"No description", kAbsent, L"Notitle.xml", kAbsent, kAbsent}},
        {"an empty lower-case name falls back to the mixed-case one",
         "<outline type=\"rss\" title=\"Site\" htmlurl=\"\" htmlUrl=\"http://home/\" xmlUrl=\"http://feed/\"/>",
         {L"Site", L"http://home/", L"No description", kAbsent, L"Site.xml", L"http://feed/", kAbsent}},
        {"the lower-case name wins when both hold text",
         "<outline xmlurl=\"http://lower/\" xmlUrl=\"http://mixed/\" htmlUrl=\"http://m/\" htmlurl=\"http://l/\"/>",
         {L"No title", L"http://l/", L"No description", kAbsent, L"Notitle.xml", L"http://lower/", kAbsent}},
        {"the standard text attribute names a site without a title",
         "<outline text=\"Standard\" type=\"rss\" xmlUrl=\"http://f/\" htmlUrl=\"http://h/\"/>",
         {L"Standard", L"http://h/", L"No description", kAbsent, L"Standard.xml", L"http://f/", kAbsent}},
        {"the title wins over the text", "<outline text=\"Text\" title=\"Title\" xmlUrl=\"http://f/\"/>",
         {L"Title", kAbsent, L"No description", kAbsent, L"Title.xml", L"http://f/", kAbsent}},
        // Other readers' names in any case; the store's own "filename" only as it writes it.
        {"names in another case", "<outline Title=\"Other\" FILENAME=\"w.xml\" XMLURL=\"http://w/\"/>",
         {L"Other", kAbsent, L"No description", kAbsent, L"Other.xml", L"http://w/", kAbsent}},
        {"xmlURL and HTMLURL", "<outline TEXT=\"T\" Type=\"rss\" xmlURL=\"http://x/\" HTMLURL=\"http://h/\"/>",
         {L"T", L"http://h/", L"No description", kAbsent, L"T.xml", L"http://x/", kAbsent}},
        {"XmlUrl beside a title in its own case", "<outline type=\"rss\" title=\"Kept\" TITLE=\"Not\" XmlUrl=\"http://y/\"/>",
         {L"Kept", kAbsent, L"No description", kAbsent, L"Kept.xml", L"http://y/", kAbsent}},
        {"values kept as read: blanks, references resolved",
         "<outline type=\"rss\" title=\"Caf&#233; &amp; &lt;Bar&gt;\" description=\"   \"/>",
         {L"Caf\u00e9 & <Bar>", kAbsent, L"   ", kAbsent, L"Caf\u00e9.xml", kAbsent, kAbsent}},
    };
    for (const auto& c : cases) {
        std::vector<Fields> fields = LoadOutlines(c.outline);
        // ASSERT rather than EXPECT, because the next line indexes fields[0]. It leaves the test
        // at once, so the remaining cases of the table are not run.
        ASSERT_EQ(fields.size(), 1u) << c.what;
        EXPECT_EQ(fields[0], c.expected) << c.what;
    }
}

TEST_F(ChannelList, ReadsOutlinesOfBodyAndTheFoldersTheyMake)
{
    // An outline without an address that holds outlines is a folder; outlines
    // under any other element are not read.
    std::vector<Fields> fields = LoadOutlines(
        "<outline title=\"One\"><outline type=\"rss\" title=\"Nested\"/></outline>"
        "<group><outline type=\"rss\" title=\"Elsewhere\"/></group>"
        "<outline type=\"rss\" title=\"Two\"/>");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].title, L"Nested");
    EXPECT_EQ(fields[1].title, L"Two");
    // Fields carries no folder, so the channels themselves are needed to check that "Nested" sits
    // in folder "One" and that "Two", outside any folder, reports null.
    std::vector<CChannel*> channels;
    m_list.GetChannels(channels);
    ASSERT_NE(channels[0]->GetFolder(), nullptr);
    EXPECT_EQ(Text(channels[0]->GetFolder()->GetTitle()), L"One");
    EXPECT_EQ(channels[1]->GetFolder(), nullptr);

    // The outline under head has the same form as the one under body, so only its place can be the
    // reason it is skipped.
    ASSERT_EQ(LoadXml("<opml version=\"2.0\"><head><outline type=\"rss\" title=\"Head\"/></head>"
                      "<body><outline type=\"rss\" title=\"Body\"/></body></opml>"),
              1);
    fields = FieldsOf(m_list);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].title, L"Body");
}

TEST_F(ChannelList, UnsafeFileNamesAreMadeFromTheTitle)
{
    // Each of these names has to be refused and replaced by one derived from the title: "Crafted
    // Site" without its blank, plus ".xml". The list covers paths, drive letters, device names,
    // streams, other extensions, trailing dots or blanks, and short names with a tilde.
    const char* crafted[] = {
        "..\\..\\Windows\\win.ini", "../../evil.xml", "..", ".", "...", "C:\\evil.xml", "C:evil.xml",
        "\\\\host\\share\\evil.xml", "sub/evil.xml", "myChannels.opml", "MYCHANNELS.OPML", "nul.xml",
        "feed.xml:hidden", "CON",
        // Only ".xml" names: a tapped link "http:..\\run.bat" must find no program stored there.
        "run.bat", "evil.exe", "feed.xml.bat", "feed",
        // Other names of the subscription file, and the scratch files.
        "myChannels.opml.", "myChannels.opml ", "MYCH~YJH.OPM", "validaterss.xml", "VALIDATEOPML.XML",
        "validaterss.xml.", "validateopml.xml ", "CRAFTE~1.XML",
    };
    for (const char* name : crafted) {
        std::vector<Fields> fields =
            LoadOutlines(std::string("<outline type=\"rss\" title=\"Crafted Site\" filename=\"") + name + "\"/>");
        ASSERT_EQ(fields.size(), 1u) << name;
        EXPECT_EQ(fields[0].fileName, L"CraftedSite.xml") << name;
    }
    // A name padded past the path limit.
    std::vector<Fields> fields =
        LoadOutlines("<outline type=\"rss\" title=\"Crafted Site\" filename=\"" + std::string(300, 'a') + ".xml\"/>");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].fileName, L"CraftedSite.xml");
    // The counterpart to the refused names: two dots inside a plain name do not lead to another
    // folder, so a check that merely searched for ".." would be too strict.
    fields = LoadOutlines("<outline type=\"rss\" title=\"Plain\" filename=\"Other..name.xml\"/>");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].fileName, L"Other..name.xml");

    // A title that gives no usable name: what no file name can hold is left
    // out, and a device name is set apart from the device.
    const struct
    {
        // Some of these go through two steps. "n<>u|l" loses the three characters a file name
        // cannot hold and becomes "nul", which is a device name, so it ends as "nul_.xml".
        // "Validate RSS" becomes "ValidateRSS", which matches the scratch file validaterss.xml
        // when case is ignored, so it is numbered to "ValidateRSS2.xml".
        const char* outline;
        const wchar_t* fileName;
    } fromTitle[] = {
        {"<outline type=\"rss\" title=\"News &gt; Tech\"/>", L"NewsTech.xml"},
        {"<outline type=\"rss\" title=\"News &gt; Tech\" filename=\"a&gt;b.xml\"/>", L"NewsTech.xml"},
        {"<outline type=\"rss\" title=\"CON\"/>", L"CON_.xml"},
        {"<outline type=\"rss\" title=\"n&lt;&gt;u|l\" filename=\"..\"/>", L"nul_.xml"},
        {"<outline type=\"rss\" title=\"Tom~J\"/>", L"Tom_J.xml"},
        {"<outline type=\"rss\" title=\"Validate RSS\"/>", L"ValidateRSS2.xml"},
        {"<outline type=\"rss\" title=\"validate opml\" filename=\"run.bat\"/>", L"validateopml2.xml"},
    };
    for (const auto& c : fromTitle) {
        fields = LoadOutlines(c.outline);
        ASSERT_EQ(fields.size(), 1u) << c.outline;
        EXPECT_EQ(fields[0].fileName, c.fileName) << c.outline;
    }
}

TEST_F(ChannelList, FailedLoadsLeaveAnEmptyList)
{
    const struct
    {
        const char* what;
        const char* xml; // null: no file at all
    } cases[] = {
        {"missing file", nullptr},
        {"not well-formed", "<opml><body><outline type=\"rss\" title=\"x\"></body></opml>"},
        {"empty file", ""},
        {"root is not opml", "<rss><body><outline type=\"rss\" title=\"x\"/></body></rss>"},
        {"opml nested deeper", "<root><opml><body><outline type=\"rss\" title=\"x\"/></body></opml></root>"},
        {"opml without body", "<opml><head/></opml>"},
        {"outlines outside body", "<opml><outline type=\"rss\" title=\"x\"/></opml>"},
    };
    for (const auto& c : cases) {
        // Refilled for every case, since the failed load before it has emptied the list. This
        // shows that Load drops the old content even when it has nothing to put in its place.
        FillWithOne();
        int result;
        if (c.xml) {
            result = LoadXml(c.xml);
        } else {
            // Makes the case independent of its place in the table: the cases with text leave a
            // file at m_path.
            DeleteFileW(m_path.c_str());
            result = m_list.Load(m_path.c_str());
        }
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_TRUE(FieldsOf(m_list).empty()) << c.what;
    }
}

// An empty list and a failed load both leave no channels, so the return value is the only thing
// that tells them apart: 1 here, 0 in the failure cases. A caller that looked only at the channels
// could take a damaged file for an empty subscription list.
TEST_F(ChannelList, EmptyBodyIsAnEmptyList)
{
    const char* empty[] = {
        "<?xml version=\"1.0\"?><opml><body></body></opml>",
        "<opml><head><title>x</title></head><body/></opml>",
        "<opml><body><!-- nothing --> </body></opml>",
    };
    for (const char* xml : empty) {
        FillWithOne();
        EXPECT_EQ(LoadXml(xml), 1) << xml;
        EXPECT_TRUE(FieldsOf(m_list).empty()) << xml;
    }

    // What Save writes for an empty list loads back as an empty list.
    CChannelList empty2;
    ASSERT_EQ(empty2.Save(m_path.c_str()), 1);
    FillWithOne();
    EXPECT_EQ(m_list.Load(m_path.c_str()), 1);
    EXPECT_TRUE(FieldsOf(m_list).empty());
}

// A null path is turned down before the list is touched. That differs from a path whose file is
// missing, where the load also returns 0 but leaves the list empty.
TEST_F(ChannelList, NullPathLeavesTheListAlone)
{
    FillWithOne();
    EXPECT_EQ(m_list.Load(nullptr), 0);
    ASSERT_EQ(FieldsOf(m_list).size(), 1u);
    EXPECT_EQ(FieldsOf(m_list)[0].title, L"Kept");
    EXPECT_EQ(m_list.Save(nullptr), 0);
}

// A null argument leaves that field absent. The channel comes from new and no test deletes it
// after handing it to a list with Add.
CChannel* MakeChannel(const WCHAR* title, const WCHAR* html, const WCHAR* description, const WCHAR* date,
                      const WCHAR* file, const WCHAR* xml, const WCHAR* etag)
{
    CChannel* c = new CChannel;
    c->SetTitle(title);
    c->SetHtmlUrl(html);
    c->SetDescription(description);
    c->SetDateDownloaded(date);
    c->SetFileName(file);
    c->SetXmlUrl(xml);
    c->SetEtag(etag);
    return c;
}

TEST_F(ChannelList, SaveThenLoadGivesTheSameChannels)
{
    // Every channel here has a title, a description and a file name. Reading fills in defaults for
    // those three, so leaving one out would make the loaded list differ from the saved one.
    CChannelList saved;
    saved.Add(MakeChannel(L"Fish & Chips <Daily>", L"http://a.example/?x=1&y=2", L"He said \"hi\" & 'bye' > <",
                          L"2026-12-22 06:14:02", L"FishChipsDaily.xml", L"http://a.example/feed?a=1&b=\"2\"",
                          L"W/\"abc&<>\""));
    // An XML parser turns a literal tab or line break inside an attribute into a blank. This
    // description therefore comes back unchanged only if the writer stores both as character
    // references.
    saved.Add(MakeChannel(L"Caf\u00e9 \u65e5\u672c", L"http://b.example/", L"Tab\tand\nline", nullptr,
                          L"Caf\u65e5\u672c.xml", L"http://b.example/rss", nullptr));
    // A title of three blanks is text, not a missing title, so it must not come back as "No
    // title".
    saved.Add(MakeChannel(L"   ", nullptr, L"Third", L"d", L"third.xml", L"http://c.example/", L"e"));
    ASSERT_EQ(saved.Save(m_path.c_str()), 1);

    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    EXPECT_EQ(FieldsOf(m_list), FieldsOf(saved));

    // Every attribute is written for every channel, lower-case names only, in
    // the writer's order; absent fields stand as empty attributes.
    const std::string bytes = testfiles::ReadBytes(m_path);
    EXPECT_EQ(bytes.rfind("<?xml version", 0), 0u) << bytes;
    // The second outline belongs to the channel with a null date and a null etag, which is why the
    // list below can expect date_downloaded="" and etag="" in it.
    const size_t second = bytes.find("<outline", bytes.find("<outline") + 1);
    ASSERT_NE(second, std::string::npos);
    const std::string outline = bytes.substr(second, bytes.find("/>", second) - second);
    const char* order[] = {"htmlurl=", "description=", "date_downloaded=\"\"", "title=",
                           "filename=",  "xmlurl=",      "etag=\"\""};
    // Each search starts where the previous name was found, so a name that exists but stands
    // earlier in the outline gives npos. That checks the order as well as the presence.
    size_t at = 0;
    for (const char* name : order) {
        size_t next = outline.find(name, at);
        ASSERT_NE(next, std::string::npos) << name << " in " << outline;
        at = next;
    }
    EXPECT_EQ(bytes.find("xmlUrl"), std::string::npos);
    EXPECT_EQ(bytes.find("htmlUrl"), std::string::npos);
    // No scratch file is left beside it.
    EXPECT_FALSE(testfiles::FileExists(m_path + L"~"));
}

// Save writes the absent fields as empty attributes and Load counts empty attributes as missing,
// so a channel with nothing set does not return unchanged: title, description and file name take
// their defaults and the other four stay absent.
TEST_F(ChannelList, AbsentFieldsComeBackWithTheirReadingDefaults)
{
    CChannelList saved;
    saved.Add(new CChannel);
    ASSERT_EQ(saved.Save(m_path.c_str()), 1);
    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    std::vector<Fields> fields = FieldsOf(m_list);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0], (Fields{L"No title", kAbsent, L"No description", kAbsent, L"Notitle.xml", kAbsent, kAbsent}));
}

TEST_F(ChannelList, FailedSaveLeavesTheOldFileWhole)
{
    CChannelList list;
    list.Add(MakeChannel(L"New", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The folder in this path does not exist, so not even a scratch file can be created there.
    EXPECT_EQ(list.Save(testfiles::CachePath(L"missing folder\\x.opml").c_str()), 0);

    const std::string old = "<opml><body><outline type=\"rss\" title=\"Old\"/></body></opml>";
    ASSERT_TRUE(testfiles::WriteBytes(m_path, old));
    // The read-only attribute blocks the replacement of the file, not the writing of a scratch
    // file beside it. This reaches the late kind of failure, after which the old bytes must be
    // intact and the scratch file removed.
    ASSERT_TRUE(SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(list.Save(m_path.c_str()), 0);
    // Has to be undone before the last part of the test, which saves to the same path and expects
    // success. Windows also refuses to delete a read-only file.
    SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(testfiles::ReadBytes(m_path), old);
    EXPECT_FALSE(testfiles::FileExists(m_path + L"~"));

    // An unlocked file is replaced.
    ASSERT_EQ(list.Save(m_path.c_str()), 1);
    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    ASSERT_EQ(FieldsOf(m_list).size(), 1u);
    EXPECT_EQ(FieldsOf(m_list)[0].title, L"New");
}

TEST_F(ChannelList, AddRemoveClearKeepOrder)
{
    CChannel* a = MakeChannel(L"A", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    CChannel* b = MakeChannel(L"B", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    CChannel* c = MakeChannel(L"C", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_list.Add(a);
    m_list.Add(b);
    m_list.Add(c);
    // Never added to the list, so Remove has to answer 0 for it and leave the three channels in
    // place, just as for null.
    CChannel stranger;
    EXPECT_EQ(m_list.Remove(&stranger), 0);
    EXPECT_EQ(m_list.Remove(nullptr), 0);
    EXPECT_EQ(FieldsOf(m_list).size(), 3u);
    EXPECT_EQ(m_list.Remove(b), 1);
    std::vector<CChannel*> channels;
    m_list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], a);
    EXPECT_EQ(channels[1], c);
    m_list.Clear();
    // The vector still holds a and c from the call above. It can only end up empty if GetChannels
    // clears it before filling it, so callers may reuse one vector.
    m_list.GetChannels(channels);
    EXPECT_TRUE(channels.empty());
}

TEST_F(ChannelList, LoadReplacesTheWholeContent)
{
    FillWithOne();
    std::vector<Fields> fields = LoadOutlines("<outline type=\"rss\" title=\"First\"/><outline type=\"rss\" title=\"Second\"/>");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].title, L"First");
    EXPECT_EQ(fields[1].title, L"Second");
}

TEST_F(ChannelList, ExternalEntitiesAreNotResolved)
{
    const std::wstring secret = CachePath(L"secret.txt");
    ASSERT_TRUE(testfiles::WriteBytes(secret, "TOPSECRET"));
    // An external entity cannot stand in an attribute, so it is put in body
    // text; the load must neither read the file nor crash.
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE opml [<!ENTITY ext SYSTEM \"file:///C:/My%20Documents/"
                      "Channels/secret.txt\"><!ENTITY local \"Local\">]><opml><body>&ext;"
                      "<outline type=\"rss\" title=\"&local;\"/></body></opml>";
    // Both outcomes are accepted: a parser may refuse the document type declaration altogether, or
    // read on without fetching the external entity. If the load succeeds, the entity defined
    // inside the document must still be resolved, so the title reads "Local".
    int result = LoadXml(xml);
    if (result == 1) {
        std::vector<Fields> fields = FieldsOf(m_list);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].title, L"Local");
    }
    CChannelList copy;
    copy.Add(MakeChannel(L"x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(copy.Save(m_path.c_str()), 1);
    EXPECT_EQ(testfiles::ReadBytes(m_path).find("TOPSECRET"), std::string::npos);
}

// Every site gets a file of its own, however similar the titles.
TEST_F(ChannelList, CacheFileNamesAreUniqueWithinTheList)
{
    // A derived name is the title without blanks, cut to 14 characters, plus ".xml". "The Daily
    // Example Weblog" gives "TheDailyExampl.xml"; the next site with that name gives up its last
    // character for a number and becomes "TheDailyExamp2.xml". Names stored in the file take
    // precedence over derived ones, even when the derived one comes first. A short name has room,
    // so "NEWS" simply grows to "NEWS2".
    const struct
    {
        const char* what;
        const char* outlines;
        std::vector<std::wstring> names;
    } cases[] = {
        {"titles sharing their first 14 characters",
         "<outline type=\"rss\" title=\"The Daily Example Weblog\"/><outline type=\"rss\" title=\"The Daily Example Wire\"/>",
         {L"TheDailyExampl.xml", L"TheDailyExamp2.xml"}},
        {"a run of one newspaper's feeds",
         "<outline type=\"rss\" title=\"The New York Times - World\"/><outline type=\"rss\" title=\"The New York Times - Business\"/>"
         "<outline type=\"rss\" title=\"The New York Times - Arts\"/><outline type=\"rss\" title=\"The New York Times - Sports\"/>",
         {L"TheNewYorkTime.xml", L"TheNewYorkTim2.xml", L"TheNewYorkTim3.xml", L"TheNewYorkTim4.xml"}},
        {"a stored name is kept, the derived one further up gives way",
         "<outline type=\"rss\" title=\"The Daily Example Weblog\"/><outline type=\"rss\" title=\"Other\" filename=\"TheDailyExampl.xml\"/>",
         {L"TheDailyExamp2.xml", L"TheDailyExampl.xml"}},
        {"a stored numbered name is skipped by the numbering",
         "<outline type=\"rss\" title=\"x\" filename=\"TheNewYorkTim2.xml\"/><outline type=\"rss\" title=\"The New York Times - A\"/>"
         "<outline type=\"rss\" title=\"The New York Times - B\"/>",
         {L"TheNewYorkTim2.xml", L"TheNewYorkTime.xml", L"TheNewYorkTim3.xml"}},
        {"names differing in case only are one file",
         "<outline type=\"rss\" title=\"a\" filename=\"news.xml\"/><outline type=\"rss\" title=\"b\" filename=\"NEWS.XML\"/>",
         {L"news.xml", L"NEWS2.xml"}},
        {"distinct stored names stay as they are",
         "<outline type=\"rss\" title=\"Same\" filename=\"one.xml\"/><outline type=\"rss\" title=\"Same\" filename=\"two.xml\"/>",
         {L"one.xml", L"two.xml"}},
        {"sites without a title", "<outline type=\"rss\"/><outline type=\"rss\"/><outline type=\"rss\"/>", {L"Notitle.xml", L"Notitle2.xml", L"Notitle3.xml"}},
    };
    for (const auto& c : cases) {
        std::vector<Fields> fields = LoadOutlines(c.outlines);
        std::vector<std::wstring> names;
        for (const Fields& f : fields)
            names.push_back(f.fileName);
        EXPECT_EQ(names, c.names) << c.what;
    }

    // Many similar titles: all distinct, all within 18 characters, and the same
    // names after a save and a load.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "<outline type=\"rss\" title=\"The New York Times - Section " + std::to_string(i) + "\"/>";
    std::vector<Fields> fields = LoadOutlines(many);
    ASSERT_EQ(fields.size(), 300u);
    // Holds the names in upper case, because Windows treats names that differ only in case as one
    // file. A plain comparison would miss such a clash.
    std::set<std::wstring> keys;
    for (const Fields& f : fields) {
        EXPECT_LE(f.fileName.size(), 18u) << f.fileName;
        std::wstring key = f.fileName;
        CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
        EXPECT_TRUE(keys.insert(key).second) << f.fileName;
    }
    // The first site keeps the plain name and the second gets 2, so the last of 300 gets 300.
    // Three digits leave 11 of the 14 characters: "TheNewYorkT" and "300", which with ".xml" makes
    // 18.
    EXPECT_EQ(fields[299].fileName, L"TheNewYorkT300.xml");
    // After the save the names are stored ones, no longer derived. Loading must keep them as they
    // are, or sites would lose the files they already have.
    ASSERT_EQ(m_list.Save(m_path.c_str()), 1);
    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    EXPECT_EQ(FieldsOf(m_list), fields);
}

// Add applies the same numbering as Load, ignoring case but keeping the spelling it was given.
// "NEWS.XML" becomes "NEWS2.xml"; for "news.xml" both the plain name and number 2 are then taken,
// so it becomes "news3.xml".
TEST_F(ChannelList, AddNumbersANameTheListHas)
{
    m_list.Add(MakeChannel(L"A", nullptr, nullptr, nullptr, L"News.xml", nullptr, nullptr));
    m_list.Add(MakeChannel(L"B", nullptr, nullptr, nullptr, L"NEWS.XML", nullptr, nullptr));
    m_list.Add(MakeChannel(L"C", nullptr, nullptr, nullptr, L"news.xml", nullptr, nullptr));
    m_list.Add(MakeChannel(L"D", nullptr, nullptr, nullptr, L"other.xml", nullptr, nullptr));
    std::vector<std::wstring> names;
    for (const Fields& f : FieldsOf(m_list))
        names.push_back(f.fileName);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"News.xml", L"NEWS2.xml", L"news3.xml", L"other.xml"}));
    EXPECT_TRUE(m_list.UsesFileName(L"news2.XML"));
    EXPECT_FALSE(m_list.UsesFileName(L"news4.xml"));
}

// Every list the program saves loads again: Wine's parser refuses an attribute
// of about 10 MB.
TEST_F(ChannelList, HugeTextsAreLimitedSoThatTheSavedListLoads)
{
    // About 11.5 million characters, enough to pass the parser's limit in any single attribute
    // that was written uncut.
    const size_t huge = 11 * 1024 * 1024;
    const std::wstring hugeText(huge, L'd');
    const std::wstring hugeAddress = L"http://x.example/" + std::wstring(huge, L'p');
    // A cut never splits a surrogate pair.
    const std::wstring pairAtTheLimit = std::wstring(4095, L't') + L"\xD83D\xDE00" + L"tail";
    CChannelList saved;
    saved.Add(MakeChannel(hugeText.c_str(), hugeAddress.c_str(), hugeText.c_str(), hugeText.c_str(), L"huge.xml",
                          hugeAddress.c_str(), hugeText.c_str()));
    saved.Add(MakeChannel(pairAtTheLimit.c_str(), L"http://ok.example/", L"Short", nullptr, L"ok.xml",
                          L"http://ok.example/rss", L"\"e\""));
    ASSERT_EQ(saved.Save(m_path.c_str()), 1);
    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    std::vector<Fields> fields = FieldsOf(m_list);
    ASSERT_EQ(fields.size(), 2u);
    // Title and description are for reading, so a shortened text is still useful and is cut at
    // 4096 characters. The date is left out when too long, as the addresses and the entity tag
    // are.
    EXPECT_EQ(fields[0].title, std::wstring(4096, L'd'));
    EXPECT_EQ(fields[0].description, std::wstring(4096, L'd'));
    // A cut address or entity tag would be wrong: it is left out.
    EXPECT_EQ(fields[0].htmlUrl, kAbsent);
    EXPECT_EQ(fields[0].xmlUrl, kAbsent);
    EXPECT_EQ(fields[0].etag, kAbsent);
    EXPECT_EQ(fields[0].dateDownloaded, kAbsent);
    EXPECT_EQ(fields[0].fileName, L"huge.xml");
    // The limits work field by field: apart from its cut title, this channel comes back unchanged,
    // although it was saved together with one that lost most of its texts.
    EXPECT_EQ(fields[1], (Fields{std::wstring(4095, L't'), L"http://ok.example/", L"Short", kAbsent, L"ok.xml",
                                 L"http://ok.example/rss", L"\"e\""}));

    // The same limits for what a feed's channel element gives a new site.
    CChannel channel;
    channel.SetTitle(hugeText.c_str());
    channel.SetDescription(L"fits");
    channel.SetXmlUrl(hugeAddress.c_str());
    // Works on the channel in place, without a save or a load: the long title is cut, the text
    // that fits is untouched and the long address becomes null.
    channel.LimitTexts();
    EXPECT_EQ(wcslen(channel.GetTitle()), 4096u);
    EXPECT_STREQ(channel.GetDescription(), L"fits");
    EXPECT_EQ(channel.GetXmlUrl(), nullptr);
}

// The XML service's save reports success after a failed write (a full disk
// left cut files): Save reads back what it wrote before it replaces the list.
TEST_F(ChannelList, DamagedSaveLeavesTheOldFileAndFails)
{
    const std::string old = "<?xml version=\"1.0\"?><opml><body><outline type=\"rss\" title=\"Old\"/></body></opml>";
    CChannelList list;
    // Fifty sites, so that a well-formed file holding a single site is clearly not the list that
    // was saved.
    for (int i = 0; i < 50; ++i)
        list.Add(MakeChannel((L"Site " + std::to_wstring(i)).c_str(), nullptr, L"Description", nullptr, nullptr,
                             L"http://x.example/", nullptr));
    static const struct
    {
        const char* what;
        // Called with the path of the file Save has just written, before the old list is replaced.
        // Lambdas without captures convert to this plain function pointer, so the damage can use
        // nothing but the path.
        void (*damage)(const WCHAR* path);
    } cases[] = {
        {"nothing written", [](const WCHAR* path) { testfiles::WriteBytes(path, ""); }},
        {"cut in the middle",
         [](const WCHAR* path) {
             std::string bytes = testfiles::ReadBytes(path);
             testfiles::WriteBytes(path, bytes.substr(0, bytes.size() / 2));
         }},
        {"cut before the end tag",
         [](const WCHAR* path) {
             std::string bytes = testfiles::ReadBytes(path);
             testfiles::WriteBytes(path, bytes.substr(0, bytes.rfind("</opml>")));
         }},
        {"whole, but fewer sites",
         [](const WCHAR* path) { testfiles::WriteBytes(path, "<opml><body><outline type=\"rss\" title=\"x\"/></body></opml>"); }},
        {"the scratch file gone", [](const WCHAR* path) { DeleteFileW(path); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testfiles::WriteBytes(m_path, old));
        SetSaveWrittenHook(c.damage);
        EXPECT_EQ(list.Save(m_path.c_str()), 0) << c.what;
        // The hook is not part of the list object, so it stays set until it is cleared and would
        // damage later saves as well. The check before it is an EXPECT, which does not leave the
        // test, so this line is reached even when that check fails.
        SetSaveWrittenHook(nullptr);
        EXPECT_EQ(testfiles::ReadBytes(m_path), old) << c.what;
        EXPECT_FALSE(testfiles::FileExists(m_path + L"~")) << c.what;
    }
    ASSERT_EQ(list.Save(m_path.c_str()), 1);
    ASSERT_EQ(m_list.Load(m_path.c_str()), 1);
    EXPECT_EQ(FieldsOf(m_list).size(), 50u);

    // An empty list is a list: its save is read back as one too.
    CChannelList empty;
    // With no sites to count, the read-back must accept zero as the right number and not take it
    // for a failed read.
    ASSERT_EQ(empty.Save(m_path.c_str()), 1);
}

// One server and path named two ways is one site: the scheme and host in any
// case, the default port named or not. Whatever else tells two addresses apart
// still does.
TEST(SameAddress, DefaultPortsAndCaseNameOneSite)
{
    struct Case
    {
        const WCHAR* a;
        const WCHAR* b;
        bool same;
    };
    // The port is compared with the default of its own scheme: 80 is dropped after http and 443
    // after https, but not the other way round. The bracketed addresses check that the colons
    // inside "[::1]" are not taken for the start of a port, and the "?x=1" case has a query
    // directly after the host.
    const Case cases[] = {
        {L"HTTP://DUP.example:80/feed", L"http://dup.example/feed", true},
        {L"https://dup.example:443/feed", L"HTTPS://Dup.Example/feed", true},
        {L"http://dup.example:80", L"http://dup.example/", true},
        {L"http://dup.example:80/", L"http://dup.example", true},
        {L"http://dup.example:80?x=1", L"http://dup.example?x=1", true},
        {L"http://[::1]:80/feed", L"http://[::1]/feed", true},
        {L"https://user@dup.example:443/feed", L"https://user@dup.example/feed", true},
        // Not the scheme's default: another port, another server.
        {L"http://dup.example:443/feed", L"http://dup.example/feed", false},
        {L"https://dup.example:80/feed", L"https://dup.example/feed", false},
        {L"http://dup.example:80/feed", L"https://dup.example:443/feed", false},
        {L"http://dup.example:8080/feed", L"http://dup.example/feed", false},
        {L"http://dup.example:8080/feed", L"http://dup.example:80/feed", false},
        {L"http://[::1]:8080/feed", L"http://[::1]/feed", false},
        {L"http://user@dup.example:80/feed", L"http://dup.example/feed", false},
        // The path keeps its case, and a port-like text in it is path.
        {L"http://dup.example:80/Feed", L"http://dup.example/feed", false},
        {L"http://dup.example/a:80/feed", L"http://dup.example/a/feed", false},
    };
    for (const Case& c : cases) {
        // Checks the same rule twice, directly and through the lookup in a list, so that
        // FindByAddress cannot drift away from ComparableAddress. The order matters little to the
        // rule, but here the first form is stored and the second one is searched for.
        EXPECT_EQ(ComparableAddress(c.a) == ComparableAddress(c.b), c.same) << c.a << L" / " << c.b;
        CChannelList list;
        CChannel* pSite = new CChannel;
        pSite->SetXmlUrl(c.a);
        list.Add(pSite);
        EXPECT_EQ(list.FindByAddress(c.b) == pSite, c.same) << c.a << L" / " << c.b;
    }

    // An import and a move to the other form find the site that is there.
    CChannelList list, source;
    CChannel* pHere = new CChannel;
    pHere->SetXmlUrl(L"http://dup.example/feed");
    pHere->SetFileName(L"Dup.xml");
    list.Add(pHere);
    CChannel* pThere = new CChannel;
    pThere->SetXmlUrl(L"HTTP://DUP.example:80/feed");
    pThere->SetTitle(L"Dup");
    source.Add(pThere);
    // The only site in source matches pHere once case and default port are set aside, so it is
    // counted as already listed and nothing is added.
    const CChannelList::CMergeCounts counts = list.MergeFrom(source);
    EXPECT_EQ(counts.added, 0);
    EXPECT_EQ(counts.alreadyListed, 1);
    CChannel* pMoved = new CChannel;
    pMoved->SetXmlUrl(L"https://other.example/feed");
    pMoved->SetFileName(L"Moved.xml");
    list.Add(pMoved);
    // The address changes after Add, so two entries for one site can arise in a list that had
    // none. The new address also ends in a slash that pHere's does not have, and the two are still
    // expected to merge.
    pMoved->SetXmlUrl(L"http://DUP.example:80/feed/");
    std::vector<std::pair<std::wstring, std::wstring>> merged;
    // Returns the number of merges and reports a pair of file names for each: first that of the
    // site listed earlier, then that of the later one.
    EXPECT_EQ(list.MergeSameAddresses(&merged), 1);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].first, L"Dup.xml");
    EXPECT_EQ(merged[0].second, L"Moved.xml");
}

} // namespace
