// The "Download All" run without windows: stuck servers, what reaches the
// sites, and the threads a run leaves behind.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feeds/DownloadRun.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

size_t ThreadsOfThisProcess()
{
    CScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    size_t count = 0;
    const DWORD self = GetCurrentProcessId();
    if (snapshot.Valid() && Thread32First(snapshot, &entry)) {
        do {
            count += entry.th32OwnerProcessID == self ? 1 : 0;
        } while (Thread32Next(snapshot, &entry));
    }
    return count;
}

// A server that takes every connection and never says a word: a request or a
// TLS handshake sent to it waits for ever.
class CSilentListener
{
public:
    bool Start(int host)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000000u | static_cast<unsigned>(host));
        if (m_socket == INVALID_SOCKET || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, SOMAXCONN) != 0)
            return false;
        int length = sizeof(address);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_host = host;
        m_thread = std::thread([this] {
            for (;;) {
                SOCKET client = accept(m_socket, nullptr, nullptr);
                if (client == INVALID_SOCKET)
                    return;
                ++m_accepted;
                m_clients.push_back(client);
            }
        });
        return true;
    }
    ~CSilentListener()
    {
        closesocket(m_socket);
        if (m_thread.joinable())
            m_thread.join();
        for (SOCKET client : m_clients)
            closesocket(client);
    }
    std::wstring Url(const WCHAR* scheme) const
    {
        return std::wstring(scheme) + L"://127.0.0." + std::to_wstring(m_host) + L":" + std::to_wstring(m_port) +
               L"/feed.xml";
    }
    size_t Accepted() const { return m_accepted.load(); }

private:
    SOCKET m_socket = INVALID_SOCKET;
    unsigned short m_port = 0;
    int m_host = 1;
    std::thread m_thread;
    std::atomic<size_t> m_accepted{0};
    std::vector<SOCKET> m_clients; // the accepting thread's alone until it has ended
};

std::string Feed(const std::string& title)
{
    return "<rss><channel><title>" + title + "</title></channel></rss>";
}

class DownloadRunStuckTest : public testing::Test
{
protected:
    void SetUp() override { testfiles::EmptyCacheFolder(); }

    CChannel* AddSite(const std::wstring& name, const std::wstring& url)
    {
        m_channels.push_back(std::make_unique<CChannel>());
        CChannel* channel = m_channels.back().get();
        channel->SetTitle(name.c_str());
        channel->SetFileName(name.c_str());
        channel->SetXmlUrl(url.c_str());
        return channel;
    }
    std::vector<CChannel*> Sites() const
    {
        std::vector<CChannel*> sites;
        for (const auto& channel : m_channels)
            sites.push_back(channel.get());
        return sites;
    }

    std::vector<std::unique_ptr<CChannel>> m_channels;
};

// Cancelled runs against servers that hold their transfers (silent over http
// and https, dripping a byte at a time) end with every transfer, connection
// and thread; afterwards good sites download as before and the process has
// the threads it had.
TEST_F(DownloadRunStuckTest, CancelledRunsAgainstStuckServersLeaveNoThreadBehind)
{
    // The servers live for one call: their own threads are gone when the
    // threads are counted.
    const auto exercise = [&](int runs) {
        CHttpTestServer good;
        ASSERT_TRUE(good.Start() && good.ListenOnHosts(8));
        good.SetRoute("/feed.xml", HttpTestResponse::Ok(Feed("good")));
        CHttpTestServer dripping;
        ASSERT_TRUE(dripping.Start() && dripping.ListenOnHosts(4));
        dripping.SetRoute("/feed.xml", HttpTestResponse::Ok(std::string(100000, 'x')).Drip(20));
        CSilentListener silentPlain;
        CSilentListener silentTls;
        ASSERT_TRUE(silentPlain.Start(5) && silentTls.Start(6));

        m_channels.clear();
        AddSite(L"silent.xml", silentPlain.Url(L"http"));
        AddSite(L"silent-tls.xml", silentTls.Url(L"https"));
        AddSite(L"drip.xml", dripping.HostUrl(3, L"/feed.xml"));
        AddSite(L"drip2.xml", dripping.HostUrl(4, L"/feed.xml"));
        ULONGLONG slowestEnd = 0;
        for (int i = 0; i < runs; ++i) {
            CDownloadRun run(Sites(), nullptr);
            ASSERT_TRUE(run.Start());
            // The first run is cancelled with every transfer stuck; the
            // others at every stage: before the connection, in the
            // handshake, in the head, in the body.
            if (i == 0)
                EXPECT_TRUE(gui::WaitUntil([&] { return silentTls.Accepted() > 0 && dripping.OpenRequests() >= 2; }));
            else if (i % 3 != 0)
                Sleep(static_cast<DWORD>(i % 40));
            const ULONGLONG cancelled = GetTickCount64();
            run.Cancel();
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.Thread(), 10000)) << "run " << i;
            slowestEnd = std::max(slowestEnd, GetTickCount64() - cancelled);
            run.ApplyResults();
            for (const auto& channel : m_channels)
                EXPECT_NE(DownloadStatus::Done, channel->m_downloadStatus.load());
        }
        printf("%d cancelled runs; the slowest ended %llu ms after its cancel\n", runs, slowestEnd);

        m_channels.clear();
        for (int i = 0; i < 8; ++i)
            AddSite(L"good" + std::to_wstring(i) + L".xml", good.HostUrl(1 + i, L"/feed.xml"));
        CDownloadRun run(Sites(), nullptr);
        run.Run();
        run.ApplyResults();
        for (const auto& channel : m_channels) {
            EXPECT_EQ(DownloadStatus::Done, channel->m_downloadStatus.load()) << channel->GetFileName();
            EXPECT_EQ(Feed("good"), testfiles::ReadCacheFile(channel->GetFileName()));
        }
    };
    // Once first, so that what the system starts once (Winsock, Schannel,
    // its thread pool) counts in the threads the process starts with.
    exercise(1);
    const size_t threadsAtStart = ThreadsOfThisProcess();
    exercise(300);
    // Threads that the system keeps for a moment (its pool) may take a while to go.
    EXPECT_TRUE(gui::WaitUntil([&] { return ThreadsOfThisProcess() <= threadsAtStart; }, 30000))
        << ThreadsOfThisProcess() << " threads, " << threadsAtStart << " at the start";
}

