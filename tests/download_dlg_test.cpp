// The "Download All" run with the real dialog under Xvfb against the in-process
// HTTP server: row statuses, the progress bar, cancel, what reaches the cache
// files and the subscription file, and the conditional second run; then what
// the main window makes of a run: failed sites marked, "Download Current".
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ui/DownloadDlg.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/ReadState.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "tests/support/GuiTestUtil.h"
#include "tests/support/HttpTestServer.h"
#include "tests/main_window_fixture.h"

namespace {

using testfiles::CachePath;
using testfiles::FileExists;
using testfiles::ReadBytes;

std::string Utf8(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::wstring LocalTimeText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[65];
    swprintf(text, 65, L"%d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    return text;
}

// One outline of a subscription file written by the test; empty fields are left out.
struct SiteEntry
{
    std::string title;
    std::string fileName;
    std::wstring xmlUrl;
    std::string etag;
    std::string dateDownloaded;
};

std::string SubscriptionFile(const std::vector<SiteEntry>& sites)
{
    std::string xml = "<?xml version=\"1.0\"?><opml><body>";
    for (const SiteEntry& s : sites) {
        xml += "<outline title=\"" + XmlEscape(s.title) + "\"";
        if (!s.fileName.empty())
            xml += " filename=\"" + XmlEscape(s.fileName) + "\"";
        if (!s.xmlUrl.empty())
            xml += " xmlurl=\"" + XmlEscape(Utf8(s.xmlUrl)) + "\"";
        if (!s.etag.empty())
            xml += " etag=\"" + XmlEscape(s.etag) + "\"";
        if (!s.dateDownloaded.empty())
            xml += " date_downloaded=\"" + XmlEscape(s.dateDownloaded) + "\"";
        xml += "/>";
    }
    xml += "</body></opml>\n";
    return xml;
}

// What the list view and the progress bar showed when the run had ended.
struct RunView
{
    bool seen = false;
    std::vector<std::wstring> titles;
    std::vector<std::wstring> statuses;
    int rangeLow = -1;
    int rangeHigh = -1;
    int position = -1;
};

std::wstring RowText(HWND hwndList, int row, int column)
{
    wchar_t text[256] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(hwndList, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

RunView ReadRunView(HWND hDlg)
{
    RunView view;
    view.seen = true;
    HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
    HWND hwndProgress = GetDlgItem(hDlg, IDC_DOWNLOAD_PROGRESS);
    int count = static_cast<int>(SendMessageW(hwndList, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        view.titles.push_back(RowText(hwndList, row, 0));
        view.statuses.push_back(RowText(hwndList, row, 1));
    }
    PBRANGE range = {};
    SendMessageW(hwndProgress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    view.rangeLow = range.iLow;
    view.rangeHigh = range.iHigh;
    view.position = static_cast<int>(SendMessageW(hwndProgress, PBM_GETPOS, 0, 0));
    return view;
}

// The real dialog, watched from its own UI thread: the view is read when the
// worker's end arrives (before the list is saved and the dialog ends), and an
// optional tick runs every few milliseconds while the dialog is open.
class CWatchedDownloadDlg : public CDownloadDlg
{
public:
    static const UINT_PTR kTickTimer = 0x7E57;

    RunView atEnd;
    bool stayedOpen = false;   // the run ended with a failure and the dialog waits for Close
    bool closeAtEnd = true;    // ...and the watcher closes it as the reader would
    wchar_t closeText[32] = L"";
    std::wstring failedTip;    // the tooltip of the first failed row when it stayed open
    std::function<void(HWND)> onInit;
    std::function<void(HWND)> onTick;
    std::function<void(HWND)> onEnd;

    LRESULT HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) override
    {
        if (uMsg == WM_TIMER && wParam == kTickTimer) {
            *pbHandled = TRUE;
            if (onTick)
                onTick(hWnd);
            return 0;
        }
        if (uMsg == UM_DOWNLOADDONE)
            KillTimer(hWnd, kTickTimer);
        LRESULT result = CDownloadDlg::HandleMessage(hWnd, uMsg, wParam, lParam, pbHandled);
        // The dialog has drawn its last state and saved the list; it ends
        // once this message returns.
        if (uMsg == UM_DOWNLOADDONE) {
            atEnd = ReadRunView(hWnd);
            stayedOpen = IsWindow(hWnd) && GetDlgItemTextW(hWnd, IDCANCEL, closeText, 32) > 0 &&
                         std::wstring(closeText) == L"Close";
            // The failed row's tooltip: its reason in full.
            for (int row = 0; stayedOpen && row < static_cast<int>(atEnd.statuses.size()) && failedTip.empty(); ++row) {
                if (atEnd.statuses[row].compare(0, 6, L"Error!") != 0)
                    continue;
                wchar_t tip[256] = L"";
                NMLVGETINFOTIPW info = {};
                info.hdr.hwndFrom = GetDlgItem(hWnd, IDC_DOWNLOAD_SITELIST);
                info.hdr.idFrom = IDC_DOWNLOAD_SITELIST;
                info.hdr.code = LVN_GETINFOTIPW;
                info.pszText = tip;
                info.cchTextMax = 256;
                info.iItem = row;
                SendMessageW(hWnd, WM_NOTIFY, IDC_DOWNLOAD_SITELIST, reinterpret_cast<LPARAM>(&info));
                failedTip = tip;
            }
            if (onEnd)
                onEnd(hWnd);
            // A run with a failed site leaves the dialog open: the reader closes it.
            if (stayedOpen && closeAtEnd)
                PostMessageW(hWnd, WM_COMMAND, IDCANCEL, 0);
        }
        if (uMsg == WM_INITDIALOG && onInit)
            onInit(hWnd);
        if (uMsg == WM_INITDIALOG && onTick)
            SetTimer(hWnd, kTickTimer, 5, nullptr);
        return result;
    }
};

struct SavedSite
{
    std::wstring etag;
    std::wstring date;
    bool found = false;
    std::wstring failReason;
    std::wstring dateFailed;
    std::wstring xmlUrl;
    std::wstring lastModified;
};

std::wstring Text(const WCHAR* text)
{
    return text ? text : L"";
}

// The subscription file as the program reads it, by title.
std::map<std::wstring, SavedSite> LoadSaved()
{
    std::map<std::wstring, SavedSite> sites;
    CChannelList list;
    if (!list.Load(CachePath(L"myChannels.opml").c_str()))
        return sites;
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    for (CChannel* c : channels)
        sites[Text(c->GetTitle())] = SavedSite{Text(c->GetEtag()),       Text(c->GetDateDownloaded()), true,
                                               Text(c->GetFailReason()), Text(c->GetDateFailed()),
                                               Text(c->GetXmlUrl()),     Text(c->GetLastModified())};
    return sites;
}

const std::wregex kTimeText(L"\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");

class DownloadDlgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        ASSERT_TRUE(m_server.Start());
    }

    void Subscribe(const std::vector<SiteEntry>& sites)
    {
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"myChannels.opml"), SubscriptionFile(sites)));
    }

