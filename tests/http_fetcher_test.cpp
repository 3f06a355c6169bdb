// The HTTP transfer against a real server in the test process: what goes over
// the wire, what the local file holds afterwards, and what becomes of the ETag.
#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "net/HttpFetcher.h"
#include "feeds/UserFetchSettings.h"
#include "model/Settings.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

const WCHAR kFolder[] = L"C:\\fetcher_test";
const WCHAR kTarget[] = L"C:\\fetcher_test\\feed.xml";
const char kOldBody[] = "<rss>old body</rss>";

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The file's bytes, or "<missing>".
std::string ReadBytes(const WCHAR* path)
{
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char block[4096];
    DWORD read = 0;
    while (ReadFile(h, block, sizeof(block), &read, nullptr) && read > 0)
        bytes.append(block, read);
    CloseHandle(h);
    return bytes;
}

void WriteBytes(const WCHAR* path, const std::string& bytes)
{
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

std::vector<std::wstring> FolderContents()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"C:\\fetcher_test\\*", &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
            names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// A body that changes on every byte, so that a lost or repeated block shows.
std::string Pattern(size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>('!' + (i * 7 + i / 4096) % 90);
    return s;
}

WCHAR* LocalString(const WCHAR* text)
{
    size_t n = wcslen(text);
    WCHAR* p = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, (n + 1) * sizeof(WCHAR)));
    wmemcpy(p, text, n);
    return p;
}

class HttpFetcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateDirectoryW(kFolder, nullptr);
        for (const std::wstring& name : FolderContents())
            DeleteFileW((std::wstring(kFolder) + L"\\" + name).c_str());
        testfiles::DeleteSettings();
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        CHttpFetcher::SetTimeout(0);
        CHttpFetcher::SetDeadline(0);
        m_server.Stop();
    }

    // The richer call: the request's validators and cancel, the whole result.
    int FetchResult(const std::wstring& url, CFetchResult* result, const WCHAR* etag = nullptr,
                    const WCHAR* lastModified = nullptr, const CFetchCancel* cancel = nullptr,
                    const WCHAR* path = kTarget)
    {
        WCHAR host[261];
        CFetchRequest request;
        if (!CHttpFetcher::SplitUrl(url.c_str(), host, &request.objectName, &request.endpoint))
            return -1;
        request.host = host;
        request.localPath = path;
        request.etag = etag;
        request.lastModified = lastModified;
        request.cancel = cancel;
        // Taken afresh, as every caller does when it starts a transfer.
        const CFetchSettings settings = UserFetchSettings();
        request.settings = &settings;
        return CHttpFetcher::Fetch(request, result);
    }

    // Splits the address and fetches it into path, as every caller does.
    int Fetch(const std::wstring& url, WCHAR** etag, const WCHAR* path = kTarget)
    {
        WCHAR host[261];
        const WCHAR* object = nullptr;
        CUrlEndpoint endpoint;
        if (!CHttpFetcher::SplitUrl(url.c_str(), host, &object, &endpoint))
            return -1;
        return CHttpFetcher::DownloadFile(host, object, path, etag, endpoint, UserFetchSettings());
    }
    int Fetch(const char* target, WCHAR** etag = nullptr) { return Fetch(m_server.Url(Widen(target)), etag); }

    CHttpTestServer m_server;
};

TEST_F(HttpFetcherTest, OnlyAWholeSuccessfulBodyReplacesTheFile)
{
    const std::string big = Pattern(100000);
    struct Case {
        const char* name;
        HttpTestResponse response;
        int result;
        std::string fileAfter; // "<old>": the previous file, or none when there was none
    };
    const Case cases[] = {
        {"200 writes the body", HttpTestResponse::Ok("<rss>new</rss>"), 1, "<rss>new</rss>"},
        {"200 with an empty body", HttpTestResponse::Ok(""), 1, ""},
        {"200 over many blocks", HttpTestResponse::Ok(big), 1, big},
        {"200 after a delay", HttpTestResponse::Ok("late").WithDelay(300), 1, "late"},
        {"304 leaves the file", HttpTestResponse::NotModified("\"e\""), 1, "<old>"},
        {"404", HttpTestResponse::Status(404, "not here"), 0, "<old>"},
        {"500", HttpTestResponse::Status(500, "broken"), 0, "<old>"},
        {"204 is not a success", HttpTestResponse::Status(204), 0, "<old>"},
        {"dropped halfway through the body", HttpTestResponse::Ok(big).DropAfter(big.size() / 2), 0, "<old>"},
        {"dropped before the body", HttpTestResponse::Ok(big).DropAfter(0), 0, "<old>"},
        {"dropped one byte short", HttpTestResponse::Ok("0123456789").DropAfter(9), 0, "<old>"},
        {"closed without an answer",
         [] {
             HttpTestResponse r;
             r.fault = HttpTestResponse::Fault::CloseAtOnce;
             return r;
         }(),
         0, "<old>"},
    };
    for (bool oldFileExists : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (oldFileExists ? ", over an old file" : ", no old file"));
            DeleteFileW(kTarget);
            if (oldFileExists)
                WriteBytes(kTarget, kOldBody);
            m_server.SetRoute("/feed.xml", c.response);

            EXPECT_EQ(c.result, Fetch("/feed.xml"));
            const std::string expected = c.fileAfter != "<old>" ? c.fileAfter
                                         : oldFileExists        ? std::string(kOldBody)
                                                                : std::string("<missing>");
            const std::string actual = ReadBytes(kTarget);
            EXPECT_EQ(expected.size(), actual.size());
            EXPECT_TRUE(expected == actual);
            // Nothing of the transfer is left beside the file.
            const size_t files = FolderContents().size();
            EXPECT_EQ(actual == "<missing>" ? 0u : 1u, files);
        }
    }
}

TEST_F(HttpFetcherTest, RequestCarriesAgentTargetAndPortOfTheAddress)
{
    const std::string longPath = "/feeds/" + std::string(3000, 'p') + ".xml";
    struct Case {
        std::string suffix; // after "http://127.0.0.1:<port>"
        std::string target; // the request target the server sees
    };
    const Case cases[] = {
        {"/feed.xml", "/feed.xml"},
        {"/cgi/feed.php?id=3&lang=en&q=a%20b", "/cgi/feed.php?id=3&lang=en&q=a%20b"},
        {"?only=query", "/?only=query"},
        {"", "/"},
        {longPath, longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix.substr(0, 60));
        m_server.ClearRequests();
        m_server.SetRoute(c.target, HttpTestResponse::Ok("x"));
        EXPECT_EQ(1, Fetch(c.suffix.c_str()));
        ASSERT_EQ(1u, m_server.RequestCount());
        const HttpTestRequest r = m_server.LastRequest();
        EXPECT_EQ("GET", r.method);
        EXPECT_EQ(c.target, r.target);
        EXPECT_EQ("Rillcaster/1.0", r.Header("User-Agent"));
        EXPECT_EQ("127.0.0.1:" + std::to_string(m_server.Port()), r.Header("Host"));
        EXPECT_FALSE(r.Has("If-None-Match"));
        EXPECT_FALSE(r.Has("Referer"));
        EXPECT_FALSE(r.Has("Authorization"));
    }
}

