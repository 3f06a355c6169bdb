#include "ui/ReadingPane.h"

#include <shlwapi.h>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include "feeds/FeedDate.h"
#include "feeds/HtmlSanitizer.h"
#include "feeds/HtmlText.h"
#include "model/Channel.h"
#include "model/LocalStore.h"
#include "model/Settings.h"
#include "platform/HtmlView.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/FetchFailureText.h"
#include "ui/WindowBase.h"

namespace {

// The name a reader knows an encoding by, for the page's note on a guess.
std::wstring CodePageName(UINT codePage)
{
    static const struct
    {
        UINT codePage;
        const WCHAR* name;
    } kNames[] = {{1252, L"Windows-1252"}, {1251, L"Windows-1251"}, {20866, L"KOI8-R"}, {932, L"Shift_JIS"},
                  {20932, L"EUC-JP"},      {936, L"GBK"},            {54936, L"GB18030"}, {950, L"Big5"},
                  {949, L"EUC-KR"}};
    for (const auto& known : kNames)
        if (known.codePage == codePage)
            return known.name;
    return L"code page " + std::to_wstring(codePage);
}

const WCHAR kPageStart[] = L"<html><body bgcolor=\"FFFFBB\">";

const int kSitePieceSize = 2049;     // 2,048 characters and the terminator
const int kHeadingSize = 257;        // 256 and the terminator

const size_t kSitePieceLimit = kSitePieceSize - 1;
const size_t kHeadingLimit = kHeadingSize - 1;

const WCHAR kLinkedHeadingOpen[] = L"<strong><a href=\"";
const WCHAR kLinkedHeadingMiddle[] = L"\">";
const WCHAR kLinkedHeadingClose[] = L"</a></strong><BR>";
const WCHAR kHeadingOpen[] = L"<strong>";
const WCHAR kHeadingClose[] = L"</strong><BR>";
// A link is kept only with at least this much of the title beside it.
const size_t kMinTitleBesideLink = 24;

size_t Length(const WCHAR* text)
{
    return wcslen(text);
}

// The escaped text cut to the room, never inside a reference it was given.
std::wstring EscapedWithin(const WCHAR* text, size_t room, bool attribute = false)
{
    std::wstring escaped = EscapeHtml(text ? text : L"", attribute);
    escaped.resize(SafeHtmlCut(escaped, room));
    return escaped;
}

// The bold title of a page, linked when there is a link, within `limit`
// characters. Titles and links are texts and are escaped. A title that does not
// fit is cut; a link is kept whole or not at all, since a cut one leads elsewhere.
std::wstring FormatHeading(const WCHAR* link, const WCHAR* title, size_t limit)
{
    if (link) {
        std::wstring href = EscapeHtml(link, true);
        const size_t fixed = Length(kLinkedHeadingOpen) + Length(kLinkedHeadingMiddle) + Length(kLinkedHeadingClose);
        const size_t titleLength = EscapeHtml(title ? title : L"").size();
        const size_t wanted = titleLength < kMinTitleBesideLink ? titleLength : kMinTitleBesideLink;
        if (fixed + href.size() + wanted <= limit) {
            return kLinkedHeadingOpen + href + kLinkedHeadingMiddle +
                   EscapedWithin(title, limit - fixed - href.size()) + kLinkedHeadingClose;
        }
    }
    const size_t fixed = Length(kHeadingOpen) + Length(kHeadingClose);
    return kHeadingOpen + EscapedWithin(title, limit - fixed) + kHeadingClose;
}

// HTML from a feed between an opening and a closing piece, within `limit`
// characters: what does not fit is cut before a tag or a reference it would
// break, and the closing piece is kept.
std::wstring EnclosedHtml(const WCHAR* open, const WCHAR* html, const WCHAR* close, size_t limit)
{
    std::wstring body = html ? html : L"";
    const size_t fixed = Length(open) + Length(close);
    body.resize(SafeHtmlCut(body, limit > fixed ? limit - fixed : 0));
    return open + body + close;
}

// "24 Dec 2026 18:51 · Jo Writer" under a headline; empty when the headline
// has neither date nor author.
std::wstring FormatByline(const CChannelItem* pItem)
{
    std::wstring byline, date;
    if (FormatFeedDate(pItem->GetDate(), &date))
        byline = date;
    if (pItem->GetAuthor()) {
        if (!byline.empty())
            byline += L" \x00B7 ";
        byline += pItem->GetAuthor();
    }
    if (byline.empty())
        return byline;
    const WCHAR open[] = L"<font size=\"-2\">";
    const WCHAR close[] = L"</font><BR>";
    return open + EscapedWithin(byline.c_str(), kHeadingLimit - Length(open) - Length(close)) + close;
}

// The welcome text with its number of sites in place of "%d".
std::wstring WithSiteCount(std::wstring text, size_t count)
{
    size_t at = text.find(L"%d");
    if (at != std::wstring::npos)
        text.replace(at, 2, std::to_wstring(count));
    return text;
}

// "<BR>Last Failed: <date> (<why>)" under "Last Updated" while the site's last
// download failed; "" otherwise.
std::wstring LastFailedLine(const CChannel* pChannel)
{
    if (!pChannel->GetFailReason() || !pChannel->GetFailReason()[0])
        return std::wstring();
    const std::wstring format = LoadAppString(IDS_LASTFAILED);
    if (format.empty())
        return std::wstring();
    const std::wstring date = pChannel->GetDateFailed() && pChannel->GetDateFailed()[0] ? pChannel->GetDateFailed()
                                                                                          : LoadAppString(IDS_UNKNOWN);
    const std::wstring why = FailureTextOfCode(pChannel->GetFailReason(), false);
    std::wstring line(format.size() + date.size() + why.size() + 1, L'\0');
    const int written = _snwprintf(&line[0], line.size(), format.c_str(), date.c_str(), why.c_str());
    line.resize(written > 0 ? static_cast<size_t>(written) : 0);
    const WCHAR open[] = L"<BR><font size=\"-2\">";
    const WCHAR close[] = L"</font>";
    return open + EscapedWithin(line.c_str(), kSitePieceLimit - Length(open) - Length(close)) + close;
}

// "<BR>Address: <feed address>", so that two sites of one title can be told apart.
std::wstring FeedAddressLine(const CChannel* pChannel)
{
    if (!pChannel->GetXmlUrl() || !pChannel->GetXmlUrl()[0])
        return std::wstring();
    const std::wstring open = L"<BR><font size=\"-2\">" + LoadAppString(IDS_SITEADDRESS);
    const WCHAR close[] = L"</font>";
    return open + EscapedWithin(pChannel->GetXmlUrl(), kSitePieceLimit - open.size() - Length(close)) + close;
}

struct ZoomCommand
{
    UINT command;
    int level;
};

const ZoomCommand kZoomCommands[] = {
    {IDM_ZOOM_LARGEST, 4}, {IDM_ZOOM_LARGE, 3}, {IDM_ZOOM_NORMAL, 2}, {IDM_ZOOM_SMALL, 1}, {IDM_ZOOM_SMALLEST, 0},
};

BOOL LaunchWithShell(SHELLEXECUTEINFOW* pInfo)
{
    // Without a handler for the scheme the shell would take the address for a
    // program's command line, and "http:..\x.exe" for a path.
    WCHAR command[MAX_PATH * 2];
    DWORD length = ARRAYSIZE(command);
    if (!pInfo || !pInfo->lpClass ||
        FAILED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, pInfo->lpClass, nullptr, command, &length)))
        return FALSE;
    return ShellExecuteExW(pInfo);
}

