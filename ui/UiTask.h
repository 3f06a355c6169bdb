// The one way back to the UI thread. Any thread posts a task; the UI thread
// runs the tasks in the order they were posted, woken by one private message
// to a window of the queue's own (message-only, made at start). Posting only
// appends under a lock and posts that message, so a worker never waits here,
// nor on any window.
//
// Every task is for a receiver (a window, a dialog, an object the UI thread
// owns), named by a token the receiver hands out. A task whose receiver has
// gone by the time it would run is dropped, and what it holds is freed with it
// on the UI thread: a result posted after its window closed costs nothing.
//
// Tasks never run inside another task. A task that opens a message box holds
// the others back until the box is closed; so a task must never wait for
// something another task would bring.
#pragma once
#include <windows.h>
#include <functional>
#include <memory>

namespace uitask {

using CToken = std::weak_ptr<const void>;

// What tasks are for. It lives on the UI thread, in the object the tasks call
// into; once it is gone (or revoked) the tasks posted for it are dropped.
class CReceiver
{
public:
    CReceiver();
    CReceiver(const CReceiver&) = delete;
    CReceiver& operator=(const CReceiver&) = delete;

    // Taken on the UI thread and handed to the worker with its work.
    CToken Token() const { return m_alive; }
    // Drops the tasks posted for it so far; Token() gives a new one from now.
    void Revoke();

private:
    std::shared_ptr<const void> m_alive;
};

// On the UI thread, before the first task is posted: makes the window that
// drains the queue. Once per program; false when it cannot.
bool Initialize();

// Any thread: queues task for receiver. false when there is no queue to take
// it (not made, or no memory): the task is freed here, on the caller's thread.
bool Post(const CToken& receiver, std::function<void()> task) noexcept;

// For tests: the tasks posted and not yet taken by the UI thread.
size_t Queued();

} // namespace uitask
