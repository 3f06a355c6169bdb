// Site verification driven through its real dialog against the in-process HTTP
// server: which documents are accepted, what lands in the cache folder, and the
// status line the user reads.
#include <gtest/gtest.h>
#include <cwchar>
#include <string>
#include <vector>
#include "ui/VerifyFeedDlg.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "ui/WindowBase.h"

namespace {

const wchar_t kCaption[] = L"Verifying News Feed";
const wchar_t kError[] = L"Error: Could not validate site";

const char kRss2[] =
    "<?xml version=\"1.0\"?>\n"
    "<rss version=\"2.0\"><channel><title>Example News</title><link>http://news.example/</link>"
    "<description>All the news</description>"
    "<item><title>First</title><link>http://news.example/1</link></item></channel></rss>\n";

const char kRss1[] =
    "<?xml version=\"1.0\"?>\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
    "<channel rdf:about=\"http://rdf.example/\"><title>RDF Site</title><link>http://rdf.example/</link>"
    "<description>Resources</description></channel>"
    "<item rdf:about=\"http://rdf.example/a\"><title>A</title><link>http://rdf.example/a</link></item>"
    "</rdf:RDF>\n";

const char kAtom10[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"html\">Atom &amp;amp; Co</title>"
    "<link rel=\"self\" href=\"http://atom.example/feed\"/><link rel=\"alternate\" href=\"http://atom.example/\"/>"
    "<subtitle>Entries</subtitle><entry><title>A</title><link href=\"http://atom.example/a\"/></entry></feed>\n";

const char kAtom03[] =
    "<?xml version=\"1.0\"?>\n"
    "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>Old Atom</title>"
    "<link rel=\"alternate\" type=\"text/html\" href=\"http://old.example/\"/><tagline>Still here</tagline>"
    "<entry><title>A</title></entry></feed>\n";

std::wstring LoadText(UINT id)
{
    WCHAR buffer[256] = {};
    LoadStringW(g_hInstance, id, buffer, 256);
    return buffer;
}

struct VerifyRun
{
    INT_PTR result = -1;
    std::vector<std::wstring> statusTexts;
    std::wstring shownAddress;
    bool scriptOk = false;
    std::string failure;
};

// Runs the dialog as the Site Manager does; after a failure the user reads the
// error and closes the dialog.
VerifyRun RunVerification(CChannel* pChannel, const CChannelList* pSubscribed = nullptr)
{
    VerifyRun run;
    gui::CTextLog log(IDC_VERIFY_STATUS);
    gui::CUiScript script;
    HWND hDlg = nullptr;
    script.Step("dialog open", [&] { return (hDlg = gui::FindDialog(kCaption)) != nullptr; })
        .Step("verification over", [&] {
            if (!IsWindow(hDlg) || !IsWindowVisible(hDlg))
                return true;   // success closes it by itself
            if (gui::ItemText(hDlg, IDC_VERIFY_STATUS) != kError)
                return false;
            run.shownAddress = gui::ItemText(hDlg, IDC_VERIFY_URL);
            gui::PostCommand(hDlg, IDCANCEL);
            return true;
        })
        .MayEndBefore();   // a verified feed closes the dialog before any step runs
    CVerifyFeedDlg dlg;
    dlg.SetSubscribedChannels(pSubscribed);
    script.Start();
    run.result = dlg.DoModal(g_hInstance, nullptr, pChannel);
    run.scriptOk = script.Finish();
    run.failure = script.Failure();
    run.statusTexts = log.Texts();
    return run;
}

class VerifyFeedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override { m_server.Stop(); }

    CHttpTestServer m_server;
};

TEST_F(VerifyFeedTest, AcceptsRssRdfAndAtomFeedsAndStoresThemAsTheirCacheFiles)
{
    struct Case
    {
        const char* name;
        const char* body;
        const wchar_t* title;
        const wchar_t* link;
        const wchar_t* description;
        const wchar_t* fileName;
    };
    const Case cases[] = {
        {"RSS 2.0", kRss2, L"Example News", L"http://news.example/", L"All the news", L"ExampleNews.xml"},
        {"RSS 1.0", kRss1, L"RDF Site", L"http://rdf.example/", L"Resources", L"RDFSite.xml"},
        {"Atom 1.0", kAtom10, L"Atom & Co", L"http://atom.example/", L"Entries", L"Atom.xml"},
        {"Atom 0.3", kAtom03, L"Old Atom", L"http://old.example/", L"Still here", L"OldAtom.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        m_server.SetRoute("/feed.xml", HttpTestResponse::Ok(c.body, "\"e1\""));
        CChannel channel;
        std::wstring url = m_server.Url(L"/feed.xml");
        channel.SetXmlUrl(url.c_str());

        VerifyRun run = RunVerification(&channel);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, IDOK);
        ASSERT_TRUE(channel.GetTitle());
        EXPECT_STREQ(channel.GetTitle(), c.title);
        EXPECT_STREQ(channel.GetHtmlUrl(), c.link);
        EXPECT_STREQ(channel.GetDescription(), c.description);
        EXPECT_STREQ(channel.GetFileName(), c.fileName);
        EXPECT_STREQ(channel.GetXmlUrl(), url.c_str());
        EXPECT_EQ(channel.GetEtag(), nullptr);
        // The feed in the cache came now: the site's download time says so.
        ASSERT_TRUE(channel.GetDateDownloaded());
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        EXPECT_EQ(swscanf(channel.GetDateDownloaded(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                          &second),
                  6);
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59);
        EXPECT_EQ(wcslen(channel.GetDateDownloaded()), 19u) << "two digits for all but the year";
        EXPECT_EQ(channel.m_downloadStatus.load(), DownloadStatus::Idle);

