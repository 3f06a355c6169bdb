#include "ui/VerifyFeedDlg.h"
#include <mmsystem.h>
#include <cwchar>
#include <string>
#include <vector>
#include "feeds/FeedDiscovery.h"
#include "feeds/FeedDocument.h"
#include "feeds/FeedFormat.h"
#include "feeds/JsonFeed.h"
#include "net/HttpFetcher.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"
#include "ui/FetchFailureText.h"

namespace {

const WCHAR kScratchName[] = L"validaterss.xml";

// The feed's channel element: RSS 0.9x/2.0, RSS 1.0 or Atom (a JSON Feed
// is read apart). *pWellFormed
// tells a document that is XML from one that is not.
CComPtr<IXMLDOMNode> FindChannelElement(const WCHAR* path, const WCHAR* charset, bool* pWellFormed)
{
    // Synchronous, and a fetched document never makes the parser read other
    // files or addresses.
    CComPtr<IXMLDOMDocument> document = CreateXmlDocument();
    *pWellFormed = document && LoadFeedDocument(document.Get(), path, charset, nullptr);
    if (!*pWellFormed)
        return CComPtr<IXMLDOMNode>();
    return FindFeedChannelElement(document.Get());
}

BOOL IsNameOfSubscribedSite(const WCHAR* name, const CChannelList* pSubscribed)
{
    return pSubscribed && pSubscribed->UsesFileName(name);
}

// A name whose cache file or read-state file is there: a new site must not
// inherit another's headlines or read marks.
BOOL IsNameOfCachedFile(const WCHAR* name)
{
    std::wstring path = CachePath(name);
    std::wstring readPath = CachePath(ReadStateFileName(name).c_str());
    return path.empty() || readPath.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           GetFileAttributesW(readPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}


}  // namespace

CVerifyFeedDlg::CVerifyFeedDlg() : m_pChannel(nullptr), m_pSubscribed(nullptr)
{
}

CVerifyFeedDlg::~CVerifyFeedDlg() = default;

INT_PTR CVerifyFeedDlg::DoModal(HINSTANCE hInstance, HWND hwndParent, CChannel* pChannel)
{
    if (!pChannel)
        return 0;
    m_pChannel = pChannel;
    m_stage = Stage::Idle;
    m_bClosing = FALSE;
    return RunDialogTemplate(hInstance, hwndParent, IDD_VERIFYFEED);
}

LRESULT CVerifyFeedDlg::HandleMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, BOOL* pbHandled)
{
    *pbHandled = TRUE;
    switch (uMsg) {
    case WM_INITDIALOG:
        PostMessageW(hWnd, UM_VALIDATE, 0, 0);
        return TRUE;
    case UM_VALIDATE:
        OnValidate(hWnd);
        return 0;
    case UM_FEEDFETCHED:
        OnFeedFetched(hWnd);
        return 0;
    case WM_COMMAND:
        OnCommand(hWnd, LOWORD(wParam));
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

void CVerifyFeedDlg::OnValidate(HWND hDlg)
{
    // The dialog manager shows a dialog once its queue runs empty, and this
    // message, posted at WM_INITDIALOG, comes first.
    ShowWindow(hDlg, SW_SHOW);
    PaintNow(hDlg);

    HWND hAddress = GetDlgItem(hDlg, IDC_VERIFY_URL);
    SetWindowTextW(hAddress, m_pChannel ? m_pChannel->GetXmlUrl() : nullptr);
    PaintNow(hAddress);

    BeginValidation(hDlg, m_pChannel, hDlg);
    if (m_stage != Stage::Fetching)
        ShowOutcome(hDlg);
}

void CVerifyFeedDlg::OnFeedFetched(HWND hDlg)
{
    // A transfer that ended as the user cancelled counts for nothing.
    if (m_bClosing || m_stage != Stage::Fetching)
        return;
    ContinueValidation(hDlg, m_pChannel, hDlg);
    if (m_stage != Stage::Fetching)
        ShowOutcome(hDlg);
}

void CVerifyFeedDlg::OnCommand(HWND hDlg, int id)
{
    // Escape and the close box come as IDCANCEL, and so does the button: they
    // stop a check at once. Enter (IDOK) closes only a check that failed.
    if (id == IDCANCEL || (id == IDOK && m_stage == Stage::Failed)) {
        m_bClosing = TRUE;
        m_worker.Cancel();
        EndDialog(hDlg, 0);
    }
}

void CVerifyFeedDlg::OnDestroy()
{
    // However the dialog goes, the worker ends before the dialog's object
    // may, and a feed it fetched meanwhile is not left behind.
    m_worker.Stop();
    if (!m_scratchPath.empty())
        DeleteFileW(m_scratchPath.c_str());
}

void CVerifyFeedDlg::ShowOutcome(HWND hDlg)
{
    if (m_stage == Stage::Verified) {
        WCHAR added[257] = {};
        _snwprintf(added, 256, LoadAppString(IDS_VERIFY_ADDED).c_str(), m_pChannel->GetTitle());
        SetDlgItemTextW(hDlg, IDC_VERIFY_STATUS, added);
        EndDialog(hDlg, IDOK);
        return;
    }
    SetDlgItemTextW(hDlg, IDC_VERIFY_PROMPT, LoadAppString(IDS_VERIFY_FAILED).c_str());
    // The button that cancelled now closes, and Enter presses it.
    HWND hButton = GetDlgItem(hDlg, IDCANCEL);
    SetWindowTextW(hButton, LoadAppString(IDS_VERIFY_CLOSE).c_str());
    SendMessageW(hDlg, DM_SETDEFID, IDCANCEL, 0);
    SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hButton), TRUE);
    // SND_ASYNC: the sound must never hold up the dialog, also where the
    // system has no sound of that name.
    sndPlaySoundW(L"lowbatt", SND_ASYNC);
}

