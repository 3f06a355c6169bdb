// When the reading of a feed on a download run's thread gives up: at the
// run's Cancel, past a deadline, or before a parse too long to wait for. The
// repair and the walk over the headlines ask every few thousand steps; the
// XML parser cannot be asked, so the reading asks right before each parse.
#pragma once
#include <windows.h>
#include <cstddef>

class CFetchCancel;

// The most one feed's reading may hold a run's thread.
inline constexpr DWORD kFeedReadDeadlineMs = 10 * 1000;
// Wine's parser takes about 40 ms a MB for the costliest shapes (a feed of
// empty items: 2.6 s for 64 MB, bench_feed_read_limits), and a Cancel must
// end a run within a second: a larger text is not parsed on a run's thread.
inline constexpr size_t kMaxStoppableParse = 16 * 1024 * 1024;

enum class ReadStop : unsigned char
{
    None,      // reading on
    Cancelled, // the run's Cancel
    TooSlow,   // past the deadline
    TooLarge,  // a parse longer than maxParse was asked for
};

class CReadLimits
{
public:
    // cancel may be null; deadline: the GetTickCount64() from which the
    // reading gives up, 0 for none; maxParse: the most characters (or bytes
    // of a file) one parse may take, 0 for no limit.
    CReadLimits(const CFetchCancel* cancel, ULONGLONG deadline, size_t maxParse = 0)
        : m_cancel(cancel), m_deadline(deadline), m_maxParse(maxParse)
    {
    }
    virtual ~CReadLimits() = default;

    // ReadStop::None to read on. Once it has said stop it says so for good:
    // Stopped() tells the caller of a failed reading why.
    ReadStop Check();
    // Check() before a parse of `size` characters or bytes.
    ReadStop CheckParse(size_t size);
    ReadStop Stopped() const { return m_stopped; }

protected:
    // The question itself; tests stand in for it to stop a reading at a
    // chosen check.
    virtual ReadStop Ask() const;

private:
    const CFetchCancel* m_cancel;
    ULONGLONG m_deadline;
    size_t m_maxParse;
    ReadStop m_stopped = ReadStop::None;
};

// ReadStop::None without limits.
inline ReadStop CheckRead(CReadLimits* limits)
{
    return limits ? limits->Check() : ReadStop::None;
}
inline ReadStop CheckParse(CReadLimits* limits, size_t size)
{
    return limits ? limits->CheckParse(size) : ReadStop::None;
}