    // Runs the dialog to its end; the result is DoModal's.
    INT_PTR Run(CWatchedDownloadDlg& dlg)
    {
        return dlg.DoModal(g_hInstance, nullptr);
    }

    const HttpTestRequest* RequestFor(const std::vector<HttpTestRequest>& requests, const std::string& path)
    {
        for (const HttpTestRequest& r : requests)
            if (r.target.compare(0, path.size(), path) == 0)
                return &r;
        return nullptr;
    }

    CHttpTestServer m_server;
};

TEST_F(DownloadDlgTest, FiveSitesEndDoneQueuedErrorAndKeepTheirResults)
{
    // The first address is longer than 300 characters: all of it must be requested.
    const std::string longQuery = "?pad=" + std::string(320, 'q') + "&end=1";
    m_server.SetRoute("/a.xml", HttpTestResponse::Ok("<rss>a</rss>", "\"a1\""));
    m_server.SetRoute("/c.xml", HttpTestResponse::Status(404, "gone"));
    m_server.SetRoute("/d.xml", HttpTestResponse::NotModified("\"d2\""));
    m_server.SetRoute("/e.xml", HttpTestResponse::Ok("<rss>e</rss>", "\"e2\""));

    const std::wstring longUrl = m_server.Url(L"/a.xml") + std::wstring(longQuery.begin(), longQuery.end());
    ASSERT_GT(longUrl.size(), 300u);
    Subscribe({
        {"Alpha", "alpha.xml", longUrl, "", ""},                                         // plain 200
        {"Bravo", "bravo.xml", L"", "", ""},                                             // no address
        {"Charlie", "charlie.xml", m_server.Url(L"/c.xml"), "\"c0\"", "2020-01-01 00:00:00"}, // 404
        {"Delta", "delta.xml", m_server.Url(L"/d.xml"), "\"d1\"", "2020-01-02 00:00:00"},     // 304
        {"Echo", "echo.xml", m_server.Url(L"/e.xml"), "\"e1\"", ""},                    // ETag, file gone
    });
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"charlie.xml"), "old charlie"));
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"delta.xml"), "old delta"));

    const std::wstring before = LocalTimeText();
    CWatchedDownloadDlg dlg;
    EXPECT_EQ(IDOK, Run(dlg));
    const std::wstring after = LocalTimeText();

    ASSERT_TRUE(dlg.atEnd.seen);
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"Bravo", L"Charlie", L"Delta", L"Echo"}), dlg.atEnd.titles);
    EXPECT_EQ((std::vector<std::wstring>{L"Done", L"Queued", L"Error! 404", L"Done", L"Done"}), dlg.atEnd.statuses);
    EXPECT_TRUE(dlg.stayedOpen);   // Charlie failed
    EXPECT_EQ(dlg.failedTip, L"The server answered with HTTP status 404.");
    EXPECT_EQ(0, dlg.atEnd.rangeLow);
    EXPECT_EQ(5, dlg.atEnd.rangeHigh);
    EXPECT_EQ(5, dlg.atEnd.position);

    // What went over the wire: four requests, conditional only where the
    // cached file is there to fall back on.
    std::vector<HttpTestRequest> requests = m_server.Requests();
    ASSERT_EQ(4u, requests.size());
    const HttpTestRequest* a = RequestFor(requests, "/a.xml");
    const HttpTestRequest* c = RequestFor(requests, "/c.xml");
    const HttpTestRequest* d = RequestFor(requests, "/d.xml");
    const HttpTestRequest* e = RequestFor(requests, "/e.xml");
    ASSERT_TRUE(a && c && d && e);
    EXPECT_EQ("/a.xml" + longQuery, a->target);
    EXPECT_FALSE(a->Has("If-None-Match"));
    EXPECT_EQ("\"c0\"", c->Header("If-None-Match"));
    EXPECT_EQ("\"d1\"", d->Header("If-None-Match"));
    EXPECT_FALSE(e->Has("If-None-Match"));
    for (const HttpTestRequest& r : requests) {
        EXPECT_FALSE(r.Has("Cookie"));
    }

    // The cache files.
    EXPECT_EQ("<rss>a</rss>", ReadBytes(CachePath(L"alpha.xml")));
    EXPECT_FALSE(FileExists(CachePath(L"bravo.xml")));
    EXPECT_EQ("old charlie", ReadBytes(CachePath(L"charlie.xml")));
    EXPECT_EQ("old delta", ReadBytes(CachePath(L"delta.xml")));
    EXPECT_EQ("<rss>e</rss>", ReadBytes(CachePath(L"echo.xml")));

    // The subscription file now carries each site's ETag and download time.
    std::map<std::wstring, SavedSite> saved = LoadSaved();
    ASSERT_EQ(5u, saved.size());
    struct Expected { const wchar_t* title; const wchar_t* etag; const wchar_t* oldDate; bool fetched; };
    const Expected expected[] = {
        {L"Alpha", L"\"a1\"", L"", true},
        {L"Bravo", L"", L"", false},
        {L"Charlie", L"\"c0\"", L"2020-01-01 00:00:00", false},
        {L"Delta", L"\"d2\"", L"", true},
        {L"Echo", L"\"e2\"", L"", true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << std::string(e.title, e.title + wcslen(e.title)));
        const SavedSite& site = saved[e.title];
        ASSERT_TRUE(site.found);
        EXPECT_EQ(e.etag, site.etag);
        // Only the 404 is a failure kept with the site; a site without an address was never tried.
        const bool failed = std::wstring(e.title) == L"Charlie";
        EXPECT_EQ(failed ? L"http 404" : L"", site.failReason);
        EXPECT_EQ(failed, std::regex_match(site.dateFailed, kTimeText));
        if (e.fetched) {
            EXPECT_TRUE(std::regex_match(site.date, kTimeText));
            EXPECT_LE(before, site.date);
            EXPECT_GE(after, site.date);
        } else {
            EXPECT_EQ(e.oldDate, site.date);
        }
    }
}

