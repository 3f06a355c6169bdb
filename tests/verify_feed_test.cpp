// Site verification driven through its real dialog against the in-process HTTP
// server: which documents are accepted, what lands in the cache folder, and the
// status line the user reads.
#include <gtest/gtest.h>
#include <cwchar>
#include <string>
#include <vector>
#include "ui/VerifyFeedDlg.h"
#include <commctrl.h>
#include "net/HttpFetcher.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/SamplePaths.h"
#include "ui/SiteManagerDlg.h"
#include "ui/WindowBase.h"

namespace {

// The scripts find the dialog by this exact window title. If the dialog's caption changes and this
// does not, the "dialog open" steps never succeed, and the handler that looks the window up from
// the server thread finds nothing.
const wchar_t kCaption[] = L"Verifying News Feed";
// The failure prompt doubles as a signal: RunVerification polls the top line until it equals this
// text and takes that as the end of a failed check.
const wchar_t kError[] = L"Error: Could not validate site";

// Feed bodies are compared byte for byte with the cache file, so even the closing newline counts.
const char kRss2[] =
    "<?xml version=\"1.0\"?>\n"
    "<rss version=\"2.0\"><channel><title>Example News</title><link>http://news.example/</link>"
    "<description>All the news</description>"
    "<item><title>First</title><link>http://news.example/1</link></item></channel></rss>\n";

// In RSS 1.0 the items stand beside the channel element, not inside it, so a reader that looks for
// them only within the channel would miss them.
const char kRss1[] =
    "<?xml version=\"1.0\"?>\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\">"
    "<channel rdf:about=\"http://rdf.example/\"><title>RDF Site</title><link>http://rdf.example/</link>"
    "<description>Resources</description></channel>"
    "<item rdf:about=\"http://rdf.example/a\"><title>A</title><link>http://rdf.example/a</link></item>"
    "</rdf:RDF>\n";

// The title is escaped twice: XML parsing turns &amp;amp; into &amp;, and because its type is html
// a second decoding gives the expected "Atom & Co". The self link comes first on purpose of the
// check: taking the first link instead of the alternate one would give the feed's address as the
// home page.
const char kAtom10[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"html\">Atom &amp;amp; Co</title>"
    "<link rel=\"self\" href=\"http://atom.example/feed\"/><link rel=\"alternate\" href=\"http://atom.example/\"/>"
    "<subtitle>Entries</subtitle><entry><title>A</title><link href=\"http://atom.example/a\"/></entry></feed>\n";

// The older Atom has another namespace and a tagline where Atom 1.0 has a subtitle; the tagline
// must end up as the channel's description.
const char kAtom03[] =
    "<?xml version=\"1.0\"?>\n"
    "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>Old Atom</title>"
    "<link rel=\"alternate\" type=\"text/html\" href=\"http://old.example/\"/><tagline>Still here</tagline>"
    "<entry><title>A</title></entry></feed>\n";

// The home page is the bare word "home", so the result depends on the base address it is resolved
// against: from /blog/feed.json it becomes /blog/home.
const char kJsonFeed[] = "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"Json Blog\","
                         " \"home_page_url\": \"home\", \"items\": [{\"id\": \"a\", \"title\": \"A\"}]}";

// Expected reasons taken from the string resources follow any rewording there. The buffer starts
// zeroed, so an id without a string gives an empty result, and a text of more than 255 characters
// is cut.
std::wstring LoadText(UINT id)
{
    WCHAR buffer[256] = {};
    LoadStringW(g_hInstance, id, buffer, 256);
    return buffer;
}

// How a user closes the dialog: its button, Enter, Escape, the close box; or
// the dialog is destroyed under it, as when its owner goes.
enum class Close { Button, Enter, Escape, CloseBox, Destroy };

// Must run on the dialog's own thread, because GetFocus sees only the calling thread's focus and
// DestroyWindow works only for windows of that thread. The posted ways return before the dialog
// has closed; Destroy has finished with the window when it returns.
void CloseDialog(HWND hDlg, Close how)
{
    HWND hFocus = GetFocus();
    // Keys go to the focused control, as real typing does. When nothing has the focus, or it lies
    // outside this dialog, the dialog itself receives them, so they never reach a foreign window.
    if (!hFocus || (hFocus != hDlg && !IsChild(hDlg, hFocus)))
        hFocus = hDlg;
    switch (how) {
    case Close::Button:
        gui::Press(hDlg, IDCANCEL);
        break;
    case Close::Enter:
        // Posted, not sent: only messages taken from the queue pass through the dialog's message
        // loop, which turns Enter and Escape into button commands. A sent WM_KEYDOWN would go
        // straight to the control's window procedure and skip that translation. The same holds for
        // Escape below.
        PostMessageW(hFocus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(hFocus, WM_KEYUP, VK_RETURN, 0xC01C0001);
        break;
    case Close::Escape:
        PostMessageW(hFocus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(hFocus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    case Close::CloseBox:
        // This is the message a click on the title bar's close box produces. Default processing
        // turns it into WM_CLOSE, which a dialog by default answers with the IDCANCEL command.
        PostMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case Close::Destroy:
        // No button command is involved here, so the dialog has to clean up on the destruction
        // messages alone.
        DestroyWindow(hDlg);
        break;
    }
}

// What one run left behind, copied out because the dialog's controls are gone by the time a test
// looks. The address, prompt and button stay empty after a success, since they are read only once
// the error prompt is showing; the result and the status texts are filled either way.
struct VerifyRun
{
    INT_PTR result = -1;
    std::vector<std::wstring> statusTexts;
    std::wstring shownAddress;   // "Validating:" after a failure
    std::wstring prompt;         // the top line after a failure
    std::wstring button;         // the button's text after a failure
    bool scriptOk = false;
    std::string failure;
};

// Runs the dialog as the Site Manager does; after a failure the user reads the
// error and closes the dialog.
VerifyRun RunVerification(CChannel* pChannel, const CChannelList* pSubscribed = nullptr, Close how = Close::Button)
{
    VerifyRun run;
    // Made before the dialog opens and read after it has closed, so the whole sequence of status
    // texts can be compared. The script only polls, and could miss a text that is replaced
    // quickly.
    gui::CTextLog log(IDC_VERIFY_STATUS);
    gui::CUiScript script;
    HWND hDlg = nullptr;
    // A step that returns false is tried again later. The handle is captured by reference: this
    // step stores it and the next one uses it.
    script.Step("dialog open", [&] { return (hDlg = gui::FindDialog(kCaption)) != nullptr; })
        .Step("verification over", [&] {
            // This has to come before the prompt is read. A dialog that has already closed would
            // never show the error text, and the step would wait for it in vain.
            if (!IsWindow(hDlg) || !IsWindowVisible(hDlg))
                return true;   // success closes it by itself
            // Any other prompt means the check is still running.
            if (gui::ItemText(hDlg, IDC_VERIFY_PROMPT) != kError)
                return false;
            // The texts are read before closing, because Close::Destroy removes the controls at
            // once.
            run.prompt = gui::ItemText(hDlg, IDC_VERIFY_PROMPT);
            run.shownAddress = gui::ItemText(hDlg, IDC_VERIFY_URL);
            run.button = gui::ItemText(hDlg, IDCANCEL);
            CloseDialog(hDlg, how);
            return true;
        })
        .MayEndBefore();   // a verified feed closes the dialog before any step runs
    CVerifyFeedDlg dlg;
    dlg.SetSubscribedChannels(pSubscribed);
    // DoModal does not return until the dialog is closed, so the script has to be running first;
    // the steps then act from inside the modal run. Finish and Failure are asked only after it has
    // ended.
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
    // Each test starts from a reset cache folder and settings. A fatal failure in SetUp makes the
    // test body be skipped, so no test runs without its server.
    void SetUp() override
    {
        testfiles::ResetCacheAndSettings();
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        m_server.Stop();
        // The timeout belongs to the class, not to one fetcher, so the value one test sets would
        // otherwise stay in force for the tests after it.
        CHttpFetcher::SetTimeout(0);
    }

    // The fixture object is built anew for each test, so routes and request counts do not carry
    // over between tests, only between the rounds of a loop within one.
    CHttpTestServer m_server;
};

// Each round serves one body at the same path, runs the real dialog, and then checks three results
// against each other: the channel's fields, the bytes in the cache folder and the exact status
// sequence.
TEST_F(VerifyFeedTest, AcceptsRssRdfAndAtomFeedsAndStoresThemAsTheirCacheFiles)
{
    struct Case
    {
        const char* name;
        const char* body;
        const wchar_t* title;
        // Null here, and in the description, means the field must be unset. EXPECT_STREQ treats a
        // null pointer and an empty string as different, so "" would fail.
        const wchar_t* link;
        const wchar_t* description;
        const wchar_t* fileName;
    };
    // File names come from the title without its spaces and keep the .xml ending even for JSON. In
    // the JSON case the title stays plain text, while the description is expected in HTML form, "a
    // & b" becoming "a &amp; b".
    const Case cases[] = {
        {"RSS 2.0", kRss2, L"Example News", L"http://news.example/", L"All the news", L"ExampleNews.xml"},
        {"RSS 1.0", kRss1, L"RDF Site", L"http://rdf.example/", L"Resources", L"RDFSite.xml"},
        {"Atom 1.0", kAtom10, L"Atom & Co", L"http://atom.example/", L"Entries", L"Atom.xml"},
        {"Atom 0.3", kAtom03, L"Old Atom", L"http://old.example/", L"Still here", L"OldAtom.xml"},
        // Sites without a web page of their own, and a feed that names no title.
        {"RSS with only its own address", "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">"
         "<channel><title>Self Only</title><atom:link rel=\"self\" href=\"http://self.example/feed\"/>"
         "<description>d</description><item><title>i</title></item></channel></rss>",
         L"Self Only", nullptr, L"d", L"SelfOnly.xml"},
        {"RSS with an empty link", "<rss version=\"2.0\"><channel><title>Empty Link</title><link/>"
         "<item><title>i</title></item></channel></rss>", L"Empty Link", nullptr, nullptr, L"EmptyLink.xml"},
        {"Atom without a title", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"http://t.example/\"/>"
         "<entry><title>i</title></entry></feed>", L"No title", L"http://t.example/", nullptr, L"Notitle.xml"},
        {"RSS without a title", "<rss version=\"2.0\"><channel><link>http://r.example/</link>"
         "<item><title>i</title></item></channel></rss>", L"No title", L"http://r.example/", nullptr, L"Notitle.xml"},
        {"RDF without a title", "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://purl.org/rss/1.0/\"><channel><link>http://d.example/</link></channel>"
         "<item><title>i</title></item></rdf:RDF>", L"No title", L"http://d.example/", nullptr, L"Notitle.xml"},
        // JSON Feed, its version written with escaped slashes as PHP writes it,
        // its description plain text.
        {"JSON Feed 1.1", "\xEF\xBB\xBF\n {\"version\": \"https:\\/\\/jsonfeed.org\\/version\\/1.1\", \"title\": \"Json <News>\","
         " \"home_page_url\": \"http://json.example/\", \"description\": \"a & b\","
         " \"items\": [{\"id\": \"1\", \"content_text\": \"x\"}]}",
         L"Json <News>", L"http://json.example/", L"a &amp; b", L"Json.xml"},
        {"JSON Feed 1.0 without a title", "{\"version\": \"https://jsonfeed.org/version/1\", \"items\": []}",
         L"No title", nullptr, nullptr, L"Notitle.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in every round: four cases end in Notitle.xml, and a file left by an earlier one
        // would push the next to a numbered name.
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
        // The response did carry the ETag "e1", but verification must leave the channel without
        // one.
        EXPECT_EQ(channel.GetEtag(), nullptr);
        // The feed in the cache came now: the site's download time says so.
        ASSERT_TRUE(channel.GetDateDownloaded());
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        // Reading with %d also accepts single digits such as 2024-5-1, so this proves only the
        // order and the separators; the ranges and the length are checked separately.
        EXPECT_EQ(swscanf(channel.GetDateDownloaded(), L"%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                          &second),
                  6);
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59);
        // Ten characters of date, one space and eight of time make 19, as in 2024-05-01 07:08:09.
        EXPECT_EQ(wcslen(channel.GetDateDownloaded()), 19u) << "two digits for all but the year";
        EXPECT_EQ(channel.m_downloadStatus.load(), DownloadStatus::Idle);

        // The file must hold the document as it was sent, including the byte order mark and
        // leading blank of the JSON case, not a rewritten form.
        EXPECT_EQ(testfiles::ReadCacheFile(c.fileName), c.body);
        EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{c.fileName});   // no scratch file
        const std::vector<std::wstring> expected = {L"Checking URL", L"Downloading feed", L"Parsing",
                                                    L"Added \"" + std::wstring(c.title) + L"\""};
        EXPECT_EQ(run.statusTexts, expected);
    }
}

// Whatever the cause, a failure has to look the same to the user apart from the last status text,
// and has to leave the cache folder empty. The request count shows how far each case got.
TEST_F(VerifyFeedTest, SaysWhyItFailedAndWritesNothing)
{
    // Starting and stopping a second server yields a well-formed local address at which nothing
    // listens any more, without relying on a fixed port.
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring closedUrl = closed.Url(L"/feed.xml");
    closed.Stop();
    // Limits how long the silent server case takes; TearDown undoes it.
    CHttpFetcher::SetTimeout(1000);

    const std::wstring notHttp = LoadText(IDS_VERIFY_NOTHTTP);
    const std::wstring noFeed = LoadText(IDS_VERIFY_NOFEEDLINK);
    const std::wstring notFeed = LoadText(IDS_VERIFY_NOTFEED);
    // Expected for every document that cannot be parsed and is not taken for a web page: broken
    // XML, plain text, and also a JSON Feed that is cut short.
    const wchar_t kNotXml[] = L"The document is not well-formed XML.";
    struct Case
    {
        const char* name;
        std::wstring url;   // a path alone is on the test server
        HttpTestResponse response;
        std::wstring reason;
        // Counts only what reached the fixture's server. It is 0 for addresses refused outright
        // and also for the stopped server and the unknown host, which are other destinations.
        size_t requests;
    };
    // The first cases offer a good feed that must never be asked for. The 500 answer carries a
    // valid feed too, which shows that the status decides and not the body. An rss element without
    // a channel is well-formed, so it is reported as not a feed, not as bad XML.
    const Case cases[] = {
        {"empty address", L"", HttpTestResponse::Ok(kRss2), notHttp, 0},
        {"not an address", L"not a web address", HttpTestResponse::Ok(kRss2), notHttp, 0},
        {"another scheme", L"ftp://127.0.0.1/feed.xml", HttpTestResponse::Ok(kRss2), notHttp, 0},
        {"no server at the address", closedUrl, HttpTestResponse::Ok(kRss2), L"Could not connect to the host.", 0},
        {"unknown host", L"http://name.invalid/feed.xml", HttpTestResponse::Ok(kRss2),
         L"The host name was not found.", 0},
        {"silent server", L"/silent.xml", HttpTestResponse::Ok(kRss2).NeverAnswer(),
         L"The server did not answer in time.", 1},
        {"404", L"/missing.xml", HttpTestResponse::Status(404, "<html>gone</html>"),
         L"The server answered with HTTP status 404.", 1},
        {"500", L"/broken.xml", HttpTestResponse::Status(500, kRss2), L"The server answered with HTTP status 500.", 1},
        {"cut short", L"/cut.xml", HttpTestResponse::Ok(kRss2).DropAfter(40),
         L"The download ended before the whole file arrived.", 1},
        {"web page without a feed", L"/page.html",
         HttpTestResponse::Ok("<html><head><title>Home</title></head><body><p>Hello<br></body></html>"), noFeed, 1},
        {"well-formed page without a feed", L"/page.xhtml",
         HttpTestResponse::Ok("<html><head><title>Home</title></head><body/></html>"), noFeed, 1},
        {"cut short", L"/bad.xml", HttpTestResponse::Ok("<rss><channel><title>T</title>"), kNotXml, 1},
        {"plain text", L"/notes.txt", HttpTestResponse::Ok("just words"), kNotXml, 1},
        {"XML of another kind", L"/note.xml",
         HttpTestResponse::Ok("<?xml version=\"1.0\"?><note><to>you</to></note>"), notFeed, 1},
        {"rss without channel", L"/empty.xml", HttpTestResponse::Ok("<rss version=\"2.0\"/>"), notFeed, 1},
        {"JSON of another kind", L"/api.json", HttpTestResponse::Ok("{\"version\": \"2\", \"items\": []}"), notFeed, 1},
        {"JSON without its end", L"/cut.json",
         HttpTestResponse::Ok("{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": ["), kNotXml, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        std::wstring url = c.url;
        // The route is registered under the bare path before url is replaced by the full address.
        // Copying wide characters into a narrow string this way holds only for ASCII paths.
        if (!url.empty() && url[0] == L'/') {
            m_server.SetRoute(std::string(url.begin(), url.end()), c.response);
            url = m_server.Url(url);
        }
        // Makes the count below that of this round alone.
        m_server.ClearRequests();
        CChannel channel;
        channel.SetXmlUrl(url.c_str());

        VerifyRun run = RunVerification(&channel);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.prompt, kError);
        EXPECT_EQ(run.button, L"Close");
        // After a failure the dialog still shows the address exactly as it was given, even when it
        // is empty or no address at all.
        EXPECT_EQ(run.shownAddress, url);
        EXPECT_TRUE(testfiles::CacheFiles().empty());   // neither scratch nor cache file
        EXPECT_EQ(m_server.RequestCount(), c.requests);
        // Fatal, because calling back() on an empty vector is undefined.
        ASSERT_FALSE(run.statusTexts.empty());
        // Only the last text is compared, since the ones before it depend on the stage at which
        // the check stopped.
        EXPECT_EQ(run.statusTexts.back(), c.reason);
    }
}

TEST_F(VerifyFeedTest, AFailedCheckClosesWithEnterEscapeTheButtonOrTheCloseBox)
{
    m_server.SetRoute("/missing.xml", HttpTestResponse::Status(404));
    // Destroying the window is not in this list; the test that cancels a slow transfer covers it.
    const Close ways[] = {Close::Button, Close::Enter, Close::Escape, Close::CloseBox};
    for (Close how : ways) {
        SCOPED_TRACE(static_cast<int>(how));
        CChannel channel;
        channel.SetXmlUrl(m_server.Url(L"/missing.xml").c_str());
        VerifyRun run = RunVerification(&channel, nullptr, how);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(run.result, 0);
    }
}

// The address given is a web page, and the channel must end up with the address of the feed which
// that page names. That takes two requests, one for the page and one for the feed.
TEST_F(VerifyFeedTest, AWebPageSubscribesTheFeedItNames)
{
    // The stylesheet link is on every page, so merely finding a link element is not enough: its
    // rel and type have to be examined.
    const std::string kPageStart = "<!DOCTYPE html>\n<html><head><title>Blog</title>"
                                   "<link rel=\"stylesheet\" href=\"/style.css\">";
    // The unclosed br makes each page invalid as XML, so the feed link has to be found by reading
    // it as HTML.
    const std::string kPageEnd = "</head><body><p>Welcome<br></body></html>";
    m_server.SetRoute("/blog/feed.xml", HttpTestResponse::Ok(kRss2));
    m_server.SetRoute("/blog/atom.xml", HttpTestResponse::Ok(kAtom10));
    m_server.SetRoute("/blog/feed.json", HttpTestResponse::Ok(kJsonFeed));
    m_server.SetRoute("/gone.xml", HttpTestResponse::Status(410));
    // A page that names no feed, used below as a link's target to show what happens when the
    // promised feed is itself a page.
    m_server.SetRoute("/other.html", HttpTestResponse::Ok(kPageStart + kPageEnd));
    const std::wstring feed = m_server.Url(L"/blog/feed.xml");
    const std::wstring atom = m_server.Url(L"/blog/atom.xml");
    const std::wstring json = m_server.Url(L"/blog/feed.json");
    // A narrow copy of the address for use inside the HTML; it is plain ASCII, so nothing is lost.
    const std::string absolute(feed.begin(), feed.end());

    struct Case
    {
        const char* name;
        std::string links;
        std::wstring feedUrl;    // what is subscribed; "" when the check fails
        std::wstring reason;     // the last status text of a failure
        size_t requests;
    };
    const Case cases[] = {
        {"one link", "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"" + absolute + "\">", feed,
         L"", 2},
        {"relative link", "<link rel=alternate type=application/rss+xml href=feed.xml>", feed, L"", 2},
        {"two links: the first", "<link rel='alternate' type='application/atom+xml' href='/blog/atom.xml'/>"
                                 "<link rel='alternate' type='application/rss+xml' href='/blog/feed.xml'/>",
         atom, L"", 2},
        {"a JSON Feed", "<link rel=\"alternate\" type=\"application/feed+json\" href=\"feed.json\">", json, L"", 2},
        {"no feed link", "<link rel=\"icon\" href=\"/i.png\">", L"", LoadText(IDS_VERIFY_NOFEEDLINK), 1},
        {"a link to a feed that is gone", "<link rel=alternate type=application/rss+xml href=/gone.xml>", L"",
         L"The server answered with HTTP status 410.", 2},
        {"a link to another page", "<link rel=alternate type=application/rss+xml href=/other.html>", L"",
         L"The document is not well-formed XML.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::ResetCacheAndSettings();
        m_server.SetRoute("/blog/index.html", HttpTestResponse::Ok(kPageStart + c.links + kPageEnd));
        m_server.ClearRequests();
        const std::wstring page = m_server.Url(L"/blog/index.html");
        CChannel channel;
        channel.SetXmlUrl(page.c_str());

        VerifyRun run = RunVerification(&channel);
        ASSERT_TRUE(run.scriptOk) << run.failure;
        EXPECT_EQ(m_server.RequestCount(), c.requests);
        ASSERT_FALSE(run.statusTexts.empty());
        if (c.feedUrl.empty()) {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.statusTexts.back(), c.reason);
            EXPECT_TRUE(testfiles::CacheFiles().empty());
            // The checks below build strings from the channel's title and file name, which must
            // not be null, so a failed case ends here.
            continue;
        }
        EXPECT_EQ(run.result, IDOK);
        // The page's address, which the channel held at the start, has been replaced.
        EXPECT_STREQ(channel.GetXmlUrl(), c.feedUrl.c_str());
        const std::wstring found = L"Found a feed on the page: " + c.feedUrl;
        // "Parsing" appears twice, first for the page and then for the feed; the second download
        // is announced by the "Found a feed" line and not by another "Downloading feed".
        const std::vector<std::wstring> expected = {L"Checking URL", L"Downloading feed", L"Parsing", found,
                                                    L"Parsing", L"Added \"" + std::wstring(channel.GetTitle()) + L"\""};
        EXPECT_EQ(run.statusTexts, expected);
        EXPECT_EQ(testfiles::CacheFiles(), std::vector<std::wstring>{channel.GetFileName()});
        EXPECT_EQ(testfiles::ReadCacheFile(channel.GetFileName()),
                  c.feedUrl == atom ? kAtom10 : c.feedUrl == json ? kJsonFeed : kRss2);
        if (c.feedUrl == json) {
            // Its relative home page is the feed's own address's neighbour.
            EXPECT_STREQ(channel.GetTitle(), L"Json Blog");
            EXPECT_STREQ(channel.GetHtmlUrl(), m_server.Url(L"/blog/home").c_str());
        }
    }
}

// The demo's web site, at its address without the closing slash, as a user
// types it: the server moves it to the folder, against which the page's
// relative feed link is resolved.
TEST_F(VerifyFeedTest, TheDemoSiteSubscribesItsFeedFromItsPage)
{
    m_server.ServeFolder(SourceTreePath(L"samples"));
    // Resolved against the typed address, a relative news.xml would become /sites/news.xml. Only
    // the address after the redirect gives /sites/millbrook-allotments/news.xml, which is checked
    // below.
    m_server.SetRoute("/sites/millbrook-allotments",
                      HttpTestResponse::Redirect("/sites/millbrook-allotments/index.html", 301));
    CChannel channel;
    channel.SetXmlUrl(m_server.Url(L"/sites/millbrook-allotments").c_str());
    VerifyRun run = RunVerification(&channel);
    ASSERT_TRUE(run.scriptOk) << run.failure;
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(channel.GetXmlUrl(), m_server.Url(L"/sites/millbrook-allotments/news.xml"));
    EXPECT_STREQ(channel.GetTitle(), L"Millbrook Allotment Society");
    // Without spaces the title is cut to 14 characters, "Millbrook" giving 9 and "Allot" 5.
    EXPECT_STREQ(channel.GetFileName(), L"MillbrookAllot.xml");
    EXPECT_EQ(testfiles::ReadCacheFile(L"MillbrookAllot.xml"),
              testfiles::ReadBytes(SourceTreePath(L"samples/sites/millbrook-allotments/news.xml")));
}

// The route never answers, so the only way out of the dialog is the cancel itself. Each round
// checks that the connection ends, that nothing is stored and that the channel is not accepted.
TEST_F(VerifyFeedTest, CancelEndsASlowTransferAtOnce)
{
    m_server.SetRoute("/slow.xml", HttpTestResponse::Ok(kRss2).NeverAnswer());
    const std::wstring url = m_server.Url(L"/slow.xml");
    const Close ways[] = {Close::Button, Close::Escape, Close::CloseBox, Close::Destroy};
    for (Close how : ways) {
        SCOPED_TRACE(static_cast<int>(how));
        testfiles::ResetCacheAndSettings();
        // Requests are not cleared between rounds, so only growth beyond this number shows that
        // the current dialog's request has arrived.
        const size_t before = m_server.RequestCount();
        gui::CUiScript script;
        HWND hDlg = nullptr;
        script.Step("dialog open", [&] { return (hDlg = gui::FindDialog(kCaption)) != nullptr; })
            .Step("the server holds the request", [&] {
                // Both signs are awaited, so that the cancel falls in the middle of a transfer and
                // the texts read next are those of a running check.
                if (m_server.RequestCount() == before || gui::ItemText(hDlg, IDC_VERIFY_STATUS) != L"Downloading feed")
                    return false;
                // While the check runs the button reads Cancel; after a failure the same button
                // reads Close.
                EXPECT_EQ(gui::ItemText(hDlg, IDCANCEL), L"Cancel");
                EXPECT_EQ(gui::ItemText(hDlg, IDC_VERIFY_PROMPT),
                          L"Please wait one moment while Rillcaster verifies the new site");
                CloseDialog(hDlg, how);
                return true;
            });
        CChannel channel;
        channel.SetXmlUrl(url.c_str());
        CVerifyFeedDlg dlg;
        script.Start();
        INT_PTR result = dlg.DoModal(g_hInstance, nullptr, &channel);
        // The server never answers: the cancel ended the transfer and its connection.
        EXPECT_TRUE(gui::WaitUntil([&] { return m_server.OpenRequests() == 0; }));
        EXPECT_TRUE(script.Finish()) << script.Failure();
        // Only IDOK is ruled out, so the exact value may differ between a dialog that was closed
        // and one that was destroyed.
        EXPECT_NE(result, IDOK);
        EXPECT_TRUE(testfiles::CacheFiles().empty());
    }
}

TEST_F(VerifyFeedTest, TheDialogAnswersWhileTheServerIsSlow)
{
    // The server thread asks the dialog for its texts while it holds the
    // request; a UI thread blocked in the transfer could not answer.
    bool answered = false;
    // Written on the server's thread and read only after the dialog has ended. A successful end
    // needs the handler's response, so the writes come first.
    std::wstring address, status;
    m_server.SetHandler("/feed.xml", [&](const HttpTestRequest&) {
        // The handler is not on the dialog's thread, so it searches the top-level windows by
        // title. If none is found, answered stays false and both texts stay empty.
        HWND hDlg = FindWindowW(nullptr, kCaption);
        WCHAR text[300] = {};
        DWORD_PTR chars = 0;
        // A message sent across threads is handled only when the receiving thread attends to its
        // messages. The call gives up after 5000 ms and returns 0, so a blocked dialog fails the
        // test and does not hang it.
        answered = hDlg && IsWindowVisible(hDlg) &&
                   SendMessageTimeoutW(GetDlgItem(hDlg, IDC_VERIFY_URL), WM_GETTEXT, 300,
                                       reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &chars);
        address = text;
        // Cleared so that a failed second call leaves an empty status and not the address read
        // before.
        text[0] = L'\0';
        SendMessageTimeoutW(GetDlgItem(hDlg, IDC_VERIFY_STATUS), WM_GETTEXT, 300, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 5000, &chars);
        status = text;
        return HttpTestResponse::Ok(kRss2);
    });
    CChannel channel;
    std::wstring url = m_server.Url(L"/feed.xml");
    channel.SetXmlUrl(url.c_str());
    VerifyRun run = RunVerification(&channel);
    ASSERT_TRUE(run.scriptOk) << run.failure;
    EXPECT_EQ(run.result, IDOK);
    EXPECT_TRUE(answered);
    EXPECT_EQ(address, url);
    EXPECT_EQ(status, L"Downloading feed");
}

// A verification cancelled from the Site Manager is not the Site Manager's
// Cancel: it stays open, and nothing is added.
TEST_F(VerifyFeedTest, CancelledCheckReturnsToTheSiteManagerWhichStaysOpen)
{
    m_server.SetRoute("/slow.xml", HttpTestResponse::Ok(kRss2).NeverAnswer());
    const std::wstring url = m_server.Url(L"/slow.xml");
    // The saved list has no sites, so any row counted later could only have come from the
    // cancelled Add.
    ASSERT_TRUE(testfiles::WriteCacheFile(L"myChannels.opml", "<?xml version=\"1.0\"?><opml><body></body></opml>"));
    gui::CUiScript script;
    HWND hManager = nullptr;
    HWND hVerify = nullptr;
    // Starts at -1 to tell a count that was never taken from a list that is really empty.
    int rowsAfter = -1;
    script.Step("Site Manager open", [&] { return (hManager = gui::FindDialog(L"Site Manager")) != nullptr; })
        .Step("type and Add", [&] {
            gui::SetItemText(hManager, IDC_SITEMGR_URL, url.c_str());
            gui::Press(hManager, IDC_SITEMGR_ADD);
            return true;
        })
        .Step("transfer under way", [&] {
            hVerify = gui::FindDialog(kCaption);
            // This test has its own server and makes one request, so any count above 0 means the
            // verification's transfer has begun.
            return hVerify && m_server.RequestCount() > 0;
        })
        .Step("Escape", [&] {
            CloseDialog(hVerify, Close::Escape);
            return true;
        })
        .Step("back in the Site Manager", [&] {
            // All three must hold: the verification window is gone, the Site Manager found is the
            // same window as before, and it is enabled. A modal dialog disables its owner while it
            // runs, so an enabled owner shows that the inner run is over.
            if (IsWindow(hVerify) || gui::FindDialog(L"Site Manager") != hManager || !IsWindowEnabled(hManager))
                return false;
            // Counted inside the step, because the list control no longer exists once DoModal has
            // returned.
            rowsAfter = static_cast<int>(SendDlgItemMessageW(hManager, IDC_SITEMGR_LIST, LVM_GETITEMCOUNT, 0, 0));
            return true;
        })
        .Step("the Site Manager still answers: Done", [&] {
            gui::PostCommand(hManager, IDOK);
            return true;
        });
    CSiteManagerDlg manager;
    script.Start();
    INT_PTR result = manager.DoModal(g_hInstance, nullptr);
    EXPECT_TRUE(script.Finish()) << script.Failure();
    EXPECT_EQ(result, IDOK);   // Done saved the list: the Site Manager had not been cancelled
    EXPECT_EQ(rowsAfter, 0);
}

// There is no script here to close a dialog, so the call has to return by itself; the empty dialog
// list confirms that no window was left behind.
TEST_F(VerifyFeedTest, WithoutChannelShowsNothing)
{
    CVerifyFeedDlg dlg;
    EXPECT_EQ(dlg.DoModal(g_hInstance, nullptr, nullptr), 0);
    EXPECT_TRUE(gui::ThreadDialogs().empty());
}

TEST_F(VerifyFeedTest, NewSiteNeverTakesOverAnotherSitesCacheFile)
{
    // Without spaces and cut to 14 characters, this title gives TheDailyExampl.xml, the name that
    // the cases below occupy in different ways.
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
    // A taken name gets a number in place of its last character, so the length stays the same:
    // TheDailyExampl becomes TheDailyExamp2. Names are compared without regard to case, as Windows
    // file names are. In the last case the list blocks the first name and the folder the second,
    // which leaves 3.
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
            // Another title that shares its first 14 letters with the new site's, which is how two
            // different sites come to want one file name.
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
        // A file that was already there must keep its contents, even though no subscribed site may
        // claim it.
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
    // Characters that a file name cannot hold are dropped, and a name that Windows reserves for a
    // device gets an underscore. The last title needs every step: it decodes to <b>P|R?N*</b>,
    // loses its tags and then its forbidden characters, and the PRN that remains is a device name,
    // so PRN_.xml results.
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
        // The title goes into the XML as it stands, so the entities in the table are decoded by
        // the feed's parser. A bare > is allowed in XML text.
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

// Calls the naming function directly, with no dialog or server, to reach numbers that would take
// many subscriptions to produce.
TEST(UniqueFileName, NumberTakesThePlaceOfTheLastCharacters)
{
    // Files in the cache folder also count as taken, so it has to be empty for the numbers below
    // to hold.
    testfiles::ResetCacheAndSettings();
    struct Case
    {
        const wchar_t* derived;
        int taken;   // how many variations are already in use
        const wchar_t* expected;
    };
    // A short name has room, so the number is simply added: QZ becomes QZ2. With nine names taken,
    // the plain one and 2 to 9, the next number has two digits and replaces two characters:
    // TheDailyExam10 is again 14 long.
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
            // In the first round nothing is taken, so the derived name itself comes back; each
            // later round yields the next free number.
            ASSERT_TRUE(CVerifyFeedDlg::MakeUniqueFileName(&probe, &subscribed));
            auto* pTaken = new CChannel();
            pTaken->SetFileName(probe.GetFileName());
            subscribed.Add(pTaken);
            // The function writes its answer into the channel it is given. Without this reset the
            // next round would start from the numbered name and not from the derived one.
            probe.SetFileName(c.derived);
        }
        ASSERT_TRUE(CVerifyFeedDlg::MakeUniqueFileName(&probe, &subscribed));
        EXPECT_STREQ(probe.GetFileName(), c.expected);
        // 14 characters of name and 4 for ".xml" make 18, a limit that numbering must not exceed.
        EXPECT_LE(wcslen(probe.GetFileName()), 18u);
    }
}

}  // namespace