        EXPECT_EQ(testfiles::ReadCacheFile(c.fileName), c.body);
        EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{c.fileName});   // no scratch file
        const std::vector<std::wstring> expected = {L"Checking URL", L"Downloading feed", L"Parsing",
                                                    L"Added \"" + std::wstring(c.title) + L"\""};
        EXPECT_EQ(run.statusTexts, expected);
    }
}

TEST_F(VerifyFeedTest, RefusesWhatIsNotAFeedWithLinkAndWritesNothing)
{
    struct Case
    {
        const char* name;
        const wchar_t* target;   // null: an empty address
        HttpTestResponse response;
        bool downloads;
    };
    const Case cases[] = {
        {"empty address", nullptr, HttpTestResponse::Ok(kRss2), false},
        {"not an address", L"", HttpTestResponse::Ok(kRss2), false},
        {"404", L"/missing.xml", HttpTestResponse::Status(404, "<html>gone</html>"), true},
        {"web page", L"/page.html",
         HttpTestResponse::Ok("<html><head><title>Home</title></head><body><p>Hello<br></body></html>"), true},
        {"well-formed page", L"/page.xhtml",
         HttpTestResponse::Ok("<html><head><title>Home</title></head><body/></html>"), true},
        {"channel without link", L"/nolink.xml",
         HttpTestResponse::Ok("<rss><channel><title>No Link</title><description>d</description></channel></rss>"),
         true},
        {"channel without title", L"/notitle.xml",
         HttpTestResponse::Ok("<rss><channel><link>http://x.example/</link></channel></rss>"), true},
        {"rss without channel", L"/empty.xml", HttpTestResponse::Ok("<rss version=\"2.0\"/>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        std::wstring url;
        if (c.target) {
            url = *c.target ? m_server.Url(c.target) : L"not a web address";
            std::string path(c.target, c.target + wcslen(c.target));
            m_server.SetRoute(path, c.response);
        }
        m_server.ClearRequests();
        CChannel channel;
        channel.SetXmlUrl(url.c_str());

        VerifyRun run = RunVerification(&channel);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.shownAddress, url);
        EXPECT_TRUE(testfiles::CacheFiles().empty());   // neither scratch nor cache file
        EXPECT_EQ(m_server.RequestCount(), c.downloads ? 1u : 0u);
        ASSERT_FALSE(run.statusTexts.empty());
        EXPECT_EQ(run.statusTexts.back(), kError);
        if (!c.downloads) {
            EXPECT_EQ(run.statusTexts[run.statusTexts.size() - 2], LoadText(IDS_INVALIDFEEDURL).substr(0, 63));
        }
    }
}

TEST_F(VerifyFeedTest, DialogIsOnScreenWithItsStatusWhileTheFeedDownloads)
{
    // The UI thread is busy with the transfer; the server's thread looks at the
    // screen, with calls that send no message to the blocked thread.
    bool visible = false;
    std::wstring address, status;
    m_server.SetHandler("/feed.xml", [&](const HttpTestRequest&) {
        HWND hDlg = FindWindowW(nullptr, kCaption);
        visible = hDlg && IsWindowVisible(hDlg);
        WCHAR text[300] = {};
        InternalGetWindowText(GetDlgItem(hDlg, IDC_VERIFY_URL), text, 300);
        address = text;
        InternalGetWindowText(GetDlgItem(hDlg, IDC_VERIFY_STATUS), text, 300);
        status = text;
        return HttpTestResponse::Ok(kRss2);
    });
    CChannel channel;
    std::wstring url = m_server.Url(L"/feed.xml");
    channel.SetXmlUrl(url.c_str());
    VerifyRun run = RunVerification(&channel);
    ASSERT_TRUE(run.scriptOk) << run.failure;
    EXPECT_EQ(run.result, IDOK);
    EXPECT_TRUE(visible);
    EXPECT_EQ(address, url);
    EXPECT_EQ(status, L"Downloading feed");
}

TEST_F(VerifyFeedTest, WithoutChannelShowsNothing)
{
    CVerifyFeedDlg dlg;
    EXPECT_EQ(dlg.DoModal(g_hInstance, nullptr, nullptr), 0);
    EXPECT_TRUE(gui::ThreadDialogs().empty());
}

TEST_F(VerifyFeedTest, NewSiteNeverTakesOverAnotherSitesCacheFile)
{
    const char kBody[] =
        "<rss><channel><title>The Daily Example Wire</title><link>http://wire.example/</link></channel></rss>";
    m_server.SetRoute("/wire.xml", HttpTestResponse::Ok(kBody));
    std::wstring url = m_server.Url(L"/wire.xml");

    struct Case
    {
        const char* name;
        std::vector<const wchar_t*> subscribedNames;
        std::vector<const wchar_t*> cachedFiles;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"free", {L"Other.xml"}, {}, L"TheDailyExampl.xml"},
        {"used by a subscribed site", {L"TheDailyExampl.xml"}, {}, L"TheDailyExamp2.xml"},
        {"used in another case", {L"thedailyexampl.XML"}, {}, L"TheDailyExamp2.xml"},
        {"a file in the cache folder", {}, {L"TheDailyExampl.xml"}, L"TheDailyExamp2.xml"},
        {"both and the next", {L"TheDailyExampl.xml"}, {L"TheDailyExamp2.xml"}, L"TheDailyExamp3.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        CChannelList subscribed;
        for (const wchar_t* name : c.subscribedNames) {
            auto* pOther = new CChannel();
            pOther->SetTitle(L"The Daily Example Weblog");
            pOther->SetFileName(name);
            subscribed.Add(pOther);
        }
        for (const wchar_t* name : c.cachedFiles)
            ASSERT_TRUE(testfiles::WriteCacheFile(name, "old feed"));

        CChannel channel;
        channel.SetXmlUrl(url.c_str());
        VerifyRun run = RunVerification(&channel, &subscribed);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, IDOK);
        EXPECT_STREQ(channel.GetFileName(), c.expected);
        EXPECT_EQ(testfiles::ReadCacheFile(c.expected), kBody);
        for (const wchar_t* name : c.cachedFiles)
            EXPECT_EQ(testfiles::ReadCacheFile(name), "old feed");
    }
}