TEST_F(HttpFetcherTest, EtagIsSentAsStoredAndReplacedOnlyBySuccess)
{
    const std::string etag127 = "\"" + std::string(125, 'a') + "\"";
    const std::string etag128 = "\"" + std::string(126, 'b') + "\"";
    const std::string stored239 = "\"" + std::string(237, 'c') + "\"";
    const std::string stored240 = "\"" + std::string(238, 'd') + "\"";
    const char* kNull = nullptr;
    struct Case {
        const char* name;
        const char* stored; // kNull: the pointer is null
        HttpTestResponse response;
        const char* sent;      // the If-None-Match that went out; kNull: none
        std::string etagAfter; // "<same>": the very string passed in
    };
    const Case cases[] = {
        {"no ETag known, 200 stores one", kNull, HttpTestResponse::Ok("b", "\"v1\""), kNull, "\"v1\""},
        {"no ETag known, 304 stores one", kNull, HttpTestResponse::NotModified("\"v1\""), kNull, "\"v1\""},
        {"no ETag known, none comes", kNull, HttpTestResponse::Ok("b"), kNull, "<null>"},
        {"200 replaces it", "\"v1\"", HttpTestResponse::Ok("b", "\"v2\""), "\"v1\"", "\"v2\""},
        {"304 replaces it", "\"v1\"", HttpTestResponse::NotModified("\"v2\""), "\"v1\"", "\"v2\""},
        {"304 without ETag keeps it", "\"v1\"", HttpTestResponse::NotModified(), "\"v1\"", "<same>"},
        {"200 without ETag keeps it", "\"v1\"", HttpTestResponse::Ok("b"), "\"v1\"", "<same>"},
        {"weak ETag goes out exactly", "W/\"x y\"", HttpTestResponse::NotModified(), "W/\"x y\"", "<same>"},
        {"127 characters are taken", "\"v1\"", HttpTestResponse::Ok("b", etag127), "\"v1\"", etag127},
        {"128 characters are not", "\"v1\"", HttpTestResponse::Ok("b", etag128), "\"v1\"", "<same>"},
        {"239 characters are sent", stored239.c_str(), HttpTestResponse::NotModified(), stored239.c_str(), "<same>"},
        {"240 characters go unconditional", stored240.c_str(), HttpTestResponse::Ok("b", "\"n\""), kNull, "\"n\""},
        {"a line break is never sent", "\"v1\"\r\nX-Injected: 1", HttpTestResponse::Ok("b", "\"n\""), kNull,
         "\"n\""},
        {"404 keeps it", "\"v1\"", HttpTestResponse::Status(404).WithHeader("ETag", "\"v2\""), "\"v1\"", "<same>"},
        {"cut body keeps it", "\"v1\"", HttpTestResponse::Ok(Pattern(9000), "\"v2\"").DropAfter(4000), "\"v1\"",
         "<same>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        m_server.ClearRequests();
        m_server.SetRoute("/feed.xml", c.response);
        WCHAR* etag = c.stored ? LocalString(Widen(c.stored).c_str()) : nullptr;
        WCHAR* passed = etag;

        Fetch("/feed.xml", &etag);

        const HttpTestRequest r = m_server.LastRequest();
        EXPECT_EQ(c.sent ? 1 : 0, r.Count("If-None-Match"));
        if (c.sent) {
            EXPECT_EQ(c.sent, r.Header("If-None-Match"));
        }
        EXPECT_FALSE(r.Has("X-Injected"));
        if (c.etagAfter == "<null>") {
            EXPECT_EQ(nullptr, etag);
        } else if (c.etagAfter == "<same>") {
            EXPECT_EQ(passed, etag);
            EXPECT_STREQ(Widen(c.stored).c_str(), etag);
        } else {
            ASSERT_NE(nullptr, etag);
            EXPECT_STREQ(Widen(c.etagAfter).c_str(), etag);
        }
        if (etag)
            LocalFree(etag);
    }
}

TEST_F(HttpFetcherTest, WithoutEtagArgumentNothingIsSentOrRead)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("body", "\"v1\""));
    EXPECT_EQ(1, Fetch("/feed.xml", nullptr));
    EXPECT_FALSE(m_server.LastRequest().Has("If-None-Match"));
    EXPECT_EQ("body", ReadBytes(kTarget));
}

TEST_F(HttpFetcherTest, RefererComesFromTheSettingReadForEveryTransfer)
{
    const std::wstring long255(255, L'r');
    struct Case {
        const char* name;
        const WCHAR* setting; // nullptr: the value is missing
        std::string sent;     // "": no header
    };
    const Case cases[] = {
        {"absent", nullptr, ""},
        {"empty", L"", ""},
        {"set", L"http://refer.example/page?from=rillcaster", "http://refer.example/page?from=rillcaster"},
        {"changed since", L"http://other.example/", "http://other.example/"},
        {"255 characters", long255.c_str(), std::string(255, 'r')},
    };
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            ASSERT_EQ(1, CSettings::SetHTTPReferAddr(c.setting));
        else
            testfiles::DeleteSettings();
        EXPECT_EQ(1, Fetch("/feed.xml"));
        const HttpTestRequest r = m_server.LastRequest();
        EXPECT_EQ(c.sent.empty() ? 0 : 1, r.Count("Referer"));
        EXPECT_EQ(c.sent, r.Header("Referer"));
    }
}

TEST_F(HttpFetcherTest, RedirectionsAreFollowedWithTheSameRequestUntilALimit)
{
    CHttpTestServer other;
    ASSERT_TRUE(other.Start());
    other.SetRoute("/moved.xml", HttpTestResponse::Ok("<rss>moved</rss>", "\"m1\""));
    const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.Port()) + "/moved.xml";
    ASSERT_EQ(1, CSettings::SetHTTPReferAddr(L"http://refer.example/"));

    struct Case {
        const char* name;
        HttpTestResponse first;
        int result;
        std::string fileAfter;
    };
    const Case cases[] = {
        {"301 to another server", HttpTestResponse::Redirect(otherUrl, 301), 1, "<rss>moved</rss>"},
        {"302 relative", HttpTestResponse::Redirect("../local/there.xml"), 1, "<rss>here</rss>"},
        {"307 to a path", HttpTestResponse::Redirect("/local/there.xml", 307), 1, "<rss>here</rss>"},
        {"303 to a 404", HttpTestResponse::Redirect("/missing", 303), 0, kOldBody},
        {"no Location", HttpTestResponse::Status(302), 0, kOldBody},
        {"endless loop", HttpTestResponse::Redirect("/feeds/feed.xml"), 0, kOldBody},
        {"to another scheme", HttpTestResponse::Redirect("ftp://127.0.0.1/feed.xml"), 0, kOldBody},
    };
    m_server.SetRoute("/local/there.xml", HttpTestResponse::Ok("<rss>here</rss>", "\"h1\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        m_server.SetRoute("/feeds/feed.xml", c.first);
        m_server.ClearRequests();
        other.ClearRequests();
        WCHAR* etag = LocalString(L"\"old\"");

        EXPECT_EQ(c.result, Fetch("/feeds/feed.xml", &etag));
        EXPECT_EQ(c.fileAfter, ReadBytes(kTarget));
        // Every hop is the same request: agent, referrer and condition.
        std::vector<HttpTestRequest> hops = m_server.Requests();
        for (const HttpTestRequest& r : other.Requests())
            hops.push_back(r);
        ASSERT_GE(hops.size(), 1u);
        EXPECT_LE(hops.size(), 12u);
        for (const HttpTestRequest& r : hops) {
            EXPECT_EQ("Rillcaster/1.0", r.Header("User-Agent"));
            EXPECT_EQ("http://refer.example/", r.Header("Referer"));
            EXPECT_EQ("\"old\"", r.Header("If-None-Match"));
        }
        LocalFree(etag);
    }
}

TEST_F(HttpFetcherTest, SecureAddressGoesOverTlsToItsPort)
{
    // The test server speaks no TLS: the handshake reaching it shows the
    // request went encrypted to the port the address named, and fails.
    WriteBytes(kTarget, kOldBody);
    const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(m_server.Port()) + L"/feed.xml";
    EXPECT_EQ(0, Fetch(url, nullptr));
    ASSERT_TRUE(m_server.WaitForRequests(1, 10000));
    EXPECT_TRUE(m_server.Requests()[0].tls);
    EXPECT_EQ(kOldBody, ReadBytes(kTarget));
}