TEST_F(DownloadDlgTest, TheNextRunSendsTheSavedETags)
{
    // Each feed answers 304 to its current ETag and 200 with the ETag otherwise.
    struct Feed { std::string path; std::string etag; };
    const Feed feeds[] = {{"/one.xml", "\"one-1\""}, {"/two.xml", "W/\"two 2\""}};
    for (const Feed& f : feeds) {
        m_server.SetHandler(f.path, [f](const HttpTestRequest& r) {
            if (r.Header("If-None-Match") == f.etag)
                return HttpTestResponse::NotModified(f.etag);
            return HttpTestResponse::Ok("<rss>" + f.path + "</rss>", f.etag);
        });
    }
    Subscribe({{"One", "one.xml", m_server.Url(L"/one.xml"), "", ""},
               {"Two", "two.xml", m_server.Url(L"/two.xml"), "", ""}});

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        m_server.ClearRequests();
        CWatchedDownloadDlg dlg;
        EXPECT_EQ(IDOK, Run(dlg));
        EXPECT_EQ((std::vector<std::wstring>{L"Done", L"Done"}), dlg.atEnd.statuses);
        std::vector<HttpTestRequest> requests = m_server.Requests();
        ASSERT_EQ(2u, requests.size());
        // The two sites are fetched at once: their requests come in either order.
        for (const HttpTestRequest& request : requests) {
            const Feed* feed = request.target == feeds[0].path ? &feeds[0] : &feeds[1];
            ASSERT_EQ(feed->path, request.target);
            if (run == 0) {
                EXPECT_FALSE(request.Has("If-None-Match"));
            } else {
                EXPECT_EQ(feed->etag, request.Header("If-None-Match"));
            }
        }
        EXPECT_EQ("<rss>/one.xml</rss>", ReadBytes(CachePath(L"one.xml")));
        EXPECT_EQ("<rss>/two.xml</rss>", ReadBytes(CachePath(L"two.xml")));
    }
}

TEST_F(DownloadDlgTest, CancelEndsTheTransfersUnderWayAtOnceAndKeepsWhatFinished)
{
    // Sites 3 and 4 are held by the server until the test lets them go, so
    // that Cancel lands while both are under way; site 5 waits for a place
    // (two transfers to one host at most) and is never begun.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(release);
    std::vector<SiteEntry> sites;
    for (int i = 1; i <= 5; ++i) {
        std::string path = "/s" + std::to_string(i) + ".xml";
        std::string etag = "\"s" + std::to_string(i) + "\"";
        if (i == 3 || i == 4) {
            m_server.SetHandler(path, [release, etag](const HttpTestRequest&) {
                WaitForSingleObject(release, 30000);
                return HttpTestResponse::Ok("<rss>slow</rss>", etag);
            });
        } else {
            m_server.SetRoute(path, HttpTestResponse::Ok("<rss/>", etag));
        }
        sites.push_back({"Site " + std::to_string(i), "s" + std::to_string(i) + ".xml",
                         m_server.Url(std::wstring(path.begin(), path.end())), "", ""});
    }
    Subscribe(sites);

    CWatchedDownloadDlg dlg;
    bool pressed = false;
    bool waitCursorShown = false;
    ULONGLONG pressedAt = 0, endedAt = 0;
    dlg.onTick = [&](HWND hDlg) {
        HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
        if (pressed || RowText(hwndList, 2, 1) != L"InProg" || RowText(hwndList, 3, 1) != L"InProg")
            return;
        pressed = true;
        pressedAt = GetTickCount64();
        SendMessageW(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);
        waitCursorShown = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
        SendMessageW(GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0);   // a second press changes nothing
    };
    dlg.onEnd = [&](HWND) { endedAt = GetTickCount64(); };
    EXPECT_EQ(IDOK, Run(dlg));

    ASSERT_TRUE(pressed);
    EXPECT_TRUE(waitCursorShown);
    EXPECT_LE(endedAt - pressedAt, 500u);
    EXPECT_EQ((std::vector<std::wstring>{L"Done", L"Done", L"Error! cancelled", L"Error! cancelled", L"Idle"}),
              dlg.atEnd.statuses);
    EXPECT_EQ(5, dlg.atEnd.rangeHigh);
    EXPECT_EQ(4, dlg.atEnd.position);
    EXPECT_EQ(4u, m_server.RequestCount());

    // A cancelled run keeps what it fetched, and only that; a cancel is no failure of the site's.
    std::map<std::wstring, SavedSite> saved = LoadSaved();
    ASSERT_EQ(5u, saved.size());
    EXPECT_EQ(L"\"s2\"", saved[L"Site 2"].etag);
    EXPECT_TRUE(std::regex_match(saved[L"Site 2"].date, kTimeText));
    EXPECT_EQ(L"", saved[L"Site 3"].etag);
    EXPECT_EQ(L"", saved[L"Site 3"].failReason);
    EXPECT_EQ(L"", saved[L"Site 5"].date);

    // The answers that come after the cancel are dropped: no cache file, no scratch file.
    SetEvent(release);
    m_server.Stop();
    EXPECT_TRUE(gui::WaitUntil([] { return testfiles::CacheFiles().size() == 3; }, 30000));
    EXPECT_FALSE(FileExists(CachePath(L"s3.xml")));
    EXPECT_FALSE(FileExists(CachePath(L"s4.xml")));
    CloseHandle(release);
}

