// Pictures of articles end to end: a feed's headline names pictures on a
// local server, the main window fetches and decodes them and the viewer draws
// them (its pixels read back); failing, hostile, huge and slow pictures; the
// setting that turns them off; the cache that keeps, counts and clears them;
// and the addresses that are never fetched.
#include "main_window_fixture.h"
#include <wincodec.h>
#include "tests/support/picture_files.h"
#include "feeds/DownloadRun.h"
#include "feeds/PictureFetch.h"
#include "model/Channel.h"
#include "model/Settings.h"
#include "tests/support/HttpTestServer.h"
#include "ui/PictureDecoder.h"

using namespace fixture;

namespace {

// A PNG whose header claims a size its data does not have.
std::string PngClaiming(const std::string& real, uint32_t width, uint32_t height)
{
    std::string lying = real;
    // The IHDR chunk's width and height follow the 8-byte signature, length and type.
    for (int i = 0; i < 4; ++i) {
        lying[16 + i] = char(width >> (24 - 8 * i));
        lying[20 + i] = char(height >> (24 - 8 * i));
    }
    return lying;   // its CRC no longer matches either
}

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

class InlinePicturesTest : public testing::Test
{
protected:
    // The cache folder's helpers leave folders in it alone.
    static void RemovePictures()
    {
        CLocalStore::DeletePictureFolder(CLocalStore::PictureFolderOf(L"Pictures.xml").c_str());
        RemoveCacheFolder();
    }
    void SetUp() override
    {
        RemovePictures();
        ASSERT_TRUE(server.Start());
        CSettings::SetShowPictures(TRUE);
    }
    void TearDown() override
    {
        host.Destroy();
        server.Stop();
        CSettings::SetShowPictures(TRUE);
        RemovePictures();
    }

    // One site whose only headline carries the given description, shown.
    void ShowHeadline(const std::wstring& description)
    {
        WriteSubscriptions({{L"Pictures", L"Pictures.xml", L"", L"", L""}});
        WriteFeed(L"Pictures.xml", {{L"With pictures", L"", description}, {L"Plain", L"", L"No pictures"}});
        ASSERT_TRUE(host.Start());
        HTREEITEM site = host.Sites().at(0);
        Select(host.Tree(), site);
        PressKey(host.Tree(), VK_RIGHT);
        Drain();
        headlines = Children(host.Tree(), site);
        ASSERT_EQ(headlines.size(), 2u);
        Select(host.Tree(), headlines[0]);
    }
    HtmlViewLayoutInfo Layout()
    {
        HtmlViewLayoutInfo info;
        HtmlView_GetLayout(host.window.Pane().Window(), &info);
        return info;
    }
    // Until every picture of the page is drawn or has failed.
    bool WaitSettled()
    {
        return WaitFor([&] {
            const HtmlViewLayoutInfo info = Layout();
            for (const HtmlViewImageInfo& image : info.images)
                if (!image.drawn && !image.failed)
                    return false;
            return !info.images.empty();
        });
    }
    // Scrolls the picture's centre into view first, as the reader would.
    COLORREF CentreOf(const HtmlViewImageInfo& image)
    {
        HWND viewer = host.window.Pane().Window();
        const int cx = (image.box.left + image.box.right) / 2, cy = (image.box.top + image.box.bottom) / 2;
        SendMessageW(viewer, WM_HSCROLL, SB_TOP, 0);
        SendMessageW(viewer, WM_VSCROLL, SB_TOP, 0);
        std::vector<COLORREF> pixels;
        int w = 0, h = 0;
        for (int step = 0; step < 200; ++step) {
            const HtmlViewLayoutInfo info = Layout();
            if (!HtmlView_PaintClient(viewer, &pixels, &w, &h))
                return CLR_INVALID;
            const int x = cx - info.scrollX, y = cy - info.scrollY;
            if (x >= 0 && y >= 0 && x < w && y < h)
                return pixels[size_t(y) * w + x];
            if (x >= w)
                SendMessageW(viewer, WM_HSCROLL, SB_LINEDOWN, 0);
            if (y >= h)
                SendMessageW(viewer, WM_VSCROLL, SB_LINEDOWN, 0);
        }
        return CLR_INVALID;
    }
    std::wstring Img(const std::wstring& path, const std::wstring& attributes = L"")
    {
        return L"<img src=\"" + server.Url(path) + L"\" " + attributes + L">";
    }