TEST_F(HttpFetcherTest, UnreachableOrSilentServerFailsAndKeepsTheFile)
{
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring closedUrl = closed.Url(L"/feed.xml");
    closed.Stop();

    CHttpFetcher::SetTimeout(1500);
    m_server.SetRoute("/silent.xml", HttpTestResponse::Ok("x").NeverAnswer());
    m_server.SetRoute("/too-late.xml", HttpTestResponse::Ok("x").WithDelay(60000));

    const std::wstring urls[] = {closedUrl, m_server.Url(L"/silent.xml"), m_server.Url(L"/too-late.xml"),
                                 L"http://name.invalid/feed.xml"};
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(testing::Message() << url.c_str());
        WriteBytes(kTarget, kOldBody);
        WCHAR* etag = LocalString(L"\"keep\"");
        EXPECT_EQ(0, Fetch(url, &etag));
        EXPECT_STREQ(L"\"keep\"", etag);
        EXPECT_EQ(kOldBody, ReadBytes(kTarget));
        LocalFree(etag);
    }
}

TEST_F(HttpFetcherTest, BodyThatCannotBeStoredFailsAndKeepsTheFile)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss>new</rss>", "\"v2\""));

    // The old file is held open without sharing: it cannot be replaced.
    WriteBytes(kTarget, kOldBody);
    HANDLE held = CreateFileW(kTarget, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    WCHAR* etag = LocalString(L"\"v1\"");
    EXPECT_EQ(0, Fetch("/feed.xml", &etag));
    EXPECT_STREQ(L"\"v1\"", etag);
    CloseHandle(held);
    EXPECT_EQ(kOldBody, ReadBytes(kTarget));
    EXPECT_EQ(1u, FolderContents().size());

    // No folder to write into, and a folder where the file should be.
    EXPECT_EQ(0, Fetch(m_server.Url(L"/feed.xml"), &etag, L"C:\\fetcher_test\\no such folder\\feed.xml"));
    const WCHAR kDirectory[] = L"C:\\fetcher_test\\adir";
    ASSERT_TRUE(CreateDirectoryW(kDirectory, nullptr));
    EXPECT_EQ(0, Fetch(m_server.Url(L"/feed.xml"), &etag, kDirectory));
    EXPECT_NE(0u, GetFileAttributesW(kDirectory) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_STREQ(L"\"v1\"", etag);
    RemoveDirectoryW(kDirectory);
    LocalFree(etag);
}

TEST_F(HttpFetcherTest, TransfersOnSeveralThreadsShareNothing)
{
    // The download worker and the UI thread may fetch at the same time.
    const int kThreads = 4;
    const int kEach = 10;
    for (int t = 0; t < kThreads; ++t)
        m_server.SetRoute("/feed" + std::to_string(t) + ".xml",
                          HttpTestResponse::Ok(Pattern(20000 + t * 777), "\"t" + std::to_string(t) + "\""));
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::wstring path = std::wstring(kFolder) + L"\\thread" + std::to_wstring(t) + L".xml";
            for (int i = 0; i < kEach; ++i) {
                WCHAR* etag = nullptr;
                const std::string target = "/feed" + std::to_string(t) + ".xml";
                if (Fetch(m_server.Url(Widen(target)), &etag, path.c_str()) != 1 || !etag ||
                    Widen("\"t" + std::to_string(t) + "\"") != etag || ReadBytes(path.c_str()) != Pattern(20000 + t * 777))
                    ++failures[t];
                if (etag)
                    LocalFree(etag);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), m_server.RequestCount());
    EXPECT_EQ(static_cast<size_t>(kThreads), FolderContents().size());
}

TEST_F(HttpFetcherTest, NullArgumentsFail)
{
    CUrlEndpoint endpoint;
    endpoint.port = m_server.Port();
    EXPECT_EQ(0, CHttpFetcher::DownloadFile(nullptr, L"/feed.xml", kTarget, nullptr, endpoint, CFetchSettings()));
    EXPECT_EQ(0, CHttpFetcher::DownloadFile(L"127.0.0.1", nullptr, kTarget, nullptr, endpoint, CFetchSettings()));
    EXPECT_EQ(0, CHttpFetcher::DownloadFile(L"127.0.0.1", L"/feed.xml", nullptr, nullptr, endpoint, CFetchSettings()));
    EXPECT_EQ(0u, m_server.RequestCount());
}

TEST_F(HttpFetcherTest, ConditionalRunsAgainstAServedFolder)
{
    // A server folder of feeds: the first fetch takes the file and its ETag,
    // the next one is conditional and costs no body, a changed feed comes anew.
    const WCHAR kServed[] = L"C:\\fetcher_test_served";
    CreateDirectoryW(kServed, nullptr);
    const std::wstring served = std::wstring(kServed) + L"\\site.xml";
    WriteBytes(served.c_str(), "<rss>first</rss>");
    m_server.ServeFolder(kServed);

    WCHAR* etag = nullptr;
    EXPECT_EQ(1, Fetch("/site.xml", &etag));
    EXPECT_EQ("<rss>first</rss>", ReadBytes(kTarget));
    ASSERT_NE(nullptr, etag);
    EXPECT_STREQ(Widen(CHttpTestServer::FileETag(served)).c_str(), etag);

    EXPECT_EQ(1, Fetch("/site.xml", &etag));
    EXPECT_EQ(Widen(m_server.LastRequest().Header("If-None-Match")), etag);
    EXPECT_EQ("<rss>first</rss>", ReadBytes(kTarget));

    WriteBytes(served.c_str(), "<rss>second, longer</rss>");
    EXPECT_EQ(1, Fetch("/site.xml", &etag));
    EXPECT_EQ("<rss>second, longer</rss>", ReadBytes(kTarget));
    EXPECT_STREQ(Widen(CHttpTestServer::FileETag(served)).c_str(), etag);

    EXPECT_EQ(0, Fetch("/absent.xml", &etag));
    LocalFree(etag);
    DeleteFileW(served.c_str());
    RemoveDirectoryW(kServed);
}