// Cancel pressed before the run has even started is not lost: nothing is
// fetched, and the dialog closes by itself.
TEST_F(DownloadDlgTest, CancelBeforeTheRunStartsFetchesNothing)
{
    m_server.SetRoute("/x.xml", HttpTestResponse::Ok("<rss/>", "\"x\""));
    Subscribe({{"First", "first.xml", m_server.Url(L"/x.xml"), "", ""},
               {"Second", "second.xml", m_server.Url(L"/x.xml"), "", ""}});
    CWatchedDownloadDlg dlg;
    dlg.onInit = [](HWND hDlg) { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); };
    EXPECT_EQ(IDOK, Run(dlg));
    EXPECT_EQ((std::vector<std::wstring>{L"Idle", L"Idle"}), dlg.atEnd.statuses);
    EXPECT_EQ(0, dlg.atEnd.position);
    EXPECT_EQ(0u, m_server.RequestCount());
}

// A list longer than the view: every row the worker reaches is brought into view.
TEST_F(DownloadDlgTest, TheRowUnderWayIsScrolledIntoView)
{
    std::vector<SiteEntry> sites;
    for (int i = 0; i < 40; ++i)
        sites.push_back({"Row " + std::to_string(i), "row" + std::to_string(i) + ".xml", L"", "", ""});
    Subscribe(sites);
    CWatchedDownloadDlg dlg;
    int top = -1, perPage = 0;
    dlg.onEnd = [&](HWND hDlg) {
        HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
        top = static_cast<int>(SendMessageW(hwndList, LVM_GETTOPINDEX, 0, 0));
        perPage = static_cast<int>(SendMessageW(hwndList, LVM_GETCOUNTPERPAGE, 0, 0));
    };
    EXPECT_EQ(IDOK, Run(dlg));
    ASSERT_GT(perPage, 1);
    ASSERT_LT(perPage, 40);
    EXPECT_LE(top, 39);
    EXPECT_GT(top + perPage, 39);
}

