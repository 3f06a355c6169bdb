// Cached feed files into headlines, and a feed's channel element into a site.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/XmlDocument.h"
#include "tests/support/cache_files.h"
#include "tests/support/debug_output.h"

using testfiles::CachePath;

namespace {

const wchar_t kDebugLine[] = L"Could not load channel items into memory";

struct Headline
{
    std::wstring title;
    std::wstring link; // "(absent)" when there is none
    std::wstring description;
    bool fromDescription;
    bool operator==(const Headline& o) const
    {
        return title == o.title && link == o.link && description == o.description &&
               fromDescription == o.fromDescription;
    }
};

std::ostream& operator<<(std::ostream& os, const Headline& h)
{
    auto narrow = [](const std::wstring& w) {
        std::string s;
        for (wchar_t c : w)
            s += c < 128 ? static_cast<char>(c) : '?';
        return s;
    };
    return os << "{" << narrow(h.title) << " | " << narrow(h.link) << " | " << narrow(h.description) << " | "
              << h.fromDescription << "}";
}

std::vector<Headline> HeadlinesOf(const CChannel& channel)
{
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    std::vector<Headline> headlines;
    for (CChannelItem* item : items) {
        if (!item)
            continue;
        headlines.push_back({item->GetTitle() ? item->GetTitle() : L"(absent)",
                             item->GetLink() ? item->GetLink() : L"(absent)",
                             item->GetDescription() ? item->GetDescription() : L"(absent)",
                             item->IsTitleFromDescription() != FALSE});
    }
    return headlines;
}

std::string Rss(const std::string& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Site</title><link>http://s/</link>" + items +
           "</channel></rss>";
}

class FeedReader : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        m_channel.SetFileName(L"feed.xml");
    }
    // Writes the feed and reads it; the debug lines are recorded.
    BOOL LoadFeed(const std::string& bytes)
    {
        EXPECT_TRUE(testfiles::WriteBytes(CachePath(L"feed.xml"), bytes));
        return Load();
    }
    BOOL Load()
    {
        m_debug.Reset();
        BOOL result = m_channel.LoadItems();
        m_debugLines = m_debug.Lines();
        return result;
    }
    bool WroteDebugLine() const
    {
        for (const std::wstring& line : m_debugLines)
            if (line == kDebugLine)
                return true;
        return false;
    }

    CChannel m_channel;
    CDebugOutputCapture m_debug;
    std::vector<std::wstring> m_debugLines;
};

TEST_F(FeedReader, ReadsItemsOfEveryChannelInDocumentOrder)
{
    ASSERT_TRUE(LoadFeed("<?xml version=\"1.0\"?><rss version=\"2.0\">"
                         "<channel><title>One</title><item><title>A</title><link>http://a/</link>"
                         "<description>Da</description></item><item><title>B</title></item></channel>"
                         "<channel><title>Two</title><item><title>C</title><description>Dc</description></item>"
                         "</channel></rss>"));
    const std::vector<Headline> expected = {
        {L"A", L"http://a/", L"Da", false},
        {L"B", L"(absent)", L"No description", false},
        {L"C", L"(absent)", L"Dc", false},
    };
    EXPECT_EQ(HeadlinesOf(m_channel), expected);
    EXPECT_FALSE(WroteDebugLine());
}

TEST_F(FeedReader, ItemFieldRules)
{
    const struct
    {
        const char* what;
        const char* item;
        Headline expected;
    } cases[] = {
        {"no title, markup in the description",
         "<item><description>&lt;p&gt;Breaking: &lt;b&gt;big&lt;/b&gt; news&lt;/p&gt;</description></item>",
         {L"Breaking: big news...", L"(absent)", L"<p>Breaking: <b>big</b> news</p>", true}},
        {"markup in a CDATA section arrives as text",
         "<item><description><![CDATA[<p>Hi &amp; bye</p>]]></description></item>",
         {L"Hi  bye...", L"(absent)", L"<p>Hi &amp; bye</p>", true}},
        {"none of the three children", "<item><guid>g</guid><pubDate>today</pubDate></item>",
         {L"No description...", L"(absent)", L"No description", true}},
        {"an empty title element is no title", "<item><title></title><link>http://l/</link>"
                                               "<description>Text</description></item>",
         {L"Text...", L"http://l/", L"Text", true}},
        {"the first of each child only",
         "<item><title>First</title><title>Second</title><link>http://1/</link><link>http://2/</link>"
         "<description>D1</description><description>D2</description></item>",
         {L"First", L"http://1/", L"D1", false}},
        {"children of children are not read",
         "<item><source><title>Deep</title><link>http://deep/</link></source><description>D</description></item>",
         {L"D...", L"(absent)", L"D", true}},
        {"names match with their prefix",
         "<item xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Prefixed</dc:title><Title>Cased</Title>"
         "<description>D</description></item>",
         {L"D...", L"(absent)", L"D", true}},
        {"the text of inner elements is part of the text",
         "<item><title>Big <b>bold</b> news</title><description>D</description></item>",
         {L"Big bold news", L"(absent)", L"D", false}},
        {"a long description is cut for the title",
         "<item><description>0123456789012345678901234567890123456789012345678901234567890123456789"
         "</description></item>",
         {L"0123456789012345678901234567890123456789012345...", L"(absent)",
          L"0123456789012345678901234567890123456789012345678901234567890123456789", true}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadFeed(Rss(c.item))) << c.what;
        std::vector<Headline> headlines = HeadlinesOf(m_channel);
        ASSERT_EQ(headlines.size(), 1u) << c.what;
        EXPECT_EQ(headlines[0], c.expected) << c.what;
    }
}

