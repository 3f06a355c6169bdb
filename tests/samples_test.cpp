// The sample feeds and the sample subscription file, read by the program's own
// reader: every encoding, the DOCTYPE that must not be fetched, and the cache
// file names the demo writes (made by samples/tools/samplegen.py) agreeing with
// the names the program makes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "feeds/FeedFormat.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/XmlDocument.h"
#include "tests/support/SamplePaths.h"
#include "tests/support/cache_files.h"

namespace {

// One row of expectations for a feed: where its channel element lies, and what the reader must
// make of its title, cache name and items.
struct SampleFeed
{
    // Bare name; the test puts the samples/feeds/ folder in front of it.
    const wchar_t* file;
    // Path from the document node, which differs with the format: rss/channel, rdf:RDF/channel, or
    // plain feed for Atom.
    const wchar_t* channelQuery;
    const wchar_t* title;    // of the channel
    // In each row this is the title without its spaces, cut to 14 characters, plus .xml:
    // "Kesselbrook Cycling Club" gives "KesselbrookCyc.xml". The cut counts characters, not bytes,
    // so the Greek name keeps 14 letters too.
    const wchar_t* fileName; // as samplegen.py makes it of the title
    size_t items;
    // Title of the item that comes first in the reader's list, so a change of order shows up as
    // well.
    const wchar_t* firstHeadline;
};

// Row order matters: the subscription test takes the polyglot row as kFeeds[5], so new rows belong
// at the end. Where a hex escape is followed by a letter from a to f, the literal is split: in
// "\x00C9" L"cho" the c would otherwise be read as one more hex digit.
const SampleFeed kFeeds[] = {
    {L"harbourton-news.xml", L"rss/channel", L"Harbourton Daily Chronicle", L"HarbourtonDail.xml", 8,
     L"Ferry service to Skerry Island resumes after storm repairs"},
    // An external DTD that must not be fetched, and entities from the internal subset.
    {L"kesselbrook-091.xml", L"rss/channel", L"Kesselbrook Cycling Club", L"KesselbrookCyc.xml", 4,
     L"Sunday ride: the reservoir loop \x2014 64 km"},
    {L"fernhill-rdf.xml", L"rdf:RDF/channel", L"Fernhill Observatory Notes", L"FernhillObserv.xml", 4,
     L"The Geminids were worth the cold"},
    {L"echo-valmont-latin1.xml", L"rss/channel", L"Le Petit \x00C9" L"cho de Valmont", L"LePetit\x00C9" L"chodeV.xml", 4,
     L"Le march\x00E9 de No\x00EBl ouvre ses portes place de l'\x00C9glise"},
    {L"tidewater-atom.xml", L"feed", L"Tidewater Gauge Works & Workshop", L"TidewaterGauge.xml", 4,
     L"Gauge 2.1: the winter release"},
    {L"polyglot-utf8.xml", L"rss/channel",
     L"\x03A0\x03BF\x03BB\x03CD\x03B3\x03BB\x03C9\x03C3\x03C3\x03BF \x0394\x03B5\x03BB\x03C4\x03AF\x03BF \x00B7 "
     L"\x041C\x043D\x043E\x0433\x043E\x044F\x0437\x044B\x0447\x043D\x044B\x0439 "
     L"\x0432\x0435\x0441\x0442\x043D\x0438\x043A \x00B7 \x591A\x8A00\x8A9E\x30CB\x30E5\x30FC\x30B9",
     L"\x03A0\x03BF\x03BB\x03CD\x03B3\x03BB\x03C9\x03C3\x03C3\x03BF\x0394\x03B5\x03BB\x03C4.xml", 5,
     L"\x039D\x03AD\x03B1 \x03C0\x03B5\x03B6\x03BF\x03B3\x03AD\x03C6\x03C5\x03C1\x03B1 \x03C3\x03C4\x03BF "
     L"\x03BB\x03B9\x03BC\x03AC\x03BD\x03B9 \x03C4\x03B7\x03C2 "
     L"\x0391\x03C1\x03B3\x03C5\x03C1\x03BF\x03CD\x03C0\x03BF\x03BB\x03B7\x03C2"},
};

// Gives each test an empty cache folder, since the tests plant feed files there for LoadItems to
// find.
class SampleFeeds : public testing::Test
{
protected:
    // Emptied beforehand too, in case an interrupted run left files behind.
    void SetUp() override { testfiles::EmptyCacheFolder(); }
    // Runs even when an ASSERT has ended the test body early.
    void TearDown() override { testfiles::EmptyCacheFolder(); }
};

TEST_F(SampleFeeds, ReadAsTheProgramReadsThem)
{
    // A failed ASSERT leaves the whole test, so the feeds after that row go unchecked; a failed
    // EXPECT lets the loop carry on.
    for (const SampleFeed& feed : kFeeds) {
        // Adds the feed's name to any failure message from this turn of the loop.
        SCOPED_TRACE(testing::Message() << feed.file);
        std::wstring source = SourceTreePath(L"samples/feeds/") + feed.file;

        // The site as verification makes it from the channel element.
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(doc);
        ASSERT_TRUE(LoadXmlFile(doc.Get(), source.c_str()));
        CComPtr<IXMLDOMNode> channelElement = FindFeedChannelElement(doc.Get());
        ASSERT_TRUE(channelElement);
        CComPtr<IXMLDOMNode> byQuery;
        CBstr query(feed.channelQuery);
        // The result code is ignored because a query without a match leaves byQuery null, which
        // the next check catches. It shows that the query finds a node, not that it is the same
        // node as channelElement.
        doc->selectSingleNode(query.Get(), byQuery.Out());
        EXPECT_TRUE(byQuery);
        CChannel channel;
        ASSERT_TRUE(channel.LoadFromChannelElement(channelElement.Get()));
        EXPECT_STREQ(channel.GetTitle(), feed.title);
        // Needs the title just loaded, as the name is built from it.
        ASSERT_TRUE(channel.MakeFileName());
        EXPECT_STREQ(channel.GetFileName(), feed.fileName);

        // Its headlines from the cache file.
        ASSERT_TRUE(testfiles::WriteBytes(testfiles::CachePath(channel.GetFileName()), testfiles::ReadBytes(source)));
        // Reads the copy just written under the channel's own file name. The bytes were copied
        // unchanged, so the encoding declaration and DOCTYPE reach the parser as they stand in the
        // sample.
        ASSERT_TRUE(channel.LoadItems());
        std::vector<CChannelItem*> items;
        channel.GetItems(items);
        // Must be an ASSERT, because items[0] is read next.
        ASSERT_EQ(items.size(), feed.items);
        EXPECT_STREQ(items[0]->GetTitle(), feed.firstHeadline);
    }
}

TEST_F(SampleFeeds, ItemsWithoutTitleAndEscapedMarkup)
{
    std::wstring source = SourceTreePath(L"samples/feeds/harbourton-news.xml");
    ASSERT_TRUE(testfiles::WriteBytes(testfiles::CachePath(L"news.xml"), testfiles::ReadBytes(source)));
    CChannel channel;
    // No title is loaded here, so the name is set by hand; it has to match the file written above.
    channel.SetFileName(L"news.xml");
    ASSERT_TRUE(channel.LoadItems());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_EQ(items.size(), 8u);
    // Escaped markup arrives as text for the viewer; CDATA the same way.
    EXPECT_EQ(std::wstring(items[0]->GetDescription()).rfind(L"<p><img src=", 0), 0u);
    // rfind with position 0 can match only at the start, so this is a "begins with" test; the rest
    // of the text is left open.
    EXPECT_EQ(std::wstring(items[4]->GetDescription()).rfind(L"<p>The town library on <b>", 0), 0u);
    EXPECT_TRUE(items[5]->IsTitleFromDescription());
    // The title is made from the description, cut after a whole word and closed with three dots.
    EXPECT_STREQ(items[5]->GetTitle(), L"Correction: an article on 17 December gave the...");
}

TEST_F(SampleFeeds, AtomSampleGivesDatesAuthorsAndResolvedLinks)
{
    std::wstring source = SourceTreePath(L"samples/feeds/tidewater-atom.xml");
    ASSERT_TRUE(testfiles::WriteBytes(testfiles::CachePath(L"atom.xml"), testfiles::ReadBytes(source)));
    CChannel channel;
    channel.SetFileName(L"atom.xml");
    // The feed's own address is on the local host, yet each link expected below is on the site's
    // host, so this address must not show up in them.
    channel.SetXmlUrl(L"http://127.0.0.1:8642/feeds/tidewater-atom.xml");
    ASSERT_TRUE(channel.LoadItems());
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    ASSERT_EQ(items.size(), 4u);
    // In the order of the items; the last title ends in four dots, the full stop of its sentence
    // and then the three that mark the cut.
    const struct
    {
        const wchar_t* title;
        const wchar_t* link;
        const wchar_t* date;     // null: none
        const wchar_t* author;
    } expected[] = {
        {L"Gauge 2.1: the winter release", L"http://tidewater-gauge.example/releases/v2.1", L"2026-12-24T17:51:00Z",
         L"Marigold Penhallow"},
        {L"Workshop diary: brass & salt", L"http://tidewater-gauge.example/diary/2026/12/brass-and-salt",
         L"2026-12-21T09:30:00Z", L"Jory Trelawny"},
        {L"Notice: gauge offline on 2 January", L"http://tidewater-gauge.example/notices/offline-2027-01-02",
         L"2026-12-19T21:00:00Z", L"The Gauge Keepers"},
        {L"Gauge 2.0 brought the harbour display online....", L"http://tidewater-gauge.example/releases/v2.0",
         nullptr, L"The Gauge Keepers"},
    };
    // The size check above guarantees the four items indexed here.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(items[i]->GetTitle(), expected[i].title);
        EXPECT_STREQ(items[i]->GetLink(), expected[i].link);
        // EXPECT_STREQ takes two null pointers as equal but null and "" as different, so the
        // undated fourth item must return null, not an empty string.
        EXPECT_STREQ(items[i]->GetDate(), expected[i].date);
        EXPECT_STREQ(items[i]->GetAuthor(), expected[i].author);
    }
    EXPECT_TRUE(items[3]->IsTitleFromDescription());
    // Compared in full: the inline tags must survive and no white space may come between the two
    // paragraphs.
    EXPECT_EQ(std::wstring(items[1]->GetDescription()),
              L"<p>Salt air eats <b>brass</b> <i>and</i> steel alike.</p><p>This week we re-plated the float "
              L"housing.</p>");
}

TEST_F(SampleFeeds, DemoSubscriptionFileLoadsAsImported)
{
    CChannelList list;
    std::wstring path = SourceTreePath(L"samples/demo.opml");
    // The 1 is not a channel count; the file holds three.
    ASSERT_EQ(list.Load(path.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_STREQ(channels[0]->GetTitle(), L"Harbourton Daily Chronicle");
    EXPECT_STREQ(channels[0]->GetXmlUrl(), L"http://127.0.0.1:8642/feeds/harbourton-news.xml");
    EXPECT_STREQ(channels[0]->GetHtmlUrl(), L"http://www.harbourton-chronicle.example/");
    // The same name the first test gets from MakeFileName for this title, so the subscription file
    // and the program point to one cache file.
    EXPECT_STREQ(channels[0]->GetFileName(), L"HarbourtonDail.xml");
    EXPECT_STREQ(channels[1]->GetFileName(), L"FernhillObserv.xml");
    // Row 5 is the polyglot feed; using its entry avoids repeating the Greek escapes.
    EXPECT_STREQ(channels[2]->GetFileName(), kFeeds[5].fileName);
}

} // namespace
