// Cached feed files into headlines, and a feed's channel element into a site.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "feeds/FeedDate.h"
#include "feeds/FeedFormat.h"
#include "net/Url.h"
#include "feeds/HtmlText.h"
#include "feeds/DownloadRun.h"
#include "model/Channel.h"
#include "model/XmlDocument.h"
#include "tests/support/cache_files.h"
#include "tests/support/debug_output.h"

using testfiles::CachePath;

namespace {

// Compared with whole recorded lines, so it must match the text written by the item load character
// for character.
const wchar_t kDebugLine[] = L"Could not load channel items into memory";

// A copy of the strings of one CChannelItem, taken so that tests can compare whole headlines, or
// vectors of them, by value and keep them after the channel loads again.
struct Headline
{
    std::wstring title;
    std::wstring link; // "(absent)" when there is none
    std::wstring description;
    // True when the item had no usable title and one was made from its description. The made
    // titles in these tables end in three dots.
    bool fromDescription;
    // Also used by the comparison of vectors in EXPECT_EQ, so a field left out here would go
    // unchecked in most tests below.
    bool operator==(const Headline& o) const
    {
        return title == o.title && link == o.link && description == o.description &&
               fromDescription == o.fromDescription;
    }
};

// Found by googletest when a comparison fails; without it the message would show raw bytes instead
// of the fields.
std::ostream& operator<<(std::ostream& os, const Headline& h)
{
    // Loses characters on purpose, as it serves messages only: anything beyond ASCII prints as
    // "?". The comparison itself works on the wide strings, so two headlines may print alike and
    // still differ.
    auto narrow = [](const std::wstring& w) {
        std::string s;
        for (wchar_t c : w)
            s += c < 128 ? static_cast<char>(c) : '?';
        return s;
    };
    return os << "{" << narrow(h.title) << " | " << narrow(h.link) << " | " << narrow(h.description) << " | "
              << h.fromDescription << "}";
}

// Turns the channel's items into comparable values, in the order GetItems gives them. A null
// string becomes "(absent)", which keeps it apart from an empty one.
std::vector<Headline> HeadlinesOf(const CChannel& channel)
{
    std::vector<CChannelItem*> items;
    channel.GetItems(items);
    std::vector<Headline> headlines;
    for (CChannelItem* item : items) {
        // Null entries are passed over, so the result can be shorter than the list from GetItems.
        // Tests that must see an empty list ask GetItems itself.
        if (!item)
            continue;
        headlines.push_back({item->GetTitle() ? item->GetTitle() : L"(absent)",
                             item->GetLink() ? item->GetLink() : L"(absent)",
                             item->GetDescription() ? item->GetDescription() : L"(absent)",
                             item->IsTitleFromDescription() != FALSE});
    }
    return headlines;
}

// Wraps item elements in a minimal valid feed. The site link in it is absolute, so a test of
// relative links can expect it back unchanged whatever the feed's address is.
std::string Rss(const std::string& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Site</title><link>http://s/</link>" + items +
           "</channel></rss>";
}

// Googletest builds a new fixture for each test, but the rows of a table inside one test share
// m_channel. Each row is therefore also a reload over the row before, and anything set on the
// channel, such as its address, lasts until it is set again.
class FeedReader : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        // The same name that LoadFeed writes to in the cache folder; the channel finds its file by
        // this name.
        m_channel.SetFileName(L"feed.xml");
    }
    // Writes the feed and reads it; the debug lines are recorded.
    BOOL LoadFeed(const std::string& bytes)
    {
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns BOOL.
        EXPECT_TRUE(testfiles::WriteBytes(CachePath(L"feed.xml"), bytes));
        return Load();
    }
    // Separate from LoadFeed so that a test can first delete the file, clear the file name or
    // write the file itself. The result is that of LoadItems, unchanged.
    BOOL Load()
    {
        // Clears what was recorded earlier, so that m_debugLines holds the output of this one load
        // and not of the row before.
        m_debug.Reset();
        BOOL result = m_channel.LoadItems();
        m_debugLines = m_debug.Lines();
        return result;
    }
    // Looks for the one message about a failed load and ignores other debug output, so unrelated
    // lines cannot upset a test.
    bool WroteDebugLine() const
    {
        for (const std::wstring& line : m_debugLines)
            if (line == kDebugLine)
                return true;
        return false;
    }

    CChannel m_channel;
    CDebugOutputCapture m_debug;
    // The lines of the latest Load; they are replaced by the next one, so a test has to ask
    // WroteDebugLine before it loads again.
    std::vector<std::wstring> m_debugLines;
};

// Two channels in one document give a single list, A and B from the first, then C from the second.
// Item B has a title but no description: it gets the text "No description", and since its title is
// its own the flag stays false.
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