HotspotLauncher s_launcher = LaunchWithShell;

// The text after "scheme:" when the target starts with it, in any case; else null.
const WCHAR* AfterScheme(const WCHAR* target, const WCHAR* scheme)
{
    size_t length = wcslen(scheme);
    if (_wcsnicmp(target, scheme, length) != 0 || target[length] != L':')
        return nullptr;
    return target + length + 1;
}

bool IsHostCharacter(WCHAR c)
{
    return iswalnum(c) || c == L'-' || c == L'.' || c == L'_' || c >= 0x80;
}

// "//", then [user@]host[:port], then nothing or a path, query or fragment.
bool IsWebAddressRest(const WCHAR* rest)
{
    if (rest[0] != L'/' || rest[1] != L'/')
        return false;
    const WCHAR* authority = rest + 2;
    size_t length = wcscspn(authority, L"/?#");
    std::wstring host(authority, length);
    size_t at = host.rfind(L'@');
    if (at != std::wstring::npos)
        host.erase(0, at + 1);
    if (!host.empty() && host[0] == L'[') {
        // An IPv6 literal, then an optional port.
        size_t close = host.find(L']');
        if (close == std::wstring::npos || close < 2 ||
            host.find_first_not_of(L"0123456789abcdefABCDEF:.", 1) != close)
            return false;
        host.erase(0, close + 1);
        return host.empty() || (host[0] == L':' && host.find_first_not_of(L"0123456789", 1) == std::wstring::npos);
    }
    size_t colon = host.find(L':');
    if (colon != std::wstring::npos) {
        if (host.find_first_not_of(L"0123456789", colon + 1) != std::wstring::npos)
            return false;
        host.resize(colon);
    }
    if (host.empty() || host[0] == L'.' || host.find(L"..") != std::wstring::npos)
        return false;
    for (WCHAR c : host) {
        if (!IsHostCharacter(c))
            return false;
    }
    return true;
}