TEST_F(HttpFetcherTest, EveryFailureSaysWhyAndKeepsTheFile)
{
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring refused = closed.Url(L"/feed.xml");
    closed.Stop();
    CHttpFetcher::SetTimeout(1000);
    CHttpFetcher::SetDeadline(2500);
    CFetchCancel cancelled;
    cancelled.Cancel();

    const std::string whole = GzipBytes(Pattern(5000));
    std::string corrupt = whole;
    corrupt[corrupt.size() - 6] ^= 0x5A; // the check sum no longer matches
    const std::string port = std::to_string(m_server.Port());
    struct Case {
        const char* name;
        HttpTestResponse response;
        FetchError error;
        DWORD status;
        const char* code;
    };
    const Case cases[] = {
        {"404", HttpTestResponse::Status(404, "no"), FetchError::HttpStatus, 404, "http 404"},
        {"503", HttpTestResponse::Status(503), FetchError::HttpStatus, 503, "http 503"},
        {"silent server", HttpTestResponse::Ok("x").NeverAnswer(), FetchError::Timeout, 0, "timeout"},
        // One byte a second never trips the time-outs; the deadline ends it.
        {"dripping server", HttpTestResponse::Ok(Pattern(100)).Drip(300), FetchError::Timeout, 0, "timeout"},
        {"body cut short", HttpTestResponse::Ok(Pattern(9000)).DropAfter(4000), FetchError::Cut, 200, "cut"},
        {"redirect loop", HttpTestResponse::Redirect("/feed.xml"), FetchError::Redirects, 302, "redirects"},
        {"corrupt gzip", HttpTestResponse::Ok(corrupt).WithHeader("Content-Encoding", "gzip"), FetchError::Decode,
         200, "decode"},
        {"gzip that stops before its end", HttpTestResponse::Ok(whole.substr(0, whole.size() / 2))
             .WithHeader("Content-Encoding", "gzip"), FetchError::Decode, 200, "decode"},
        {"gzip cut short on the wire", HttpTestResponse::Ok(whole).WithHeader("Content-Encoding", "gzip")
             .DropAfter(whole.size() / 2), FetchError::Cut, 200, "cut"},
        {"not gzip at all", HttpTestResponse::Ok("<rss>plain</rss>").WithHeader("Content-Encoding", "gzip"),
         FetchError::Decode, 200, "decode"},
        {"a coding never asked for", HttpTestResponse::Ok("abc").WithHeader("Content-Encoding", "br"),
         FetchError::Decode, 200, "decode"},
        // Stopped at the body limit, never written out whole.
        {"bomb", HttpTestResponse::Ok(GzipOfZeros(65ull << 20)).WithHeader("Content-Encoding", "gzip"),
         FetchError::TooLarge, 200, "toolarge"},
        {"deflate bomb", HttpTestResponse::Ok(ZlibBytes(std::string(65u << 20, 'a')))
             .WithHeader("Content-Encoding", "deflate"), FetchError::TooLarge, 200, "toolarge"},
        {"announced over 64 MB", HttpTestResponse::Ok("x").WithHeader("Content-Length", "67108865"),
         FetchError::TooLarge, 200, "toolarge"},
        // Last: the body left unread would stand in the way of a request after it on the same connection.
        {"length past 64 bits", HttpTestResponse::Ok("abc").WithHeader("Content-Length", "184467440737095516160"),
         FetchError::Cut, 200, "cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        m_server.SetRoute("/feed.xml", c.response);
        const ULONGLONG start = GetTickCount64();
        CFetchResult result;
        EXPECT_EQ(0, FetchResult(m_server.Url(L"/feed.xml"), &result));
        EXPECT_LT(GetTickCount64() - start, 6000u);
        EXPECT_EQ(static_cast<int>(c.error), static_cast<int>(result.error));
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(Widen(c.code), CHttpFetcher::FailureCode(result.error, result.status));
        EXPECT_EQ(kOldBody, ReadBytes(kTarget));
        EXPECT_EQ(1u, FolderContents().size());
    }

    // Failures before any answer, on connections of their own.
    m_server.Stop();
    ASSERT_TRUE(m_server.Start());
    struct Early {
        const char* name;
        std::wstring url;
        const CFetchCancel* cancel;
        const WCHAR* path;
        FetchError error;
    };
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss/>"));
    const WCHAR kDirectory[] = L"C:\\fetcher_test\\adir";
    ASSERT_TRUE(CreateDirectoryW(kDirectory, nullptr));
    const Early early[] = {
        {"unknown host", L"http://name.invalid/feed.xml", nullptr, kTarget, FetchError::Resolve},
        {"refused", refused, nullptr, kTarget, FetchError::Connect},
        {"cancelled", m_server.Url(L"/feed.xml"), &cancelled, kTarget, FetchError::Cancelled},
        {"cannot write", m_server.Url(L"/feed.xml"), nullptr, kDirectory, FetchError::Write},
    };
    for (const Early& e : early) {
        SCOPED_TRACE(e.name);
        CFetchResult result;
        EXPECT_EQ(0, FetchResult(e.url, &result, nullptr, nullptr, e.cancel, e.path));
        EXPECT_EQ(static_cast<int>(e.error), static_cast<int>(result.error));
    }
    RemoveDirectoryW(kDirectory);

    // The stored forms read back.
    for (const WCHAR* code : {L"resolve", L"connect", L"timeout", L"http 404", L"cut", L"redirects", L"decode",
                              L"toolarge", L"write", L"cancelled", L"notfeed", L"malformed"}) {
        FetchError error;
        DWORD status;
        ASSERT_TRUE(CHttpFetcher::ParseFailureCode(code, &error, &status));
        EXPECT_EQ(code, CHttpFetcher::FailureCode(error, status));
    }
    FetchError error;
    DWORD status;
    EXPECT_FALSE(CHttpFetcher::ParseFailureCode(L"http 4040", &error, &status));
    EXPECT_FALSE(CHttpFetcher::ParseFailureCode(L"gone", &error, &status));
}

TEST_F(HttpFetcherTest, CancelFromAnotherThreadEndsTheTransferAtOnce)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("x").NeverAnswer());
    WriteBytes(kTarget, kOldBody);
    CFetchCancel cancel;
    CFetchResult result;
    int answer = -1;
    std::thread transfer([&] { answer = FetchResult(m_server.Url(L"/feed.xml"), &result, nullptr, nullptr, &cancel); });
    ASSERT_TRUE(m_server.WaitForRequests(1, 10000));
    const ULONGLONG start = GetTickCount64();
    cancel.Cancel();
    transfer.join();
    EXPECT_LE(GetTickCount64() - start, 500u);
    EXPECT_EQ(0, answer);
    EXPECT_EQ(static_cast<int>(FetchError::Cancelled), static_cast<int>(result.error));
    EXPECT_EQ(kOldBody, ReadBytes(kTarget));
}

// Compression is asked for and every form servers send is stored decoded.
TEST_F(HttpFetcherTest, CompressedBodiesAreStoredDecoded)
{
    const std::string body = "<rss>" + Pattern(70000) + "</rss>";
    const std::string small = "<rss/>";
    struct Case {
        const char* name;
        HttpTestResponse response;
        std::string stored;
    };
    HttpTestResponse chunked = HttpTestResponse::Ok(GzipBytes(body)).WithHeader("Content-Encoding", "gzip");
    chunked.chunked = true;
    HttpTestResponse closeDelimited = HttpTestResponse::Ok(ZlibBytes(body)).WithHeader("Content-Encoding", "deflate");
    closeDelimited.closeDelimited = true;
    const Case cases[] = {
        {"gzip", HttpTestResponse::Ok(GzipBytes(body)).WithHeader("Content-Encoding", "gzip"), body},
        {"x-gzip, any case", HttpTestResponse::Ok(GzipBytes(body)).WithHeader("Content-Encoding", " X-GZIP"), body},
        {"deflate, zlib-wrapped", HttpTestResponse::Ok(ZlibBytes(body)).WithHeader("Content-Encoding", "deflate"),
         body},
        {"deflate, raw", HttpTestResponse::Ok(RawDeflateBytes(body)).WithHeader("Content-Encoding", "deflate"), body},
        {"deflate holding gzip", HttpTestResponse::Ok(GzipBytes(body)).WithHeader("Content-Encoding", "deflate"),
         body},
        {"gzip in chunks", chunked, body},
        {"deflate to the connection's end", closeDelimited, body},
        {"two gzip members", HttpTestResponse::Ok(GzipBytes(small) + GzipBytes(body)).WithHeader("Content-Encoding",
                                                                                                  "gzip"),
         small + body},
        {"gzip, then padding", HttpTestResponse::Ok(GzipBytes(body) + std::string(7, '\0') + "junk")
             .WithHeader("Content-Encoding", "gzip"), body},
        {"tiny gzip", HttpTestResponse::Ok(GzipBytes(small)).WithHeader("Content-Encoding", "gzip"), small},
        {"identity", HttpTestResponse::Ok(body).WithHeader("Content-Encoding", "identity"), body},
        {"none", HttpTestResponse::Ok(body), body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        m_server.SetRoute("/feed.xml", c.response);
        CFetchResult result;
        EXPECT_EQ(1, FetchResult(m_server.Url(L"/feed.xml"), &result));
        EXPECT_EQ(static_cast<int>(FetchError::None), static_cast<int>(result.error));
        EXPECT_TRUE(ReadBytes(kTarget) == c.stored);
        EXPECT_EQ("gzip, deflate", m_server.LastRequest().Header("Accept-Encoding"));
        EXPECT_EQ(1u, FolderContents().size());
    }
}

// A feed travels as a fraction of its size; printed, for the record.
TEST_F(HttpFetcherTest, CompressionShrinksWhatTheWireCarries)
{
    std::string feed = "<rss><channel><title>Wire</title>";
    for (int i = 0; feed.size() < 50 * 1024; ++i)
        feed += "<item><title>Headline " + std::to_string(i) + "</title><description>Words about headline " +
                std::to_string(i) + ", as a feed has them.</description></item>";
    feed += "</channel></rss>";
    const std::string gzip = GzipBytes(feed);
    m_server.SetHandler("/feed.xml", [&](const HttpTestRequest& r) {
        if (r.Header("Accept-Encoding").find("gzip") != std::string::npos)
            return HttpTestResponse::Ok(gzip).WithHeader("Content-Encoding", "gzip");
        return HttpTestResponse::Ok(feed);
    });
    const unsigned long long before = m_server.BytesSent();
    EXPECT_EQ(1, Fetch("/feed.xml"));
    const unsigned long long wire = m_server.BytesSent() - before;
    EXPECT_TRUE(ReadBytes(kTarget) == feed);
    EXPECT_LT(wire, feed.size() / 2);
    printf("a %u-byte feed took %llu bytes on the wire, headers included\n", static_cast<unsigned>(feed.size()),
           wire);
}

TEST_F(HttpFetcherTest, PermanentMovesAreReportedTemporaryOnesAreNot)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server.Port());
    m_server.SetRoute("/new.xml", HttpTestResponse::Ok("<rss>new</rss>"));
    m_server.SetRoute("/hop.xml", HttpTestResponse::Redirect("/new.xml", 302));
    struct Case {
        int status;
        const char* location;
        std::string movedTo;
    };
    const Case cases[] = {
        {301, "/new.xml", base + "/new.xml"},
        {308, "new.xml", base + "/new.xml"},
        {302, "/new.xml", ""},
        {303, "/new.xml", ""},
        {307, "/new.xml", ""},
        // A permanent move to a temporary one: the address stored is the permanent one's.
        {301, "/hop.xml", base + "/hop.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.location);
        m_server.SetRoute("/old.xml", HttpTestResponse::Redirect(c.location, c.status));
        CFetchResult result;
        EXPECT_EQ(1, FetchResult(m_server.Url(L"/old.xml"), &result));
        EXPECT_EQ(Widen(c.movedTo), result.movedTo);
        EXPECT_EQ("<rss>new</rss>", ReadBytes(kTarget));
    }
}