// Each row is one item in an otherwise fixed feed, and must yield exactly one headline however
// little the item holds.
TEST_F(FeedReader, ItemFieldRules)
{
    // The made titles are plain text while the description keeps its markup. In the CDATA row the
    // reference is dropped from the title, not decoded, so the blanks on both sides of it remain:
    // "Hi  bye...". The long run of digits is cut to 46 characters plus three dots, 49 in all, and
    // the description keeps its full length.
    const struct
    {
        const char* what;
        // XML inside a C++ string, so it is decoded more than once. "Storm &amp;amp; sea" leaves
        // the XML parser as "Storm &amp; sea" and becomes "Storm & sea" when the alt text is read
        // as HTML.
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
        {"a title that is only a picture is known by its alt",
         "<item><title>&lt;img src=\"http://p/x.png\" ALT='Storm &amp;amp; sea'&gt;</title><description>D</description></item>",
         {L"Storm & sea", L"(absent)", L"D", false}},
        {"a picture without alt leaves no title", "<item><title>&lt;img src=\"x.png\" data-alt=\"no\"&gt;</title>"
                                                   "<description>D</description></item>",
         {L"D...", L"(absent)", L"D", true}},
        {"the first of each child only",
         "<item><title>First</title><title>Second</title><link>http://1/</link><link>http://2/</link>"
         "<description>D1</description><description>D2</description></item>",
         {L"First", L"http://1/", L"D1", false}},
        {"children of children are not read",
         "<item><source><title>Deep</title><link>http://deep/</link></source><description>D</description></item>",
         {L"D...", L"(absent)", L"D", true}},
        {"names are matched with their case; dc:title stands in for title",
         "<item xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><Title>Cased</Title><dc:title>Prefixed</dc:title>"
         "<description>D</description></item>",
         {L"Prefixed", L"(absent)", L"D", false}},
        {"an element of an unknown namespace is not RSS's",
         "<item xmlns:x=\"urn:x\"><x:title>Other</x:title><description>D</description></item>",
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
        // Ends the whole test when a row does not load, as the channel then has no headline to
        // compare.
        ASSERT_TRUE(LoadFeed(Rss(c.item))) << c.what;
        std::vector<Headline> headlines = HeadlinesOf(m_channel);
        // Guards the index below; a wrong count is reported instead of reading past the end of the
        // vector.
        ASSERT_EQ(headlines.size(), 1u) << c.what;
        EXPECT_EQ(headlines[0], c.expected) << c.what;
    }
}

// In RSS 1.0 the items are siblings of the channel. The item placed inside the channel here must
// not appear among the headlines, so for an rdf root the reader may not simply gather item
// elements at any depth.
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

// Atom by the names it went by before 0.3, and RSS by namespaces of its own
// that some feeds still declare.
TEST_F(FeedReader, OlderNamespacesOfAtomAndRssAreRead)
{
    // The three rows differ in root element and namespace but carry the same entry, which is why
    // one pair of expectations serves them. Atom gives its link in an href attribute, RSS as text.
    const struct
    {
        const char* what;
        std::string feed;
    } cases[] = {
        {"Atom as echo", "<feed xmlns=\"http://purl.org/echo/\"><title>S</title><entry><title>One</title>"
                         "<link href=\"http://1/\"/></entry></feed>"},
        {"Atom as pie", "<feed xmlns=\"http://purl.org/pie/\"><title>S</title><entry><title>One</title>"
                        "<link href=\"http://1/\"/></entry></feed>"},
        {"RSS with a userland namespace", "<rss xmlns=\"http://backend.userland.com/rss\"><channel><title>S</title>"
                                          "<item><title>One</title><link>http://1/</link></item></channel></rss>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadFeed(c.feed));
        const std::vector<Headline> headlines = HeadlinesOf(m_channel);
        ASSERT_EQ(headlines.size(), 1u);
        EXPECT_EQ(headlines[0].title, L"One");
        EXPECT_EQ(headlines[0].link, L"http://1/");
    }
}

// Each row first loads a good feed, then a bad one into the same channel. A failed load must
// therefore return FALSE and also clear the headline "Old", not just add none.
TEST_F(FeedReader, FailuresLeaveNoHeadlines)
{
    const struct
    {
        const char* what;
        const char* feed; // null: the file is deleted
        // Tells two kinds of failure apart. A file that is missing, empty or not well-formed is
        // reported in the debug output; a well-formed document in which no items are found fails
        // without a message.
        bool debugLine;
    } cases[] = {
        {"rss without items, no rdf either", "<rss><channel><title>Site</title></channel></rss>", false},
        {"rdf without items", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel/>"
                              "</rdf:RDF>", false},
        {"items under another root", "<feed><channel><item><title>x</title></item></channel></feed>", false},
        {"deleted cache file", nullptr, true},
        {"cut short: the root never ends", "<rss><channel><item><title>x</item></channel>", true},
        {"empty file", "", true},
    };
    const std::string good = Rss("<item><title>Old</title></item>");
    for (const auto& c : cases) {
        ASSERT_TRUE(LoadFeed(good)) << c.what;
        // Makes sure there is something to lose: without an old headline the empty list checked
        // below would prove nothing about clearing.
        ASSERT_EQ(HeadlinesOf(m_channel).size(), 1u);
        BOOL result;
        if (c.feed) {
            result = LoadFeed(c.feed);
        } else {
            // The row without a feed deletes the file and calls Load. LoadFeed would write the
            // file again and undo the deletion.
            ASSERT_TRUE(DeleteFileW(CachePath(L"feed.xml").c_str()));
            result = Load();
        }
        EXPECT_FALSE(result) << c.what;
        std::vector<CChannelItem*> items;
        // Asks the channel directly, because HeadlinesOf skips null entries and would hide a list
        // that still has slots in it.
        m_channel.GetItems(items);
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_EQ(WroteDebugLine(), c.debugLine) << c.what;
    }
}

// The good feed is still in the cache when the name is cleared, so the failure can only come from
// the empty name. It counts as nothing to load: FALSE, the old headline gone, and no debug line.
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
    // The same text in three spellings: plain UTF-8, UTF-8 behind a byte-order mark without a
    // declaration, and numeric character references. They must come out as identical wide strings.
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
        // The last character lies outside the 16-bit range. It arrives as four UTF-8 bytes or as
        // one reference, and has to end up as a surrogate pair in a Windows wide string.
        EXPECT_EQ(headlines[0].title, L"Caf\u00e9 \u65e5\u672c \U0001F4F0") << c.what;
        EXPECT_EQ(headlines[0].description, L"\u00fc") << c.what;
    }

    // In ISO-8859-1 each byte is its own code point, so E9 is U+00E9. The same bytes are not valid
    // UTF-8, so this passes only if the encoding named in the declaration is honoured.
    ASSERT_TRUE(LoadFeed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item>"
                         "<title>Caf\xE9 \xC0 la cr\xE8me \xA3\xBD</title><description>\xFC\xDF</description>"
                         "</item></channel></rss>"));
    std::vector<Headline> headlines = HeadlinesOf(m_channel);
    ASSERT_EQ(headlines.size(), 1u);
    EXPECT_EQ(headlines[0].title, L"Caf\u00e9 \u00c0 la cr\u00e8me \u00a3\u00bd");
    EXPECT_EQ(headlines[0].description, L"\u00fc\u00df");
}

// Puts a recognisable word into a real file in the cache folder and points feeds at it, so that an
// entity that did get resolved would show up in a headline. Without that file the test could pass
// for want of anything to find.
TEST_F(FeedReader, ExternalEntitiesAreNeverResolved)
{
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"secret.txt"), "TOPSECRET"));
    // Three ways to refer outside the document: an entity with an absolute file address, an entity
    // with a relative name, and an external DTD.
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
        // The result is ignored on purpose. Refusing the document and loading it without the
        // entity are both acceptable; what counts is that the file's text appears in no title or
        // description.
        LoadFeed(feed);
        for (const Headline& h : HeadlinesOf(m_channel)) {
            EXPECT_EQ(h.title.find(L"TOPSECRET"), std::wstring::npos) << feed;
            EXPECT_EQ(h.description.find(L"TOPSECRET"), std::wstring::npos) << feed;
        }
    }
}

