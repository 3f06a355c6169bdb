// Feeds the XML parser refuses, read through their repair, and feeds in every
// encoding; the samples and their values are in samples/repair/expected.tsv,
// which scripts/feedparser_oracle.py holds against Python's feedparser.
#include <windows.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "feeds/DownloadRun.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedFormat.h"
#include "feeds/HtmlEntities.h"
#include "feeds/ReadLimits.h"
#include "feeds/XmlRepair.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/TextEncoding.h"
#include "model/XmlDocument.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

using testfiles::CachePath;

namespace {

// MultiByteToWideChar needs its output buffer up front. One wchar_t per input byte is enough room,
// since no UTF-8 sequence gives more UTF-16 units than it has bytes: the two bytes of é give one
// unit, a four-byte character gives two. The text is then cut to the count returned, and a failed
// call gives an empty string.
std::wstring Wide(const std::string& utf8)
{
    // The API refuses a source length of 0, so empty text is answered before the call.
    if (utf8.empty())
        return std::wstring();
    std::wstring text(utf8.size(), L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0],
                                static_cast<int>(text.size()));
    text.resize(n > 0 ? n : 0);
    return text;
}

// Empty pieces are kept and there is at least one piece: "a", two tabs, "b" gives "a", "" and "b",
// and empty text gives one empty piece. The separator must not be empty, or find would match at
// the same place without end.
std::vector<std::string> Split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// One row of the table: what a file comes with and what reading it must give. The charset plays
// the part of the one a server names, and is empty when none is named.
struct Sample
{
    std::string file;
    std::wstring charset;
    bool read = false;
    // Compared just for samples that are read; for a refused one this cell has no effect.
    bool repaired = false;
    std::wstring title;
    std::vector<std::wstring> items;
};

// Rows are tab-separated cells in the order file, charset, read, repaired, channel title,
// headlines. A row that does not have six cells is passed over without a word, so the test that
// walks the samples checks how many came back.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    std::istringstream table(testfiles::ReadBytes(SourceTreePath(L"samples/repair/expected.tsv")));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> cells = Split(line, "\t");
        // A row with no headlines still needs its fifth tab: Split gives the empty sixth cell from
        // the tab before it, and without that tab the row would have five cells and be dropped.
        if (cells.size() != 6)
            continue;
        Sample s;
        s.file = cells[0];
        // A lone dash stands for no charset, which keeps the cell visible in the table.
        s.charset = cells[1] == "-" ? L"" : Wide(cells[1]);
        s.read = cells[2] == "yes";
        s.repaired = cells[3] == "yes";
        s.title = Wide(cells[4]);
        // Split gives one empty piece for empty text, so without this check a sample with no
        // headlines would be expected to have one with an empty title.
        if (!cells[5].empty())
            for (const std::string& item : Split(cells[5], " | "))
                s.items.push_back(Wide(item));
        samples.push_back(s);
    }
    return samples;
}

// The tests share one cache folder and mostly one file name in it, Sample.xml. Emptying the folder
// on both sides keeps a feed left by one test from being read by the next.
class FeedRepair : public testing::Test
{
protected:
    void SetUp() override { testfiles::EmptyCacheFolder(); }
    void TearDown() override { testfiles::EmptyCacheFolder(); }
};

// Each sample as a cached feed (its headlines) and as a new site's feed (its
// channel), the cached bytes left as the server sent them.
TEST_F(FeedRepair, SamplesReadAsATolerantReaderReadsThem)
{
    const std::vector<Sample> samples = Samples();
    // Guards the loop below: a table that was not found, or whose rows lost a tab, would give few
    // samples or none, and the test would pass without having compared them.
    ASSERT_GE(samples.size(), 29u);
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        const std::string bytes = testfiles::ReadBytes(SourceTreePath((L"samples/repair/" + Wide(s.file)).c_str()));
        // An empty sample would be cached and read as an empty feed, and the mismatches after that
        // would point at the reader instead of at the file.
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(testfiles::WriteCacheFile(L"Sample.xml", bytes));

        CChannel channel;
        channel.SetFileName(L"Sample.xml");
        channel.SetCharset(s.charset.c_str());
        // LoadItems returns a BOOL, where any nonzero value is true, so it is turned into a bool
        // before it is compared.
        EXPECT_EQ(channel.LoadItems() != FALSE, s.read);
        if (s.read) {
            EXPECT_EQ(channel.IsFeedRepaired() != FALSE, s.repaired);
        }
        std::vector<CChannelItem*> items;
        channel.GetItems(items);
        // Also run for the samples that must not be read: their rows list no headlines, so a
        // failed LoadItems must leave the channel with none. It is an ASSERT because the loop
        // below indexes both lists with the same i.
        ASSERT_EQ(items.size(), s.items.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(std::wstring(items[i]->GetTitle()), s.items[i]) << i;

        // The second way in: the same file is loaded as a document and its channel element is
        // looked up, without the CChannel used above. Both ways must agree on whether the sample
        // can be read.
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(doc);
        BOOL repaired = FALSE;
        const BOOL loaded = LoadFeedDocument(doc.Get(), CachePath(L"Sample.xml").c_str(), s.charset.c_str(), &repaired);
        // A document that does not load and one that loads but holds no channel both end as an
        // empty element here, so the next check covers the two failures at once.
        CComPtr<IXMLDOMNode> element = loaded ? FindFeedChannelElement(doc.Get()) : CComPtr<IXMLDOMNode>();
        EXPECT_EQ(element ? true : false, s.read);
        if (element) {
            CChannel site;
            ASSERT_TRUE(site.LoadFromChannelElement(element.Get()));
            EXPECT_EQ(std::wstring(site.GetTitle()), s.title);
        }
        // Compared byte for byte after both readings: a repair lives in memory, and writing it
        // back would lose what the server sent.
        EXPECT_EQ(testfiles::ReadCacheFile(L"Sample.xml"), bytes);
    }
}

