#include "ui/UiTask.h"

#include <deque>
#include <mutex>
#include "base/ThreadEntry.h"

namespace uitask {
namespace {

const WCHAR kQueueWindowClass[] = L"RillcasterUiTasks";
const UINT UM_RUNTASKS = WM_APP + 1;   // the queue window's own

struct CTask
{
    CToken receiver;
    std::function<void()> run;
};

struct CQueue
{
    std::mutex lock;
    std::deque<CTask> tasks;   // under lock
    HWND hwnd = nullptr;       // under lock
    bool wakePosted = false;   // under lock: UM_RUNTASKS is on its way
    // UI thread only.
    bool draining = false;
    bool missed = false;   // a wake-up came inside a task: the drain under way takes those tasks too
};

// Never freed: a worker may post while the program ends.
CQueue& Queue()
{
    static CQueue* s_queue = new CQueue;
    return *s_queue;
}

void RunOne(CTask& task)
{
    const std::shared_ptr<const void> alive = task.receiver.lock();
    if (!alive)
        return;   // its receiver has gone: dropped, and freed by the caller
    RunGuarded(L"a UI task", [&task] { task.run(); });
}

void Drain()
{
    CQueue& queue = Queue();
    if (queue.draining) {
        // A task's own message loop (a message box): the others wait for it.
        queue.missed = true;
        return;
    }
    queue.draining = true;
    do {
        queue.missed = false;
        std::deque<CTask> batch;
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            batch.swap(queue.tasks);
            queue.wakePosted = false;   // what is posted from now on wakes the window anew
        }
        // Those posted meanwhile wait for their own message, so input and
        // painting come between batches however fast workers post.
        while (!batch.empty()) {
            CTask task = std::move(batch.front());
            batch.pop_front();
            RunOne(task);
        }
    } while (queue.missed);
    queue.draining = false;
}

LRESULT CALLBACK QueueWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == UM_RUNTASKS) {
        Drain();
        return 0;
    }
    if (uMsg == WM_NCDESTROY) {
        CQueue& queue = Queue();
        std::lock_guard<std::mutex> hold(queue.lock);
        if (queue.hwnd == hWnd)
            queue.hwnd = nullptr;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

} // namespace

CReceiver::CReceiver() : m_alive(std::make_shared<char>()) {}

void CReceiver::Revoke()
{
    m_alive = std::make_shared<char>();
}

bool Initialize()
{
    CQueue& queue = Queue();
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        if (queue.hwnd)
            return true;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = QueueWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kQueueWindowClass;
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, kQueueWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!hwnd)
        return false;
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.hwnd = hwnd;
    return true;
}

bool Post(const CToken& receiver, std::function<void()> task) noexcept
{
    if (!task)
        return false;
    CQueue& queue = Queue();
    HWND wake = nullptr;
    try {
        std::lock_guard<std::mutex> hold(queue.lock);
        if (!queue.hwnd)
            return false;
        queue.tasks.push_back(CTask{receiver, std::move(task)});
        if (!queue.wakePosted) {
            queue.wakePosted = true;
            wake = queue.hwnd;
        }
    } catch (...) {
        return false;   // no memory for the task: freed on return
    }
    if (wake && !PostMessageW(wake, UM_RUNTASKS, 0, 0)) {
        // The window's message queue is full: the next post wakes it.
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.wakePosted = false;
    }
    return true;
}

size_t Queued()
{
    CQueue& queue = Queue();
    std::lock_guard<std::mutex> hold(queue.lock);
    return queue.tasks.size();
}

} // namespace uitask