// A list that is empty or could not be read: the dialog closes by itself, asks
// nothing of the network and leaves the subscription file exactly as it was.
TEST_F(DownloadDlgTest, AnEmptyOrUnreadableListClosesByItselfAndLeavesTheFileAlone)
{
    struct Case { const char* name; bool exists; std::string bytes; };
    const Case cases[] = {
        {"empty body", true, "<?xml version=\"1.0\"?>\n<opml><body></body></opml>\n"},
        {"not well-formed", true, "<opml><body><outline title=\"Lost\" xmlurl=\"http://127.0.0.1:1/x\"></body>"},
        {"root not opml", true, "<rss><body><outline title=\"T\" xmlurl=\"http://127.0.0.1:1/x\"/></body></rss>"},
        {"no file", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = CachePath(L"myChannels.opml");
        DeleteFileW(path.c_str());
        if (c.exists) {
            ASSERT_TRUE(testfiles::WriteBytes(path, c.bytes));
        }

        CWatchedDownloadDlg dlg;
        EXPECT_EQ(IDOK, Run(dlg));
        ASSERT_TRUE(dlg.atEnd.seen);
        EXPECT_TRUE(dlg.atEnd.titles.empty());
        EXPECT_EQ(0, dlg.atEnd.position);
        EXPECT_EQ(c.exists, FileExists(path));
        if (c.exists) {
            EXPECT_EQ(c.bytes, ReadBytes(path));
        }
    }
    EXPECT_EQ(0u, m_server.RequestCount());
}

// The columns, and the row texts for what the run never produces itself: a row
// without a channel and a status outside the known values.
TEST_F(DownloadDlgTest, ColumnsAndRowTexts)
{
    Subscribe({{"Only site", "only.xml", L"", "", ""}});
    CWatchedDownloadDlg dlg;
    std::vector<std::wstring> columns;
    std::vector<int> widths;
    LRESULT extendedStyle = 0;
    std::wstring unknownRowText, outOfRangeText, validText;
    dlg.onEnd = [&](HWND hDlg) {
        HWND hwndList = GetDlgItem(hDlg, IDC_DOWNLOAD_SITELIST);
        for (int col = 0; col < 2; ++col) {
            wchar_t name[32] = {};
            LVCOLUMNW column = {};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = name;
            column.cchTextMax = 32;
            SendMessageW(hwndList, LVM_GETCOLUMNW, col, reinterpret_cast<LPARAM>(&column));
            columns.push_back(name);
            widths.push_back(column.cx);
        }
        extendedStyle = SendMessageW(hwndList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);

        validText = RowText(hwndList, 0, 1);
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = 0;
        SendMessageW(hwndList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        auto* pChannel = reinterpret_cast<CChannel*>(item.lParam);
        pChannel->m_downloadStatus.store(static_cast<DownloadStatus>(7));
        outOfRangeText = RowText(hwndList, 0, 1);
        pChannel->m_downloadStatus.store(DownloadStatus::Idle);

        LVITEMW orphan = {};
        orphan.mask = LVIF_TEXT | LVIF_PARAM;
        orphan.iItem = 1;
        orphan.pszText = LPSTR_TEXTCALLBACKW;
        orphan.lParam = 0;
        SendMessageW(hwndList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&orphan));
        unknownRowText = RowText(hwndList, 1, 0);
    };
    EXPECT_EQ(IDOK, Run(dlg));

    EXPECT_EQ(L"Only site", dlg.atEnd.titles.at(0));
    EXPECT_EQ((std::vector<std::wstring>{L"Site", L"Status"}), columns);
    EXPECT_EQ((std::vector<int>{150, 50}), widths);
    EXPECT_EQ(LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP, extendedStyle);   // the tip tells a failure in full
    EXPECT_EQ(L"Queued", validText);
    EXPECT_EQ(L"", outOfRangeText);
    EXPECT_EQ(L"Unknown", unknownRowText);
}

// --- The run without a window -----------------------------------------------

class DownloadRunTest : public DownloadDlgTest
{
protected:
    void TearDown() override { CHttpFetcher::SetTimeout(0); }

    // A site fetching url into the cache file `name`.
    CChannel* AddSite(const std::wstring& name, const std::wstring& url)
    {
        m_channels.push_back(std::make_unique<CChannel>());
        CChannel* channel = m_channels.back().get();
        channel->SetTitle(name.c_str());
        channel->SetFileName(name.c_str());
        channel->SetXmlUrl(url.c_str());
        return channel;
    }

    void RunAll()
    {
        std::vector<CChannel*> sites;
        for (auto& channel : m_channels)
            sites.push_back(channel.get());
        CDownloadRun run(sites, nullptr);
        run.Run();
        run.ApplyResults();
        EXPECT_EQ(sites.size(), run.Finished());
    }

    static std::string Feed(const std::string& text) { return "<rss><channel><title>" + text + "</title></channel></rss>"; }

    std::vector<std::unique_ptr<CChannel>> m_channels;
};

// Up to 32 transfers at once, never more than two to one host.
TEST_F(DownloadRunTest, ThirtyTwoTransfersOverlapTwoToAHostAtMost)
{
    // Each answer waits until the expected requests are open (or a while has passed),
    // so that the overlap does not hang on the machine's speed.
    std::atomic<size_t> wanted{0};
    auto answer = [&](const HttpTestRequest&) {
        const ULONGLONG start = GetTickCount64();
        while (m_server.OpenRequests() < wanted && GetTickCount64() - start < 1000)
            Sleep(5);
        return HttpTestResponse::Ok(Feed("f"));
    };
    struct Case { const char* name; int hosts; int sites; size_t open; };
    const Case cases[] = {
        {"80 sites on 20 hosts", 20, 80, 32},
        {"32 sites on 8 hosts", 8, 32, 16},
        {"12 sites on 2 hosts", 2, 12, 4},
        {"6 sites on 1 host", 1, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_channels.clear();
        m_server.Stop(); // the counts start again
        ASSERT_TRUE(m_server.Start() && m_server.ListenOnHosts(c.hosts));
        m_server.ClearRequests();
        m_server.SetHandler("/feed.xml", answer);
        wanted = c.open;
        for (int i = 0; i < c.sites; ++i)
            AddSite(L"s" + std::to_wstring(i) + L".xml", m_server.HostUrl(1 + i % c.hosts, L"/feed.xml"));
        RunAll();
        EXPECT_EQ(static_cast<size_t>(c.sites), m_server.RequestCount());
        EXPECT_EQ(c.open, m_server.MaxOpenRequests());
        EXPECT_EQ(2u, m_server.MaxOpenRequestsPerHost());
        for (auto& channel : m_channels)
            EXPECT_EQ(DownloadStatus::Done, channel->m_downloadStatus.load());
    }
}

// 301 and 308 give the site its new address; 302, 303 and 307 do not.
TEST_F(DownloadRunTest, PermanentMovesRewriteTheStoredAddress)
{
    m_server.SetRoute("/new.xml", HttpTestResponse::Ok(Feed("moved")));
    struct Case { int status; bool rewritten; };
    const Case cases[] = {{301, true}, {308, true}, {302, false}, {303, false}, {307, false}};
    for (const Case& c : cases) {
        const std::string path = "/old" + std::to_string(c.status) + ".xml";
        m_server.SetRoute(path, HttpTestResponse::Redirect("/new.xml", c.status));
        AddSite(L"s" + std::to_wstring(c.status) + L".xml", m_server.Url(std::wstring(path.begin(), path.end())));
    }
    RunAll();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.status);
        const std::string path = "/old" + std::to_string(c.status) + ".xml";
        const std::wstring old = m_server.Url(std::wstring(path.begin(), path.end()));
        EXPECT_EQ(DownloadStatus::Done, m_channels[i]->m_downloadStatus.load());
        EXPECT_EQ(c.rewritten ? m_server.Url(L"/new.xml") : old, Text(m_channels[i]->GetXmlUrl()));
        EXPECT_EQ(Feed("moved"), ReadBytes(CachePath(m_channels[i]->GetFileName())));
    }
}