// The text the repair writes, for what each rule mends.
TEST(XmlRepairText, MendsWhatTheParserRefuses)
{
    // In the third row the end of a comes while b is open, so b is ended first, and the later end
    // of b matches nothing and is dropped. In the fourth the first a wins over the repeated one,
    // and c, which has no value, gets its own name as its value. A root end tag that lacks just
    // its closing bracket counts as closed, while one cut a letter earlier gives Unclosed.
    const struct
    {
        const wchar_t* in;
        XmlRepair result;
        // Null for each outcome other than Repaired, and the loop then leaves the output text
        // unchecked.
        const wchar_t* out;
    } cases[] = {
        {L"<rss>a &amp; b &lt; &#65;&#x42; &eacute;&nbsp;&bogus; & &#1;</rss>", XmlRepair::Repaired,
         L"<rss>a &amp; b &lt; AB \u00e9\u00a0&amp;bogus; &amp; </rss>"},
        {L"junk <b>x</b> <?xml version=\"1.0\"?><!-- c --><rss>t</rss> tail <x>", XmlRepair::Repaired, L"<rss>t</rss>"},
        {L"<rss><a><b>t</a>u</b></rss>", XmlRepair::Repaired, L"<rss><a><b>t</b></a>u</rss>"},
        {L"<rss a=1 b='2' a=\"3\" c>x</rss>", XmlRepair::Repaired, L"<rss a=\"1\" b=\"2\" c=\"c\">x</rss>"},
        {L"<rss v=\"&copy; < &\">1 < 2</rss>", XmlRepair::Repaired, L"<rss v=\"\u00a9 &lt; &amp;\">1 &lt; 2</rss>"},
        {L"<rss><dc:x p:y=\"1\"/><a:b xmlns:a=\"u\"/></rss>", XmlRepair::Repaired,
         L"<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:p=\"urn:x-undeclared-prefix:p\"><dc:x p:y=\"1\"/>"
         L"<a:b xmlns:a=\"u\"/></rss>"},
        {L"<rss>\x01\x0b\uFFFE\xD800ok\xD83D\xDCF0</rss>", XmlRepair::Repaired, L"<rss>ok\xD83D\xDCF0</rss>"},
        {L"<rss><![CDATA[a < & b\x01]]></rss>", XmlRepair::Repaired, L"<rss><![CDATA[a < & b]]></rss>"},
        {L"<rss><item><t>a<item>b</rss>", XmlRepair::Repaired, L"<rss><item><t>a</t></item><item>b</item></rss>"},
        {L"<rss/>trailing", XmlRepair::Repaired, L"<rss/>"},
        {L"<html><p>x</p></html><rss>y</rss>", XmlRepair::Repaired, L"<rss>y</rss>"},
        {L"<rss><a>t</a></rss", XmlRepair::Repaired, L"<rss><a>t</a></rss>"},   // the last byte lost
        {L"<rss><a>t</rss \n", XmlRepair::Repaired, L"<rss><a>t</a></rss>"},
        {L"<rss><a>t</a></rs", XmlRepair::Unclosed, nullptr},
        {L"<rss><a>cut", XmlRepair::Unclosed, nullptr},
        {L"<rss a=\"cut", XmlRepair::Unclosed, nullptr},
        {L"no markup at all", XmlRepair::NoRoot, nullptr},
        {L"<html><p>page &nbsp;</html>", XmlRepair::NotFeed, nullptr},
        {L"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</rss>", XmlRepair::Entities, nullptr},
        {L"<!DOCTYPE rss SYSTEM \"http://x.example/d.dtd\"><rss>&leak;</rss>", XmlRepair::Repaired,
         L"<rss>&amp;leak;</rss>"},
    };
    for (const auto& c : cases) {
        std::wstring out;
        // The inputs hold control characters and half surrogate pairs but no zero, so wcslen
        // measures each one whole. PrintToString writes such characters as escapes, which keeps a
        // failure message readable.
        EXPECT_EQ(RepairXml(c.in, wcslen(c.in), &out), c.result) << testing::PrintToString(std::wstring(c.in));
        if (c.out) {
            EXPECT_EQ(out, c.out) << testing::PrintToString(std::wstring(c.in));
        }
    }
}

