// Shared by the main window, site tree and splitter tests: a real main window
// in a 240x320 popup, the cache folder prepared by the test, a spy on what the
// main window sends to its viewer, and message boxes driven away from the test.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "platform/HtmlView.h"
#include "platform/HtmlViewTesting.h"
#include "res/resource.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/cache_files.h"
#include "ui/MainWindow.h"
#include "ui/Splitter.h"

namespace fixture {

const wchar_t kMainClass[] = L"RillcasterTestMainWindow";

inline std::wstring CacheFolder()
{
    return testfiles::CacheFolder();
}

inline std::wstring CachePath(const std::wstring& name)
{
    return testfiles::CachePath(name.c_str());
}

// Empties the cache folder and removes it; the next start is then a first one.
inline void RemoveCacheFolder()
{
    testfiles::RemoveCacheFolder();
}

inline std::string Utf8(const std::wstring& text)
{
    return testfiles::Utf8(text);
}

inline void WriteCacheFile(const std::wstring& name, const std::wstring& content)
{
    CreateDirectoryW(CacheFolder().c_str(), nullptr);
    ASSERT_TRUE(testfiles::WriteUtf8(CachePath(name), content));
}

inline bool FileExists(const std::wstring& path)
{
    return testfiles::FileExists(path);
}

// One subscribed site; empty texts are left out of the outline.
struct Site
{
    std::wstring title;
    std::wstring fileName;
    std::wstring htmlUrl;
    std::wstring description;
    std::wstring dateDownloaded;
};

inline std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'<')
            out += L"&lt;";
        else if (c == L'>')
            out += L"&gt;";
        else if (c == L'&')
            out += L"&amp;";
        else if (c == L'"')
            out += L"&quot;";
        else
            out += c;
    }
    return out;
}

inline std::wstring Attribute(const wchar_t* name, const std::wstring& value)
{
    return value.empty() ? L"" : std::wstring(L" ") + name + L"=\"" + Escape(value) + L"\"";
}

inline void WriteSubscriptions(const std::vector<Site>& sites)
{
    std::wstring opml = L"<?xml version=\"1.0\"?><opml><body>";
    for (const Site& site : sites) {
        opml += L"<outline" + Attribute(L"title", site.title) + Attribute(L"filename", site.fileName) +
                Attribute(L"htmlurl", site.htmlUrl) + Attribute(L"description", site.description) +
                Attribute(L"date_downloaded", site.dateDownloaded) +
                L" xmlurl=\"http://127.0.0.1/feed.xml\"/>";
    }
    opml += L"</body></opml>";
    WriteCacheFile(L"myChannels.opml", opml);
}

struct Headline
{
    std::wstring title;        // empty: no title element
    std::wstring link;         // empty: no link element
    std::wstring description;  // empty: no description element
};

inline void WriteFeed(const std::wstring& fileName, const std::vector<Headline>& items)
{
    std::wstring rss = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                       L"<title>Feed</title><link>http://127.0.0.1/</link><description>d</description>";
    for (const Headline& item : items) {
        rss += L"<item>";
        if (!item.title.empty())
            rss += L"<title>" + Escape(item.title) + L"</title>";
        if (!item.link.empty())
            rss += L"<link>" + Escape(item.link) + L"</link>";
        if (!item.description.empty())
            rss += L"<description>" + Escape(item.description) + L"</description>";
        rss += L"</item>";
    }
    rss += L"</channel></rss>";
    WriteCacheFile(fileName, rss);
}

// Pumps this thread's messages until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = gui::kDefaultTimeoutMs)
{
    return gui::WaitUntil(condition, timeoutMs);
}

// Runs whatever is already queued (posted messages, pending paints).
inline void Drain()
{
    gui::PumpMessages();
}

// What the main window sent to its viewer, recorded from the viewer's creation on.
struct ViewerMessage
{
    UINT message;
    LPARAM lParam;
};

class CViewerSpy
{
public:
    std::vector<ViewerMessage> messages;
    std::wstring page;      // the HTML written since the last DTM_CLEAR
    int pagesWritten = 0;   // DTM_ENDOFSOURCE count
    HWND hwnd = nullptr;

    void Reset()
    {
        messages.clear();
        pagesWritten = 0;
    }
    int Count(UINT message) const
    {
        int count = 0;
        for (const ViewerMessage& m : messages)
            count += m.message == message;
        return count;
    }
    std::vector<LPARAM> Values(UINT message) const
    {
        std::vector<LPARAM> values;
        for (const ViewerMessage& m : messages)
            if (m.message == message)
                values.push_back(m.lParam);
        return values;
    }

    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR refData)
    {
        auto* self = reinterpret_cast<CViewerSpy*>(refData);
        switch (uMsg) {
        case DTM_ADDTEXTW:
            self->messages.push_back({uMsg, 0});
            if (lParam)
                self->page += reinterpret_cast<const WCHAR*>(lParam);
            break;
        case DTM_CLEAR:
            self->messages.push_back({uMsg, lParam});
            self->page.clear();
            break;
        case DTM_ENDOFSOURCE:
            self->messages.push_back({uMsg, lParam});
            ++self->pagesWritten;
            break;
        case DTM_ENABLESHRINK:
        case DTM_ENABLECLEARTYPE:
        case DTM_ZOOMLEVEL:
            self->messages.push_back({uMsg, lParam});
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(hWnd, Proc, 1);
            self->hwnd = nullptr;
            break;
        }
        return DefSubclassProc(hWnd, uMsg, wParam, lParam);
    }
};

