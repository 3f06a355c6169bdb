// What a read mark or a star costs while a sync account is set: it is
// appended to its queue, so queueing one takes the same time whether the
// queue is empty or holds 100,000 marks (the goal: at most twice as long).
#include <cstdio>
#include <string>
#include <vector>
#include "bench/bench_support.h"
#include "model/LocalStore.h"
#include "model/SyncState.h"
#include "tests/support/cache_files.h"

namespace {

const int kRuns = 31;
const int kLongQueue = 100000;

// One mark (or star) queued, the median of kRuns, on the queue as it is.
double QueueOneMs(bool star)
{
    int n = 0;
    return bench::MedianMs(kRuns, [&] {
        const std::wstring key = L"http://bench.example/added/" + std::to_wstring(n++);
        if (star)
            CSyncState::QueueStar(L"http://bench.example/feed.xml", key.c_str(), true);
        else
            CSyncState::QueueReadMarks(L"http://bench.example/feed.xml", {key.c_str()});
    });
}

} // namespace

int main()
{
    BenchInit();
    testfiles::EmptyCacheFolder();
    const double emptyMark = QueueOneMs(false);
    const double emptyStar = QueueOneMs(true);

    std::vector<CQueuedMark> marks;
    std::vector<CQueuedStar> stars;
    for (int i = 0; i < kLongQueue; ++i) {
        const std::wstring key = L"http://bench.example/story/" + std::to_wstring(i);
        marks.push_back({L"http://bench.example/feed.xml", key});
        stars.push_back({L"http://bench.example/feed.xml", key, true});
    }
    if (!CSyncState::SaveQueue(CachePath(kSyncQueueName).c_str(), marks) ||
        !CSyncState::SaveStars(CachePath(kSyncStarsName).c_str(), stars)) {
        std::printf("cannot write the queues\n");
        return 1;
    }
    const double longMark = QueueOneMs(false);
    const double longStar = QueueOneMs(true);
    // What each mark cost when queueing read the queue and wrote it whole.
    const double rewrite = bench::MedianMs(5, [&] {
        std::vector<CQueuedMark> read;
        CSyncState::LoadQueue(CachePath(kSyncQueueName).c_str(), &read);
        CSyncState::SaveQueue(CachePath(kSyncQueueName).c_str(), read);
    });

    std::printf("one read mark queued: %.3f ms on an empty queue, %.3f ms on %d queued\n", emptyMark, longMark,
                kLongQueue);
    std::printf("one star queued: %.3f ms on an empty queue, %.3f ms on %d queued\n", emptyStar, longStar,
                kLongQueue);
    std::printf("the queue of %d read and written whole (each mark's cost before it was appended): %.1f ms\n",
                kLongQueue, rewrite);
    PrintFigure("one read mark queued on 100,000 vs an empty queue", longMark, "ms", emptyMark, BenchGoal::AtMost, 2);
    PrintFigure("one star queued on 100,000 vs an empty queue", longStar, "ms", emptyStar, BenchGoal::AtMost, 2);
    testfiles::EmptyCacheFolder();
    return 0;
}