    CHttpTestServer server;
    CMainWindowHost host;
    std::vector<HTREEITEM> headlines;
};

TEST_F(InlinePicturesTest, APngAndAJpegAreDrawnInTheirBoxes)
{
    const std::string png = EncodePicture(GUID_ContainerFormatPng, 60, 40, RGB(0xE0, 0x10, 0x10));
    const std::string jpeg = EncodePicture(GUID_ContainerFormatJpeg, 50, 50, RGB(0x10, 0x30, 0xD0));
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    server.SetRoute("/red.png", HttpTestResponse::Ok(png).WithHeader("Content-Type", "image/png"));
    server.SetRoute("/blue.jpg", HttpTestResponse::Ok(jpeg).WithHeader("Content-Type", "image/jpeg"));
    ShowHeadline(L"<p>Two pictures</p>" + Img(L"/red.png", L"width=\"60\" height=\"40\" alt=\"red\"") + L"<br>" +
                 Img(L"/blue.jpg", L"alt=\"blue\""));
    ASSERT_TRUE(WaitSettled());
    const HtmlViewLayoutInfo info = Layout();
    ASSERT_EQ(info.images.size(), 2u);
    ASSERT_TRUE(info.images[0].drawn);
    ASSERT_TRUE(info.images[1].drawn);
    EXPECT_EQ(info.images[0].box.right - info.images[0].box.left, 60);
    EXPECT_EQ(info.images[1].box.right - info.images[1].box.left, 50);   // its own size, learnt from the file
    EXPECT_EQ(info.images[1].box.bottom - info.images[1].box.top, 50);
    EXPECT_EQ(CentreOf(info.images[0]), RGB(0xE0, 0x10, 0x10));
    const COLORREF blue = CentreOf(info.images[1]);
    EXPECT_TRUE(Near(blue, RGB(0x10, 0x30, 0xD0), 12)) << std::hex << blue << " box top " << std::dec
                                                         << info.images[1].box.top;
    // No cookie ever goes with a picture.
    for (const HttpTestRequest& request : server.Requests())
        EXPECT_FALSE(request.Has("Cookie")) << request.target;

    // Both are cached beside the site's feed, counted, and read from there next time.
    const std::wstring folder = CLocalStore::PictureFolderOf(L"Pictures.xml");
    EXPECT_TRUE(FileExists(PictureCachePath(folder, server.Url(L"/red.png").c_str())));
    EXPECT_TRUE(FileExists(PictureCachePath(folder, server.Url(L"/blue.jpg").c_str())));
    const size_t requests = server.RequestCount();
    Select(host.Tree(), headlines[1]);
    Select(host.Tree(), headlines[0]);
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(Layout().images[0].drawn);
    EXPECT_EQ(server.RequestCount(), requests);
}

// With RILLCASTER_SCREENSHOTS naming a folder, the main window goes there as
// a .bmp at each zoom and with Fit to Screen on and off.
void SaveWindowShot(HWND hwnd, const std::wstring& name)
{
    wchar_t folder[MAX_PATH];
    if (GetEnvironmentVariableW(L"RILLCASTER_SCREENSHOTS", folder, MAX_PATH))
        gui::SaveWindowBitmap(hwnd, std::wstring(folder) + L"\\" + name + L".bmp");
}

// The pictures follow the zoom and Fit to Screen in the window itself: never
// past the page with it on, never larger than their own size, their colours in place.
TEST_F(InlinePicturesTest, PicturesAtEveryZoomWithFitToScreenOnAndOff)
{
    const std::string wide = EncodePicture(GUID_ContainerFormatPng, 300, 90, RGB(0xC0, 0x30, 0x20));
    const std::string small = EncodePicture(GUID_ContainerFormatJpeg, 72, 48, RGB(0x20, 0x50, 0xB0));
    server.SetRoute("/wide.png", HttpTestResponse::Ok(wide));
    server.SetRoute("/small.jpg", HttpTestResponse::Ok(small));
    ShowHeadline(L"<p><b>Harbour path opens</b></p>" + Img(L"/wide.png", L"alt=\"The harbour\"") +
                 L"<p>The new path runs along the harbour " + Img(L"/small.jpg", L"alt=\"map\"") +
                 L" and past the old mill.</p>");
    ASSERT_TRUE(WaitSettled());
    SendMessageW(host.hwnd, UM_HIDETREE, 0, 0);   // the article over the whole window
    Drain();
    HWND viewer = host.window.Pane().Window();
    for (BOOL fit : {TRUE, FALSE}) {
        SendMessageW(viewer, DTM_ENABLESHRINK, 0, fit);
        for (int zoom = 0; zoom <= 4; ++zoom) {
            SCOPED_TRACE(testing::Message() << "fit " << fit << ", zoom " << zoom);
            SendMessageW(viewer, DTM_ZOOMLEVEL, 0, zoom);
            SendMessageW(viewer, WM_VSCROLL, SB_TOP, 0);
            const HtmlViewLayoutInfo info = Layout();
            ASSERT_EQ(info.images.size(), 2u);
            const RECT wideBox = info.images[0].box, smallBox = info.images[1].box;
            EXPECT_LE(wideBox.right - wideBox.left, 300);
            EXPECT_LE(smallBox.right - smallBox.left, 72);
            if (fit) {
                EXPECT_LE(wideBox.right, info.layoutWidth);
            }
            EXPECT_NEAR(double(wideBox.right - wideBox.left) / (wideBox.bottom - wideBox.top), 300.0 / 90, 0.1);
            EXPECT_EQ(CentreOf(info.images[0]), RGB(0xC0, 0x30, 0x20));
            EXPECT_TRUE(Near(CentreOf(info.images[1]), RGB(0x20, 0x50, 0xB0), 12));
            SendMessageW(viewer, WM_VSCROLL, SB_TOP, 0);
            SendMessageW(viewer, WM_HSCROLL, SB_TOP, 0);
            SaveWindowShot(host.hwnd, std::wstring(L"pictures-") + (fit ? L"fit" : L"wide") + L"-zoom" +
                                          std::to_wstring(zoom));
        }
    }
}

TEST_F(InlinePicturesTest, TheCacheCountsPicturesAndClearsThemWithTheFeeds)
{
    host.Destroy();
    const std::wstring folder = CLocalStore::PictureFolderOf(L"Pictures.xml");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder, CachePath(L"Pictures.pictures"));
    EXPECT_TRUE(CLocalStore::PictureFolderOf(L"myChannels.opml").empty());
    EXPECT_TRUE(CLocalStore::PictureFolderOf(L"..\\x.xml").empty());
    WriteCacheFile(L"Pictures.xml", std::wstring(1024, L'x'));
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(testfiles::WriteUtf8(folder + L"\\a.pic", std::wstring(3 * 1024, L'p')));
    ASSERT_TRUE(testfiles::WriteUtf8(folder + L"\\b.pic", std::wstring(2 * 1024, L'p')));
    // The cache is the subscribed sites' files and pictures.
    const std::vector<std::wstring> sites = {L"Pictures.xml"};
    EXPECT_EQ(CLocalStore::GetCacheSize(sites), 6);
    EXPECT_EQ(CLocalStore::ClearCache(sites, TRUE), 1);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_EQ(CLocalStore::GetCacheSize(sites), 0);
    // Only the pictures: a folder of them is found by Clear Cache too.
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(testfiles::WriteUtf8(folder + L"\\a.pic", std::wstring(2048, L'p')));
    EXPECT_EQ(CLocalStore::GetCacheSize(sites), 2);
    EXPECT_EQ(CLocalStore::ClearCache(sites, TRUE), 1);
    EXPECT_FALSE(FileExists(folder));
}

