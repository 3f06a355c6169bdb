// Small helpers shared by the main-window benchmarks: fixture files, a main
// window in a 240x320 popup, a message pump. The clock, the start-up and the
// cache folder are the ones every benchmark uses.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <algorithm>
#include <string>
#include <vector>
#include "bench/BenchReport.h"
#include "model/LocalStore.h"
#include "tests/support/cache_files.h"
#include "ui/MainWindow.h"

namespace winbench {

inline bool WriteUtf8(const std::wstring& path, const std::wstring& text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(hFile);
    return ok && written == bytes.size();
}

// A subscription file with `count` sites, each with its own cache file name.
inline std::wstring Subscriptions(int count, const wchar_t* stem)
{
    std::wstring opml = L"<?xml version=\"1.0\"?><opml><body>";
    for (int i = 0; i < count; ++i) {
        std::wstring n = std::to_wstring(i);
        opml += L"<outline htmlurl=\"http://127.0.0.1/site" + n + L"/\" description=\"Site number " + n +
                L"\" date_downloaded=\"2026-12-01 08:30:00\" title=\"" + stem + n + L"\" filename=\"" + stem + n +
                L".xml\" xmlurl=\"http://127.0.0.1/site" + n + L"/rss.xml\"/>";
    }
    opml += L"</body></opml>";
    return opml;
}

inline void RegisterMainClass(const wchar_t* name)
{
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowBaseProc;
    wc.hInstance = g_hInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

inline void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

template <typename Condition>
bool PumpUntil(Condition condition, DWORD timeoutMs = 30000)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        Pump();
        if (condition())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

} // namespace winbench