// TRUE when a part of the text between slashes is made of dots and blanks
// only. The shell looks for a file of the address's name before it hands it
// to the handler (a search path lookup of "%1"), and folds such parts like a
// path's: "http://host/#/../../windows/notepad.exe" reached the browser as
// "C:\windows\notepad.exe". A browser folds them itself, so a feed's link
// never needs them.
bool HasDotSegment(const WCHAR* target)
{
    const WCHAR* segment = target;
    for (;;) {
        size_t length = wcscspn(segment, L"/");
        if (length > 0 && wcsspn(segment, L". ") >= length && wmemchr(segment, L'.', length))
            return true;
        if (!segment[length])
            return false;
        segment += length + 1;
    }
}

// An address before any "?": someone@somewhere, no path.
bool IsMailAddressRest(const WCHAR* rest)
{
    size_t length = wcscspn(rest, L"?");
    std::wstring address(rest, length);
    size_t at = address.find(L'@');
    return at != std::wstring::npos && at > 0 && at + 1 < address.size() && address.find(L'/') == std::wstring::npos;
}

} // namespace

HotspotLauncher SetHotspotLauncher(HotspotLauncher launcher)
{
    HotspotLauncher previous = s_launcher;
    s_launcher = launcher ? launcher : LaunchWithShell;
    return previous;
}

const WCHAR* LaunchableLinkScheme(const WCHAR* target)
{
    if (!target)
        return nullptr;
    // A quote or a control character could break out of the quoted address on
    // the handler's command line; a backslash makes a path of it
    // ("http:..\..\windows\notepad.exe" ran Notepad).
    for (const WCHAR* p = target; *p; ++p) {
        if (*p < 0x20 || *p == 0x7F || *p == L'"' || *p == L'\\')
            return nullptr;
    }
    if (HasDotSegment(target))
        return nullptr;
    // A feed chooses its links: anything but a whole web or mail address (a
    // file, a program, a script, "http:/../x.exe") would let outside input pick
    // a program to run.
    for (const WCHAR* scheme : {L"http", L"https"}) {
        const WCHAR* rest = AfterScheme(target, scheme);
        if (rest)
            return IsWebAddressRest(rest) ? scheme : nullptr;
    }
    const WCHAR* rest = AfterScheme(target, L"mailto");
    return rest && IsMailAddressRest(rest) ? L"mailto" : nullptr;
}

BOOL IsLaunchableLink(const WCHAR* target)
{
    return LaunchableLinkScheme(target) ? TRUE : FALSE;
}

CReadingPane::CReadingPane() = default;

CReadingPane::~CReadingPane() = default;

HWND CReadingPane::Create(HWND hwndOwner, int top, int width, int height)
{
    m_hwndOwner = hwndOwner;
    InitHTMLControl(g_hInstance);
    m_hwndHtml = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, top, width, height, hwndOwner,
                                 reinterpret_cast<HMENU>(IDC_HTMLVIEW), g_hInstance, nullptr);
    return m_hwndHtml;
}

void CReadingPane::StartPictures()
{
    m_pictures.reset(new CInlinePictures);
    m_pictures->SetOnReady([this](CPictureResult& result) { OnPictureReady(result); });
}

void CReadingPane::StopPictures()
{
    m_pictures.reset();
}