TEST_F(FeedReader, RdfItemsStandBesideTheChannel)
{
    ASSERT_TRUE(LoadFeed("<?xml version=\"1.0\"?>"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                         "xmlns=\"http://purl.org/rss/1.0/\">"
                         "<channel><title>Site</title><link>http://s/</link>"
                         "<item><title>Inside</title></item></channel>"
                         "<item rdf:about=\"http://1/\"><title>One</title><link>http://1/</link></item>"
                         "<item rdf:about=\"http://2/\"><title>Two</title><description>D2</description></item>"
                         "</rdf:RDF>"));
    const std::vector<Headline> expected = {
        {L"One", L"http://1/", L"No description", false},
        {L"Two", L"(absent)", L"D2", false},
    };
    EXPECT_EQ(HeadlinesOf(m_channel), expected);
}

TEST_F(FeedReader, FailuresLeaveNoHeadlines)
{
    const struct
    {
        const char* what;
        const char* feed; // null: the file is deleted
        bool debugLine;
    } cases[] = {
        {"rss without items, no rdf either", "<rss><channel><title>Site</title></channel></rss>", false},
        {"rdf without items", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel/>"
                              "</rdf:RDF>", false},
        {"items under another root", "<feed><channel><item><title>x</title></item></channel></feed>", false},
        {"deleted cache file", nullptr, true},
        {"not well-formed", "<rss><channel><item><title>x</item></channel></rss>", true},
        {"empty file", "", true},
    };
    const std::string good = Rss("<item><title>Old</title></item>");
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadFeed(good)) << c.what;
        ASSERT_EQ(HeadlinesOf(m_channel).size(), 1u);
        BOOL result;
        if (c.feed) {
            result = LoadFeed(c.feed);
        } else {
            ASSERT_TRUE(DeleteFileW(CachePath(L"feed.xml").c_str()));
            result = Load();
        }
        EXPECT_FALSE(result) << c.what;
        std::vector<CChannelItem*> items;
        m_channel.GetItems(items);
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_EQ(WroteDebugLine(), c.debugLine) << c.what;
    }
}

TEST_F(FeedReader, SiteWithoutFileNameFailsQuietly)
{
    ASSERT_TRUE(LoadFeed(Rss("<item><title>Old</title></item>")));
    m_channel.SetFileName(L"");
    EXPECT_FALSE(Load());
    EXPECT_TRUE(HeadlinesOf(m_channel).empty());
    EXPECT_FALSE(WroteDebugLine());
}

TEST_F(FeedReader, NonAsciiTextArrivesIntact)
{
    const struct
    {
        const char* what;
        std::string feed;
    } cases[] = {
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><item><title>Caf\xC3\xA9 "
                  "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB0</title><description>\xC3\xBC</description>"
                  "</item></channel></rss>"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<rss><channel><item><title>Caf\xC3\xA9 "
                                         "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB0</title><description>"
                                         "\xC3\xBC</description></item></channel></rss>"},
        {"character references", "<rss><channel><item><title>Caf&#233; &#x65E5;&#26412; &#x1F4F0;</title>"
                                 "<description>&#252;</description></item></channel></rss>"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadFeed(c.feed)) << c.what;
        std::vector<Headline> headlines = HeadlinesOf(m_channel);
        ASSERT_EQ(headlines.size(), 1u) << c.what;
        EXPECT_EQ(headlines[0].title, L"Caf\u00e9 \u65e5\u672c \U0001F4F0") << c.what;
        EXPECT_EQ(headlines[0].description, L"\u00fc") << c.what;
    }

    ASSERT_TRUE(LoadFeed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item>"
                         "<title>Caf\xE9 \xC0 la cr\xE8me \xA3\xBD</title><description>\xFC\xDF</description>"
                         "</item></channel></rss>"));
    std::vector<Headline> headlines = HeadlinesOf(m_channel);
    ASSERT_EQ(headlines.size(), 1u);
    EXPECT_EQ(headlines[0].title, L"Caf\u00e9 \u00c0 la cr\u00e8me \u00a3\u00bd");
    EXPECT_EQ(headlines[0].description, L"\u00fc\u00df");
}