// Twelve levels of entities, each naming the one below ten times, so that the single reference in
// the title stands for 10 to the power of 12 copies of a0. The load has to fail before it expands
// that, and leave no headlines.
TEST_F(FeedReader, EntityExpansionBombFailsCleanly)
{
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // For i = 1 this declares a1 as ten references to a0, for i = 2 it declares a2 as ten
    // references to a1, and so on. An entity refers only to the one declared just before it, so
    // there is no cycle; the size alone is the trouble.
    for (int i = 1; i <= 12; ++i)
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            // Built by a lambda that is called on the spot, so the ten references can be joined in
            // the middle of the expression.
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

// A second load must not append: after two items and then one, only "3" remains.
TEST_F(FeedReader, ReloadReplacesTheHeadlines)
{
    ASSERT_TRUE(LoadFeed(Rss("<item><title>1</title></item><item><title>2</title></item>")));
    ASSERT_TRUE(LoadFeed(Rss("<item><title>3</title></item>")));
    std::vector<Headline> headlines = HeadlinesOf(m_channel);
    ASSERT_EQ(headlines.size(), 1u);
    EXPECT_EQ(headlines[0].title, L"3");
    // Two loads have succeeded by now and the flag is still false, so LoadItems must not be the
    // one to set it.
    EXPECT_FALSE(m_channel.m_itemsLoaded); // belongs to the tree
}

// The channel element of a feed document, as site verification selects it.
class ChannelElement : public testing::Test
{
protected:
    // Writes the text to a file and parses it through LoadXmlFile, the same loader the other tests
    // use, then picks one node by query. The node is what LoadFromChannelElement expects.
    CComPtr<IXMLDOMNode> Select(const std::string& xml, const WCHAR* query)
    {
        testfiles::EmptyCacheFolder();
        const std::wstring path = CachePath(L"channel.xml");
        EXPECT_TRUE(testfiles::WriteBytes(path, xml));
        m_doc = CreateXmlDocument();
        EXPECT_TRUE(LoadXmlFile(m_doc.Get(), path.c_str()));
        // COM calls take a BSTR, which carries its own length, so a plain wide pointer will not
        // do. The named local keeps it allocated for the length of the call.
        CBstr bstrQuery(query);
        CComPtr<IXMLDOMNode> node;
        // selectSingleNode answers S_FALSE with a null node when nothing matches. Comparing with
        // S_OK thus also catches a query that does not fit the document.
        EXPECT_EQ(m_doc->selectSingleNode(bstrQuery.Get(), node.Out()), S_OK);
        return node;
    }
    // Kept in the fixture so that the document outlives Select, whose caller goes on to read the
    // node. The next call of Select replaces it.
    CComPtr<IXMLDOMDocument> m_doc;
};

// The item, with a title of its own, stands before the channel's title. Only a direct child may be
// taken, or the site would be called "Item". The title and description set beforehand must be
// overwritten.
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

// Shows how little a channel element needs: a missing web page, title or description still loads,
// and a null element is the one input here that makes loading fail.
TEST_F(ChannelElement, MissingPartsFail)
{
    {
        CChannel channel;
        // A site without a web page of its own.
        CComPtr<IXMLDOMNode> node = Select("<rss><channel><title>Only a title</title><link/></channel></rss>",
                                           L"rss/channel");
        EXPECT_TRUE(channel.LoadFromChannelElement(node.Get()));
        EXPECT_STREQ(channel.GetTitle(), L"Only a title");
        // An empty link element leaves the address null, not an empty string, so callers can test
        // for a missing page in one way.
        EXPECT_EQ(channel.GetHtmlUrl(), nullptr);
    }
    {
        // A channel that names no title is a site all the same, as an Atom feed's is.
        CChannel channel;
        CComPtr<IXMLDOMNode> node =
            Select("<rss><channel><title></title><link>http://x/</link></channel></rss>", L"rss/channel");
        EXPECT_TRUE(channel.LoadFromChannelElement(node.Get()));
        // The empty title element is replaced by a fixed text, so the site still has something to
        // be listed under.
        EXPECT_STREQ(channel.GetTitle(), L"No title");
        EXPECT_STREQ(channel.GetHtmlUrl(), L"http://x/");
    }
    {
        CChannel channel;
        // The element below has no description, so the one set here must survive. In contrast to
        // GivesTitleLinkAndDescription, absence does not erase what was known.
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

// Feeds in the shapes the web serves them: the site as verification reads it
// from its channel element and the first headline from the cached file.
namespace {

// Holds a feed together with what two separate readings must make of it: the site fields from the
// channel element, and the first headline from the cached file.
struct FeedCase
{
    const char* what;
    // Set on both channels before they load. Rows with relative links depend on it.
    const wchar_t* feedUrl;   // the address it was fetched from
    // A std::string, because several rows join kAtom into their text when the table is built.
    std::string xml;
    const wchar_t* siteTitle;
    const wchar_t* siteLink;           // null: none
    const wchar_t* siteDescription;    // null: none
    // Compared with the first headline only. Further entries, such as v2.0.0 in the first row,
    // show that the first is chosen among several.
    Headline first;
    const wchar_t* date;               // the kept form; null: none
    const wchar_t* author;
    const wchar_t* guid;
};

// Applied to both sides of a comparison, so that a null expectation matches a null field and a
// failure prints readable text. Comparing the raw pointers would test addresses, not characters.
std::wstring Or(const WCHAR* text, const wchar_t* absent = L"(absent)")
{
    return text ? text : absent;
}

// The namespace must match exactly: with a slash at its end the feed is refused, as a later test
// shows. This is a char array, so text joined with it has to start from a std::string.
const char kAtom[] = "xmlns=\"http://www.w3.org/2005/Atom\"";

// The date is that of publication where there is one, not of the update, and is kept in UTC: 08:15
// at -08:00 becomes 16:15Z, 18:51 at +01:00 becomes 17:51Z. An entry without an author takes the
// feed's, as Harbour Master shows. In a plain text field markup characters are escaped for the
// description, while an html field keeps its tags. Where an entry has both content and summary,
// the content wins.
const FeedCase kFeedCases[] = {
    {"a code host's release list", L"https://codehost.example/tidewater/gauge/releases.atom",
     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed ") + kAtom +
         " xmlns:media=\"http://search.yahoo.com/mrss/\" xml:lang=\"en-US\">"
         "<id>tag:codehost.example,2008:https://codehost.example/tidewater/gauge/releases</id>"
         "<link type=\"text/html\" rel=\"alternate\" href=\"https://codehost.example/tidewater/gauge/releases\"/>"
         "<link type=\"application/atom+xml\" rel=\"self\" "
         "href=\"https://codehost.example/tidewater/gauge/releases.atom\"/>"
         "<title>Release notes from gauge</title><updated>2026-12-20T10:00:00Z</updated>"
         "<entry><id>tag:codehost.example,2008:Repository/1/v2.1.0</id><updated>2026-12-20T10:00:00Z</updated>"
         "<link rel=\"alternate\" type=\"text/html\" "
         "href=\"https://codehost.example/tidewater/gauge/releases/tag/v2.1.0\"/>"
         "<title>v2.1.0</title>"
         "<content type=\"html\">&lt;h2&gt;Changes&lt;/h2&gt;&lt;ul&gt;&lt;li&gt;Faster tides&lt;/li&gt;&lt;/ul&gt;"
         "</content><author><name>marigold</name></author>"
         "<media:thumbnail height=\"30\" width=\"30\" url=\"https://avatars.codehost.example/u/1?s=60&amp;v=4\"/>"
         "</entry><entry><title>v2.0.0</title></entry></feed>",
     L"Release notes from gauge", L"https://codehost.example/tidewater/gauge/releases", nullptr,
     {L"v2.1.0", L"https://codehost.example/tidewater/gauge/releases/tag/v2.1.0",
      L"<h2>Changes</h2><ul><li>Faster tides</li></ul>", false},
     L"2026-12-20T10:00:00Z", L"marigold", L"tag:codehost.example,2008:Repository/1/v2.1.0"},

    {"a video channel with media groups", L"https://video.example/feeds/videos.xml?channel_id=UC1",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\" "
     "xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns=\"http://www.w3.org/2005/Atom\">"
     "<link rel=\"self\" href=\"https://video.example/feeds/videos.xml?channel_id=UC1\"/>"
     "<id>yt:channel:UC1</id><yt:channelId>UC1</yt:channelId><title>Skerry Island Ferries</title>"
     "<link rel=\"alternate\" href=\"https://video.example/channel/UC1\"/>"
     "<author><name>Skerry Island Ferries</name><uri>https://video.example/channel/UC1</uri></author>"
     "<published>2020-01-01T00:00:00+00:00</published>"
     "<entry><id>yt:video:abc</id><yt:videoId>abc</yt:videoId><title>Storm crossing &amp; repairs</title>"
     "<link rel=\"alternate\" href=\"https://video.example/watch?v=abc\"/>"
     "<author><name>Skerry Island Ferries</name><uri>https://video.example/channel/UC1</uri></author>"
     "<published>2026-12-22T15:00:07+00:00</published><updated>2026-12-23T01:00:00+00:00</updated>"
     "<media:group><media:title>Storm crossing &amp; repairs</media:title>"
     "<media:content url=\"https://video.example/v/abc\" type=\"application/x-shockwave-flash\"/>"
     "<media:thumbnail url=\"https://i.video.example/vi/abc/hqdefault.jpg\" width=\"480\" height=\"360\"/>"
     "<media:description>The ferry crosses in a gale &lt;again&gt; &amp; is mended.</media:description>"
     "<media:community><media:starRating count=\"12\" average=\"5.00\"/></media:community>"
     "</media:group></entry></feed>",
     L"Skerry Island Ferries", L"https://video.example/channel/UC1", nullptr,
     {L"Storm crossing & repairs", L"https://video.example/watch?v=abc",
      L"The ferry crosses in a gale &lt;again&gt; &amp; is mended."
      L"<p><a href=\"https://video.example/v/abc\">abc</a> (application/x-shockwave-flash)<br></p>", false},
     L"2026-12-22T15:00:07Z", L"Skerry Island Ferries", L"yt:video:abc"},

    {"a blog host with html content and many rel values", L"https://fernhill.blog.example/feeds/posts/default",
     "<?xml version='1.0' encoding='UTF-8'?><feed xmlns='http://www.w3.org/2005/Atom' "
     "xmlns:openSearch='http://search.example/opensearch/1.0/' xmlns:thr='http://purl.org/syndication/thread/1.0'>"
     "<id>tag:blog.example,1999:blog-1</id><updated>2026-12-21T08:15:00.000-08:00</updated>"
     "<category term='winter'/><title type='text'>Fernhill Garden Diary</title>"
     "<subtitle type='html'>Notes from &lt;i&gt;a small garden&lt;/i&gt;</subtitle>"
     "<link rel='http://schemas.google.com/g/2005#feed' type='application/atom+xml' "
     "href='https://fernhill.blog.example/feeds/posts/default'/>"
     "<link rel='self' type='application/atom+xml' href='https://www.blog.example/feeds/1/posts/default'/>"
     "<link rel='alternate' type='text/html' href='https://fernhill.blog.example/'/>"
     "<link rel='hub' href='https://pubsub.example/'/>"
     "<link rel='next' type='application/atom+xml' href='https://www.blog.example/feeds/1?start-index=26'/>"
     "<author><name>Ada Fern</name><email>noreply@blog.example</email></author>"
     "<openSearch:totalResults>40</openSearch:totalResults>"
     "<entry><id>tag:blog.example,1999:blog-1.post-7</id><published>2026-12-21T08:15:00.000-08:00</published>"
     "<updated>2026-12-21T09:00:00.000-08:00</updated><category term='winter'/>"
     "<title type='text'>Frost on the kale</title>"
     "<content type='html'>&lt;p&gt;The kale &lt;b&gt;survived&lt;/b&gt;.&lt;/p&gt;</content>"
     "<link rel='replies' type='application/atom+xml' href='https://fernhill.blog.example/feeds/7/comments'/>"
     "<link rel='replies' type='text/html' href='https://fernhill.blog.example/2026/12/frost.html#comment-form'/>"
     "<link rel='edit' type='application/atom+xml' href='https://www.blog.example/feeds/1/posts/default/7'/>"
     "<link rel='self' type='application/atom+xml' href='https://www.blog.example/feeds/1/posts/default/7'/>"
     "<link rel='alternate' type='text/html' href='https://fernhill.blog.example/2026/12/frost.html' "
     "title='Frost on the kale'/>"
     "<author><name>Ada Fern</name></author><thr:total>2</thr:total></entry></feed>",
     L"Fernhill Garden Diary", L"https://fernhill.blog.example/", L"Notes from <i>a small garden</i>",
     {L"Frost on the kale", L"https://fernhill.blog.example/2026/12/frost.html",
      L"<p>The kale <b>survived</b>.</p>", false},
     L"2026-12-21T16:15:00Z", L"Ada Fern", L"tag:blog.example,1999:blog-1.post-7"},

    {"a static-site generator: html titles, relative links", L"https://kesselbrook.example/feed.xml",
     std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><feed ") + kAtom + ">"
         "<generator uri=\"https://generator.example/\" version=\"4.3.2\">Generator</generator>"
         "<link href=\"/feed.xml\" rel=\"self\" type=\"application/atom+xml\"/>"
         "<link href=\"/\" rel=\"alternate\" type=\"text/html\"/>"
         "<updated>2026-12-24T18:51:00+01:00</updated><id>/feed.xml</id>"
         "<title type=\"html\">Kesselbrook &amp;amp; Co</title><subtitle>Rides, routes &amp; repairs</subtitle>"
         "<entry><title type=\"html\">Chains &amp;amp; &amp;lt;gears&amp;gt; &lt;em&gt;explained&lt;/em&gt;</title>"
         "<link href=\"/2026/12/chains.html\" rel=\"alternate\" type=\"text/html\" title=\"Chains\"/>"
         "<published>2026-12-24T18:51:00+01:00</published><updated>2026-12-25T10:00:00+01:00</updated>"
         "<id>https://kesselbrook.example/2026/12/chains</id>"
         "<content type=\"html\" xml:base=\"/2026/12/chains.html\">&lt;p&gt;Oil &lt;a href=\"/oil\"&gt;them"
         "&lt;/a&gt;.&lt;/p&gt;</content><author><name>Kesselbrook Cycling Club</name></author>"
         "<summary type=\"html\">Oil</summary></entry></feed>",
     L"Kesselbrook & Co", L"https://kesselbrook.example/", L"Rides, routes &amp; repairs",
     {L"Chains & <gears> explained", L"https://kesselbrook.example/2026/12/chains.html",
      L"<p>Oil <a href=\"https://kesselbrook.example/oil\">them</a>.</p>", false},
     L"2026-12-24T17:51:00Z", L"Kesselbrook Cycling Club", L"https://kesselbrook.example/2026/12/chains"},

    {"xhtml text constructs", L"http://valmont.example/atom",
     std::string("<feed ") + kAtom + "><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
         "Echo <b>de</b>\n  Valmont</div></title><link href=\"http://valmont.example/\"/>"
         "<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">Le <i>march\xC3\xA9</i> "
         "&amp; la place</div></title><link href=\"http://valmont.example/marche\"/>"
         "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Ouvert <b>demain</b> &amp; "
         "apr\xC3\xA8s.</p></div></content></entry></feed>",
     L"Echo de Valmont", L"http://valmont.example/", nullptr,
     {L"Le march\u00e9 & la place", L"http://valmont.example/marche",
      L"<p>Ouvert <b>demain</b> &amp; apr\u00e8s.</p>", false},
     nullptr, nullptr, nullptr},

    {"Atom 0.3", L"http://harbourton.example/atom.xml",
     "<?xml version=\"1.0\"?><feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\">"
     "<title mode=\"escaped\" type=\"text/html\">Harbourton &lt;b&gt;Notes&lt;/b&gt;</title>"
     "<link rel=\"alternate\" type=\"text/html\" href=\"http://harbourton.example/\"/>"
     "<tagline>Small town &amp; big tides</tagline><modified>2026-12-20T09:00:00Z</modified>"
     "<author><name>Harbour Master</name></author>"
     "<entry><title>Tide tables for January</title>"
     "<link rel=\"alternate\" type=\"text/html\" href=\"http://harbourton.example/tides\"/>"
     "<id>tag:harbourton.example,2026:tides</id><issued>2026-12-19T08:00:00-05:00</issued>"
     "<modified>2026-12-20T09:00:00Z</modified>"
     "<content type=\"text/html\" mode=\"escaped\">&lt;p&gt;High water at &lt;b&gt;06:12&lt;/b&gt;.&lt;/p&gt;"
     "</content></entry></feed>",
     L"Harbourton Notes", L"http://harbourton.example/", L"Small town &amp; big tides",
     {L"Tide tables for January", L"http://harbourton.example/tides", L"<p>High water at <b>06:12</b>.</p>", false},
     L"2026-12-19T13:00:00Z", L"Harbour Master", L"tag:harbourton.example,2026:tides"},

    {"text content is escaped, a summary stands in, a prefixed feed", L"http://p.example/feed",
     "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>Prefixed</a:title>"
     "<a:link href=\"http://p.example/\"/><a:entry><a:summary>a &lt; b &amp; c</a:summary>"
     "<a:content src=\"http://p.example/elsewhere\"/></a:entry></a:feed>",
     L"Prefixed", L"http://p.example/", nullptr, {L"a  b  c...", L"(absent)", L"a &lt; b &amp; c", true},
     nullptr, nullptr, nullptr},

    {"RSS 2.0 with date, author and guid", L"http://rss.example/feed",
     "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>RSS</title>"
     "<link>http://rss.example/</link><item><title>One</title><link>http://rss.example/1</link>"
     "<pubDate>Thu, 24 Dec 2026 18:51:00 GMT</pubDate><dc:creator>Jo Writer</dc:creator>"
     "<guid isPermaLink=\"false\">one-1</guid></item></channel></rss>",
     L"RSS", L"http://rss.example/", nullptr, {L"One", L"http://rss.example/1", L"No description", false},
     L"2026-12-24T18:51:00Z", L"Jo Writer", L"one-1"},

    {"RSS 1.0 with dc:date", L"http://rdf.example/feed",
     "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>RDF</title><link>http://rdf.example/</link>"
     "</channel><item><title>Geminids</title><link>http://rdf.example/g</link>"
     "<dc:date>2026-12-14T23:30:00-05:00</dc:date><author>obs@rdf.example (Observer)</author>"
     "<dc:creator>Not this one</dc:creator></item></rdf:RDF>",
     L"RDF", L"http://rdf.example/", nullptr, {L"Geminids", L"http://rdf.example/g", L"No description", false},
     L"2026-12-15T04:30:00Z", L"obs@rdf.example (Observer)", nullptr},
};

// Adds nothing to the fixture; it gives these tests a suite name of their own while they keep the
// channel, Load and the debug capture.
class FeedShapes : public FeedReader
{
};

// Reads one file along two paths: through FindFeedChannelElement into a fresh channel for the site
// fields, and through m_channel for the headlines. The paths share no channel, so neither can
// cover for the other.
TEST_F(FeedShapes, SiteAndFirstHeadline)
{
    for (const FeedCase& c : kFeedCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"feed.xml"), c.xml));
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(LoadXmlFile(doc.Get(), CachePath(L"feed.xml").c_str()));
        CComPtr<IXMLDOMNode> channelElement = FindFeedChannelElement(doc.Get());
        ASSERT_TRUE(channelElement);
        CChannel site;
        // Needed before the element is read: the static-site row gives its home page as "/", which
        // becomes an address only with the feed's host in front of it.
        site.SetXmlUrl(c.feedUrl);
        ASSERT_TRUE(site.LoadFromChannelElement(channelElement.Get()));
        EXPECT_EQ(Or(site.GetTitle()), c.siteTitle);
        EXPECT_EQ(Or(site.GetHtmlUrl()), Or(c.siteLink));
        EXPECT_EQ(Or(site.GetDescription()), Or(c.siteDescription));

        // m_channel is reused from row to row, so the address must be replaced before Load; the
        // links would otherwise resolve against the previous feed's host.
        m_channel.SetXmlUrl(c.feedUrl);
        // Load and not LoadFeed, since the file was already written above and both readings should
        // see the same bytes.
        ASSERT_TRUE(Load());
        std::vector<CChannelItem*> items;
        m_channel.GetItems(items);
        // Guards items[0] and the first headline, which are read without a further check.
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(HeadlinesOf(m_channel)[0], c.first);
        EXPECT_EQ(Or(items[0]->GetDate()), Or(c.date));
        EXPECT_EQ(Or(items[0]->GetAuthor()), Or(c.author));
        EXPECT_EQ(Or(items[0]->GetGuid()), Or(c.guid));
    }
}

// The titles 3, 1, 2 come back in that order, so entries are not sorted. The entry of a foreign
// namespace between them is left out although its local name matches.
TEST_F(FeedShapes, EntriesInFeedOrderAndWhatIsNoAtomFeed)
{
    ASSERT_TRUE(LoadFeed(std::string("<feed ") + kAtom + "><title>T</title><entry><title>3</title></entry>"
                         "<x:entry xmlns:x=\"urn:other\"><title>not Atom</title></x:entry>"
                         "<entry><title>1</title></entry><entry><title>2</title></entry></feed>"));
    std::vector<std::wstring> titles;
    for (const Headline& h : HeadlinesOf(m_channel))
        titles.push_back(h.title);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"3", L"1", L"2"}));

    // Both the name of the root and its namespace have to fit. These rows miss by one thing each:
    // no namespace, a slash too many, no entries, or a root called rss in Atom's namespace.
    const char* notFeeds[] = {
        "<feed><title>No namespace</title><entry><title>x</title></entry></feed>",
        "<feed xmlns=\"http://www.w3.org/2005/Atom/\"><title>Near miss</title><entry><title>x</title></entry></feed>",
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>No entries</title></feed>",
        "<rss xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>x</title></entry></rss>",
    };
    for (const char* xml : notFeeds) {
        EXPECT_FALSE(LoadFeed(xml)) << xml;
        EXPECT_TRUE(HeadlinesOf(m_channel).empty()) << xml;
        // The documents are well-formed, so the load fails quietly, as it does for an RSS feed
        // without items.
        EXPECT_FALSE(WroteDebugLine()) << xml;
    }
}