int CVerifyFeedDlg::ValidateFeed(HWND hDlg, CChannel* pChannel)
{
    if (!hDlg || !pChannel)
        return 0;
    BeginValidation(hDlg, pChannel, nullptr);
    while (m_stage == Stage::Fetching)
        ContinueValidation(hDlg, pChannel, nullptr);
    return m_stage == Stage::Verified ? 1 : 0;
}

void CVerifyFeedDlg::BeginValidation(HWND hDlg, CChannel* pChannel, HWND hwndNotify)
{
    m_stage = Stage::Idle;
    m_bFollowingPage = FALSE;
    SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_CHECKING).c_str());
    if (!pChannel) {
        Fail(hDlg, LoadAppString(IDS_VERIFY_NOTHTTP));
        return;
    }
    m_scratchPath = CachePath(kScratchName);
    if (m_scratchPath.empty()) {
        Fail(hDlg, FailureSentence(FetchError::Write, 0));
        return;
    }
    StartFetch(hDlg, pChannel->GetXmlUrl() ? pChannel->GetXmlUrl() : L"", hwndNotify);
}

void CVerifyFeedDlg::StartFetch(HWND hDlg, const std::wstring& url, HWND hwndNotify)
{
    m_fetchUrl = url;
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    if (url.empty() || !CHttpFetcher::SplitUrl(url.c_str(), host, &objectName, nullptr)) {
        Fail(hDlg, LoadAppString(IDS_VERIFY_NOTHTTP));
        return;
    }
    if (!m_bFollowingPage)
        SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_DOWNLOADING).c_str());
    if (!m_worker.Start(url, m_scratchPath, hwndNotify, UM_FEEDFETCHED)) {
        Fail(hDlg, FailureSentence(FetchError::Write, 0));
        return;
    }
    m_stage = Stage::Fetching;
}

