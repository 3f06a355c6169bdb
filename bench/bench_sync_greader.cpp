// The sync against the real FreshRSS of scripts/freshrss_server.py (started by
// scripts/bench.sh), through the Google Reader API: 200 feeds and 10,000 read
// marks sent, then a sync with nothing to do; with the number of requests
// each made. The same figures as bench_sync's against Tiny Tiny RSS.
#include <cstdio>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "base/Utf8Text.h"
#include "bench/bench_support.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "sync/GReaderClient.h"
#include "sync/SyncEngine.h"
#include "tests/support/FreshRssTestServer.h"

namespace {

// 200 feeds of 50 headlines each give 10,000 marks, and the figure name below has both numbers
// written into its text.
const int kFeeds = 200;
const int kPerFeed = 50;

} // namespace

int main()
{
    BenchInit();
    if (freshrsstest::Status() != "ready") {
        std::printf("FreshRSS is not running (scripts/bench.sh starts it): %s\n", freshrsstest::Status().c_str());
        return 0;
    }
    // Each run makes its own user, so there are no old subscriptions to remove first. A tick count
    // of 1234567 gives "bench34567". The name also starts every feed file name and guid, which
    // keeps them apart from those of users with another number.
    const std::string user = "bench" + std::to_string(GetTickCount() % 100000);
    std::string why;
    if (!freshrsstest::NewUser(user, &why)) {
        std::printf("no user: %s\n", why.c_str());
        return 0;
    }
    CChannelList list;
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> keys;
    for (int f = 0; f < kFeeds; ++f) {
        const std::string name = user + "-" + std::to_string(f) + ".xml";
        std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed " + std::to_string(f) +
                          "</title><link>http://example.com/</link><description>d</description>";
        std::vector<std::wstring> feedKeys;
        for (int i = 0; i < kPerFeed; ++i) {
            const std::string guid = user + "-" + std::to_string(f) + "-" + std::to_string(i);
            xml += "<item><title>Headline " + guid + "</title><link>http://example.com/" + guid +
                   "</link><guid isPermaLink=\"false\">" + guid + "</guid><description>d</description></item>";
            feedKeys.push_back(WideOfUtf8(guid));
        }
        xml += "</channel></rss>";
        // The server's copy and the cached copy below hold the same guids, so a key marked here
        // names a headline the server has.
        freshrsstest::WriteFeed(name, xml);
        auto* channel = new CChannel();
        channel->SetTitle(WideOfUtf8("Feed " + std::to_string(f)).c_str());
        const std::wstring address = WideOfUtf8(freshrsstest::FeedBase() + name);
        channel->SetXmlUrl(address.c_str());
        channel->MakeFileName();
        list.Add(channel);
        WriteWholeFile(CachePath(channel->GetFileName()).c_str(), xml);
        keys.emplace_back(address, std::move(feedKeys));
    }
    const std::wstring listPath = CachePath(kChannelFileName);
    // The queue's file name does not depend on the account, so a new user alone does not empty it.
    // Marks left by an earlier run have to be deleted here.
    DeleteFileW(CachePath(kSyncQueueName).c_str());
    list.Save(listPath.c_str());

    CSyncAccount account;
    // The kind selects the Google Reader API. bench_sync leaves it at its default for Tiny Tiny
    // RSS.
    account.kind = SyncServerKind::GoogleReader;
    account.server = freshrsstest::ServerUrl();
    account.user = WideOfUtf8(user);
    account.password = freshrsstest::ApiPassword(user);
    double start = bench::NowMs();
    CSyncOutcome first = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
    std::printf("first sync: %d subscribed there in %.0f ms, %u requests, %s\n", first.subscribedThere,
                bench::NowMs() - start, first.requests, first.Succeeded() ? "succeeded" : "FAILED");
    // This comes between the first sync, which subscribes the new user to the feeds, and the marks
    // sync, which needs their headlines on the server.
    freshrsstest::Actualize(user, &why);

    // The raw pointers borrow the strings held in keys. All the queueing is done before the clock
    // starts.
    for (const auto& [address, feedKeys] : keys) {
        std::vector<const WCHAR*> raw;
        for (const std::wstring& k : feedKeys)
            raw.push_back(k.c_str());
        CSyncState::QueueReadMarks(address.c_str(), raw);
    }
    start = bench::NowMs();
    CSyncOutcome marks = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
    const double marksMs = bench::NowMs() - start;
    std::printf("marks sync: %d marks sent, %u requests, %s\n", marks.marksSent, marks.requests,
                marks.Succeeded() ? "succeeded" : "FAILED");
    char name[160];
    std::snprintf(name, sizeof(name), "FreshRSS: sync of 200 feeds and 10,000 read marks (%u requests)",
                  marks.requests);
    PrintFigure(name, marksMs, "ms", 10000, BenchGoal::AtMost);

    // The server's share: the same 10,000 headlines marked unread again, in
    // the same requests of 500, and nothing else.
    {
        // A client of its own talks to the server directly, without the engine's planning or
        // files. Login and the listing of ids stay outside the measured time.
        CGReaderClient there(account.server);
        std::vector<ServerItemId> ids;
        there.Login(account.user, account.password);
        // The user is new, so the headlines listed as read are those the marks sync has just
        // marked.
        there.ItemIds("user/-/state/com.google/read", nullptr, &ids);
        size_t done = 0;
        start = bench::NowMs();
        // False takes the read tag away. At 500 ids a request, 10,000 marks take 20 requests, and
        // done receives the number that went through.
        there.EditTag(ids, "user/-/state/com.google/read", false, &done);
        const double editMs = bench::NowMs() - start;
        std::snprintf(name, sizeof(name), "FreshRSS: of which the server's, %zu marks in edit-tags of %zu", done,
                      CGReaderClient::kIdsPerEdit);
        std::printf("FIGURE|%s|%.6g|ms|||\n", name, editMs); // what the server takes: no goal of ours
        std::fflush(stdout);
        // The read tag is put back, untimed, because the idle syncs below must find the server as
        // the marks sync left it. Otherwise they would meet 10,000 headlines that are unread there
        // and read here.
        there.EditTag(ids, "user/-/state/com.google/read", true, &done);
    }
    // The median keeps one slow run from deciding the figure: times of 40, 42, 45, 50 and 300 ms
    // give 45. The request count shown is that of the last run.
    std::vector<double> idle;
    unsigned idleRequests = 0;
    for (int i = 0; i < 5; ++i) {
        start = bench::NowMs();
        CSyncOutcome o = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
        idle.push_back(bench::NowMs() - start);
        idleRequests = o.requests;
    }
    std::snprintf(name, sizeof(name), "FreshRSS: sync with nothing to do (median of 5; %u requests)", idleRequests);
    PrintFigure(name, BenchMedian(idle), "ms", 1000, BenchGoal::AtMost);
    return 0;
}
