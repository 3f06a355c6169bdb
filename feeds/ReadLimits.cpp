/*
 * Keeps a reading's first reason to stop: once m_stopped is set, neither check asks again or
 * replaces it.
 */
#include "feeds/ReadLimits.h"
#include "net/HttpFetcher.h"

ReadStop CReadLimits::Check()
{
    if (m_stopped == ReadStop::None)
        m_stopped = Ask();
    return m_stopped;
}

ReadStop CReadLimits::CheckParse(size_t size)
{
    if (m_stopped == ReadStop::None && m_maxParse && size > m_maxParse)
        m_stopped = ReadStop::TooLarge;
    return Check();
}

ReadStop CReadLimits::Ask() const
{
    // Asked before the deadline, so a cancelled run reports Cancelled even when late.
    if (m_cancel && m_cancel->IsCancelled())
        return ReadStop::Cancelled;
    if (m_deadline && GetTickCount64() >= m_deadline)
        return ReadStop::TooSlow;
    return ReadStop::None;
}