void CReadingPane::LoadViewSettings()
{
    // Values that were never written leave the defaults.
    CSettings::GetViewSettings(&m_nZoomLevel, &m_bFitToScreen, &m_bClearType);
}

void CReadingPane::ApplyViewSettings()
{
    Send(DTM_ZOOMLEVEL, m_nZoomLevel);
    Send(DTM_ENABLESHRINK, m_bFitToScreen);
    Send(DTM_ENABLECLEARTYPE, m_bClearType);
}

int CReadingPane::ShowWelcomePage(size_t siteCount)
{
    Send(DTM_CLEAR, 0);
    std::wstring text = LoadAppString(IDS_WELCOMEPAGE);
    if (text.size() > kSitePieceSize - 1)
        text.resize(kSitePieceSize - 1);
    Append(WithSiteCount(text, siteCount).c_str());
    Send(DTM_ENDOFSOURCE, 0);
    return 1;
}

int CReadingPane::ShowChannelPage(CChannel* pChannel)
{
    if (!pChannel)
        return 0;
    Send(DTM_CLEAR, 0);
    // A site page always shows fitted to the screen.
    m_bFitToScreen = 1;
    Send(DTM_ENABLESHRINK, 1);

    Append(kPageStart);
    Append(FormatHeading(pChannel->GetHtmlUrl(), pChannel->GetTitle(), kSitePieceLimit).c_str());
    {
        const std::wstring open = L"<font size=\"-2\">" + LoadAppString(IDS_LASTUPDATED);
        const WCHAR close[] = L"</font>";
        const std::wstring never = LoadAppString(IDS_NEVERUPDATED);
        const WCHAR* date = pChannel->GetDateDownloaded() ? pChannel->GetDateDownloaded() : never.c_str();
        Append((open + EscapedWithin(date, kSitePieceLimit - Length(open.c_str()) - Length(close)) + close).c_str());
        Append(LastFailedLine(pChannel).c_str());
        Append(FeedAddressLine(pChannel).c_str());
        if (pChannel->m_itemsLoaded && pChannel->IsFeedRepaired())
            Append((L"<BR><font size=\"-2\">" + LoadAppString(IDS_FEEDREPAIRED) + L"</font>").c_str());
        if (pChannel->m_itemsLoaded && pChannel->GetGuessedCodePage())
            Append((L"<BR><font size=\"-2\">" +
                    FormatAppString(IDS_FEEDGUESSED, CodePageName(pChannel->GetGuessedCodePage()).c_str()) + L"</font>")
                       .c_str());
    }
    Append(L"<BR><BR>");
    // A description kept in the subscription file may predate the sanitiser.
    const std::wstring description =
        pChannel->GetDescription() ? SanitizeHtml(pChannel->GetDescription(), pChannel->GetXmlUrl())
                                   : LoadAppString(IDS_NODESCRIPTION);
    Append(EnclosedHtml(L"<small>", description.c_str(), L"</small></body></html>", kSitePieceLimit).c_str());
    Send(DTM_ENDOFSOURCE, 0);
    return 1;
}

int CReadingPane::ShowItemPage(CChannelItem* pItem)
{
    if (!pItem)
        return 0;
    Send(DTM_CLEAR, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, FALSE, 0);

    Append(kPageStart);
    // A title made from the description would only repeat its start.
    if (!pItem->IsTitleFromDescription())
        Append(FormatHeading(pItem->GetLink(), pItem->GetTitle(), kHeadingLimit).c_str());
    Append(FormatByline(pItem).c_str());
    // A paragraph, so that a plain-text description stands as far below the
    // heading as one that begins with its own paragraph.
    Append(L"<small><p>");
    Append(pItem->GetDescription() ? pItem->GetDescription() : L"");
    Append(L"</p></small></body></html>");

    Send(DTM_ENDOFSOURCE, 0);
    SendMessageW(m_hwndHtml, WM_SETREDRAW, TRUE, 0);
    return 1;
}

int CReadingPane::ShowFolderPage(const WCHAR* title, size_t siteCount)
{
    Send(DTM_CLEAR, 0);
    const std::wstring format = LoadAppString(IDS_FOLDERPAGE);
    const std::wstring heading = EscapedWithin(title, kHeadingLimit);
    std::wstring page(format.size() + heading.size() + 16, L'\0');
    const int written = _snwprintf(&page[0], page.size(), format.c_str(), heading.c_str(),
                                   static_cast<int>(siteCount));
    page.resize(written > 0 ? static_cast<size_t>(written) : 0);
    Append(page.c_str());
    Send(DTM_ENDOFSOURCE, 0);
    return 1;
}