void CVerifyFeedDlg::ContinueValidation(HWND hDlg, CChannel* pChannel, HWND hwndNotify)
{
    const CFetchResult result = m_worker.Finish();
    std::wstring pageFeed;
    {
        // The scratch file is used up here, whatever comes of it; it must be
        // gone before a next transfer writes it anew.
        CScratchFile scratch(m_scratchPath);
        if (result.error == FetchError::Write) {
            Fail(hDlg, FormatAppString(IDS_CANNOTSTOREAT, m_scratchPath.c_str()));
            return;
        }
        if (result.error != FetchError::None) {
            Fail(hDlg, FailureSentence(result.error, result.status));
            return;
        }
        SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_PARSING).c_str());
        // The feed a page led to is the one subscribed, and its links are
        // relative to its own address. A feed that moved for good is
        // subscribed where it is now, so that it is found there when that
        // address is listed already.
        auto adoptAddress = [&]() {
            pChannel->SetCharset(result.charset.c_str());
            if (m_bFollowingPage)
                pChannel->SetXmlUrl(m_fetchUrl.c_str());
            else if (!result.movedTo.empty())
                pChannel->SetXmlUrl(result.movedTo.c_str());
        };
        bool wellFormed = false;
        if (StartsAsJsonFile(scratch.Path())) {
            const std::wstring feedUrl = m_bFollowingPage          ? m_fetchUrl
                                         : !result.movedTo.empty() ? result.movedTo
                                         : pChannel->GetXmlUrl()   ? pChannel->GetXmlUrl()
                                                                   : L"";
            CChannel feed;
            const JsonFeedRead read = ReadJsonFeedFile(scratch.Path(), feedUrl.c_str(), &feed, nullptr);
            if (read == JsonFeedRead::Read) {
                adoptAddress();
                pChannel->SetTitle(feed.GetTitle());
                pChannel->SetHtmlUrl(feed.GetHtmlUrl());
                pChannel->SetDescription(feed.GetDescription());
                pChannel->LimitTexts();
                AdoptFeed(hDlg, pChannel, scratch.Path());
                return;
            }
            wellFormed = read == JsonFeedRead::NotJsonFeed;
        }
        CComPtr<IXMLDOMNode> channelElement;
        if (!wellFormed)
            channelElement = FindChannelElement(scratch.Path(), result.charset.c_str(), &wellFormed);
        if (channelElement) {
            adoptAddress();
            if (!pChannel->LoadFromChannelElement(channelElement.Get())) {
                Fail(hDlg, LoadAppString(IDS_VERIFY_NOTITLE));
                return;
            }
            channelElement = CComPtr<IXMLDOMNode>();
            AdoptFeed(hDlg, pChannel, scratch.Path());
            return;
        }
        // A web page may name its feed; only once, so that pages cannot lead
        // from one to the next.
        CPageFeed page;
        if (!m_bFollowingPage) {
            const std::wstring pageUrl = result.movedTo.empty() ? m_fetchUrl : result.movedTo;
            page = FindPageFeedInFile(scratch.Path(), pageUrl.c_str());
        }
        if (page.feedUrl.empty()) {
            if (page.isPage)
                Fail(hDlg, LoadAppString(IDS_VERIFY_NOFEEDLINK));
            else if (wellFormed)
                Fail(hDlg, LoadAppString(IDS_VERIFY_NOTFEED));
            else
                Fail(hDlg, FailureSentence(FetchError::Malformed, 0));
            return;
        }
        pageFeed = page.feedUrl;
    }
    m_bFollowingPage = TRUE;
    // "Validating:" now names the feed; the status says where it came from.
    SetStatusText(hDlg, IDC_VERIFY_URL, pageFeed.c_str());
    SetStatusText(hDlg, IDC_VERIFY_STATUS, FormatAppString(IDS_VERIFY_FOUNDFEED, pageFeed.c_str()).c_str());
    StartFetch(hDlg, pageFeed, hwndNotify);
}

void CVerifyFeedDlg::AdoptFeed(HWND hDlg, CChannel* pChannel, const WCHAR* scratchPath)
{
    const std::wstring cannotStore = FailureSentence(FetchError::Write, 0);
    if (!pChannel->MakeFileName() || !MakeUniqueFileName(pChannel, m_pSubscribed)) {
        Fail(hDlg, cannotStore);
        return;
    }
    std::wstring cachePath = CachePath(pChannel->GetFileName());
    if (cachePath.empty()) {
        Fail(hDlg, cannotStore);
        return;
    }
    // A site whose feed could not be stored would be subscribed without headlines.
    // The name is this site's alone, so a half-written copy can go.
    if (!CopyFileW(scratchPath, cachePath.c_str(), FALSE)) {
        DeleteFileW(cachePath.c_str());
        Fail(hDlg, FormatAppString(IDS_CANNOTSTOREAT, cachePath.c_str()));
        return;
    }
    StampDownloadTime(pChannel);   // the copy is the site's first download
    m_stage = Stage::Verified;
}

void CVerifyFeedDlg::Fail(HWND hDlg, const std::wstring& reason)
{
    m_stage = Stage::Failed;
    SetStatusText(hDlg, IDC_VERIFY_STATUS, reason.c_str());
}

int CVerifyFeedDlg::MakeUniqueFileName(CChannel* pChannel, const CChannelList* pSubscribed)
{
    if (!pChannel || !pChannel->GetFileName())
        return 0;
    std::wstring name = pChannel->GetFileName();
    auto isTaken = [pSubscribed](const WCHAR* candidate) {
        return IsNameOfSubscribedSite(candidate, pSubscribed) || IsNameOfCachedFile(candidate);
    };
    if (!::MakeUniqueFileName(&name, isTaken))
        return 0;
    return name == pChannel->GetFileName() || pChannel->SetFileName(name.c_str()) ? 1 : 0;
}
