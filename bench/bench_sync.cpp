// The sync against the real Tiny Tiny RSS of scripts/ttrss_server.py (started
// by scripts/bench.sh): 200 feeds and 10,000 read marks sent, then a sync with
// nothing to do; with the number of requests each made.
#include <cstdio>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "bench/bench_support.h"
#include "sync/SyncEngine.h"
#include "sync/TtRssClient.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "tests/support/TtRssTestServer.h"

namespace {

using ttrsstest::HostPath;

// 200 feeds of 50 headlines each make the 10,000 read marks. The figure names below spell out both
// numbers as plain text, so a change here has to be made there too.
const int kFeeds = 200;
const int kPerFeed = 50;

} // namespace

int main()
{
    BenchInit();
    const std::string state = ttrsstest::StateFolder();
    // Without the server the run ends with code 0 and prints no figure.
    if (ttrsstest::Status() != "ready") {
        std::printf("Tiny Tiny RSS is not running (scripts/bench.sh starts it): %s\n", ttrsstest::Status().c_str());
        return 0;
    }
    const std::wstring url = ttrsstest::ServerUrl();
    const std::string feedBase = ttrsstest::FeedBase();
    CTtRssClient there(url);
    there.Login(L"admin", L"password");
    // Feed addresses repeat from run to run (bench-0.xml, bench-1.xml and so on), so a
    // subscription left over would already be there and the first sync would have less to
    // subscribe.
    std::vector<CTtRssFeed> feeds;
    there.GetFeeds(&feeds);
    for (const CTtRssFeed& f : feeds)
        there.Unsubscribe(f.id);

    // Guids of this run only: the server keeps a guid with the feed it first came in.
    const std::string run = std::to_string(GetTickCount());
    CChannelList list;
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> keys;
    for (int f = 0; f < kFeeds; ++f) {
        const std::string name = "bench-" + std::to_string(f);
        std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + name +
                          "</title><link>http://example.com/</link><description>d</description>";
        std::vector<std::wstring> feedKeys;
        for (int i = 0; i < kPerFeed; ++i) {
            const std::string guid = run + "-" + std::to_string(f) + "-" + std::to_string(i);
            xml += "<item><title>Headline " + guid + "</title><link>http://example.com/" + guid +
                   "</link><guid isPermaLink=\"false\">" + guid + "</guid></item>";
            feedKeys.push_back(WideOfUtf8(guid));
        }
        xml += "</channel></rss>";
        // The same text goes to the server's feed folder and, below, to the cache here, so the
        // guids the server reads are the keys that get marked.
        WriteWholeFile(HostPath(state + "/feeds/" + name + ".xml").c_str(), xml);
        auto* channel = new CChannel();
        channel->SetTitle(WideOfUtf8(name).c_str());
        const std::wstring address = WideOfUtf8(feedBase + name + ".xml");
        channel->SetXmlUrl(address.c_str());
        channel->MakeFileName();
        list.Add(channel);
        WriteWholeFile(CachePath(channel->GetFileName()).c_str(), xml);
        keys.emplace_back(address, std::move(feedKeys));
    }
    const std::wstring listPath = CachePath(kChannelFileName);
    // Marks still queued from an earlier run would be counted among the 10,000 of this one.
    DeleteFileW(CachePath(kSyncQueueName).c_str());
    list.Save(listPath.c_str());

    CSyncAccount account;
    account.server = url;
    account.user = L"admin";
    account.password = L"password";
    BOOL made = FALSE;
    // An earlier run synced these same addresses. Its record of them is deleted so that the first
    // sync starts without one.
    DeleteFileW((CSyncState::AccountFolder(account.Identity(), &made) + L"\\" + kSyncedAddressesName).c_str());
    double start = bench::NowMs();
    CSyncOutcome first = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
    double firstMs = bench::NowMs() - start;
    std::printf("first sync: %d subscribed there in %.0f ms, %u requests\n", first.subscribedThere, firstMs,
                first.requests);
    // The ids are asked for again, because the first sync has just made these subscriptions. The
    // headlines have to be on the server before the marks sync, which marks them read there.
    there.GetFeeds(&feeds);
    for (const CTtRssFeed& f : feeds)
        there.UpdateFeed(f.id); // the server fetches the headlines, as its daemon would

    // The raw pointers point into the strings of keys, which stay unchanged during the call.
    // Queueing takes one call for each feed with its 50 keys and is finished before the clock
    // starts.
    for (const auto& [address, feedKeys] : keys) {
        std::vector<const WCHAR*> raw;
        for (const std::wstring& k : feedKeys)
            raw.push_back(k.c_str());
        CSyncState::QueueReadMarks(address.c_str(), raw);
    }
    start = bench::NowMs();
    CSyncOutcome marks = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
    double marksMs = bench::NowMs() - start;
    std::printf("marks sync: %d marks sent, %u requests, %s\n", marks.marksSent, marks.requests,
                marks.Succeeded() ? "succeeded" : "FAILED");
    char name[128];
    std::snprintf(name, sizeof(name), "sync of 200 feeds and 10,000 read marks (%u requests)", marks.requests);
    // The limit of 10,000 ms allows 1 ms for each of the 10,000 marks.
    PrintFigure(name, marksMs, "ms", 10000, BenchGoal::AtMost);

    // Nothing is queued or changed after the marks sync, so this run measures what it costs only
    // to find that out. It depends on the marks sync having succeeded.
    start = bench::NowMs();
    CSyncOutcome idle = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
    double idleMs = bench::NowMs() - start;
    std::printf("idle sync: %u requests, %s\n", idle.requests, idle.Succeeded() ? "succeeded" : "FAILED");
    std::snprintf(name, sizeof(name), "sync with nothing to do (200 feeds, 10,000 headlines; %u requests)",
                  idle.requests);
    PrintFigure(name, idleMs, "ms", 1000, BenchGoal::AtMost);
    return 0;
}