TEST_F(InlinePicturesTest, BadPicturesFailAloneWithTheirAltBoxes)
{
    const std::string good = EncodePicture(GUID_ContainerFormatPng, 40, 30, RGB(0x20, 0xA0, 0x20));
    ASSERT_FALSE(good.empty());
    const std::string bomb = EncodePicture(GUID_ContainerFormatPng, 4200, 4200, RGB(0xFF, 0xFF, 0xFF));
    ASSERT_FALSE(bomb.empty());
    ASSERT_LT(bomb.size(), 1u << 20);   // small on the wire, 70 MB decoded
    server.SetRoute("/good.png", HttpTestResponse::Ok(good));
    server.SetRoute("/missing.png", HttpTestResponse::Status(404, "not here"));
    server.SetRoute("/cut.png", HttpTestResponse::Ok(good.substr(0, good.size() / 2)));
    server.SetRoute("/huge.png", HttpTestResponse::Ok(PngClaiming(good, 30000, 30000)));
    server.SetRoute("/lying.png", HttpTestResponse::Ok(PngClaiming(good, 400, 300)));
    server.SetRoute("/text.png", HttpTestResponse::Ok("<html>not a picture</html>"));
    server.SetRoute("/bomb.png", HttpTestResponse::Ok(bomb));
    server.SetRoute("/heavy.png", HttpTestResponse::Ok(good + std::string(11u << 20, '\0')));
    std::wstring page = L"<p>Bad pictures</p>";
    for (const wchar_t* path : {L"/missing.png", L"/cut.png", L"/huge.png", L"/lying.png", L"/text.png", L"/bomb.png",
                                L"/heavy.png"})
        page += Img(path, std::wstring(L"width=\"30\" height=\"20\" alt=\"") + (path + 1) + L"\"");
    page += Img(L"/good.png", L"alt=\"good\"");
    ShowHeadline(page);
    ASSERT_TRUE(WaitSettled());
    const HtmlViewLayoutInfo info = Layout();
    ASSERT_EQ(info.images.size(), 8u);
    for (size_t i = 0; i + 1 < info.images.size(); ++i) {
        EXPECT_TRUE(info.images[i].failed) << testfiles::Utf8(info.images[i].alt);
        EXPECT_TRUE(info.images[i].hasBox) << testfiles::Utf8(info.images[i].alt);
    }
    ASSERT_TRUE(info.images.back().drawn);
    EXPECT_EQ(CentreOf(info.images.back()), RGB(0x20, 0xA0, 0x20));
    // What did not decode is not kept for the next visit.
    const std::wstring folder = CLocalStore::PictureFolderOf(L"Pictures.xml");
    EXPECT_FALSE(FileExists(PictureCachePath(folder, server.Url(L"/text.png").c_str())));
    EXPECT_FALSE(FileExists(PictureCachePath(folder, server.Url(L"/heavy.png").c_str())));
}