// Shapes that cost the square of their size to repair when each step
// searched what is open, at 8 MB each: repaired, and into a document the
// parser takes (no deeper than it allows).
TEST(XmlRepairText, HostileShapesAtSizeAreRepairedWhole)
{
    const size_t kSize = 4u << 20; // characters: 8 MB
    // The title's &nbsp; is not among the entities XML defines by itself and no DTD declares it,
    // so each document needs a repair whatever shape its body has.
    auto wrapped = [](const std::wstring& body) {
        return L"<rss version=\"2.0\"><channel><title>t&nbsp;</title>" + body + L"</channel></rss>";
    };
    std::wstring stray, attributes = L"<x", prefixes, nesting;
    // Three characters a tag up to half the size leave 699,051 elements open, and the loop below
    // adds 524,288 end tags that match none of them. Searching the whole stack for each would take
    // some 366 billion comparisons.
    while (stray.size() < kSize / 2)
        stray += L"<d>";
    while (stray.size() < kSize)
        stray += L"</z>";
    // The names are numbered so that they all differ: each has to be told apart from those before
    // it, and none can be dropped early as a repeat.
    for (int i = 0; attributes.size() < kSize; ++i)
        attributes += L" a" + std::to_wstring(i) + L"=\"v\"";
    attributes += L"/>";
    // Each element declares the prefix it uses itself and is left open, so the declarations in
    // force grow by one with each level.
    for (int i = 0; prefixes.size() < kSize; ++i)
        prefixes += L"<p" + std::to_wstring(i) + L":x xmlns:p" + std::to_wstring(i) + L"=\"urn:p\">";
    // Seven characters a level make 599,187 levels with no end tag of their own; the channel's end
    // tag that wrapped adds has to close them all.
    while (nesting.size() < kSize)
        nesting += L"<n>text";
    const struct
    {
        const char* shape;
        std::wstring text;
    } cases[] = {{"stray end tags", wrapped(stray)},
                 {"one tag of many attributes", wrapped(attributes)},
                 {"nested prefixes", wrapped(prefixes)},
                 {"nesting without end", wrapped(nesting)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        std::wstring out;
        // An ASSERT, since the text of a repair that did not succeed would say nothing when given
        // to the parser.
        ASSERT_EQ(XmlRepair::Repaired, RepairXml(c.text.c_str(), c.text.size(), &out));
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(doc);
        CBstr text(out.c_str());
        EXPECT_TRUE(LoadXmlText(doc.Get(), text.Get())) << "the repaired document is refused";
    }
}

// Limits that cancel from inside the reading, at their nth check.
class CCancelAtCheck : public CReadLimits
{
public:
    // Checks are counted from 1, so an n of 0 is not reached and the object just counts. The
    // cancel is borrowed: the base and this class both hold the pointer, so it must outlive the
    // limits.
    CCancelAtCheck(CFetchCancel* cancel, int n) : CReadLimits(cancel, 0), m_cancel(cancel), m_n(n) {}
    // Mutable because Ask is const; public because the tests compare it with the check they meant
    // to stop at.
    mutable int checks = 0;

protected:
    // The cancel is raised before the base is asked, so the check that reaches n is itself the one
    // that reports it. With an n of 3, checks 1 and 2 let the reading go on and the third answers
    // Cancelled.
    ReadStop Ask() const override
    {
        if (++checks == m_n)
            m_cancel->Cancel();
        return CReadLimits::Ask();
    }

private:
    CFetchCancel* m_cancel;
    int m_n;
};

// A feed the parser refuses, of many tokens: its reading goes through the repair.
std::string BrokenFeed(int items)
{
    // The entity in the title makes the parser refuse even a feed of no items. Each item adds an
    // entity and a bare ampersand of its own, so the work of the repair grows with the count.
    std::string feed = "<rss version=\"2.0\"><channel><title>t &nbsp;</title>";
    for (int i = 0; i < items; ++i)
        feed += "<item><title>a &eacute; b & " + std::to_string(i) + "</title><link>http://x/" + std::to_string(i) +
                "</link></item>";
    return feed + "</channel></rss>";
}

// The repair looks at its limits as it goes, not only at its start: a Cancel
// that comes at a later check ends it with no document.
TEST(XmlRepairText, ACancelFromInsideTheRepairStopsIt)
{
    const std::wstring text = Wide(BrokenFeed(20000));
    std::wstring whole;
    // Repaired without limits first: this shows that the text can be mended, and its result is
    // what the counted run at the end must equal.
    ASSERT_EQ(XmlRepair::Repaired, RepairXml(text.c_str(), text.size(), &whole));
    // The first check alone would be met by a repair that looks at its limits just once, at its
    // start; the third can be reached only by one that keeps asking.
    for (int at : {1, 3}) {
        SCOPED_TRACE(at);
        CFetchCancel cancel;
        CCancelAtCheck limits(&cancel, at);
        std::wstring out;
        EXPECT_EQ(XmlRepair::Stopped, RepairXml(text.c_str(), text.size(), &out, &limits));
        EXPECT_EQ(ReadStop::Cancelled, limits.Stopped());
        // Equal, not merely at least: the check that answers Cancelled is the last, so nothing
        // goes on reading after the stop.
        EXPECT_EQ(at, limits.checks);
        EXPECT_TRUE(out.empty());
    }
    CFetchCancel never;
    // With an n of 0 the same class lets the repair run to its end and counts how often it was
    // asked.
    CCancelAtCheck limits(&never, 0);
    std::wstring out;
    EXPECT_EQ(XmlRepair::Repaired, RepairXml(text.c_str(), text.size(), &out, &limits));
    EXPECT_EQ(out, whole);
    EXPECT_GT(limits.checks, 3); // asked all along the way
}

// A reading stopped (Cancel, a deadline already past, a parse beyond the
// most a run's thread may wait for) gives no headlines, says why, and leaves
// the cached feed as it was; a site that had headlines keeps none of a
// half-read feed.
TEST_F(FeedRepair, AStoppedReadingGivesNoHeadlinesAndLeavesTheFeed)
{
    // Two feeds because there are two ways to read: this one the parser takes as it is, the broken
    // one goes through the repair. The cancel and the deadline must stop both.
    const std::string wellFormed = "<rss version=\"2.0\"><channel><title>t</title><item><title>a</title></item>"
                                   "<item><title>b</title></item></channel></rss>";
    const std::string broken = BrokenFeed(2000);
    CFetchCancel cancelled;
    cancelled.Cancel();
    const struct
    {
        const char* name;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& feed;
        // A maker and not an object, so each row gets fresh limits made just before the reading
        // they stop. A limit holds the reason it stopped for, and one used twice would carry the
        // first reason along.
        std::function<std::unique_ptr<CReadLimits>()> limits;
        ReadStop why;
    } cases[] = {
        {"cancelled, well-formed", wellFormed, [&] { return std::make_unique<CReadLimits>(&cancelled, 0); },
         ReadStop::Cancelled},
        {"cancelled, repaired", broken, [&] { return std::make_unique<CReadLimits>(&cancelled, 0); },
         ReadStop::Cancelled},
        {"deadline past, well-formed", wellFormed, [] { return std::make_unique<CReadLimits>(nullptr, 1); },
         ReadStop::TooSlow},
        {"deadline past, repaired", broken, [] { return std::make_unique<CReadLimits>(nullptr, 1); },
         ReadStop::TooSlow},
        {"too large to parse", broken, [] { return std::make_unique<CReadLimits>(nullptr, 0, 1000); },
         ReadStop::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testfiles::WriteCacheFile(L"Sample.xml", c.feed));
        CChannel channel;
        channel.SetFileName(L"Sample.xml");
        // An unlimited reading first, so that the channel has headlines to lose. Without it the
        // empty list below would prove nothing, as a new channel has none anyway.
        ASSERT_TRUE(channel.LoadItems());
        std::unique_ptr<CReadLimits> limits = c.limits();
        EXPECT_FALSE(channel.LoadItems(limits.get()));
        EXPECT_EQ(c.why, limits->Stopped());
        std::vector<CChannelItem*> items;
        channel.GetItems(items);
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(testfiles::ReadCacheFile(L"Sample.xml"), c.feed);
    }
    // Cancelled in the walk over the headlines: its last checks are the
    // walk's, one every few hundred of the 2,000.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Sample.xml", broken));
    // The first reading runs through and counts its checks; the second reads the same bytes, so it
    // comes to the same checks in the same order.
    CFetchCancel never;
    CCancelAtCheck counting(&never, 0);
    CChannel channel;
    channel.SetFileName(L"Sample.xml");
    ASSERT_TRUE(channel.LoadItems(&counting));
    CFetchCancel cancel;
    // Two before the last: if the whole reading made 40 checks, this one is cancelled at the 38th,
    // by when the document is loaded and part of the headlines has been walked. The channel still
    // holds the headlines of the first reading, and they must go too.
    CCancelAtCheck limits(&cancel, counting.checks - 2);
    EXPECT_FALSE(channel.LoadItems(&limits));
    EXPECT_EQ(ReadStop::Cancelled, limits.Stopped());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    EXPECT_TRUE(items.empty());
}

// The parser checks each attribute of a tag against the others: a
// well-formed feed with a tag of many would hold it for minutes, beyond any
// Cancel. It is read through the repair, which keeps 256 of them.
TEST_F(FeedRepair, ATagOfManyAttributesIsReadThroughTheRepair)
{
    std::string feed = "<rss version=\"2.0\"><channel><title>t</title><item><title>a</title><x";
    // Each value has a > inside its quotes, which XML allows. A count that took the first > as the
    // end of the tag would see one attribute and hand the feed to the parser.
    for (int i = 0; feed.size() < (1u << 20); ++i)
        feed += " a" + std::to_string(i) + "=\"v>" + std::to_string(i) + "\"";
    feed += "/></item></channel></rss>";
    ASSERT_TRUE(testfiles::WriteCacheFile(L"Sample.xml", feed));
    CChannel channel;
    channel.SetFileName(L"Sample.xml");
    ASSERT_TRUE(channel.LoadItems());
    // The feed is well-formed, so this flag is what shows that the count of attributes, and not a
    // refusal by the parser, sent it to the repair.
    EXPECT_TRUE(channel.IsFeedRepaired());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0]->GetTitle(), L"a");

    // Near misses for the count: a > inside single quotes, equals signs inside a value, and equals
    // signs in text outside a tag.
    const struct
    {
        const wchar_t* text;
        bool many;
    } tags[] = {{L"<x a=\"1\" b='2>3'>", false}, {L"<x a=\"=====\"/>", false}, {L"a = b = c", false}};
    for (const auto& t : tags)
        EXPECT_EQ(t.many, HasTagOfManyAttributes(t.text, wcslen(t.text))) << testing::PrintToString(std::wstring(t.text));
    // The edge itself: 257 attributes are too many. The tag is left without its closing bracket,
    // so the count must not depend on finding the end.
    std::wstring crowded = L"<x";
    for (int i = 0; i < 257; ++i)
        crowded += L" a" + std::to_wstring(i) + L"=\"v\"";
    EXPECT_TRUE(HasTagOfManyAttributes(crowded.c_str(), crowded.size()));
    // The values hold no blanks, so the last blank starts the last attribute. Cutting there leaves
    // 256, the most that still counts as an ordinary tag.
    crowded.resize(crowded.rfind(L' '));
    EXPECT_FALSE(HasTagOfManyAttributes(crowded.c_str(), crowded.size()));
}