// Message boxes (and other dialogs) that come up on this thread: recorded, then
// closed with the given command once they are shown. One at a time.
struct DialogSeen
{
    std::wstring caption;
    std::wstring text;      // the message box's text (static control 0xFFFF)
};

class CDialogDriver
{
public:
    std::vector<DialogSeen> seen;
    UINT closeWith = IDOK;
    std::function<void(HWND)> onShown;   // instead of closing, when set

    CDialogDriver()
    {
        s_current = this;
        m_hHook = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~CDialogDriver()
    {
        UnhookWindowsHookEx(m_hHook);
        s_current = nullptr;
    }
    CDialogDriver(const CDialogDriver&) = delete;
    CDialogDriver& operator=(const CDialogDriver&) = delete;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        CDialogDriver* self = s_current;
        // Windows takes the activation to the next window when one is destroyed,
        // and that may be a dialog of another test program running beside this
        // one: only this thread's own dialogs are answered.
        auto hwnd = reinterpret_cast<HWND>(wParam);
        if (self && code == HCBT_ACTIVATE && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
            WCHAR className[64] = L"";
            GetClassNameW(hwnd, className, 64);
            if (wcscmp(className, L"#32770") == 0 && !GetPropW(hwnd, L"TestSeen")) {
                SetPropW(hwnd, L"TestSeen", reinterpret_cast<HANDLE>(1));
                DialogSeen dialog;
                WCHAR buffer[1024] = L"";
                GetWindowTextW(hwnd, buffer, 1024);
                dialog.caption = buffer;
                buffer[0] = L'\0';
                GetDlgItemTextW(hwnd, 0xFFFF, buffer, 1024);
                dialog.text = buffer;
                self->seen.push_back(dialog);
                if (self->onShown)
                    self->onShown(hwnd);
                else
                    PostMessageW(hwnd, WM_COMMAND, self->closeWith, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    HHOOK m_hHook = nullptr;
    static inline CDialogDriver* s_current = nullptr;
};

// Subclasses the viewer as soon as it is created, so that the first messages
// the main window sends it are seen too.
class CViewerCreationHook
{
public:
    explicit CViewerCreationHook(CViewerSpy* spy)
    {
        s_spy = spy;
        m_hHook = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~CViewerCreationHook()
    {
        UnhookWindowsHookEx(m_hHook);
        s_spy = nullptr;
    }
    CViewerCreationHook(const CViewerCreationHook&) = delete;
    CViewerCreationHook& operator=(const CViewerCreationHook&) = delete;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_CREATEWND && s_spy) {
            auto hwnd = reinterpret_cast<HWND>(wParam);
            WCHAR className[64] = L"";
            GetClassNameW(hwnd, className, 64);
            if (wcscmp(className, DISPLAYCLASS) == 0) {
                s_spy->hwnd = hwnd;
                SetWindowSubclass(hwnd, CViewerSpy::Proc, 1, reinterpret_cast<DWORD_PTR>(s_spy));
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    HHOOK m_hHook = nullptr;
    static inline CViewerSpy* s_spy = nullptr;
};

// The main window keeps its view settings in the registry (this test
// program's own key): a window starts with the defaults unless a test asks to
// keep what an earlier window left.
inline void ResetViewSettings()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, KEY_SET_VALUE, &hKey) !=
        ERROR_SUCCESS)
        return;
    for (const WCHAR* name : {L"ZoomLevel", L"FitToScreen", L"ClearType", L"Place", L"TreeHeight",
                              L"ShowDownloadWindow", L"RefreshMinutes", L"NewestFirst"})
        RegDeleteValueW(hKey, name);
    RegCloseKey(hKey);
}

// The place the last window left (expanded sites, selection, splitter).
inline void ForgetKeptPlace()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(hKey, L"Place");
    RegCloseKey(hKey);
}

inline void RegisterMainClass()
{
    gui::RegisterMainWindowClassAs(kMainClass);
}

// Tree helpers.
inline std::vector<HTREEITEM> Children(HWND tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> children;
    auto child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    while (child) {
        children.push_back(child);
        child = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    return children;
}

inline TVITEMW GetItem(HWND tree, HTREEITEM item, UINT mask, WCHAR* buffer = nullptr, int size = 0)
{
    TVITEMW tvi = {};
    tvi.mask = mask | TVIF_HANDLE;
    tvi.hItem = item;
    tvi.pszText = buffer;
    tvi.cchTextMax = size;
    tvi.stateMask = 0xFFFF;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi));
    return tvi;
}

inline std::wstring ItemText(HWND tree, HTREEITEM item)
{
    WCHAR buffer[1024] = L"";
    GetItem(tree, item, TVIF_TEXT, buffer, 1024);
    return buffer;
}

inline std::vector<std::wstring> ChildTexts(HWND tree, HTREEITEM parent)
{
    std::vector<std::wstring> texts;
    for (HTREEITEM child : Children(tree, parent))
        texts.push_back(ItemText(tree, child));
    return texts;
}

inline HTREEITEM Selected(HWND tree)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

inline void Select(HWND tree, HTREEITEM item)
{
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// The user's expand and collapse: the arrow keys on the selected item.
inline void PressKey(HWND tree, UINT key)
{
    SendMessageW(tree, WM_KEYDOWN, key, 0);
    SendMessageW(tree, WM_KEYUP, key, 0xC0000000);
}

// Child rectangle in the parent's client coordinates.
inline RECT ChildRect(HWND child)
{
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// A main window in a 240x320 popup, as on the device's screen, with the spy
// on its viewer. Start() waits for the first reload to have filled the tree.
class CMainWindowHost
{
public:
    CDialogDriver boxes;    // every box is recorded and closed: none can hang a test
    CMainWindow window;
    CViewerSpy viewer;
    HWND hwnd = nullptr;

    explicit CMainWindowHost(bool keepViewSettings = false)
    {
        if (!keepViewSettings)
            ResetViewSettings();
    }
    ~CMainWindowHost()
    {
        Destroy();
        ResetViewSettings();
    }

    HWND Create()
    {
        RegisterMainClass();
        CViewerCreationHook hook(&viewer);
        // Shown without activation: under Wine without a window manager, taking
        // the activation away from a window again costs a two-second wait.
        hwnd = CreateWindowExW(0, kMainClass, L"Rillcaster", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr,
                               g_hInstance, &window);
        if (hwnd)
            ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        return hwnd;
    }

    // Created and the tree filled by the first reload (the root is selected).
    bool Start()
    {
        if (!Create())
            return false;
        return WaitFor([&] { return window.Tree().Root() != nullptr && Selected(window.Tree().Window()) != nullptr; });
    }

    void Destroy()
    {
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        hwnd = nullptr;
        Drain();
    }

    HWND Tree() const { return window.Tree().Window(); }
    HTREEITEM Root() const { return window.Tree().Root(); }
    std::vector<HTREEITEM> Sites() const { return Children(window.Tree().Window(), window.Tree().Root()); }
    void Command(UINT id) { SendMessageW(hwnd, WM_COMMAND, id, 0); }
};

// The viewer's page as a reader sees it, with every run of white space (line
// breaks included) as one space: independent of where the lines wrap.
inline std::wstring ViewerText(HWND viewer)
{
    std::wstring plain = HtmlView_GetPlainText(viewer), flat;
    for (wchar_t c : plain) {
        bool space = c == L' ' || c == L'\n' || c == L'\r' || c == L'\t' || c == 0xA0;
        if (space) {
            if (!flat.empty() && flat.back() != L' ')
                flat += L' ';
        } else {
            flat += c;
        }
    }
    while (!flat.empty() && flat.back() == L' ')
        flat.pop_back();
    return flat;
}

inline HtmlViewLayoutInfo ViewerLayout(HWND viewer)
{
    HtmlViewLayoutInfo info = {};
    EXPECT_TRUE(HtmlView_GetLayout(viewer, &info));
    return info;
}

// The first run of the page whose text contains the given text.
inline bool FindRun(HWND viewer, const std::wstring& text, HtmlViewRunInfo* found)
{
    for (const HtmlViewLineInfo& line : ViewerLayout(viewer).lines)
        for (const HtmlViewRunInfo& run : line.runs)
            if (run.text.find(text) != std::wstring::npos) {
                *found = run;
                return true;
            }
    return false;
}

inline std::wstring LoadResourceString(UINT id)
{
    WCHAR buffer[4096] = L"";
    LoadStringW(g_hInstance, id, buffer, 4096);
    return buffer;
}

// The welcome page as the main window writes it: the number of sites of its
// list in place of the string's "%d".
inline std::wstring WelcomePage(size_t sites)
{
    std::wstring page = LoadResourceString(IDS_WELCOMEPAGE);
    size_t at = page.find(L"%d");
    if (at != std::wstring::npos)
        page.replace(at, 2, std::to_wstring(sites));
    return page;
}

inline std::wstring WelcomePage(const CMainWindow& window)
{
    std::vector<CChannel*> channels;
    if (window.m_pChannelList)
        window.m_pChannelList->GetChannels(channels);
    return WelcomePage(channels.size());
}

} // namespace fixture
