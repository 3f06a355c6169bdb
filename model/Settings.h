// The registry settings under HKCU "Software\Moorhaven\Rillcaster": the two
// addresses, and the view settings of the main window.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CSettings
{
public:
    virtual ~CSettings() = default;

    // buffer: 256 wide characters.
    static int ReadString(const WCHAR* valueName, WCHAR* buffer);
    static int WriteString(const WCHAR* valueName, const WCHAR* text);

    static int GetOPMLImportUrl(WCHAR* buffer);
    static int GetHTTPReferAddr(WCHAR* buffer);
    static int SetOPMLImportUrl(const WCHAR* text);
    static int SetHTTPReferAddr(const WCHAR* text);

    // The view settings, each a REG_DWORD. A value that is absent or out of
    // range leaves the caller's default as it is (result 0).
    static int ReadNumber(const WCHAR* valueName, DWORD* value);
    static int WriteNumber(const WCHAR* valueName, DWORD value);
    static int GetViewSettings(int* pZoomLevel, BOOL* pFitToScreen, BOOL* pClearType);
    static int SetZoomLevel(int level);   // 0 to 4
    static int SetFitToScreen(BOOL bFitToScreen);
    static int SetClearType(BOOL bClearType);
    // Where the main window stood on a desktop screen (its normal position).
    static int GetWindowRect(RECT* pRect);
    static int SetWindowRect(const RECT& rect);
    // The site tree's height that the splitter bar was dragged to.
    static int GetTreeHeight(int* pHeight);
    static int SetTreeHeight(int height);

    // A list of texts kept as one REG_MULTI_SZ value; an empty text in the
    // list would end it there, so callers give each line a non-empty form.
    // A missing or foreign value gives an empty list (result 0).
    static int ReadTextList(const WCHAR* valueName, std::vector<std::wstring>* lines);
    static int WriteTextList(const WCHAR* valueName, const std::vector<std::wstring>& lines);

    // The pictures of articles: "ShowPictures" (on when absent) and
    // "DownloadPictures", fetched with Download All (off when absent).
    static BOOL GetShowPictures();
    static int SetShowPictures(BOOL bShow);
    static BOOL GetDownloadPictures();
    static int SetDownloadPictures(BOOL bDownload);
    // View > Newest First: "NewestFirst", a site's headlines by date (off when absent).
    static BOOL GetNewestFirst();
    static int SetNewestFirst(BOOL bNewestFirst);

    // Download All: "ShowDownloadWindow" (on when absent; off runs it in the
    // background under the tree) and "RefreshMinutes", the period of a
    // background run while the program runs (0, off, when absent or not one
    // of kRefreshChoices).
    static BOOL GetShowDownloadWindow();
    static int SetShowDownloadWindow(BOOL bShow);
    static const DWORD kRefreshChoices[5];   // 0, 15, 30, 60, 240
    static DWORD GetRefreshMinutes();
    static int SetRefreshMinutes(DWORD minutes);

    // The system's proxy, as the Internet settings of the current user keep
    // it: ProxyServer when ProxyEnable is on ("" otherwise) and ProxyOverride.
    static void GetSystemProxy(std::wstring* server, std::wstring* bypass);

    // The key under HKEY_CURRENT_USER that holds the values.
    static const WCHAR* GetKey();
    // For test programs and benchmarks only, at their start, before any other
    // thread runs: a key of their own (fewer than 256 characters), so that
    // several can run side by side; null gives the program's key back.
    static BOOL SetKeyForTests(const WCHAR* key);
};