// Goes from names to bytes: the code page of a charset name, then which source decides for a
// document, then the text that decoding gives, and last the HTML entities the repair draws on.
TEST(TextEncoding, NamesAndTheOrderOfTheirSources)
{
    // Unknown and empty names give 0, which lets detection go on to its next source. Here latin1
    // keeps its own number, 28591; reading such a document as Windows-1252 is decided in
    // DetectXmlCodePage, as the last row of the next table shows.
    const struct
    {
        const char* name;
        UINT codePage;
    } names[] = {
        {"UTF-8", CP_UTF8},   {"utf8", CP_UTF8},           {"Shift_JIS", 932},   {"x-sjis", 932},
        {"EUC-JP", 20932},    {"EUC-KR", 949},             {"Big5", 950},        {"GB2312", 936},
        {"GBK", 936},         {"GB18030", 54936},          {"KOI8-R", 20866},    {"windows-1251", 1251},
        {"cp1252", 1252},     {"ISO-8859-15", 28605},      {"latin1", 28591},    {"US-ASCII", 20127},
        {"IBM866", 866},      {"UTF-16", kCodePageUtf16Le}, {"x-nonsense", 0},   {"", 0},
    };
    for (const auto& c : names)
        EXPECT_EQ(CodePageOfCharset(c.name), c.codePage) << c.name;

    // Rows with zero bytes in them give their length, as a plain literal would end at the first
    // zero. Two rows declare ISO-8859-1: where the bytes are valid UTF-8, C3 A9, that wins over
    // the declaration, and a lone E9 leaves Windows-1252.
    const struct
    {
        std::string bytes;
        const WCHAR* hint;
        UINT codePage;
    } documents[] = {
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>", L"windows-1251", 20866}, // the declaration first
        {"<?xml version=\"1.0\"?><r/>", L"windows-1251", 1251},                      // then the server's
        {"<?xml version=\"1.0\" encoding=\"x-none\"?><r/>", L"koi8-r", 20866},       // an unknown name falls through
        {"\xEF\xBB\xBF<r/>", L"x-none", CP_UTF8},                                    // then the mark
        {"<r>Caf\xC3\xA9</rss>", nullptr, CP_UTF8},                                    // then UTF-8
        {"<r>\xE9</rss>", nullptr, 1252},                                              // then a guess
        {std::string("\xFF\xFE<\0r\0/\0>\0", 10), L"koi8-r", kCodePageUtf16Le},
        {std::string("\0<\0r\0/\0>", 8), nullptr, kCodePageUtf16Be},
        {std::string("<\0\0\0r\0\0\0", 8), nullptr, kCodePageUtf32Le},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Caf\xC3\xA9</rss>", nullptr, CP_UTF8},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Caf\xE9</rss>", nullptr, 1252},
    };
    for (const auto& d : documents)
        EXPECT_EQ(DetectXmlCodePage(d.bytes, d.hint), d.codePage) << testing::PrintToString(d.bytes);

    bool lossy = false;
    CBstr text;
    // UTF-8 with a few stray bytes: read as UTF-8, the strays as Windows-1252.
    const char kStrays[] = "<r>Caf\xE9 \x93q\x94 \xC3\xA9\xC3\xA8\xC3\xBC\xE2\x80\x99\xC3\xB6\xC3\xA0</rss>";
    *text.Out() = DecodeXmlBytes(kStrays, nullptr, DecodeMode::Strict, &lossy);
    // Strict gives no text at all for these bytes: E9 followed by a blank is no UTF-8 sequence.
    EXPECT_FALSE(text);
    *text.Out() = DecodeXmlBytes(kStrays, nullptr, DecodeMode::Tolerant, &lossy);
    ASSERT_TRUE(text);
    EXPECT_TRUE(lossy);
    // E9, 93 and 94 come out as é and a pair of curly quotes by Windows-1252, while the sequences
    // after them, such as C3 A9 and E2 80 99, are still read as UTF-8. One stray byte does not
    // turn the whole text over to another encoding.
    EXPECT_STREQ(text.Get(), L"<r>Caf\u00e9 \u201cq\u201d \u00e9\u00e8\u00fc\u2019\u00f6\u00e0</rss>");
    *text.Out() = DecodeXmlBytes("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r>\xCE</rss>", nullptr, DecodeMode::Strict);
    ASSERT_TRUE(text);
    // The declared encoding is no longer true of the decoded UTF-16 text, so it is blanked out and
    // not cut, which keeps the places of all that follows. The word encoding, the equals sign and
    // the quoted name are 8 + 1 + 8 = 17 characters, hence 17 blanks.
    EXPECT_EQ(std::wstring(text.Get()), L"<?xml version=\"1.0\" " + std::wstring(17, L' ') + L"?><r>\u043d</rss>");

    // Each call appends, so the three share one string: rsquo gives one character, NotEqualTilde
    // gives two, and the unknown name must add nothing.
    std::wstring out;
    EXPECT_TRUE(AppendHtmlEntity(L"rsquo", 5, &out));
    EXPECT_TRUE(AppendHtmlEntity(L"NotEqualTilde", 13, &out));
    EXPECT_FALSE(AppendHtmlEntity(L"bogus", 5, &out));
    EXPECT_EQ(out, L"\u2019\u2242\u0338");
}