// An ETag or date with a control byte never reaches a site: the list stays
// savable, and the other sites keep theirs.
TEST_F(DownloadRunStuckTest, ValidatorsWithControlBytesAreNotKeptAndTheListSaves)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/soh.xml", HttpTestResponse::Ok(Feed("a"), "\"a\x01" "b\""));
    server.SetRoute("/esc.xml",
                    HttpTestResponse::Ok(Feed("b"), "\"\x1b[31m\"").WithHeader("Last-Modified", "Tue,\x1b 15 Nov"));
    server.SetRoute("/clean.xml", HttpTestResponse::Ok(Feed("c"), "\"v1\""));
    CChannel* soh = AddSite(L"soh.xml", server.Url(L"/soh.xml"));
    CChannel* esc = AddSite(L"esc.xml", server.Url(L"/esc.xml"));
    CChannel* clean = AddSite(L"clean.xml", server.Url(L"/clean.xml"));
    CDownloadRun run(Sites(), nullptr);
    run.Run();
    EXPECT_EQ(3u, run.ApplyResults());
    for (CChannel* channel : {soh, esc, clean})
        EXPECT_EQ(DownloadStatus::Done, channel->m_downloadStatus.load()) << channel->GetFileName();
    EXPECT_STREQ(L"", soh->GetEtag() ? soh->GetEtag() : L"");
    EXPECT_STREQ(L"", esc->GetEtag() ? esc->GetEtag() : L"");
    EXPECT_STREQ(L"", esc->GetLastModified() ? esc->GetLastModified() : L"");
    EXPECT_STREQ(L"\"v1\"", clean->GetEtag());

    CChannelList list;
    for (const auto& channel : m_channels) {
        auto copy = std::make_unique<CChannel>();
        copy->SetTitle(channel->GetTitle());
        copy->SetFileName(channel->GetFileName());
        copy->SetXmlUrl(channel->GetXmlUrl());
        copy->SetEtag(channel->GetEtag() ? channel->GetEtag() : L"");
        copy->SetLastModified(channel->GetLastModified() ? channel->GetLastModified() : L"");
        list.Add(copy.release());
    }
    EXPECT_EQ(1, list.Save(testfiles::CachePath(L"myChannels.opml").c_str()));
}