// A server that gives Last-Modified, ETag, both or neither: from the second
// run on, every one that gave a validator answers 304.
TEST_F(DownloadRunTest, ConditionalWithLastModifiedETagBothOrNeither)
{
    const std::string date = "Tue, 15 Nov 1994 12:45:26 GMT";
    struct Case { const char* path; bool etag; bool lastModified; };
    const Case cases[] = {
        {"/lm.xml", false, true}, {"/both.xml", true, true}, {"/etag.xml", true, false}, {"/neither.xml", false, false}};
    for (const Case& c : cases) {
        m_server.SetHandler(c.path, [c, date](const HttpTestRequest& r) {
            const bool etagMatch = c.etag && r.Header("If-None-Match") == "\"v1\"";
            const bool dateMatch = c.lastModified && r.Header("If-Modified-Since") == date;
            HttpTestResponse response = etagMatch || dateMatch ? HttpTestResponse::NotModified()
                                                               : HttpTestResponse::Ok(Feed(c.path));
            if (c.etag)
                response.WithHeader("ETag", "\"v1\"");
            if (c.lastModified)
                response.WithHeader("Last-Modified", date);
            return response;
        });
        const std::string path = c.path;
        AddSite(std::wstring(path.begin() + 1, path.end()), m_server.Url(std::wstring(path.begin(), path.end())));
    }
    RunAll();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(cases[i].lastModified ? std::wstring(date.begin(), date.end()) : L"",
                  Text(m_channels[i]->GetLastModified()));
    }
    m_server.ClearRequests();
    RunAll();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.path);
        const std::vector<HttpTestRequest> requests = m_server.Requests();
        const HttpTestRequest* r = RequestFor(requests, c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(c.lastModified ? date : "", r->Header("If-Modified-Since"));
        EXPECT_EQ(c.etag ? "\"v1\"" : "", r->Header("If-None-Match"));
        EXPECT_EQ(DownloadStatus::Done, m_channels[i]->m_downloadStatus.load());
        EXPECT_EQ(Feed(c.path), ReadBytes(CachePath(m_channels[i]->GetFileName())));
    }
}

// A thousand sites on eight hosts, a tenth failing in as many ways: every good
// site ends Done with its new feed, every failed one keeps its old file whole.
TEST_F(DownloadRunTest, AThousandSitesWithATenthFailing)
{
    ASSERT_TRUE(m_server.ListenOnHosts(8));
    CHttpFetcher::SetTimeout(1000);
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring refused = closed.Url(L"/feed.xml");
    closed.Stop();

    std::string corrupt = GzipBytes(Feed("corrupt") + std::string(3000, 'x'));
    corrupt[corrupt.size() - 6] ^= 0x5A;
    const std::string big = Feed(std::string(20000, 'b'));
    HttpTestResponse closedAtOnce = HttpTestResponse::Ok("x");
    closedAtOnce.fault = HttpTestResponse::Fault::CloseAtOnce;
    const std::vector<std::pair<const char*, HttpTestResponse>> failures = {
        {"404", HttpTestResponse::Status(404)},
        {"500", HttpTestResponse::Status(500)},
        {"cut", HttpTestResponse::Ok(big).DropAfter(5000)},
        {"silent", HttpTestResponse::Ok(big).NeverAnswer()},
        {"loop", HttpTestResponse::Redirect("/loop.xml")},
        {"corrupt", HttpTestResponse::Ok(corrupt).WithHeader("Content-Encoding", "gzip")},
        {"notfeed", HttpTestResponse::Ok("<html><body>no</body></html>")},
        {"malformed", HttpTestResponse::Ok("<rss><channel><title>half")},
        {"closed", closedAtOnce},
        {"refused", HttpTestResponse()}, // on a port nobody listens on
    };
    m_server.SetRoute("/loop.xml", HttpTestResponse::Redirect("/loop.xml"));
    const std::string gzipGood = GzipBytes(Feed("good"));
    m_server.SetHandler("/good.xml", [&](const HttpTestRequest& r) {
        return r.target.find("z=") != std::string::npos
                   ? HttpTestResponse::Ok(gzipGood).WithHeader("Content-Encoding", "gzip")
                   : HttpTestResponse::Ok(Feed("good"));
    });
    std::vector<int> failureOf; // -1: a good site
    for (int i = 0; i < 1000; ++i) {
        const int way = i % 10 == 9 ? (i / 10) % static_cast<int>(failures.size()) : -1;
        failureOf.push_back(way);
        const std::wstring name = L"site" + std::to_wstring(i) + L".xml";
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(name.c_str()), "old " + std::to_string(i)));
        std::wstring url;
        if (way < 0) {
            url = m_server.HostUrl(1 + i % 8, L"/good.xml?n=" + std::to_wstring(i) + (i % 3 ? L"" : L"&z=1"));
        } else if (std::string(failures[way].first) == "refused") {
            url = refused;
        } else {
            const std::string path = std::string("/") + failures[way].first + ".xml";
            m_server.SetRoute(path, failures[way].second);
            url = m_server.HostUrl(1 + i % 8, std::wstring(path.begin(), path.end()));
        }
        AddSite(name, url);
    }
    RunAll();
    for (size_t i = 0; i < m_channels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "site " << i << " "
                                        << (failureOf[i] < 0 ? "good" : failures[failureOf[i]].first));
        const std::string file = ReadBytes(CachePath(m_channels[i]->GetFileName()));
        if (failureOf[i] < 0) {
            ASSERT_EQ(DownloadStatus::Done, m_channels[i]->m_downloadStatus.load());
            ASSERT_EQ(Feed("good"), file);
        } else {
            ASSERT_EQ(DownloadStatus::Error, m_channels[i]->m_downloadStatus.load());
            ASSERT_EQ("old " + std::to_string(i), file);
            ASSERT_TRUE(m_channels[i]->GetFailReason() && m_channels[i]->GetFailReason()[0]);
        }
    }
    // Nothing left behind but the cache files.
    EXPECT_EQ(1000u, testfiles::CacheFiles().size());
}

