// The queue of a Download All run at scale: every site on one host (the
// in-process server, answering 304 Not Modified at once), so that nearly all
// the work is the run's own: taking the next site whose host has room, and
// the slots waking for it. CPU time of the whole process per site, at 1,000,
// 4,000 and 16,000 sites: a queue whose take costs the same at every length
// keeps the figure flat.
#include <windows.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "bench/BenchReport.h"
#include "feeds/DownloadRun.h"
#include "model/Channel.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/cache_files.h"

namespace {

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    CHttpTestServer server;
    if (!server.Start()) {
        std::printf("the server did not start\n");
        return 1;
    }
    server.SetRoute("/feed", HttpTestResponse::Status(304));
    for (int sites : {1000, 4000, 16000}) {
        std::vector<std::unique_ptr<CChannel>> owned;
        std::vector<CChannel*> channels;
        for (int i = 0; i < sites; ++i) {
            owned.emplace_back(new CChannel);
            const std::wstring n = std::to_wstring(i);
            owned.back()->SetXmlUrl((server.Url(L"/feed") + L"?site=" + n).c_str());
            owned.back()->SetFileName((L"Site" + n + L".xml").c_str());
            owned.back()->SetEtag(L"\"e\"");
            channels.push_back(owned.back().get());
        }
        const double cpuBefore = CpuSeconds();
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        CDownloadRun run(channels, nullptr);
        if (!run.Start()) {
            std::printf("the run did not start\n");
            return 1;
        }
        WaitForSingleObject(run.Thread(), INFINITE);
        QueryPerformanceCounter(&end);
        const double cpu = CpuSeconds() - cpuBefore;
        const double wall = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
        std::printf("%d sites: %zu finished, %.2f s, CPU %.2f s\n", sites, run.Finished(), wall, cpu);
        char name[96];
        std::snprintf(name, sizeof(name), "run of %d sites on one host: CPU per site", sites);
        PrintFigure(name, 1000.0 * cpu / sites, "ms", 0, BenchGoal::AtMost);
    }
    testfiles::EmptyCacheFolder();
    return 0;
}
