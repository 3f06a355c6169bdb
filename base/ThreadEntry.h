// The body of every thread the program starts. What escapes a thread's work
// (out of memory in a huge feed, a fault of ours) would end the whole program
// through std::terminate; caught here, it is said to a debugger and the thread
// ends as one whose work failed. The caller says what that means for it (the
// site ends Error, the run ends).
#pragma once
#include <windows.h>
#include <exception>
#include <string>

// The text a debugger shows for what a thread let escape.
inline void ReportEscaped(const WCHAR* what, const char* why)
{
    std::wstring text = L"Rillcaster: ";
    text += what ? what : L"a thread";
    text += L" ended on an exception";
    if (why && why[0]) {
        text += L": ";
        for (const char* c = why; *c; ++c)
            text += static_cast<WCHAR>(static_cast<unsigned char>(*c));
    }
    text += L"\n";
    OutputDebugStringW(text.c_str());
}

// Runs body(); 0 when it returned, kEscapedExit when something escaped it
// (reported under `what`). Never throws: fit for a thread's entry point.
const DWORD kEscapedExit = 0xE0000001;

template <class F>
DWORD RunGuarded(const WCHAR* what, F&& body) noexcept
{
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        try {
            ReportEscaped(what, e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            ReportEscaped(what, nullptr);
        } catch (...) {
        }
    }
    return kEscapedExit;
}