// A page of many pictures holds no more decoded pixels than its budget: the
// pictures past it fail with their alt boxes.
TEST_F(InlinePicturesTest, APageHoldsNoMorePicturesThanItsBudget)
{
    const std::string png = EncodePicture(GUID_ContainerFormatPng, 100, 100, RGB(0x80, 0x10, 0x80));
    std::wstring page = L"<p>Many</p>";
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/many" + std::to_string(i) + ".png";
        server.SetRoute(path, HttpTestResponse::Ok(png));
        page += Img(std::wstring(path.begin(), path.end()), L"width=\"20\" height=\"20\" alt=\"many\"");
    }
    WriteSubscriptions({{L"Pictures", L"Pictures.xml", L"", L"", L""}});
    WriteFeed(L"Pictures.xml", {{L"With pictures", L"", page}, {L"Plain", L"", L"No pictures"}});
    ASSERT_TRUE(host.Start());
    host.window.Pane().Pictures()->SetPageBudgetForTests(3 * 100 * 100 * 4);
    HTREEITEM site = host.Sites().at(0);
    Select(host.Tree(), site);
    PressKey(host.Tree(), VK_RIGHT);
    Drain();
    headlines = Children(host.Tree(), site);
    Select(host.Tree(), headlines.at(0));
    ASSERT_TRUE(WaitSettled());
    int drawn = 0, failed = 0;
    for (const HtmlViewImageInfo& image : Layout().images) {
        drawn += image.drawn;
        failed += image.failed;
    }
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(failed, 2);
    // The next page has a budget of its own.
    Select(host.Tree(), headlines.at(1));
    Select(host.Tree(), headlines.at(0));
    ASSERT_TRUE(WaitSettled());
    drawn = 0;
    for (const HtmlViewImageInfo& image : Layout().images)
        drawn += image.drawn;
    EXPECT_EQ(drawn, 3);
}

