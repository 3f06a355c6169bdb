// A first sync that adds every feed a server lists to an empty list here:
// 10,000 and 30,000 feeds from a scripted Tiny Tiny RSS on 127.0.0.1 (no
// real server holds that many for a test). Adding them one by one, each
// looking through every site before it, cost the square of their number.
#include <cstdio>
#include <string>
#include <nlohmann/json.hpp>
#include "bench/bench_support.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/SyncAccount.h"
#include "sync/SyncEngine.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

using nlohmann::json;

int main()
{
    BenchInit();
    bench::Header();
    for (int count : {10000, 30000}) {
        std::string feeds = "[";
        for (int i = 1; i <= count; ++i)
            feeds += (i > 1 ? "," : "") + json{{"id", i},
                                               {"feed_url", "http://example.com/feed/" + std::to_string(i)},
                                               {"title", "Site " + std::to_string(i % 500)},
                                               {"cat_id", 0},
                                               {"unread", 0}}
                                             .dump();
        feeds += "]";
        CHttpTestServer server;
        server.Start();
        server.SetHandler("/api/", [&feeds](const HttpTestRequest& request) {
            const json call = json::parse(request.body, nullptr, false);
            const std::string op = call.is_object() && call.contains("op") ? call["op"].get<std::string>() : "";
            const std::string content = op == "login" ? R"({"session_id":"s"})" : op == "getFeeds" ? feeds : "[]";
            return HttpTestResponse::Ok(R"({"seq":0,"status":0,"content":)" + content + "}");
        });
        testfiles::ResetCacheAndSettings();
        const std::wstring listPath = CachePath(kChannelFileName);
        CChannelList().Save(listPath.c_str());
        CSyncAccount account;
        account.server = server.Url(L"/");
        account.user = L"u";
        account.password = L"p";
        const double start = bench::NowMs();
        const CSyncOutcome outcome = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
        const double ms = bench::NowMs() - start;
        std::printf("%d feeds: %d added here, %s\n", count, outcome.addedHere, outcome.Succeeded() ? "succeeded" : "FAILED");
        char name[96];
        std::snprintf(name, sizeof(name), "first sync adding %d feeds here", count);
        PrintFigure(name, ms, "ms", count == 10000 ? 6000 : 55000, BenchGoal::AtMost);
    }
    return 0;
}
