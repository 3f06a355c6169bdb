// A critical section that initialises and deletes itself, and the lock that
// holds it for a scope, so that no early return leaves it entered.
#pragma once
#include <windows.h>

class CCriticalSection
{
public:
    CCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~CCriticalSection() { DeleteCriticalSection(&m_cs); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }
    // For SleepConditionVariableCS, which leaves and re-enters it itself.
    CRITICAL_SECTION* Native() { return &m_cs; }

private:
    CRITICAL_SECTION m_cs;
};

class CScopedLock
{
public:
    explicit CScopedLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CScopedLock() { m_cs.Leave(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CCriticalSection& m_cs;
};