TEST_F(VerifyFeedTest, TitleThatGivesNoUsableFileNameStillGetsACacheFile)
{
    struct Case
    {
        const char* title;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"a>b", L"ab.xml"},
        {"News &gt; Tech", L"NewsTech.xml"},
        {"CON", L"CON_.xml"},
        {"lpt1", L"lpt1_.xml"},
        {"&lt;b&gt;P|R?N*&lt;/b&gt;", L"PRN_.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testfiles::ResetCacheAndSettings();
        std::string body = std::string("<rss><channel><title>") + c.title +
                           "</title><link>http://site.example/</link></channel></rss>";
        m_server.SetRoute("/feed.xml", HttpTestResponse::Ok(body));
        std::wstring url = m_server.Url(L"/feed.xml");
        CChannel channel;
        channel.SetXmlUrl(url.c_str());
        VerifyRun run = RunVerification(&channel);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, IDOK);
        EXPECT_STREQ(channel.GetFileName(), c.expected);
        EXPECT_EQ(testfiles::ReadCacheFile(c.expected), body);
    }
}

TEST(UniqueFileName, NumberTakesThePlaceOfTheLastCharacters)
{
    testfiles::ResetCacheAndSettings();
    struct Case
    {
        const wchar_t* derived;
        int taken;   // how many variations are already in use
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"QZ.xml", 1, L"QZ2.xml"},
        {L".xml", 1, L"2.xml"},
        {L"TheDailyExampl.xml", 9, L"TheDailyExam10.xml"},
        {L"COM.xml", 1, L"COM10.xml"},   // COM2 to COM9 are devices
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expected);
        CChannelList subscribed;
        CChannel probe;
        probe.SetFileName(c.derived);
        for (int i = 0; i < c.taken; ++i) {
            ASSERT_TRUE(CVerifyFeedDlg::MakeUniqueFileName(&probe, &subscribed));
            auto* pTaken = new CChannel();
            pTaken->SetFileName(probe.GetFileName());
            subscribed.Add(pTaken);
            probe.SetFileName(c.derived);
        }
        ASSERT_TRUE(CVerifyFeedDlg::MakeUniqueFileName(&probe, &subscribed));
        EXPECT_STREQ(probe.GetFileName(), c.expected);
        EXPECT_LE(wcslen(probe.GetFileName()), 18u);
    }
}

}  // namespace