TEST_F(FeedReader, ExternalEntitiesAreNeverResolved)
{
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"secret.txt"), "TOPSECRET"));
    const char* feeds[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY ext SYSTEM \"file:///C:/My%20Documents/Channels/"
        "secret.txt\">]><rss><channel><item><title>T</title><description>before &ext; after</description>"
        "</item></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY ext SYSTEM \"secret.txt\">]><rss><channel><item>"
        "<title>T</title><description>before &ext; after</description></item></channel></rss>",
        "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"secret.txt\"><rss><channel><item><title>T</title>"
        "</item></channel></rss>",
    };
    for (const char* feed : feeds) {
        LoadFeed(feed);
        for (const Headline& h : HeadlinesOf(m_channel)) {
            EXPECT_EQ(h.title.find(L"TOPSECRET"), std::wstring::npos) << feed;
            EXPECT_EQ(h.description.find(L"TOPSECRET"), std::wstring::npos) << feed;
        }
    }
}

TEST_F(FeedReader, EntityExpansionBombFailsCleanly)
{
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    for (int i = 1; i <= 12; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&a" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    bomb += "]><rss><channel><item><title>&a12;</title></item></channel></rss>";
    EXPECT_FALSE(LoadFeed(bomb));
    EXPECT_TRUE(HeadlinesOf(m_channel).empty());

    // The reader still works afterwards.
    EXPECT_TRUE(LoadFeed(Rss("<item><title>After</title></item>")));
    ASSERT_EQ(HeadlinesOf(m_channel).size(), 1u);
}

TEST_F(FeedReader, ReloadReplacesTheHeadlines)
{
    ASSERT_TRUE(LoadFeed(Rss("<item><title>1</title></item><item><title>2</title></item>")));
    ASSERT_TRUE(LoadFeed(Rss("<item><title>3</title></item>")));
    std::vector<Headline> headlines = HeadlinesOf(m_channel);
    ASSERT_EQ(headlines.size(), 1u);
    EXPECT_EQ(headlines[0].title, L"3");
    EXPECT_FALSE(m_channel.m_itemsLoaded); // belongs to the tree
}

// The channel element of a feed document, as site verification selects it.
class ChannelElement : public testing::Test
{
protected:
    CComPtr<IXMLDOMNode> Select(const std::string& xml, const WCHAR* query)
    {
        testfiles::EmptyCacheFolder();
        const std::wstring path = CachePath(L"channel.xml");
        EXPECT_TRUE(testfiles::WriteBytes(path, xml));
        m_doc = CreateXmlDocument();
        EXPECT_TRUE(LoadXmlFile(m_doc.Get(), path.c_str()));
        CBstr bstrQuery(query);
        CComPtr<IXMLDOMNode> node;
        EXPECT_EQ(m_doc->selectSingleNode(bstrQuery.Get(), node.Out()), S_OK);
        return node;
    }
    CComPtr<IXMLDOMDocument> m_doc;
};

TEST_F(ChannelElement, GivesTitleLinkAndDescription)
{
    CChannel channel;
    channel.SetTitle(L"Old title");
    channel.SetDescription(L"Old description");
    CComPtr<IXMLDOMNode> node = Select("<rss><channel><item><title>Item</title></item><title>Site &amp; Co</title>"
                                       "<link>http://site/</link><description>About</description></channel></rss>",
                                       L"rss/channel");
    ASSERT_TRUE(channel.LoadFromChannelElement(node.Get()));
    EXPECT_STREQ(channel.GetTitle(), L"Site & Co");
    EXPECT_STREQ(channel.GetHtmlUrl(), L"http://site/");
    EXPECT_STREQ(channel.GetDescription(), L"About");
}

TEST_F(ChannelElement, MissingPartsFail)
{
    {
        CChannel channel;
        CComPtr<IXMLDOMNode> node = Select("<rss><channel><title>Only a title</title></channel></rss>", L"rss/channel");
        EXPECT_FALSE(channel.LoadFromChannelElement(node.Get()));
        EXPECT_STREQ(channel.GetTitle(), L"Only a title"); // kept from the first step
        EXPECT_EQ(channel.GetHtmlUrl(), nullptr);
    }
    {
        CChannel channel;
        channel.SetTitle(L"Kept");
        CComPtr<IXMLDOMNode> node =
            Select("<rss><channel><title></title><link>http://x/</link></channel></rss>", L"rss/channel");
        EXPECT_FALSE(channel.LoadFromChannelElement(node.Get()));
        EXPECT_STREQ(channel.GetTitle(), L"Kept");
        EXPECT_EQ(channel.GetHtmlUrl(), nullptr);
    }
    {
        CChannel channel;
        channel.SetDescription(L"Stays");
        CComPtr<IXMLDOMNode> node = Select(
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
            "<channel><title>RDF site</title><link>http://rdf/</link></channel></rdf:RDF>",
            L"rdf:RDF/channel");
        EXPECT_TRUE(channel.LoadFromChannelElement(node.Get()));
        EXPECT_STREQ(channel.GetTitle(), L"RDF site");
        EXPECT_STREQ(channel.GetDescription(), L"Stays");
    }
    CChannel channel;
    EXPECT_FALSE(channel.LoadFromChannelElement(nullptr));
    CChannelItem item;
    EXPECT_FALSE(item.LoadFromItemElement(nullptr));
    EXPECT_EQ(item.GetTitle(), nullptr);
}

} // namespace