TEST_F(HttpFetcherTest, LastModifiedIsKeptAndSentBack)
{
    const char kDate[] = "Tue, 15 Nov 1994 12:45:26 GMT";
    struct Case {
        const char* name;
        const WCHAR* sentDate; // the caller's stored Last-Modified
        HttpTestResponse response;
        std::string since;     // If-Modified-Since on the wire, "" for none
        std::wstring kept;     // result.lastModified
    };
    const Case cases[] = {
        {"none known, none comes", nullptr, HttpTestResponse::Ok("<rss/>"), "", L""},
        {"none known, one comes", nullptr, HttpTestResponse::Ok("<rss/>").WithHeader("Last-Modified", kDate), "",
         Widen(kDate)},
        {"sent back, 304", L"Tue, 15 Nov 1994 12:45:26 GMT", HttpTestResponse::NotModified(), kDate, L""},
        {"a line break is never sent", L"Tue\r\nX-Injected: 1", HttpTestResponse::Ok("<rss/>"), "", L""},
        {"nor anything but ASCII", L"Tue, 15 N\u00f6v", HttpTestResponse::Ok("<rss/>"), "", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.SetRoute("/feed.xml", c.response);
        CFetchResult result;
        EXPECT_EQ(1, FetchResult(m_server.Url(L"/feed.xml"), &result, nullptr, c.sentDate));
        const HttpTestRequest r = m_server.LastRequest();
        EXPECT_EQ(c.since, r.Header("If-Modified-Since"));
        EXPECT_FALSE(r.Has("X-Injected"));
        EXPECT_EQ(c.kept, result.lastModified);
    }
}

TEST_F(HttpFetcherTest, RefererGoesOutOnlyAsPrintableAsciiAndNoCookieIsKept)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss/>").WithHeader("Set-Cookie", "id=42; Path=/"));
    for (const WCHAR* referer : {L"http://refer.example/\r\nX-Injected: 1", L"http://r\u00e9f\u00e9rer.example/"}) {
        ASSERT_EQ(1, CSettings::SetHTTPReferAddr(referer));
        EXPECT_EQ(1, Fetch("/feed.xml"));
        const HttpTestRequest r = m_server.LastRequest();
        EXPECT_FALSE(r.Has("Referer"));
        EXPECT_FALSE(r.Has("X-Injected"));
        EXPECT_FALSE(r.Has("Cookie"));
    }
}

TEST(SplitUrl, CutsHostObjectPortAndScheme)
{
    const std::wstring host260(260, L'h');
    const std::wstring url260 = L"http://" + host260 + L"/feed.xml";
    const std::wstring url261 = L"http://" + host260 + L"h/feed.xml";
    const std::wstring longUrl = L"http://example.com/" + std::wstring(5000, L'q');
    struct Case {
        const WCHAR* url;
        int result;
        const WCHAR* host;
        const WCHAR* object;
        WORD port;
        BOOL secure;
    };
    const Case cases[] = {
        {nullptr, 0, nullptr, nullptr, 0, FALSE},
        {L"", 0, nullptr, nullptr, 0, FALSE},
        {L"http://example.com/feed.xml", 1, L"example.com", L"/feed.xml", 80, FALSE},
        {L"http://example.com:8080/rss?x=1&y=2", 1, L"example.com", L"/rss?x=1&y=2", 8080, FALSE},
        {L"https://secure.example/feed", 1, L"secure.example", L"/feed", 443, TRUE},
        {L"https://secure.example:8443/f", 1, L"secure.example", L"/f", 8443, TRUE},
        {L"http://example.com", 1, L"example.com", L"/", 80, FALSE},
        {L"http://example.com?q=1", 1, L"example.com", L"?q=1", 80, FALSE},
        {L"http://user:secret@example.com:81/p", 1, L"example.com", L"/p", 81, FALSE},
        {L"HTTP://Example.COM/Feed", 1, L"Example.COM", L"/Feed", 80, FALSE},
        {url260.c_str(), 1, host260.c_str(), L"/feed.xml", 80, FALSE},
        {longUrl.c_str(), 1, L"example.com", longUrl.c_str() + 18, 80, FALSE},
        {url261.c_str(), 0, nullptr, nullptr, 0, FALSE},
        {L"ftp://example.com/feed.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"file:///C:/feed.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"http:///feed.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"example.com/feed.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"not an address", 0, nullptr, nullptr, 0, FALSE},
        // An address from a subscription file may carry control characters
        // (an XML character reference makes them); a line break would end the
        // request line early and add header lines of its own.
        {L"http://example.com/feed.xml\nX-Injected: 1", 0, nullptr, nullptr, 0, FALSE},
        {L"http://example.com/feed.xml?a=1\r\nX-Injected: 1", 0, nullptr, nullptr, 0, FALSE},
        {L"http://example.com\nX-Injected: 1/feed.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"http://example.com/fe\ted.xml", 0, nullptr, nullptr, 0, FALSE},
        {L"http://example.com/feed\x7f.xml", 0, nullptr, nullptr, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.url ? std::wstring(c.url).substr(0, 60).c_str() : L"(null)"));
        WCHAR host[261];
        wmemset(host, L'#', 261);
        const WCHAR* object = nullptr;
        CUrlEndpoint endpoint;
        endpoint.port = 1;
        endpoint.secure = 7;
        ASSERT_EQ(c.result, CHttpFetcher::SplitUrl(c.url, host, &object, &endpoint));
        if (!c.result)
            continue;
        EXPECT_STREQ(c.host, host);
        for (size_t i = wcslen(host); i < 261; ++i)
            ASSERT_EQ(L'\0', host[i]) << i;
        EXPECT_STREQ(c.object, object);
        if (wcscmp(object, L"/") != 0 || wcschr(c.url + 8, L'/')) {
            // The object name is the rest of the address itself, not a copy.
            EXPECT_EQ(c.url + wcslen(c.url) - wcslen(c.object), object);
        }
        EXPECT_EQ(c.port, endpoint.port);
        EXPECT_EQ(c.secure, endpoint.secure);
    }
    WCHAR host[261];
    const WCHAR* object = nullptr;
    EXPECT_EQ(0, CHttpFetcher::SplitUrl(L"http://a/b", nullptr, &object, nullptr));
    EXPECT_EQ(0, CHttpFetcher::SplitUrl(L"http://a/b", host, nullptr, nullptr));
    EXPECT_EQ(1, CHttpFetcher::SplitUrl(L"http://a/b", host, &object, nullptr));
}

} // namespace

