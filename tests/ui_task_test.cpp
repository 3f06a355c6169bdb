// The one way back to the UI thread (ui/UiTask.h): tasks run in the order they
// were posted, from any number of threads, never one inside another, and a
// task for a window that has gone is dropped with what it holds; the sync's
// question to a dialog that has gone is answered No.
#include <windows.h>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include "base/ScopedHandles.h"
#include "tests/support/GuiTestUtil.h"
#include "ui/SyncDlg.h"
#include "ui/UiTask.h"
#include "ui/WindowBase.h"

namespace {

// A window of the framework: it hands out the tokens real windows do.
class CPlainWindow : public CWindowBase
{
public:
    HWND Create()
    {
        static const WCHAR kClass[] = L"RillcasterUiTaskTest";
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WindowBaseProc;
        wc.hInstance = g_hInstance;
        wc.lpszClassName = kClass;
        RegisterClassW(&wc);
        return CreateWindowExW(0, kClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, g_hInstance, this);
    }
};

// Waits, pumping, until every task posted before now has been taken.
bool DrainQueue()
{
    uitask::CReceiver marker;
    bool reached = false;
    if (!uitask::Post(marker.Token(), [&reached] { reached = true; }))
        return false;
    return gui::WaitUntil([&] { return reached; });
}

TEST(UiTaskOrder, TasksFromManyThreadsAtOnceRunOnTheUiThreadInTheirOrder)
{
    const int kThreads = 8;
    const int kEach = 400;
    uitask::CReceiver receiver;
    const uitask::CToken token = receiver.Token();
    const DWORD uiThread = GetCurrentThreadId();
    std::vector<std::vector<int>> seen(kThreads);   // UI thread only
    int ran = 0;
    bool offThread = false;
    CScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            WaitForSingleObject(go, INFINITE);   // all at once
            for (int i = 0; i < kEach; ++i)
                uitask::Post(token, [&, t, i] {
                    offThread |= GetCurrentThreadId() != uiThread;
                    seen[t].push_back(i);
                    ++ran;
                });
        });
    }
    SetEvent(go);
    EXPECT_TRUE(gui::WaitUntil([&] { return ran == kThreads * kEach; }));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(offThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(kEach, static_cast<int>(seen[t].size())) << "thread " << t;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(i, seen[t][i]) << "thread " << t;
    }
}

// A task that runs a message loop of its own (a message box) holds the others
// back: they run after it, in their order, and none is lost.
TEST(UiTaskOrder, ATaskNeverRunsInsideAnother)
{
    uitask::CReceiver receiver;
    const uitask::CToken token = receiver.Token();
    std::vector<int> order;
    bool inFirst = false;
    bool nested = false;
    uitask::Post(token, [&] {
        inFirst = true;
        order.push_back(1);
        uitask::Post(token, [&] {
            nested |= inFirst;
            order.push_back(2);
        });
        std::thread([token, &order, &inFirst, &nested] {
            uitask::Post(token, [&] {
                nested |= inFirst;
                order.push_back(3);
            });
        }).join();
        // The loop a message box would run, until the others were due.
        for (int i = 0; i < 20; ++i) {
            gui::PumpMessages();
            Sleep(10);
        }
        inFirst = false;
    });
    EXPECT_TRUE(gui::WaitUntil([&] { return order.size() == 3; }));
    EXPECT_FALSE(nested);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

// A worker's result for a window that closed while the worker ran: the task is
// dropped, what it holds is freed, and nothing reaches the object.
TEST(UiTaskReceiver, AResultPostedForAWindowThatHasGoneIsDroppedAndFreed)
{
    const struct
    {
        const char* name;
        bool postBeforeClose;   // else the worker posts once the window has gone
        bool deleteObject;      // the object goes too, not just its window
    } cases[] = {
        {"posted after the window closed", false, false},
        {"posted after the window and its object went", false, true},
        {"waiting in the queue when the window closed", true, false},
        {"waiting in the queue when its object went", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CPlainWindow> window(new CPlainWindow);
        HWND hwnd = window->Create();
        ASSERT_TRUE(hwnd != nullptr);
        const uitask::CToken token = window->TaskToken();
        auto result = std::make_shared<std::vector<char>>(1 << 20);
        std::weak_ptr<std::vector<char>> watch = result;
        bool ran = false;
        CScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread worker([&, result]() mutable {
            WaitForSingleObject(go, INFINITE);
            uitask::Post(token, [&ran, result] { ran = !result->empty(); });
            result.reset();
        });
        result.reset();
        if (c.postBeforeClose) {
            SetEvent(go);
            worker.join();
            ASSERT_GE(uitask::Queued(), 1u);   // not drained: nothing was pumped
        }
        DestroyWindow(hwnd);
        if (c.deleteObject)
            window.reset();
        if (!c.postBeforeClose) {
            SetEvent(go);
            worker.join();
        }
        ASSERT_TRUE(DrainQueue());
        EXPECT_FALSE(ran);
        EXPECT_TRUE(watch.expired());
    }
}

// The sync's worker asks before removing sites; a dialog that has gone cannot
// be asked, and the answer is No (the sites are kept), without a message box.
TEST(UiTaskSyncQuestion, ADialogThatHasGoneAnswersNo)
{
    for (bool queuedFirst : {false, true}) {
        SCOPED_TRACE(queuedFirst ? "gone while the question waited" : "gone before the question");
        CPlainWindow window;
        HWND hwnd = window.Create();
        ASSERT_TRUE(hwnd != nullptr);
        const uitask::CToken owner = window.TaskToken();
        std::atomic<int> answered{-1};
        std::thread worker;
        if (!queuedFirst)
            DestroyWindow(hwnd);
        worker = std::thread([&] { answered = AskToRemoveSitesFromWorker(hwnd, owner, 7); });
        if (queuedFirst) {
            // Not pumped meanwhile: the question waits in the queue.
            for (int i = 0; i < 500 && uitask::Queued() == 0; ++i)
                Sleep(10);
            ASSERT_EQ(1u, uitask::Queued());
            DestroyWindow(hwnd);
        }
        EXPECT_TRUE(gui::WaitUntil([&] { return answered != -1; }));
        worker.join();
        EXPECT_EQ(FALSE, answered.load());
        EXPECT_TRUE(gui::ThreadDialogs().empty());
    }
}

} // namespace