// Tries the rules for a feed's own title and link without any entries. That is enough here,
// because the channel element can be read even when LoadItems would find no headlines.
TEST_F(FeedShapes, AtomFeedElementRules)
{
    const struct
    {
        const char* what;
        const char* inside;   // children of the feed element
        // The expected result of the load. It is true in each row, since neither a title nor a
        // link is required of an Atom feed.
        bool read;
        // The type decides how a title is read. An html title loses its tags and may end up empty,
        // which gives "No title"; a text title is literal, so after the XML parser has decoded it
        // once, "&amp;" stays as it is.
        const wchar_t* title;
        // Only an alternate link counts, and a link without rel is one. "(absent)" stands for a
        // null address.
        const wchar_t* link;
    } cases[] = {
        {"no title: the title of a site that names none", "<link href=\"http://a/\"/>", true, L"No title",
         L"http://a/"},
        {"an html title that is only markup", "<title type=\"html\">&lt;img src=x&gt;</title>", true,
         L"No title", L"(absent)"},
        {"an image-only title reads as its alt", "<title type=\"html\">&lt;img src=x alt=\"Logo\"&gt;</title>",
         true, L"Logo", L"(absent)"},
        {"no alternate link: a site without a web page", "<title>T</title><link rel=\"self\" href=\"http://s/\"/>",
         true, L"T", L"(absent)"},
        {"the first alternate link", "<title>T</title><link rel=\"self\" href=\"http://s/\"/>"
                                     "<link rel=\"alternate\" type=\"text/html\" href=\"http://first/\"/>"
                                     "<link href=\"http://second/\"/>",
         true, L"T", L"http://first/"},
        {"the alternate relation written in full",
         "<title>T</title><link rel=\"http://www.iana.org/assignments/relation/alternate\" href=\"http://full/\"/>",
         true, L"T", L"http://full/"},
        {"a link of another namespace is not the feed's",
         "<title>T</title><x:link xmlns:x=\"urn:x\" href=\"http://other/\"/><link href=\"http://mine/\"/>", true,
         L"T", L"http://mine/"},
        {"a text title keeps its markup as text", "<title>&lt;b&gt;Bold&lt;/b&gt; &amp;amp;</title>", true,
         L"<b>Bold</b> &amp;", L"(absent)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text goes in as children of a feed element that already has the Atom namespace, so a
        // row needs to declare only foreign ones.
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"feed.xml"), std::string("<feed ") + kAtom + ">" + c.inside +
                                                                        "</feed>"));
        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(LoadXmlFile(doc.Get(), CachePath(L"feed.xml").c_str()));
        CComPtr<IXMLDOMNode> feed = FindFeedChannelElement(doc.Get());
        ASSERT_TRUE(feed);
        CChannel site;
        // LoadFromChannelElement answers with a BOOL, so it is compared with FALSE to get a bool
        // of the same type as the column.
        EXPECT_EQ(site.LoadFromChannelElement(feed.Get()) != FALSE, c.read);
        EXPECT_EQ(Or(site.GetTitle()), c.title);
        EXPECT_EQ(Or(site.GetHtmlUrl()), c.link);
    }
}

} // namespace