TEST_F(InlinePicturesTest, LeavingThePageCancelsASlowPicture)
{
    const std::string good = EncodePicture(GUID_ContainerFormatPng, 20, 20, RGB(0, 0, 0xFF));
    server.SetRoute("/slow.png", HttpTestResponse::Ok(good).WithDelay(15000));
    ShowHeadline(L"<p>Slow</p>" + Img(L"/slow.png", L"alt=\"slow\""));
    ASSERT_TRUE(WaitFor([&] { return server.OpenRequests() == 1; }));
    EXPECT_EQ(host.window.Pane().PendingPictures(), 1);
    Select(host.Tree(), headlines[1]);
    EXPECT_TRUE(WaitFor([&] { return host.window.Pane().PendingPictures() == 0; }, 5000));
    EXPECT_NE(HtmlView_GetPlainText(host.window.Pane().Window()).find(L"No pictures"), std::wstring::npos);
    EXPECT_FALSE(FileExists(PictureCachePath(CLocalStore::PictureFolderOf(L"Pictures.xml"), server.Url(L"/slow.png").c_str())));
}

TEST_F(InlinePicturesTest, WithPicturesOffNothingIsFetched)
{
    server.SetRoute("/red.png", HttpTestResponse::Ok(EncodePicture(GUID_ContainerFormatPng, 10, 10, RGB(0xFF, 0, 0))));
    CSettings::SetShowPictures(FALSE);
    ShowHeadline(L"<p>Off</p>" + Img(L"/red.png", L"width=\"40\" height=\"30\" alt=\"red\""));
    Drain();
    ASSERT_EQ(Layout().images.size(), 1u);
    EXPECT_EQ(host.window.Pane().PendingPictures(), 0);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(Layout().images[0].hasBox);
    EXPECT_FALSE(Layout().images[0].drawn);
    EXPECT_FALSE(CSettings::GetShowPictures());
    CSettings::SetShowPictures(TRUE);
    EXPECT_TRUE(CSettings::GetShowPictures());
}

TEST_F(InlinePicturesTest, FormatsReadByTheImagingComponent)
{
    host.Destroy();
    struct Format
    {
        const char* name;
        GUID container;
        bool required;
    } formats[] = {
        {"PNG", GUID_ContainerFormatPng, true}, {"JPEG", GUID_ContainerFormatJpeg, true},
        {"GIF", GUID_ContainerFormatGif, false}, {"BMP", GUID_ContainerFormatBmp, true},
        {"TIFF", GUID_ContainerFormatTiff, false},
    };
    CreateDirectoryW(CacheFolder().c_str(), nullptr);
    for (const Format& f : formats) {
        const std::string data = EncodePicture(f.container, 24, 16, RGB(0x30, 0x60, 0x90));
        if (data.empty()) {
            EXPECT_FALSE(f.required) << f.name;
            std::printf("%s: no encoder here to make a sample\n", f.name);
            continue;
        }
        const std::wstring path = CachePath(L"sample.pic");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr);
        CloseHandle(file);
        int w = 0, h = 0;
        HBITMAP bitmap = DecodePicture(path.c_str(), &w, &h);
        std::printf("%s: %s\n", f.name, bitmap ? "read" : "not read");
        EXPECT_TRUE(bitmap || !f.required) << f.name;
        if (bitmap) {
            EXPECT_EQ(w, 24) << f.name;
            EXPECT_EQ(h, 16) << f.name;
            DeleteObject(bitmap);
        }
        DeleteFileW(path.c_str());
    }
}