// Passing -1 as the length makes the API write the closing zero and count it, so 1 is taken off
// the result.
std::string Encoded(const WCHAR* text, UINT codePage)
{
    // Four bytes for each UTF-16 unit is more than any encoding used here needs; UTF-8, for one,
    // takes at most three.
    std::string bytes(wcslen(text) * 4, '\0');
    bytes.resize(static_cast<size_t>(WideCharToMultiByte(codePage, 0, text, -1, &bytes[0],
                                                         static_cast<int>(bytes.size()), nullptr, nullptr) - 1));
    return bytes;
}

// Feeds that name no encoding, each in an encoding of its language: the guess
// reads them right, and says it guessed; Latin text, and too little text to
// tell, stay Windows-1252.
TEST(TextEncoding, UndeclaredLegacyEncodingsAreGuessed)
{
    const WCHAR kRussian[] = L"Новости дня: правительство обсудило новый закон о налогах. Эксперты считают, "
                             L"что это решение изменит рынок жилья в этом году.";
    const WCHAR kJapanese[] = L"今日のニュース：政府は新しい法律について話し合いました。専門家は、"
                              L"この決定が市場を大きく変えると考えています。";
    const WCHAR kChinese[] = L"今天的新闻：政府讨论了关于税收的新法律。专家认为，这个决定将会改变市场，"
                             L"我们也要看看他们下一步怎么做。";
    // The same sentence as above in traditional characters, as Big5 has no room for many of the
    // simplified ones.
    const WCHAR kTraditional[] = L"今天的新聞：政府討論了關於稅收的新法律。專家認為，這個決定將會改變市場，"
                                 L"我們也要看看他們下一步怎麼做。";
    const WCHAR kKorean[] = L"오늘의 뉴스: 정부는 세금에 관한 새로운 법을 논의했다. 전문가들은 이 결정이 "
                            L"시장을 크게 바꿀 것이라고 생각한다.";
    // The curly quotes, the dash and œ sit in 0x80-0x9F of Windows-1252, a range where Latin-1 has
    // control characters, so the text also tells those two apart.
    const WCHAR kLatin[] = L"Café crème à la façade naïve — don’t miss the “Größe” of Zürich’s œuvre, señor.";
    const struct
    {
        const char* name;
        const WCHAR* text;
        UINT writtenIn;
        UINT guessed;   // 0: any code page that reads the text back
    } cases[] = {
        {"Russian in Windows-1251", kRussian, 1251, 1251},
        {"Russian in KOI8-R", kRussian, 20866, 20866},
        {"Japanese in Shift_JIS", kJapanese, 932, 932},
        {"Japanese in EUC-JP", kJapanese, 20932, 20932},
        {"Chinese in GBK", kChinese, 936, 0},   // GB18030 where it has a converter: GBK's bytes are its own
        {"Chinese in Big5", kTraditional, 950, 950},
        {"Korean in EUC-KR", kKorean, 949, 949},
        {"Latin text", kLatin, 1252, 1252},
        {"a single short Russian word", L"Да", 1251, 1252},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Encoded(c.text, c.writtenIn);
        // The markup is ASCII, which has the same bytes in each of these encodings, so it can be
        // joined to the encoded text as it stands. The text goes in twice, which gives the guess
        // more to go by.
        const std::string bytes = "<rss><channel><title>" + body + "</title><description>" + body +
                                  "</description></channel></rss>";
        UINT guessed = 0;
        CBstr text;
        *text.Out() = DecodeXmlBytes(bytes, nullptr, DecodeMode::Tolerant, nullptr, &guessed);
        ASSERT_TRUE(text);
        if (c.guessed) {
            EXPECT_EQ(guessed, c.guessed);
        } else {
            EXPECT_NE(guessed, 0u);
        }
        // The short Russian word is meant to be misread: its bytes C4 E0 are Да in Windows-1251
        // but Äà in Windows-1252, so there is no original text to look for.
        if (c.guessed != 1252 || c.writtenIn == 1252) {
            EXPECT_NE(std::wstring(text.Get()).find(c.text), std::wstring::npos);
        }
    }

    // What is named or is UTF-8 is no guess: a declaration, the server's
    // charset, and UTF-8 cut inside a character by the end of a file's head.
    const std::string russian = Encoded(kRussian, 1251);
    const std::string utf8 = Encoded(kRussian, CP_UTF8);
    // The Russian bytes are Windows-1251 while both names say koi8-r. The expected 20866 shows
    // that a name is taken at its word and the bytes are not weighed against it.
    const struct
    {
        std::string bytes;
        const WCHAR* hint;
        UINT codePage;
    } named[] = {
        {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r>" + russian + "</r>", nullptr, 20866},
        {"<r>" + russian + "</r>", L"koi8-r", 20866},
        {"<r>" + utf8.substr(0, utf8.size() - 1), nullptr, CP_UTF8},
    };
    for (const auto& n : named) {
        // Starts as true, so the false expected below has to be written by the call.
        bool guessedHere = true;
        EXPECT_EQ(DetectXmlCodePage(n.bytes, n.hint, &guessedHere), n.codePage);
        EXPECT_FALSE(guessedHere);
    }
}

// The site keeps the encoding its feed was guessed in, for its page to tell,
// and no guess when the feed names its encoding.
TEST_F(FeedRepair, ASiteKeepsTheGuessedEncodingOfItsFeed)
{
    const std::string title = Encoded(L"Новости дня: правительство обсудило новый закон", 20866);
    // Both rows carry the same KOI8-R title and both must read it right. The prolog is the whole
    // difference, and it decides whether the code page is kept as a guess or stays 0.
    const struct
    {
        const char* prolog;
        UINT guessed;
    } cases[] = {
        {"", 20866},
        {"<?xml version=\"1.0\" encoding=\"koi8-r\"?>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prolog);
        ASSERT_TRUE(testfiles::WriteCacheFile(L"Sample.xml", std::string(c.prolog) +
                                                                 "<rss version=\"2.0\"><channel><title>t</title><item><title>" +
                                                                 title + "</title></item></channel></rss>"));
        CChannel channel;
        channel.SetFileName(L"Sample.xml");
        ASSERT_TRUE(channel.LoadItems());
        EXPECT_EQ(channel.GetGuessedCodePage(), c.guessed);
        std::vector<CChannelItem*> items;
        channel.GetItems(items);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_STREQ(items[0]->GetTitle(), L"Новости дня: правительство обсудило новый закон");
    }
}

// A document labelled Latin-1 is read as Windows-1252: its 0x80-0x9F are
// quotes and dashes, not control characters.
TEST(TextEncoding, LatinOneReadsWindows1252Punctuation)
{
    // Bytes 92, 93, 94 and 96 become the apostrophe, the two quotes and the dash, and E9 is é in
    // both encodings. Strict mode must accept them too, as they are no error in Windows-1252.
    CBstr text;
    *text.Out() = DecodeXmlBytes("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>don\x92t \x93go\x94 \x96 caf\xE9</r>",
                                 nullptr, DecodeMode::Strict);
    ASSERT_TRUE(text);
    EXPECT_NE(std::wstring(text.Get()).find(L"don\u2019t \u201cgo\u201d \u2013 caf\u00e9"), std::wstring::npos);
}

// The download run's check agrees with the reading: what it repairs passes,
// a body cut short before its root ends does not.
TEST_F(FeedRepair, BodyCheckTakesWhatTheReaderRepairs)
{
    // The cuts below count back from the end of this string. Taking 1 leaves the end tag without
    // its bracket, 2 takes a letter of its name as well, 6 removes it whole, and 20 ends the body
    // within the link's end tag.
    const std::string feed = "<rss version=\"2.0\"><channel><title>t</title><link>http://x/</link></channel></rss>";
    std::string comments;
    // About 3,600 bytes in all, so a check that looked for the root's end just in the last bytes
    // of a body would miss it.
    for (int i = 0; i < 100; ++i)
        comments += "<!-- served from cache, line " + std::to_string(i) + " -->\n";
    const struct
    {
        const char* name;
        std::string body;
        FetchError expected;
    } cases[] = {
        {"comments after the root", feed + comments, FetchError::None},
        {"junk after the root", feed + "\n<b>Warning</b>: x" + comments, FetchError::None},
        {"a warning before the root", "<br />\n<b>Notice</b>: y<br />\n<?xml version=\"1.0\"?>" + feed, FetchError::None},
        {"blanks after the root", feed + std::string(200000, ' '), FetchError::None},
        {"an entity the parser refuses", "<rss><channel><title>&nbsp;</title></channel></rss>", FetchError::None},
        {"the root's end without its >", feed.substr(0, feed.size() - 1), FetchError::None},
        {"the root's end without its >, then blanks", feed.substr(0, feed.size() - 1) + "\n ", FetchError::None},
        {"cut in the root's end tag", feed.substr(0, feed.size() - 2), FetchError::Malformed},
        {"cut inside", feed.substr(0, feed.size() - 20), FetchError::Malformed},
        {"cut, then comments", feed.substr(0, feed.size() - 6) + comments, FetchError::Malformed},
        {"an HTML page", "<!DOCTYPE html><html><body><p>rss</p></body></html>", FetchError::NotFeed},
        {"no markup", "just text", FetchError::NotFeed},
    };
    for (const auto& c : cases) {
        // The check takes a path and not bytes, so each body goes through a file; the one name is
        // written anew for each case.
        ASSERT_TRUE(testfiles::WriteCacheFile(L"body.tmp", c.body));
        EXPECT_EQ(CDownloadRun::CheckFeedBody(CachePath(L"body.tmp").c_str()), c.expected) << c.name;
    }
}

// The server's charset is kept with the site, and a list without it reads as before.
TEST_F(FeedRepair, TheServersCharsetIsKeptWithTheSite)
{
    const std::wstring path = CachePath(L"myChannels.opml");
    ASSERT_TRUE(testfiles::WriteBytes(path, "<?xml version=\"1.0\"?><opml><body>"
                                            "<outline title=\"A\" filename=\"A.xml\" xmlurl=\"http://a/\" charset=\"koi8-r\"/>"
                                            "<outline title=\"B\" filename=\"B.xml\" xmlurl=\"http://b/\"/>"
                                            "</body></opml>"));
    CChannelList list;
    ASSERT_TRUE(list.Load(path.c_str()));
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_STREQ(channels[0]->GetCharset(), L"koi8-r");
    // A list entry without the attribute gives null, not an empty string.
    EXPECT_EQ(channels[1]->GetCharset(), nullptr);
    ASSERT_TRUE(list.Save(path.c_str()));
    const std::string saved = testfiles::ReadBytes(path);
    EXPECT_NE(saved.find("charset=\"koi8-r\""), std::string::npos);
    // The search starts at B's title because A's charset stands before it. B must be saved without
    // the attribute, not with an empty one.
    EXPECT_EQ(saved.find("charset", saved.find("title=\"B\"")), std::string::npos);
}

// Download All keeps the charset a server names with its site, and the reader
// reads an undeclared feed in it; a 304 keeps the one the cached feed came with.
TEST_F(FeedRepair, DownloadAllKeepsTheServersCharset)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    const std::string bytes = testfiles::ReadBytes(SourceTreePath(L"samples/repair/http-charset-1251.xml"));
    // The ETag is what the second run has to offer for the server to answer 304.
    server.SetRoute("/feed.xml", HttpTestResponse::Status(200, bytes)
                                         .WithHeader("ETag", "\"e1\"")
                                         .WithHeader("Content-Type", "text/xml; charset=windows-1251"));
    CChannel channel;
    channel.SetFileName(L"Sample.xml");
    channel.SetXmlUrl(server.Url(L"/feed.xml").c_str());
    {
        // The run borrows the channel, and its block ends before the channel is read, so what the
        // checks below see is what ApplyResults left there.
        CDownloadRun run({&channel}, nullptr);
        run.Run();
        run.ApplyResults(); // the results reach the sites on this thread
    }
    ASSERT_EQ(testfiles::ReadCacheFile(L"Sample.xml"), bytes);
    EXPECT_STREQ(channel.GetCharset(), L"windows-1251");
    ASSERT_TRUE(channel.LoadItems());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_EQ(items.size(), 1u);
    // The feed does not name its encoding, so the title comes out right through the charset kept
    // from the reply's header.
    EXPECT_STREQ(items[0]->GetTitle(), L"\u041f\u043e\u0433\u043e\u0434\u0430");

    // This reply's Content-Type has no charset. Taken as news it would clear the stored one,
    // although the cached bytes are still those of the first reply.
    server.SetRoute("/feed.xml", HttpTestResponse::NotModified("\"e1\"").WithHeader("Content-Type", "text/xml"));
    {
        CDownloadRun run({&channel}, nullptr);
        run.Run();
        run.ApplyResults(); // the results reach the sites on this thread
    }
    EXPECT_STREQ(channel.GetCharset(), L"windows-1251");
}

} // namespace