// --- What the main window makes of a run --------------------------------------

class DownloadMainWindowTest : public DownloadDlgTest
{
protected:
    void TearDown() override { host.Destroy(); }

    std::wstring PageOf(HTREEITEM item)
    {
        fixture::Select(host.Tree(), item);
        fixture::Drain();
        return fixture::ViewerText(host.window.Pane().Window());
    }

    fixture::CMainWindowHost host;
};

// A site whose last download failed is marked in the tree and its page says
// when and why, until a later download succeeds.
TEST_F(DownloadMainWindowTest, FailedSitesStayMarkedUntilTheyComeThrough)
{
    CHttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::wstring refused = closed.Url(L"/feed.xml");
    closed.Stop();
    m_server.SetRoute("/fine.xml", HttpTestResponse::Ok("<rss>fine</rss>"));
    m_server.SetRoute("/broken.xml", HttpTestResponse::Status(500, "oops"));
    Subscribe({{"Fine", "fine.xml", m_server.Url(L"/fine.xml"), "", ""},
               {"Broken", "broken.xml", m_server.Url(L"/broken.xml"), "", ""},
               {"Gone", "gone.xml", refused, "", ""}});
    {
        CWatchedDownloadDlg dlg;
        EXPECT_EQ(IDOK, Run(dlg));
        EXPECT_EQ((std::vector<std::wstring>{L"Done", L"Error! 500", L"Error! connect"}), dlg.atEnd.statuses);
    }
    std::map<std::wstring, SavedSite> saved = LoadSaved();
    EXPECT_EQ(L"", saved[L"Fine"].failReason);
    EXPECT_EQ(L"http 500", saved[L"Broken"].failReason);
    EXPECT_EQ(L"connect", saved[L"Gone"].failReason);
    ASSERT_TRUE(std::regex_match(saved[L"Broken"].dateFailed, kTimeText));

    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> sites = host.Sites();
    ASSERT_EQ(3u, sites.size());
    EXPECT_EQ((std::vector<std::wstring>{L"Fine", L"Broken (!)", L"Gone (!)"}),
              fixture::ChildTexts(host.Tree(), host.Root()));
    struct Page { size_t site; std::wstring says; };
    const Page failedPages[] = {
        {1, L"Last Failed: " + saved[L"Broken"].dateFailed + L" (HTTP status 500)"},
        {2, L"Last Failed: " + saved[L"Gone"].dateFailed + L" (could not connect)"},
    };
    for (const Page& page : failedPages) {
        const std::wstring text = PageOf(sites[page.site]);
        EXPECT_NE(std::wstring::npos, text.find(page.says)) << Utf8(text);
        EXPECT_NE(std::wstring::npos, text.find(L"Last Updated: None")) << Utf8(text);
    }
    EXPECT_EQ(std::wstring::npos, PageOf(sites[0]).find(L"Last Failed"));

    // Both come through the next time.
    m_server.SetRoute("/broken.xml", HttpTestResponse::Ok("<rss>mended</rss>"));
    m_server.SetRoute("/gone.xml", HttpTestResponse::Ok("<rss>back</rss>"));
    {
        CChannelList list;
        ASSERT_TRUE(list.Load(CachePath(L"myChannels.opml").c_str()));
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        channels.at(2)->SetXmlUrl(m_server.Url(L"/gone.xml").c_str());
        ASSERT_TRUE(list.Save(CachePath(L"myChannels.opml").c_str()));
    }
    host.Command(IDM_DOWNLOADALL);
    saved = LoadSaved();
    for (const wchar_t* title : {L"Fine", L"Broken", L"Gone"}) {
        EXPECT_EQ(L"", saved[title].failReason);
        EXPECT_EQ(L"", saved[title].dateFailed);
    }
    ASSERT_TRUE(fixture::WaitFor([&] {
        return fixture::ChildTexts(host.Tree(), host.Root()) == std::vector<std::wstring>{L"Fine", L"Broken", L"Gone"};
    }));
    sites = host.Sites();
    for (HTREEITEM site : sites)
        EXPECT_EQ(std::wstring::npos, PageOf(site).find(L"Last Failed"));
}