namespace {

// A path of `length` characters in all: "/" and letters.
std::string LongPath(size_t length)
{
    std::string path = "/";
    for (size_t i = 1; i < length; ++i)
        path += static_cast<char>('a' + i % 26);
    return path;
}

} // namespace

// A Location is followed exactly as it came up to the longest address there
// may be, and refused beyond it: never cut to a shorter address (the server's
// root) that would then be stored as the site's.
TEST_F(HttpFetcherTest, LongLocationsAreFollowedWholeOrRefused)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(m_server.Port());
    struct Case {
        const char* name;
        size_t addressChars; // of the whole address moved to
        int result;
    };
    const Case cases[] = {
        {"2,100 characters", 2100, 1},
        {"8,192 characters", 8192, 1},
        {"8,193 characters", 8193, 0},
        {"20,000 characters", 20000, 0},
    };
    m_server.SetRoute("/", HttpTestResponse::Ok("<rss>root</rss>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = LongPath(c.addressChars - base.size());
        m_server.SetRoute(path, HttpTestResponse::Ok("<rss>long</rss>"));
        m_server.SetRoute("/old.xml", HttpTestResponse::Redirect(base + path, 301));
        WriteBytes(kTarget, kOldBody);
        CFetchResult result;
        EXPECT_EQ(c.result, FetchResult(m_server.Url(L"/old.xml"), &result));
        if (c.result) {
            EXPECT_EQ(Widen(base + path), result.movedTo);
            EXPECT_EQ(path, m_server.LastRequest().target);
            EXPECT_EQ("<rss>long</rss>", ReadBytes(kTarget));
        } else {
            EXPECT_EQ(static_cast<int>(FetchError::Redirects), static_cast<int>(result.error));
            EXPECT_EQ(L"", result.movedTo);
            EXPECT_EQ("/old.xml", m_server.LastRequest().target);
            EXPECT_EQ(kOldBody, ReadBytes(kTarget));
        }
    }
}

// The fragment of an address is the reader's: it never goes to the server,
// neither from the address asked for nor from a Location.
TEST_F(HttpFetcherTest, FragmentsAreNeverSent)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss/>"));
    m_server.SetRoute("/feed.xml?q=1", HttpTestResponse::Ok("<rss/>"));
    m_server.SetRoute("/hop.xml", HttpTestResponse::Redirect("/feed.xml#from-location", 302));
    struct Case {
        const WCHAR* target;
        std::string sent;
    };
    const Case cases[] = {
        {L"/feed.xml#top", "/feed.xml"},
        {L"/feed.xml?q=1#part", "/feed.xml?q=1"},
        {L"/feed.xml#", "/feed.xml"},
        {L"/hop.xml#x", "/feed.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent);
        CFetchResult result;
        EXPECT_EQ(1, FetchResult(m_server.Url(c.target), &result));
        for (const HttpTestRequest& r : m_server.Requests())
            EXPECT_EQ(std::string::npos, r.target.find('#')) << r.target;
        EXPECT_EQ(c.sent, m_server.LastRequest().target);
        m_server.ClearRequests();
    }
}

// A transfer that succeeds has its file in place, and one reported failed has
// not touched it, wherever its deadline falls (before, while or after the body
// is put in place).
TEST_F(HttpFetcherTest, ReportAndFileAgreeWhereverTheDeadlineFalls)
{
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss>new</rss>").WithDelay(30));
    int succeeded = 0;
    int failed = 0;
    for (DWORD deadline = 1; deadline <= 120; deadline += 3) {
        SCOPED_TRACE(deadline);
        WriteBytes(kTarget, kOldBody);
        CHttpFetcher::SetDeadline(deadline);
        CFetchResult result;
        const int done = FetchResult(m_server.Url(L"/feed.xml"), &result);
        EXPECT_EQ(std::string(done ? "<rss>new</rss>" : kOldBody), ReadBytes(kTarget));
        EXPECT_EQ(done ? static_cast<int>(FetchError::None) : static_cast<int>(FetchError::Timeout),
                  static_cast<int>(result.error));
        (done ? succeeded : failed)++;
    }
    CHttpFetcher::SetDeadline(0);
    printf("%d within their deadline, %d past it\n", succeeded, failed);
}

// Through the system's proxy: a plain request names the whole address to the
// proxy (a small one of our own here, standing for the origin), loopback and
// bypassed hosts go direct.
TEST_F(HttpFetcherTest, TheSystemProxyCarriesRequestsButNotLoopbackOnes)
{
    CHttpTestServer proxy;
    ASSERT_TRUE(proxy.Start());
    proxy.SetRoute("http://feeds.example/feed.xml", HttpTestResponse::Ok("<rss>via proxy</rss>", "\"p1\""));
    proxy.SetRoute("http://feeds.example:8080/other.xml", HttpTestResponse::Ok("<rss>port</rss>"));
    m_server.SetRoute("/feed.xml", HttpTestResponse::Ok("<rss>direct</rss>"));
    CFetchSettings settings;
    settings.proxy = L"127.0.0.1:" + std::to_wstring(proxy.Port());
    settings.proxyBypass = L"*.intranet.example;<local>";
    settings.referer = L"http://refer.example/";

    const auto fetch = [&](const std::wstring& url, CFetchResult* result) {
        WCHAR host[261];
        CFetchRequest request;
        if (!CHttpFetcher::SplitUrl(url.c_str(), host, &request.objectName, &request.endpoint))
            return -1;
        request.host = host;
        request.localPath = kTarget;
        request.settings = &settings;
        return CHttpFetcher::Fetch(request, result);
    };
    CFetchResult result;
    EXPECT_EQ(1, fetch(L"http://feeds.example/feed.xml#frag", &result));
    EXPECT_EQ("<rss>via proxy</rss>", ReadBytes(kTarget));
    EXPECT_EQ(L"\"p1\"", result.etag);
    const HttpTestRequest r = proxy.LastRequest();
    EXPECT_EQ("http://feeds.example/feed.xml", r.target);
    EXPECT_EQ("feeds.example", r.Header("Host"));
    EXPECT_EQ("http://refer.example/", r.Header("Referer"));
    EXPECT_EQ(1, fetch(L"http://feeds.example:8080/other.xml", &result));
    EXPECT_EQ("http://feeds.example:8080/other.xml", proxy.LastRequest().target);

    proxy.ClearRequests();
    EXPECT_EQ(1, fetch(m_server.Url(L"/feed.xml"), &result));
    EXPECT_EQ("<rss>direct</rss>", ReadBytes(kTarget));
    EXPECT_EQ(0u, proxy.RequestCount());

    // Which addresses go through which proxy.
    struct Case {
        const WCHAR* proxy;
        const WCHAR* host;
        BOOL secure;
        const WCHAR* expected; // "host:port", or null for direct
    };
    const Case cases[] = {
        {L"proxy.example:3128", L"feeds.example", FALSE, L"proxy.example:3128"},
        {L"proxy.example", L"feeds.example", FALSE, L"proxy.example:80"},
        {L"http=web.example:81;https=tls.example:444", L"feeds.example", TRUE, L"tls.example:444"},
        {L"http=web.example:81;https=tls.example:444", L"feeds.example", FALSE, L"web.example:81"},
        {L"ftp=ftp.example:21", L"feeds.example", FALSE, nullptr},
        {L"http://proxy.example:3128/", L"feeds.example", FALSE, L"proxy.example:3128"},
        {L"proxy.example:3128", L"localhost", FALSE, nullptr},
        {L"proxy.example:3128", L"127.0.0.5", FALSE, nullptr},
        {L"proxy.example:3128", L"[::1]", FALSE, nullptr},
        {L"proxy.example:3128", L"wiki.intranet.example", FALSE, nullptr},
        {L"proxy.example:3128", L"printer", FALSE, nullptr},
        {L"", L"feeds.example", FALSE, nullptr},
        {L"proxy.example:99999", L"feeds.example", FALSE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.proxy << " " << c.host);
        CFetchSettings choice;
        choice.proxy = c.proxy;
        choice.proxyBypass = L"*.intranet.example;<local>";
        std::wstring host;
        WORD port = 0;
        const BOOL via = choice.ProxyFor(c.host, c.secure, &host, &port);
        EXPECT_EQ(c.expected != nullptr, via != FALSE);
        if (c.expected && via) {
            EXPECT_EQ(std::wstring(c.expected), host + L":" + std::to_wstring(port));
        }
    }
}

