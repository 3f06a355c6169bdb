// Small helpers shared by the main-window benchmarks: fixture files. The clock,
// the start-up, the cache folder, the main window class and the waits are the
// ones of the tests (tests/support).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <algorithm>
#include <string>
#include <vector>
#include "bench/BenchReport.h"
#include "model/LocalStore.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/cache_files.h"
#include "ui/MainWindow.h"

namespace winbench {

using testfiles::WriteUtf8;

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

} // namespace winbench
