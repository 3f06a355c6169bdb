// Small helpers shared by the main-window benchmarks: the program's start-up,
// files in the cache folder, a main window in a 240x320 popup, a clock.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <algorithm>
#include <string>
#include <vector>
#include "model/LocalStore.h"
#include "ui/MainWindow.h"

namespace winbench {

inline void StartUp()
{
    SetCurrentDirectoryW(L"C:\\");
    g_hInstance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES};
    InitCommonControls();
    InitCommonControlsEx(&icc);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

inline double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::wstring CachePath(const std::wstring& name)
{
    WCHAR path[MAX_PATH + 1] = L"";
    CLocalStore::BuildPath(path, name.c_str(), MAX_PATH);
    return path;
}

inline void ClearCacheFolder()
{
    WCHAR folder[MAX_PATH + 1] = L"";
    CLocalStore::GetCacheFolder(folder, MAX_PATH);
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW((std::wstring(folder) + L"\\*").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((std::wstring(folder) + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(hFind, &found));
        FindClose(hFind);
    }
    CreateDirectoryW(folder, nullptr);
}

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