// A host that takes connections and never answers: once a transfer to it
// has had no answer within the silence limit, its other sites fail at once
// with the same reason instead of each waiting the limit out two at a time.
// Sites on other hosts download as ever, and so do those of a host that
// still answers while one of its feeds is silent.
TEST_F(DownloadRunStuckTest, AHostThatFellSilentIsGivenUpForTheRestOfTheRun)
{
    const DWORD kSilenceMs = 2000;
    CHttpTestServer server;
    ASSERT_TRUE(server.Start() && server.ListenOnHosts(3));
    server.SetRoute("/silent.xml", HttpTestResponse::Ok(Feed("never")).NeverAnswer());
    server.SetRoute("/good.xml", HttpTestResponse::Ok(Feed("good")));
    struct Group {
        int host; // 127.0.0.<host>
        const char* path;
        size_t sites;
        DownloadStatus status;
    };
    const Group groups[] = {
        {2, "/good.xml", 1, DownloadStatus::Done},
        {1, "/silent.xml", 16, DownloadStatus::Error}, // the silent host
        {3, "/silent.xml", 1, DownloadStatus::Error},  // one silent feed on a host that answers
        {3, "/good.xml", 3, DownloadStatus::Done},
        {2, "/good.xml", 1, DownloadStatus::Done},
    };
    std::vector<const Group*> groupOf;
    for (const Group& g : groups) {
        for (size_t i = 0; i < g.sites; ++i) {
            const std::wstring n = std::to_wstring(groupOf.size());
            const std::string path = g.path;
            AddSite(L"site" + n + L".xml", server.HostUrl(g.host, std::wstring(path.begin(), path.end()) + L"?n=" + n));
            groupOf.push_back(&g);
        }
    }

    CHttpFetcher::SetTimeout(kSilenceMs);
    CDownloadRun run(Sites(), nullptr);
    const ULONGLONG start = GetTickCount64();
    run.Run();
    const ULONGLONG took = GetTickCount64() - start;
    CHttpFetcher::SetTimeout(0);
    run.ApplyResults();

    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Group& g = *groupOf[i];
        SCOPED_TRACE(testing::Message() << "site " << i << " on 127.0.0." << g.host << g.path);
        CChannel* channel = m_channels[i].get();
        EXPECT_EQ(g.status, channel->m_downloadStatus.load());
        if (g.status == DownloadStatus::Done) {
            EXPECT_EQ(Feed("good"), testfiles::ReadCacheFile(channel->GetFileName()));
            continue;
        }
        DWORD status = 1;
        EXPECT_EQ(static_cast<int>(FetchError::Timeout), static_cast<int>(run.SiteError(i, &status)));
        EXPECT_EQ(0u, status);
        EXPECT_STREQ(L"timeout", channel->GetFailReason() ? channel->GetFailReason() : L"");
    }
    // Only the transfers under way when the host fell silent went to it;
    // each pair of sites waiting its turn would take another silence limit.
    size_t silentRequests = 0;
    for (const HttpTestRequest& request : server.Requests())
        silentRequests += request.Header("Host").compare(0, 10, "127.0.0.1:") == 0 ? 1 : 0;
    EXPECT_LE(silentRequests, static_cast<size_t>(CDownloadRun::kMaxPerHost));
    EXPECT_LT(took, 4ull * kSilenceMs);
}

// A feed whose reading for its pictures gives up past its deadline: the
// feed is stored with its validators, and the site ends Error with the
// reason, in the run and on the site. A Cancel is no fault of the site's.
TEST_F(DownloadRunStuckTest, AFeedTooSlowToReadEndsItsSiteWithTheReason)
{
    CHttpTestServer server;
    ASSERT_TRUE(server.Start());
    const std::string feed = "<rss><channel><title>t</title><item><title>a</title>"
                             "<description>&lt;img src=\"http://127.0.0.1:1/p.png\"&gt;</description></item></channel></rss>";
    server.SetRoute("/feed.xml", HttpTestResponse::Ok(feed, "\"v2\""));
    CChannel* site = AddSite(L"slow.xml", server.Url(L"/feed.xml"));
    CDownloadRun run(Sites(), nullptr);
    run.SetFetchPictures(TRUE);
    run.SetReadDeadline(0);
    run.Run();
    run.ApplyResults();
    EXPECT_EQ(DownloadStatus::Error, site->m_downloadStatus.load());
    DWORD status = 1;
    EXPECT_EQ(static_cast<int>(FetchError::SlowRead), static_cast<int>(run.SiteError(0, &status)));
    EXPECT_EQ(0u, status);
    EXPECT_STREQ(L"slowread", site->GetFailReason() ? site->GetFailReason() : L"");
    EXPECT_TRUE(site->GetDateFailed() && site->GetDateFailed()[0]);
    EXPECT_STREQ(L"\"v2\"", site->GetEtag());
    EXPECT_EQ(feed, testfiles::ReadCacheFile(L"slow.xml"));

    // In time, the same site is Done and its reason goes.
    CDownloadRun again(Sites(), nullptr);
    again.SetFetchPictures(TRUE);
    again.Run();
    again.ApplyResults();
    EXPECT_EQ(DownloadStatus::Done, site->m_downloadStatus.load());
    EXPECT_STREQ(L"", site->GetFailReason() ? site->GetFailReason() : L"");
}

} // namespace