namespace {

// The https server of tests/support/tls_test_server.py, a Linux program (Wine
// starts one given by its Unix path), with a test authority the prefix is
// made to trust.
class CTlsTestServer
{
public:
    bool Start()
    {
        m_unixFolder = "/tmp/rilltls-" + std::to_string(GetCurrentProcessId());
        m_folder = L"Z:" + Widen(m_unixFolder);
        for (WCHAR& c : m_folder)
            c = c == L'/' ? L'\\' : c;
        std::string source = __FILE__;
        source = source.substr(0, source.find_last_of("/\\") + 1) + "support/tls_test_server.py";
        std::wstring command = Widen("/usr/bin/python3 " + source + " --folder " + m_unixFolder);
        // Wine's process ids repeat between prefixes: a ports file left by an
        // earlier server of the same id names ports nobody listens on.
        const std::wstring ports = m_folder + L"\\ports";
        DeleteFileW(ports.c_str());
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (!gui::WaitUntil([&] { return GetFileAttributesW(ports.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000))
            return false;
        return sscanf(ReadBytes(ports.c_str()).c_str(), "%hu %hu", &m_trusted, &m_selfSigned) == 2;
    }
    // The test authority among the trusted roots of this prefix.
    bool TrustAuthority() const
    {
        const std::string pem = ReadBytes((m_folder + L"\\ca.pem").c_str());
        DWORD bytes = 0;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &bytes, nullptr, nullptr))
            return false;
        std::vector<BYTE> der(bytes);
        return CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &bytes, nullptr, nullptr) &&
               CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), bytes);
    }
    ~CTlsTestServer()
    {
        if (m_trusted) {
            CFetchRequest request;
            std::string ignored;
            const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(m_trusted) + L"/quit";
            request.url = url.c_str();
            request.memoryBody = &ignored;
            CHttpFetcher::Fetch(request, nullptr);
        }
    }
    unsigned short m_trusted = 0;
    unsigned short m_selfSigned = 0;

private:
    std::string m_unixFolder;
    std::wstring m_folder;
};

} // namespace