TEST(PictureAddressTest, OnlyWholeWebAddressesWithoutCredentialsAreFetched)
{
    struct Case
    {
        const wchar_t* url;
        bool fetched;
    } cases[] = {
        {L"http://img.example/a.png", true},
        {L"HTTPS://img.example:8443/a.png?x=1", true},
        {L"file:///C:/Windows/win.ini", false},
        {L"C:\\My Documents\\Channels\\myChannels.opml", false},
        {L"\\\\server\\share\\a.png", false},
        {L"//img.example/a.png", false},
        {L"/a.png", false},
        {L"data:image/png;base64,iVBORw0KGgo=", false},
        {L"javascript:alert(1)", false},
        {L"http://user:secret@img.example/a.png", false},
        {L"http://", false},
        {L"http:///a.png", false},
        {L"http://img.example\\..\\a.png", false},
        {L"http://img.example/a b.png", false},
        {L"ftp://img.example/a.png", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(IsFetchablePictureUrl(c.url)), c.fetched) << testfiles::Utf8(c.url);
    EXPECT_FALSE(IsFetchablePictureUrl(nullptr));
    EXPECT_FALSE(IsFetchablePictureUrl((L"http://img.example/" + std::wstring(3000, L'a')).c_str()));
    // One address, one file, whatever the page.
    EXPECT_EQ(PictureCachePath(L"C:\\f", L"http://a/1.png"), PictureCachePath(L"C:\\f", L"http://a/1.png"));
    EXPECT_NE(PictureCachePath(L"C:\\f", L"http://a/1.png"), PictureCachePath(L"C:\\f", L"http://a/2.png"));
}

TEST(PictureAddressTest, ThePicturesOfAPageAreFoundInIt)
{
    std::vector<std::wstring> urls;
    ExtractPictureUrls(L"<p>a</p><IMG SRC=\"http://a.example/1.png\" alt='x'><img alt=\"no\">"
                       L"<img src='https://a.example/2.jpg?a=1&amp;b=2'><img src=http://a.example/3.gif>"
                       L"<img src=\"http://a.example/1.png\"><image src=\"http://a.example/no.png\">"
                       L"<img src=\"http://a.example/track.gif\" width=\"1\" height=\"1\">"
                       L"<img src=\"file:///C:/x.png\"><img src=\"data:image/png;base64,AAAA\"><img src=\"",
                       &urls);
    EXPECT_EQ(urls, (std::vector<std::wstring>{L"http://a.example/1.png", L"https://a.example/2.jpg?a=1&b=2",
                                               L"http://a.example/3.gif"}));
}

// Download All with the setting on fetches each headline's pictures into the
// site's folder (its relative ones resolved against the feed), so that they
// read offline; off, only the feed goes over the wire.
TEST_F(InlinePicturesTest, DownloadAllFetchesThePicturesOfTheFeedWhenAsked)
{
    host.Destroy();
    const std::string png = EncodePicture(GUID_ContainerFormatPng, 8, 8, RGB(1, 2, 3));
    server.SetRoute("/p/a.png", HttpTestResponse::Ok(png));
    server.SetRoute("/p/rel.png", HttpTestResponse::Ok(png));
    server.SetRoute("/p/track.gif", HttpTestResponse::Ok(png));
    const std::string page = "&lt;p&gt;x&lt;/p&gt;&lt;img src=\"" + testfiles::Utf8(server.Url(L"/p/a.png")) +
                             "\"&gt;&lt;img src=\"rel.png\"&gt;&lt;img src=\"/p/track.gif\" width=\"1\" height=\"1\"&gt;";
    server.SetRoute("/p/feed.xml", HttpTestResponse::Ok("<rss version=\"2.0\"><channel><title>P</title><link>" +
                                                        testfiles::Utf8(server.Url(L"/p/")) +
                                                        "</link><item><title>One</title><description>" + page +
                                                        "</description></item></channel></rss>"));
    CreateDirectoryW(CacheFolder().c_str(), nullptr);
    const std::wstring folder = CLocalStore::PictureFolderOf(L"Pictures.xml");
    for (bool fetch : {false, true}) {
        SCOPED_TRACE(fetch ? "on" : "off");
        server.ClearRequests();
        CChannel site;
        site.SetTitle(L"Pictures");
        site.SetFileName(L"Pictures.xml");
        site.SetXmlUrl(server.Url(L"/p/feed.xml").c_str());
        std::vector<CChannel*> sites = {&site};
        CDownloadRun run(sites, nullptr);
        run.SetFetchPictures(fetch);
        run.Run();
        run.ApplyResults(); // the results reach the sites on this thread
        EXPECT_EQ(site.m_downloadStatus.load(), DownloadStatus::Done);
        EXPECT_EQ(server.RequestCount(), fetch ? 3u : 1u);
        EXPECT_EQ(FileExists(PictureCachePath(folder, server.Url(L"/p/a.png").c_str())), fetch);
        EXPECT_EQ(FileExists(PictureCachePath(folder, server.Url(L"/p/rel.png").c_str())), fetch);
        EXPECT_FALSE(FileExists(PictureCachePath(folder, server.Url(L"/p/track.gif").c_str())));
    }
}

} // namespace