int CReadingPane::ShowFavoritesPage(size_t count)
{
    Send(DTM_CLEAR, 0);
    const std::wstring format = LoadAppString(IDS_FAVORITESPAGE);
    std::wstring page(format.size() + 16, L'\0');
    const int written = _snwprintf(&page[0], page.size(), format.c_str(), static_cast<int>(count));
    page.resize(written > 0 ? static_cast<size_t>(written) : 0);
    Append(page.c_str());
    Send(DTM_ENDOFSOURCE, 0);
    return 1;
}

void CReadingPane::ToggleFitToScreen()
{
    m_bFitToScreen = m_bFitToScreen == 1 ? 0 : 1;
    Send(DTM_ENABLESHRINK, m_bFitToScreen);
    CSettings::SetFitToScreen(m_bFitToScreen);
}

void CReadingPane::Zoom(UINT command)
{
    for (const ZoomCommand& zoom : kZoomCommands) {
        if (zoom.command == command) {
            m_nZoomLevel = zoom.level;
            Send(DTM_ZOOMLEVEL, m_nZoomLevel);
            CSettings::SetZoomLevel(m_nZoomLevel);
            return;
        }
    }
}

void CReadingPane::ToggleClearType()
{
    m_bClearType = m_bClearType == 1 ? 0 : 1;
    Send(DTM_ENABLECLEARTYPE, m_bClearType);
    CSettings::SetClearType(m_bClearType);
}

int CReadingPane::OnHotspot(const WCHAR* target)
{
    const WCHAR* scheme = LaunchableLinkScheme(target);
    if (!scheme)
        return 0;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // The scheme's handler, named: the shell then never looks for a file or a
    // program of the address's name.
    info.fMask = SEE_MASK_CLASSNAME;
    info.lpClass = scheme;
    info.lpFile = target;
    // The device ignores the show command; a desktop browser started hidden would not be seen.
    info.nShow = SW_SHOWNORMAL;
    if (s_launcher(&info))
        return 1;
    // Nothing opened it: say so, or the tap seems lost.
    const std::wstring format = LoadAppString(IDS_NOLINKHANDLER);
    std::wstring text(format.size() + wcslen(target) + 1, L'\0');
    const int written = _snwprintf(&text[0], text.size(), format.c_str(), target);
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    ShowAppMessage(m_hwndOwner, text.c_str(), MB_ICONINFORMATION);
    return 0;
}

void CReadingPane::Send(UINT message, LPARAM lParam)
{
    if (message == DTM_CLEAR && m_pictures) {
        m_pictures->BeginPage();
        m_bShowPictures = CSettings::GetShowPictures();
    }
    SendMessageW(m_hwndHtml, message, 0, lParam);
}

// A picture is fetched only for a page of a site, into that site's folder.
BOOL CReadingPane::OnInlineImage(const NM_HTMLVIEW* pInfo, const CChannel* pSite)
{
    if (!pInfo || !m_pictures || !m_bShowPictures || !pSite)
        return FALSE;
    const std::wstring folder = CLocalStore::PictureFolderOf(pSite->GetFileName());
    return m_pictures->Request(pInfo->dwCookie, pInfo->szTarget, folder);
}

void CReadingPane::OnPictureReady(CPictureResult& result)
{
    if (!m_pictures || result.page != m_pictures->Page() || !m_hwndHtml)
        return;   // the bitmap is freed with the result
    if (!result.bitmap.Valid()) {
        Send(DTM_IMAGEFAIL, LPARAM(result.cookie));
        return;
    }
    INLINEIMAGEINFO info = {};
    info.dwCookie = result.cookie;
    info.iOrigWidth = result.width;
    info.iOrigHeight = result.height;
    info.hbm = result.bitmap.Release();
    info.bOwnBitmap = TRUE;   // the viewer frees it, also when it no longer wants it
    Send(DTM_SETIMAGE, reinterpret_cast<LPARAM>(&info));
}

void CReadingPane::Append(const WCHAR* text)
{
    SendMessageW(m_hwndHtml, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(text));
}