// https against a real TLS server: a certificate that the system trusts for
// the address it was asked for carries the transfer; one for another name,
// or signed by nobody trusted, fails it as "certificate".
TEST_F(HttpFetcherTest, HttpsChecksTheCertificateForTheHost)
{
    CTlsTestServer server;
    if (!server.Start())
        GTEST_SKIP() << "no python3 https server (not under Wine on Linux?)";
    ASSERT_TRUE(server.TrustAuthority());
    struct Case {
        const char* name;
        std::wstring url;
        int result;
        FetchError error;
    };
    const Case cases[] = {
        {"trusted, for this address", L"https://127.0.0.1:" + std::to_wstring(server.m_trusted) + L"/feed.xml", 1,
         FetchError::None},
        {"trusted, for another name", L"https://localhost:" + std::to_wstring(server.m_trusted) + L"/feed.xml", 0,
         FetchError::Certificate},
        {"signed by itself", L"https://127.0.0.1:" + std::to_wstring(server.m_selfSigned) + L"/feed.xml", 0,
         FetchError::Certificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        CFetchResult result;
        EXPECT_EQ(c.result, FetchResult(c.url, &result));
        EXPECT_EQ(static_cast<int>(c.error), static_cast<int>(result.error));
        EXPECT_EQ(std::string(c.result ? "<rss><channel><title>over tls</title></channel></rss>" : kOldBody),
                  ReadBytes(kTarget));
        if (c.result) {
            EXPECT_EQ(L"\"tls1\"", result.etag);
        }
    }
    EXPECT_EQ(L"certificate", CHttpFetcher::FailureCode(FetchError::Certificate, 0));
}

// Over a trusted https server: a second transfer rides the first one's kept
// connection, a gzip body is stored decoded, and a plain address that moves
// to https is followed there.
TEST_F(HttpFetcherTest, HttpsKeepsTheConnectionDecodesAndIsReachedByRedirection)
{
    CTlsTestServer server;
    if (!server.Start())
        GTEST_SKIP() << "no python3 https server (not under Wine on Linux?)";
    ASSERT_TRUE(server.TrustAuthority());
    const std::string feed = "<rss><channel><title>over tls</title></channel></rss>";
    const std::wstring base = L"https://127.0.0.1:" + std::to_wstring(server.m_trusted);
    const std::string redirectTo = "https://127.0.0.1:" + std::to_string(server.m_trusted) + "/gzip.xml";
    m_server.SetRoute("/to-tls.xml", HttpTestResponse::Redirect(redirectTo, 302));
    struct Case {
        const char* name;
        std::wstring url;
    };
    const Case cases[] = {
        {"first", base + L"/feed.xml"},
        {"again, on the kept connection", base + L"/feed.xml"},
        {"gzip", base + L"/gzip.xml"},
        {"http moved to https", m_server.Url(L"/to-tls.xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(kTarget, kOldBody);
        CFetchResult result;
        EXPECT_EQ(1, FetchResult(c.url, &result));
        EXPECT_EQ(static_cast<int>(FetchError::None), static_cast<int>(result.error));
        EXPECT_EQ(feed, ReadBytes(kTarget));
    }
    // Every transfer above went one after another to the same server: one connection.
    std::string connections;
    CFetchRequest request;
    const std::wstring count = base + L"/connections";
    request.url = count.c_str();
    request.memoryBody = &connections;
    ASSERT_TRUE(CHttpFetcher::Fetch(request, nullptr));
    EXPECT_EQ("1", connections);
}

// A POST into memory, as the sync sends its JSON: body and type arrive as
// given, a 200 reply comes back whole up to the cap however it is framed and
// not past it, and a redirection is not followed with the body.
TEST_F(HttpFetcherTest, PostSendsItsBodyAndReadsTheReplyIntoMemoryUpToTheCap)
{
    const std::string sent = "{\"op\":\"login\",\"user\":\"\xC3\xA9l\xC3\xA8ve\",\"password\":\"p\"}";
    const std::string reply = Pattern(1000);
    m_server.SetRoute("/api/", HttpTestResponse::Ok(reply));
    HttpTestResponse chunked = HttpTestResponse::Ok(reply);
    chunked.chunked = true;
    m_server.SetRoute("/chunked/", chunked);
    HttpTestResponse untilClose = HttpTestResponse::Ok(reply);
    untilClose.closeDelimited = true;
    m_server.SetRoute("/until-close/", untilClose);
    m_server.SetRoute("/moved/", HttpTestResponse::Redirect("/api/", 307));
    struct Case {
        const char* name;
        const char* target;
        ULONGLONG cap;
        int result;
        FetchError error;
        DWORD status;
    };
    const Case cases[] = {
        {"announced length", "/api/", 0, 1, FetchError::None, 200},
        {"exactly the cap", "/api/", 1000, 1, FetchError::None, 200},
        {"announced past the cap", "/api/", 999, 0, FetchError::TooLarge, 200},
        {"chunked", "/chunked/", 1000, 1, FetchError::None, 200},
        {"chunked past the cap", "/chunked/", 999, 0, FetchError::TooLarge, 200},
        {"until close", "/until-close/", 1000, 1, FetchError::None, 200},
        {"until close past the cap", "/until-close/", 999, 0, FetchError::TooLarge, 200},
        {"redirected", "/moved/", 0, 0, FetchError::HttpStatus, 307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.ClearRequests();
        const std::wstring url = m_server.Url(Widen(c.target));
        std::string body = "left from before";
        CFetchRequest request;
        request.url = url.c_str();
        request.method = "POST";
        request.postBody = sent;
        request.contentType = "application/json";
        request.memoryBody = &body;
        request.maxBodyBytes = c.cap;
        CFetchResult result;
        EXPECT_EQ(c.result, CHttpFetcher::Fetch(request, &result));
        EXPECT_EQ(static_cast<int>(c.error), static_cast<int>(result.error));
        EXPECT_EQ(c.status, result.status);
        if (c.result) {
            EXPECT_EQ(reply, body);
        }
        const std::vector<HttpTestRequest> requests = m_server.Requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ("POST", requests[0].method);
        EXPECT_EQ(c.target, requests[0].target);
        EXPECT_EQ("application/json", requests[0].Header("Content-Type"));
        EXPECT_EQ(std::to_string(sent.size()), requests[0].Header("Content-Length"));
        EXPECT_EQ(sent, requests[0].body);
    }
}

// What an API client needs of a refusal: the server's reason (short ones
// only), and the answer's fields; the Authorization header goes out only as a
// plain single line.
TEST_F(HttpFetcherTest, RefusalsBringTheirReasonAndFieldsAndAuthorizationIsOneLine)
{
    m_server.SetRoute("/refused", HttpTestResponse::Status(400, "Bad Request!"));
    m_server.SetRoute("/refused-long", HttpTestResponse::Status(400, Pattern(5000)));
    m_server.SetRoute("/stale", HttpTestResponse::Status(401, "Unauthorized!").WithHeader("Google-Bad-Token", "true"));
    m_server.SetRoute("/ok", HttpTestResponse::Ok("fine"));
    struct Case {
        const char* name;
        const char* target;
        std::string authorization;
        int result;
        DWORD status;
        std::string reason;     // in errorBody
        std::string sentHeader; // Authorization as it arrived
    };
    const Case cases[] = {
        {"reason of a refusal", "/refused", "GoogleLogin auth=u/abc", 0, 400, "Bad Request!", "GoogleLogin auth=u/abc"},
        {"too long a reason", "/refused-long", "", 0, 400, "", ""},
        {"stale token", "/stale", "", 0, 401, "Unauthorized!", ""},
        {"success leaves it alone", "/ok", "", 1, 200, "untouched", ""},
        {"a line break is never sent", "/ok", "x\r\nX-Evil: 1", 1, 200, "untouched", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.ClearRequests();
        const std::wstring url = m_server.Url(Widen(c.target));
        std::string body, reason = "untouched";
        CFetchRequest request;
        request.url = url.c_str();
        request.memoryBody = &body;
        request.errorBody = &reason;
        request.authorization = c.authorization;
        CFetchResult result;
        EXPECT_EQ(c.result, CHttpFetcher::Fetch(request, &result));
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.reason, reason);
        const HttpTestRequest sent = m_server.LastRequest();
        EXPECT_EQ(c.sentHeader, sent.Header("Authorization"));
        EXPECT_FALSE(sent.Has("X-Evil"));
        bool badToken = false;
        for (const auto& field : result.fields)
            badToken = badToken || field.first == "Google-Bad-Token";
        EXPECT_EQ(std::string(c.target) == "/stale", badToken);
    }
    // The connection of a refusal whose reason was read stays usable.
    EXPECT_LE(m_server.ConnectionCount(), 2u);
}

// A kept connection that the server closes without a word: a GET goes again
// on a new connection; a POST, which the server may have acted on before it
// closed, is sent once and fails.
TEST_F(HttpFetcherTest, OnlyAGetIsSentAgainWhenAKeptConnectionClosesUnanswered)
{
    struct Case {
        const char* method;
        int result;
        FetchError error;
        size_t sent; // requests to the address that the server saw
    };
    const Case cases[] = {
        {"GET", 1, FetchError::None, 2},
        {"POST", 0, FetchError::Connect, 1},
    };
    m_server.SetRoute("/warm", HttpTestResponse::Ok("warm"));
    const std::wstring warm = m_server.Url(L"/warm");
    const std::wstring api = m_server.Url(L"/api");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The first request to /api finds its connection closed; any later one is answered.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_server.SetHandler("/api", [calls](const HttpTestRequest&) {
            HttpTestResponse response = HttpTestResponse::Ok("done");
            if (++*calls == 1)
                response.fault = HttpTestResponse::Fault::CloseAtOnce;
            return response;
        });
        CHttpFetcher::CloseIdleConnections();
        std::string body;
        CFetchRequest request;
        request.url = warm.c_str();
        request.memoryBody = &body;
        ASSERT_EQ(1, CHttpFetcher::Fetch(request, nullptr));
        const size_t connections = m_server.ConnectionCount();
        m_server.ClearRequests();

        request.url = api.c_str();
        request.method = c.method;
        request.postBody = "{\"op\":\"markRead\"}";
        request.contentType = "application/json";
        CFetchResult result;
        EXPECT_EQ(c.result, CHttpFetcher::Fetch(request, &result));
        EXPECT_EQ(static_cast<int>(c.error), static_cast<int>(result.error));
        const std::vector<HttpTestRequest> requests = m_server.Requests();
        EXPECT_EQ(c.sent, requests.size());
        for (const HttpTestRequest& sent : requests) {
            EXPECT_EQ(c.method, sent.method);
            EXPECT_EQ("/api", sent.target);
        }
        // The first went on the kept connection, a repeat on a new one.
        EXPECT_EQ(connections + c.sent - 1, m_server.ConnectionCount());
    }
}

// A chunk size line is hex digits, then blanks and extensions after ';' at
// most; any other line is a framing fault, never a size read as far as it
// looks like a number ("0x10" as the last chunk would end the body empty).
TEST_F(HttpFetcherTest, ChunkSizeLinesAreReadWholeOrFailTheTransfer)
{
    struct Case {
        const char* line;
        std::string chunk; // the data after the line; none: the line is the last chunk
        int result;
    };
    const Case cases[] = {
        {"10", Pattern(16), 1},
        {"1A;ext=1", Pattern(26), 1},
        {"1a ; name=\"v\"", Pattern(26), 1},
        {"10 \t", Pattern(16), 1},
        {"0", "", 1},
        {"0x10", Pattern(16), 0},
        {"10 junk", Pattern(16), 0},
        {"", Pattern(16), 0},
        {"-1", Pattern(16), 0},
        {";ext=1", Pattern(16), 0},
        {"10000000000000000", Pattern(16), 0}, // 17 digits: past any size
    };
    const std::wstring url = m_server.Url(L"/chunked");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.line << "\"");
        std::string wire = std::string(c.line) + "\r\n";
        if (!c.chunk.empty())
            wire += c.chunk + "\r\n0\r\n";
        wire += "\r\n";
        // The body goes out as written here: no length of the server's own, the chunks frame it.
        HttpTestResponse response = HttpTestResponse::Ok(wire).WithHeader("Transfer-Encoding", "chunked");
        response.closeDelimited = true;
        m_server.SetRoute("/chunked", response);
        std::string body = "left from before";
        CFetchRequest request;
        request.url = url.c_str();
        request.memoryBody = &body;
        CFetchResult result;
        EXPECT_EQ(c.result, CHttpFetcher::Fetch(request, &result));
        EXPECT_EQ(200u, result.status);
        if (c.result) {
            EXPECT_EQ(static_cast<int>(FetchError::None), static_cast<int>(result.error));
            EXPECT_EQ(c.chunk, body);
        } else {
            EXPECT_EQ(static_cast<int>(FetchError::Cut), static_cast<int>(result.error));
        }
    }
}