namespace {

// Covers the replacing of the last path segment, dot segments, and references that carry just a
// query or a fragment. From the path /b/c/d, "../g" gives /b/g, and "../../../g" gives /g, because
// climbing stops at the root instead of failing.
TEST(ResolveUrl, ReferencesAgainstABase)
{
    // The examples of the URI standard, and the shapes feeds write.
    const struct
    {
        // A base that is empty or not absolute cannot be used, and the reference is then returned
        // unresolved. A base without a path counts as ending in a slash.
        const wchar_t* base;
        // Feeds often wrap an address in blanks and line breaks, which are stripped before it is
        // judged. An empty reference means the base itself.
        const wchar_t* reference;
        // An absolute reference is not tidied: upper case in its scheme and dot segments in its
        // path stay. Only a relative one has its dots worked out, so "g;x=1/../y" loses its first
        // segment and ends in y.
        const wchar_t* expected;
    } cases[] = {
        {L"http://a/b/c/d;p?q", L"g", L"http://a/b/c/g"},
        {L"http://a/b/c/d;p?q", L"./g", L"http://a/b/c/g"},
        {L"http://a/b/c/d;p?q", L"g/", L"http://a/b/c/g/"},
        {L"http://a/b/c/d;p?q", L"/g", L"http://a/g"},
        {L"http://a/b/c/d;p?q", L"//g", L"http://g"},
        {L"http://a/b/c/d;p?q", L"?y", L"http://a/b/c/d;p?y"},
        {L"http://a/b/c/d;p?q", L"g?y#s", L"http://a/b/c/g?y#s"},
        {L"http://a/b/c/d;p?q", L"#s", L"http://a/b/c/d;p?q#s"},
        {L"http://a/b/c/d;p?q", L"../g", L"http://a/b/g"},
        {L"http://a/b/c/d;p?q", L"../../../g", L"http://a/g"},
        {L"http://a/b/c/d;p?q", L"..", L"http://a/b/"},
        {L"http://a/b/c/d;p?q", L"g;x=1/../y", L"http://a/b/c/y"},
        {L"http://a/b/c/d;p?q", L"", L"http://a/b/c/d;p?q"},
        {L"https://site.example", L"post.html", L"https://site.example/post.html"},
        {L"https://site.example/feed.xml#top", L"/2026/12/post.html", L"https://site.example/2026/12/post.html"},
        {L"https://site.example/", L"  \n https://other.example/a?b#c \n", L"https://other.example/a?b#c"},
        {L"https://site.example/", L"mailto:jo@site.example", L"mailto:jo@site.example"},
        {L"https://site.example/a/b", L"HTTP://x/../y", L"HTTP://x/../y"},   // absolute: as written
        {L"", L"post.html", L"post.html"},
        {L"not/a/url", L"post.html", L"post.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected) << testing::PrintToString(std::wstring(c.reference));
}

// Checks the item's link and the site's link against the same file. The base starts as the feed's
// address and may be changed by xml:base on an enclosing element or on the link itself.
TEST_F(FeedReader, RelativeLinksOfItemsAndSites)
{
    const struct
    {
        const char* what;
        const wchar_t* feedUrl;   // null: the site has no address
        std::string xml;
        const wchar_t* siteLink;
        // In the nested Atom row the bases add up: from /x/ on the feed, "y/" on the entry gives
        // /x/y/ and "z/" on the link gives /x/y/z/, so "../w.html" ends at /x/y/w.html. Leaving
        // out any one level would change the result.
        const wchar_t* itemLink;
    } cases[] = {
        {"RSS, against the feed's address", L"http://harbourton.example/feeds/news.xml",
         Rss("<item><title>a</title><link>/2026/12/post.html</link></item>"), L"http://s/",
         L"http://harbourton.example/2026/12/post.html"},
        {"RSS, a bare name and a relative site link", L"http://harbourton.example/feeds/news.xml",
         "<rss><channel><title>S</title><link>../</link><item><title>a</title><link>post.html</link></item>"
         "</channel></rss>",
         L"http://harbourton.example/", L"http://harbourton.example/feeds/post.html"},
        {"RSS, xml:base on the channel", L"http://harbourton.example/feeds/news.xml",
         "<rss><channel xml:base=\"http://cdn.example/base/\"><title>S</title><link>home.html</link>"
         "<item><title>a</title><link>post.html</link></item></channel></rss>",
         L"http://cdn.example/base/home.html", L"http://cdn.example/base/post.html"},
        {"RSS, a relative xml:base on the item", L"http://harbourton.example/feeds/news.xml",
         "<rss><channel><title>S</title><link>http://s/</link><item xml:base=\"/archive/\"><title>a</title>"
         "<link>post.html</link></item></channel></rss>",
         L"http://s/", L"http://harbourton.example/archive/post.html"},
        {"Atom, nested xml:base down to the link itself", L"http://harbourton.example/atom.xml",
         std::string("<feed ") + kAtom + " xml:base=\"http://a.example/x/\"><title>S</title><link href=\"./\"/>"
             "<entry xml:base=\"y/\"><title>a</title><link xml:base=\"z/\" href=\"../w.html\"/></entry></feed>",
         L"http://a.example/x/", L"http://a.example/x/y/w.html"},
        {"Atom, an absolute link stays as written", L"http://harbourton.example/atom.xml",
         std::string("<feed ") + kAtom + " xml:base=\"http://a.example/x/\"><title>S</title>"
             "<link href=\"https://other.example/a?b#c\"/><entry><title>a</title>"
             "<link href=\"https://other.example/a/../b\"/></entry></feed>",
         L"https://other.example/a?b#c", L"https://other.example/a/../b"},
        {"Atom, scheme-relative and query-only", L"https://harbourton.example/blog/atom?page=1",
         std::string("<feed ") + kAtom + "><title>S</title><link href=\"?page=2\"/><entry><title>a</title>"
             "<link href=\"//cdn.example/p\"/></entry></feed>",
         L"https://harbourton.example/blog/atom?page=2", L"https://cdn.example/p"},
        {"no address to resolve against", nullptr,
         Rss("<item><title>a</title><link>post.html</link></item>"), L"http://s/", L"post.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A row without an address sets an empty one instead of skipping the call, as the address
        // of the row before would otherwise still be in force.
        m_channel.SetXmlUrl(c.feedUrl ? c.feedUrl : L"");
        ASSERT_TRUE(LoadFeed(c.xml));
        std::vector<Headline> headlines = HeadlinesOf(m_channel);
        ASSERT_EQ(headlines.size(), 1u);
        EXPECT_EQ(headlines[0].link, c.itemLink);

        CComPtr<IXMLDOMDocument> doc = CreateXmlDocument();
        ASSERT_TRUE(LoadXmlFile(doc.Get(), CachePath(L"feed.xml").c_str()));
        CComPtr<IXMLDOMNode> channelElement = FindFeedChannelElement(doc.Get());
        CChannel site;
        // The second channel needs the address as well, as it shares nothing with m_channel.
        site.SetXmlUrl(c.feedUrl ? c.feedUrl : L"");
        ASSERT_TRUE(site.LoadFromChannelElement(channelElement.Get()));
        EXPECT_EQ(Or(site.GetHtmlUrl()), c.siteLink);
    }

    // Links inside a description are resolved too, so that a tap opens them.
    m_channel.SetXmlUrl(L"http://harbourton.example/feeds/news.xml");
    ASSERT_TRUE(LoadFeed(Rss("<item><title>a</title><description>&lt;a href=\"/x\"&gt;x&lt;/a&gt;"
                             "</description></item>")));
    // The channel's address was set anew before this load because the last row of the table had
    // cleared it; with none, "/x" would have stayed relative.
    EXPECT_EQ(HeadlinesOf(m_channel)[0].description, L"<a href=\"http://harbourton.example/x\">x</a>");
}

// Two parsers, one table for each. A readable date is kept in UTC with seconds, or as a bare day
// when no time was given, and a refused one must leave the output untouched.
TEST(FeedDates, EveryFormAndWhatIsNoDate)
{
    // Going to UTC can move the day and the year: 00:30 on 1 January 2027 at +0200 is kept as
    // 22:30 on 31 December 2026. A leap second is held at 59 before the zone is applied, so
    // 23:59:60 PST becomes 07:59:59Z the next day. The two-digit year 26 is read as 2026.
    const struct
    {
        const wchar_t* text;
        const wchar_t* expected;   // the kept form; null: no date
    } rfc822[] = {
        {L"Thu, 24 Dec 2026 18:51:00 GMT", L"2026-12-24T18:51:00Z"},
        {L"24 Dec 2026 18:51 +0100", L"2026-12-24T17:51:00Z"},
        {L"Thu, 24 Dec 26 18:51:00 EST", L"2026-12-24T23:51:00Z"},
        {L"Fri, 1 Jan 2027 00:30:00 +0200", L"2026-12-31T22:30:00Z"},
        {L"  thu, 24 dec 2026 18:51:00 gmt\n", L"2026-12-24T18:51:00Z"},
        {L"Thu, 24 December 2026 18:51:00 -0000 (UTC)", L"2026-12-24T18:51:00Z"},
        {L"Thu, 24 Dec 2026 18:51:00 XYZ", L"2026-12-24T18:51:00Z"},   // an unknown zone: UTC
        {L"24 Dec 2026", L"2026-12-24"},
        {L"Thu, 31 Dec 1998 23:59:60 PST", L"1999-01-01T07:59:59Z"},
        {L"2026-12-24T18:51:00Z", L"2026-12-24T18:51:00Z"},   // the other form, as feeds mix them
        {L"", nullptr},
        {L"yesterday", nullptr},
        {L"Thu, 31 Feb 2026 10:00:00 GMT", nullptr},
        {L"24 Foo 2026 10:00 GMT", nullptr},
        {L"24 Dec 2026 25:00 GMT", nullptr},
        {L"24 Dec 2026 18:51 +2500", nullptr},
        {L"Dec 24 2026 18:51:00 GMT", L"2026-12-24T18:51:00Z"},   // month first, as feeds write it too
        {L"Thu, 24 Dec 2026 18:51:00 GMT and more", nullptr},
        {L"0", nullptr},
    };
    for (const auto& c : rfc822) {
        // Set again for each row, so that a value kept from an earlier date cannot pass for the
        // result of this one.
        std::wstring kept = L"(untouched)";
        // Success is expected exactly when the row has a kept form; the null in the table serves
        // as the flag, and there is no separate column for it.
        EXPECT_EQ(ParseRfc822Date(c.text, &kept) != FALSE, c.expected != nullptr) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(kept, c.expected ? c.expected : L"(untouched)") << testing::PrintToString(std::wstring(c.text));
    }
    // Parts left out are filled with the first month or day: "2026-12" is kept as 2026-12-01 and
    // "2026" as 2026-01-01. Hours and minutes may come without a colon, T1851, but need all four
    // digits, so T185 is refused, as are trailing characters after the zone.
    const struct
    {
        const wchar_t* text;
        const wchar_t* expected;
    } w3c[] = {
        {L"2026-12-24T18:51:00Z", L"2026-12-24T18:51:00Z"},
        {L"2026-12-24T18:51:00.123+01:00", L"2026-12-24T17:51:00Z"},
        {L"2026-12-24T18:51Z", L"2026-12-24T18:51:00Z"},
        {L"2026-12-24t23:30:00-05:00", L"2026-12-25T04:30:00Z"},
        {L"2026-12-24 18:51:00", L"2026-12-24T18:51:00Z"},   // no zone: UTC
        {L"2026-12-24", L"2026-12-24"},
        {L"Thu, 24 Dec 2026 18:51:00 +0000", L"2026-12-24T18:51:00Z"},
        {L"2026-02-30T10:00:00Z", nullptr},
        {L"2026-13-01", nullptr},
        {L"2026-12", L"2026-12-01"},
        {L"2026", L"2026-01-01"},
        {L"0000-01-01T00:00:00Z", nullptr},
        {L"2026-12-24T18:51:00+01:00x", nullptr},
        {L"2026-12-24T1851", L"2026-12-24T18:51:00Z"},
        {L"2026-12-24T185", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : w3c) {
        std::wstring kept = L"(untouched)";
        const std::wstring shown = c.text ? c.text : L"(null)";
        EXPECT_EQ(ParseW3cDate(c.text, &kept) != FALSE, c.expected != nullptr) << testing::PrintToString(shown);
        EXPECT_EQ(kept, c.expected ? c.expected : L"(untouched)") << testing::PrintToString(shown);
    }
}

// FormatFeedDate takes only the two forms the parsers keep, a bare day or a full UTC time, and
// turns them into text for display.
TEST(FeedDates, ShownInOneLocalForm)
{
    std::wstring shown;
    // A date without a time is shown as it stands, not shifted to the local zone; a shift could
    // otherwise turn it into the day before.
    ASSERT_TRUE(FormatFeedDate(L"2026-12-24", &shown));
    EXPECT_EQ(shown, L"24 Dec 2026");

    // A time is shown in the machine's local time.
    SYSTEMTIME utc = {2026, 12, 0, 24, 18, 51, 0, 0}, local;
    // The null zone means the one active on this machine. The expected text is worked out from it
    // at run time, so the test does not depend on where it runs.
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    // The month names are expected in English whatever the system language is. SYSTEMTIME counts
    // months from 1, hence the - 1 at the lookup.
    const wchar_t* months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                               L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    // Room enough for the longest form: "24 Dec 2026 18:51" takes 17 characters and the
    // terminator.
    WCHAR expected[32];
    swprintf(expected, 32, L"%u %ls %u %02u:%02u", local.wDay, months[local.wMonth - 1], local.wYear, local.wHour,
             local.wMinute);
    ASSERT_TRUE(FormatFeedDate(L"2026-12-24T18:51:00Z", &shown));
    EXPECT_EQ(shown, expected);
    ASSERT_TRUE(FormatFeedDate(L"2027-01-05T09:03:00Z", &shown));
    EXPECT_EQ(shown.find(L"Jan 2027") != std::wstring::npos || shown.find(L"Dec 2026") != std::wstring::npos, true);

    // Several of these are good dates for a feed, but not in a kept form: one has an offset, one
    // lacks seconds, one is in the RFC 822 style. They have to go through a parser first, and here
    // they are refused with the output untouched.
    for (const wchar_t* notKept : {L"", L"garbage", L"2026-12-24T18:51:00+01:00", L"2026-12-24T18:51Z",
                                   L"2026-02-30", L"Thu, 24 Dec 2026 18:51:00 GMT"}) {
        shown = L"(untouched)";
        EXPECT_FALSE(FormatFeedDate(notKept, &shown)) << testing::PrintToString(std::wstring(notKept));
        EXPECT_EQ(shown, L"(untouched)");
    }
    EXPECT_FALSE(FormatFeedDate(nullptr, &shown));
}

// An unreadable date costs the item its date, never the headline. Where a second date element
// exists, it is tried after the first one fails.
TEST_F(FeedReader, BadAndMissingDatesLeaveTheHeadlineWithout)
{
    ASSERT_TRUE(LoadFeed(
        "<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>S</title>"
        "<item><title>bad pubDate, good dc:date</title><pubDate>soon</pubDate><dc:date>2026-12-24</dc:date></item>"
        "<item><title>bad</title><pubDate>Thu, 32 Dec 2026 10:00:00 GMT</pubDate></item>"
        "<item><title>none</title></item>"
        "<item><title>empty</title><pubDate></pubDate></item></channel></rss>"));
    std::vector<CChannelItem*> items;
    m_channel.GetItems(items);
    // All four items are present, including those with a bad or an empty date, which makes the
    // indexes below valid.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(Or(items[0]->GetDate()), L"2026-12-24");
    // The bad, missing and empty dates must give null and not the text found in the feed, since
    // what is stored is expected to be in a kept form.
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(items[i]->GetDate(), nullptr) << i;

    // The same fallback for Atom: "published" comes first, and as it cannot be read here, the time
    // in "updated" is taken. In the second entry there is nothing left to fall back on.
    ASSERT_TRUE(LoadFeed(std::string("<feed ") + kAtom + "><title>S</title>"
                         "<entry><title>a</title><published>not a date</published>"
                         "<updated>2026-12-24T18:51:00Z</updated></entry>"
                         "<entry><title>b</title><updated>next week</updated></entry></feed>"));
    // Fetched anew after the reload, because the vector still held the items of the first feed.
    // The size of 2 asserted next also shows that GetItems replaces the contents of the vector and
    // does not append to them.
    m_channel.GetItems(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Or(items[0]->GetDate()), L"2026-12-24T18:51:00Z");
    EXPECT_EQ(items[1]->GetDate(), nullptr);
}

TEST(HtmlText, EscapingPlainTextAndSafeCuts)
{
    // By default the double quote is escaped and the apostrophe is left alone.
    EXPECT_EQ(EscapeHtml(L"<b>\"Q&A\"</b> it's"), L"&lt;b&gt;&quot;Q&amp;A&quot;&lt;/b&gt; it's");
    // With true as the second argument the apostrophe is escaped too, as a numeric reference.
    EXPECT_EQ(EscapeHtml(L"a'b\"", true), L"a&#39;b&quot;");

    // Tags are removed before references are decoded, so "&lt;gears&gt;" survives as visible text
    // in angle brackets. An unknown name such as "&bogus;" stays as written, while a number that
    // is no character (zero, half of a surrogate pair, or one far too large) becomes U+FFFD.
    const struct
    {
        const wchar_t* html;
        const wchar_t* text;
    } plain[] = {
        {L"Chains &amp; &lt;gears&gt; <em>explained</em>", L"Chains & <gears> explained"},
        {L"  Big\n <b>bold</b>\t news ", L"Big bold news"},
        {L"a < b and c > d", L"a < b and c > d"},
        {L"caf&eacute; &#233;&#xE9; &#x1F4F0; &bogus; & done", L"caf\u00e9 \u00e9\u00e9 \U0001F4F0 &bogus; & done"},
        {L"x<!-- a > b -->y", L"xy"},
        {L"cut <a href=", L"cut"},
        {L"&#0; &#xD800; &#99999999999;", L"\uFFFD \uFFFD \uFFFD"},
    };
    for (const auto& c : plain)
        EXPECT_EQ(HtmlToPlainText(c.html), c.text) << testing::PrintToString(std::wstring(c.html));

    // A cut must not fall inside a tag, a comment, a reference or a surrogate pair; it moves back
    // to where that piece began. In "Fish &amp; chips" the reference fills positions 5 to 9, so a
    // limit of 8 gives 5, while a limit of 10 falls right behind it and stands.
    const struct
    {
        const wchar_t* html;
        size_t max;
        // The expected length, at most the limit and at most the length of the text: "short" with
        // a limit of 10 gives 5.
        size_t cut;
    } cuts[] = {
        {L"short", 10, 5},
        {L"ab<b>cd", 4, 2},             // inside a tag
        {L"ab<b>cd", 5, 5},             // right after it
        {L"Fish &amp; chips", 8, 5},    // inside a reference
        {L"Fish &amp; chips", 10, 10},
        {L"a < b c", 4, 4},             // "<" that opens nothing
        {L"x<!-- a > b -->y", 10, 1},   // inside a comment holding ">"
        {L"\U0001F4F0\U0001F4F0", 3, 2}, // between the halves of a pair
    };
    for (const auto& c : cuts)
        EXPECT_EQ(SafeHtmlCut(c.html, c.max), c.cut) << testing::PrintToString(std::wstring(c.html)) << " " << c.max;
}

} // namespace

// The download run's cheap check of a body before it replaces a cache file:
// every kind of feed the reader takes passes it, anything else is refused.
TEST(FeedBodyCheck, TakesEveryFeedTheReaderReads)
{
    const struct
    {
        // For JSON the version decides, wherever it stands in the object and even with its slashes
        // escaped. A byte-order mark or blanks before the first brace, and a line feed after the
        // last, must not matter.
        const char* body;
        // Malformed is for a body that starts like a feed but is cut off; NotFeed is for a
        // complete document of another kind, such as a web page or a JSON error message. None
        // means that the body may replace the cache file.
        FetchError expected;
    } cases[] = {
        {"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>", FetchError::None},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"></rdf:RDF>", FetchError::None},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title></feed>", FetchError::None},
        {"<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"></a:feed>\n", FetchError::None},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title>", FetchError::Malformed},
        {"<!DOCTYPE html><html><head></head></html>", FetchError::NotFeed},
        {"\xEF\xBB\xBF {\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": []}\n", FetchError::None},
        {"{\"items\": [], \"version\": \"https:\\/\\/jsonfeed.org\\/version\\/1\"}", FetchError::None},
        {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [", FetchError::Malformed},
        {"{\"error\": \"rate limited\"}", FetchError::NotFeed},
    };
    for (const auto& c : cases) {
        // The rows reuse one file. After a failed write the check would judge the body of the row
        // before, so the test stops instead.
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"body.tmp"), c.body));
        EXPECT_EQ(CDownloadRun::CheckFeedBody(CachePath(L"body.tmp").c_str()), c.expected) << c.body;
    }
    // This test has no fixture that empties the cache folder, so it removes its own file.
    DeleteFileW(CachePath(L"body.tmp").c_str());
}
