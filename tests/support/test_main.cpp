// Entry point of every test program: the program runs again on a desktop of
// its own, then the start-up of tests/support/test_start.h (a cache folder and
// settings key of its own), then GoogleTest. Test programs run side by side
// (ctest -j), and each dialog a test opens takes the foreground of its desktop:
// on a shared desktop it would take the keyboard focus from the dialogs of the
// other programs, and their Enter would go to another button.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "tests/support/cache_files.h"
#include "tests/support/test_start.h"

namespace {

HDESK g_testDesktop = nullptr;

std::wstring ThreadDesktopName()
{
    WCHAR name[256] = L"";
    DWORD needed = 0;
    GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof(name), &needed);
    return name;
}

// Wine gives a new thread the default desktop, not its process's: every thread
// of the program joins the test's desktop when it starts, so that a thread
// that looks for a window by name finds the test's windows.
void NTAPI JoinTestDesktop(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH && g_testDesktop)
        SetThreadDesktop(g_testDesktop);
}

// Runs this program again on a desktop of its own; -1 when it cannot.
int RunOnOwnDesktop()
{
    std::wstring name = L"rillcaster-" + testfiles::ProgramName();
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!desktop)
        return -1;
    std::wstring full = L"WinSta0\\" + name;
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.lpDesktop = &full[0];
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseDesktop(desktop);
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseDesktop(desktop);
    return static_cast<int>(code);
}

} // namespace

extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK g_joinTestDesktop = JoinTestDesktop;

int main(int argc, char** argv)
{
    if (ThreadDesktopName() == L"Default") {
        int code = RunOnOwnDesktop();
        if (code >= 0)
            return code;
    } else {
        g_testDesktop = GetThreadDesktop(GetCurrentThreadId());
    }
    StartTestProgram();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