// "Download Current" is offered while a site or one of its headlines is
// selected, and fetches that site alone, conditionally, keeping the rest of
// the list as it was.
TEST_F(DownloadMainWindowTest, DownloadCurrentFetchesTheSelectedSiteAlone)
{
    std::vector<SiteEntry> sites;
    for (char c = 'a'; c <= 'e'; ++c) {
        const std::string path = std::string("/") + c + ".xml";
        m_server.SetRoute(path, HttpTestResponse::Ok(std::string("<rss>new ") + c + "</rss>",
                                                      std::string("\"") + c + "2\""));
        sites.push_back({std::string("Site ") + c, std::string(1, c) + ".xml",
                         m_server.Url(std::wstring(path.begin(), path.end())), std::string("\"") + c + "1\"",
                         "2020-01-01 00:00:00"});
        fixture::WriteFeed(std::wstring(1, c) + L".xml", {{L"Old headline", L"", L"old"}});
    }
    Subscribe(sites);
    ASSERT_TRUE(host.Start());
    std::vector<HTREEITEM> items = host.Sites();
    ASSERT_EQ(5u, items.size());

    HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDR_MAINMENU));
    ASSERT_TRUE(menu);
    HMENU tools = GetSubMenu(menu, 2);
    auto offered = [&] {
        SendMessageW(host.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(tools), MAKELPARAM(IDM_TOOLSMENU, 0));
        return (GetMenuState(tools, IDM_DOWNLOADCURRENT, MF_BYCOMMAND) & MF_GRAYED) == 0;
    };
    EXPECT_FALSE(offered()); // the root
    fixture::Select(host.Tree(), items[0]);
    EXPECT_TRUE(offered());
    fixture::Select(host.Tree(), items[2]);
    fixture::PressKey(host.Tree(), VK_RIGHT);
    fixture::Drain();
    std::vector<HTREEITEM> headlines = fixture::Children(host.Tree(), items[2]);
    ASSERT_EQ(1u, headlines.size());
    fixture::Select(host.Tree(), headlines[0]);
    EXPECT_TRUE(offered());
    DestroyMenu(menu);

    int rows = -1;
    host.boxes.onShown = [&](HWND hDlg) {
        rows = static_cast<int>(SendDlgItemMessageW(hDlg, IDC_DOWNLOAD_SITELIST, LVM_GETITEMCOUNT, 0, 0));
    };
    host.Command(IDM_DOWNLOADCURRENT);

    // Only the third site's request went out, with its ETag.
    const std::vector<HttpTestRequest> requests = m_server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/c.xml", requests[0].target);
    EXPECT_EQ("\"c1\"", requests[0].Header("If-None-Match"));
    EXPECT_TRUE(rows == 1 || rows == -1) << rows; // one row, when the dialog was seen at all
    EXPECT_EQ("<rss>new c</rss>", ReadBytes(CachePath(L"c.xml")));

    // Saved as after any run; the other sites are as they were.
    std::map<std::wstring, SavedSite> saved = LoadSaved();
    ASSERT_EQ(5u, saved.size());
    EXPECT_EQ(L"\"c2\"", saved[L"Site c"].etag);
    EXPECT_TRUE(std::regex_match(saved[L"Site c"].date, kTimeText));
    EXPECT_NE(L"2020-01-01 00:00:00", saved[L"Site c"].date);
    for (const wchar_t* title : {L"Site a", L"Site b", L"Site d", L"Site e"}) {
        EXPECT_EQ(L"2020-01-01 00:00:00", saved[title].date);
        EXPECT_EQ(std::wstring(L"\"") + title[5] + L"1\"", saved[title].etag);
    }

    // The main window read the list anew.
    ASSERT_TRUE(fixture::WaitFor([&] {
        std::vector<CChannel*> channels;
        if (host.window.m_pChannelList)
            host.window.m_pChannelList->GetChannels(channels);
        return channels.size() == 5 && channels[2]->GetEtag() && std::wstring(channels[2]->GetEtag()) == L"\"c2\"";
    }));
}

}  // namespace

namespace {

// A feed that moved for good to an address another site has: the site
// already at that address stays (its title, folder and cache file), wherever
// it stands in the list, with the read marks of both, and the other's files go.
TEST_F(DownloadDlgTest, ASiteMovedToAListedAddressBecomesThatSite)
{
    m_server.SetRoute("/old.xml", HttpTestResponse::Redirect("/new.xml", 301));
    m_server.SetRoute("/new.xml", HttpTestResponse::Ok(
                                      "<rss version=\"2.0\"><channel><title>N</title><link>http://n/</link>"
                                      "<item><title>One</title><guid>g1</guid></item>"
                                      "<item><title>Two</title><guid>g2</guid></item></channel></rss>"));
    const SiteEntry listed = {"Listed", "listed.xml", m_server.Url(L"/new.xml"), "", ""};
    const SiteEntry moving = {"Moving", "moving.xml", m_server.Url(L"/old.xml"), "", ""};
    for (const bool listedFirst : {true, false}) {
        SCOPED_TRACE(listedFirst ? "the listed site first" : "the moving site first");
        testfiles::EmptyCacheFolder();
        Subscribe(listedFirst ? std::vector<SiteEntry>{listed, moving} : std::vector<SiteEntry>{moving, listed});
        // One headline read in each.
        CReadState listedMarks, movingMarks;
        listedMarks.MarkRead(L"g1");
        movingMarks.MarkRead(L"g2");
        std::wstring listedPath, movingPath;
        ASSERT_TRUE(CReadState::PathFor(L"listed.xml", &listedPath));
        ASSERT_TRUE(CReadState::PathFor(L"moving.xml", &movingPath));
        ASSERT_TRUE(listedMarks.Save(listedPath.c_str()));
        ASSERT_TRUE(movingMarks.Save(movingPath.c_str()));

        CWatchedDownloadDlg dlg;
        EXPECT_EQ(IDOK, Run(dlg));
        std::map<std::wstring, SavedSite> saved = LoadSaved();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.begin()->first, L"Listed");
        EXPECT_EQ(saved.begin()->second.xmlUrl, m_server.Url(L"/new.xml"));
        CReadState marks;
        ASSERT_TRUE(marks.Load(listedPath.c_str()));
        EXPECT_TRUE(marks.IsRead(L"g1"));
        EXPECT_TRUE(marks.IsRead(L"g2"));
        EXPECT_FALSE(FileExists(movingPath));
        EXPECT_FALSE(FileExists(CachePath(L"moving.xml")));
        EXPECT_TRUE(FileExists(CachePath(L"listed.xml")));
    }
}

// A site that came without a title takes its feed's once downloaded.
TEST_F(DownloadDlgTest, AnUntitledSiteTakesItsFeedsTitle)
{
    m_server.SetRoute("/t.xml", HttpTestResponse::Ok("<rss version=\"2.0\"><channel><title>Real Title</title>"
                                                     "<link>http://t/</link></channel></rss>"));
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"myChannels.opml"),
                                      "<opml><body><outline xmlUrl=\"" + testfiles::Utf8(m_server.Url(L"/t.xml")) +
                                          "\"/></body></opml>"));
    CWatchedDownloadDlg dlg;
    EXPECT_EQ(IDOK, Run(dlg));
    std::map<std::wstring, SavedSite> saved = LoadSaved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.begin()->first, L"Real Title");
}

} // namespace
