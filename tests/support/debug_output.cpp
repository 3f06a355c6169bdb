/*
 * Collects debug output by handling the exceptions that OutputDebugString raises. The handler runs
 * on whichever thread wrote the text and appends to one process-wide list, which is why the list
 * and the merge flag are touched under a lock. That list is shared by all captures, so
 * constructing another one clears it.
 */
#include "tests/support/debug_output.h"

namespace {

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

CRITICAL_SECTION g_lock;
bool g_lockReady = false;
std::vector<std::wstring> g_lines;
bool g_lastWasWide = false;

LONG CALLBACK OnException(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    // Both forms carry the length in the first parameter and the text's address in the second.
    if (record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        const auto* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
        size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
        // The length counts the closing zero: "hi" arrives as 3 and keeps 2 characters.
        std::wstring line(text, length ? length - 1 : 0);
        EnterCriticalSection(&g_lock);
        g_lines.push_back(line);
        g_lastWasWide = true;
        LeaveCriticalSection(&g_lock);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
        std::wstring line;
        // Going through unsigned char keeps byte 0xE9 as U+00E9 instead of sign-extending it.
        for (size_t i = 0; i + 1 < length && text[i]; ++i)
            line += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
        EnterCriticalSection(&g_lock);
        // The narrow copy that follows a wide one carries the same line.
        if (!(g_lastWasWide && !g_lines.empty() && g_lines.back() == line))
            g_lines.push_back(line);
        // Clearing the flag lets one wide line absorb one narrow copy at most: wide, narrow,
        // narrow of the same text leaves two lines.
        g_lastWasWide = false;
        LeaveCriticalSection(&g_lock);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

CDebugOutputCapture::CDebugOutputCapture()
{
    if (!g_lockReady) {
        InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
    // Clears before the handler is registered, so no line it records is lost.
    Reset();
    m_handler = AddVectoredExceptionHandler(1, OnException);
}

CDebugOutputCapture::~CDebugOutputCapture()
{
    if (m_handler)
        RemoveVectoredExceptionHandler(m_handler);
}

std::vector<std::wstring> CDebugOutputCapture::Lines() const
{
    EnterCriticalSection(&g_lock);
    std::vector<std::wstring> lines = g_lines;
    LeaveCriticalSection(&g_lock);
    return lines;
}

void CDebugOutputCapture::Reset()
{
    EnterCriticalSection(&g_lock);
    g_lines.clear();
    g_lastWasWide = false;
    LeaveCriticalSection(&g_lock);
}
