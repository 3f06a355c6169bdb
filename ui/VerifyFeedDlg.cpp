#include "ui/VerifyFeedDlg.h"
#include <mmsystem.h>
#include <cwchar>
#include <string>
#include <vector>
#include "feeds/FeedFormat.h"
#include "feeds/HttpFetcher.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/XmlDocument.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

const WCHAR kScratchName[] = L"validaterss.xml";

// The feed's channel element: RSS 0.9x/2.0, RSS 1.0 or Atom.
CComPtr<IXMLDOMNode> FindChannelElement(const WCHAR* path)
{
    // Synchronous, and a fetched document never makes the parser read other
    // files or addresses.
    CComPtr<IXMLDOMDocument> document = CreateXmlDocument();
    if (!document || !LoadXmlFile(document.Get(), path))
        return CComPtr<IXMLDOMNode>();
    return FindFeedChannelElement(document.Get());
}

BOOL IsNameOfSubscribedSite(const WCHAR* name, const CChannelList* pSubscribed)
{
    return pSubscribed && pSubscribed->UsesFileName(name);
}

BOOL IsNameOfCachedFile(const WCHAR* name)
{
    std::wstring path = CachePath(name);
    return path.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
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
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL)
            EndDialog(hWnd, 0);
        return 0;
    default:
        *pbHandled = FALSE;
        return 0;
    }
}

void CVerifyFeedDlg::OnValidate(HWND hDlg)
{
    // The dialog manager shows a dialog once its queue runs empty, and this
    // message, posted at WM_INITDIALOG, comes first: without this the user would
    // see nothing until the download and the parse were over.
    ShowWindow(hDlg, SW_SHOW);
    PaintNow(hDlg);

    HWND hAddress = GetDlgItem(hDlg, IDC_VERIFY_URL);
    SetWindowTextW(hAddress, m_pChannel ? m_pChannel->GetXmlUrl() : nullptr);
    PaintNow(hAddress);

    if (ValidateFeed(hDlg, m_pChannel)) {
        WCHAR added[257] = {};
        _snwprintf(added, 256, LoadAppString(IDS_VERIFY_ADDED).c_str(), m_pChannel->GetTitle());
        SetDlgItemTextW(hDlg, IDC_VERIFY_STATUS, added);
        EndDialog(hDlg, IDOK);
        return;
    }
    SetDlgItemTextW(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_FAILED).c_str());
    // SND_ASYNC: the sound must never hold up the dialog, also where the
    // system has no sound of that name.
    sndPlaySoundW(L"lowbatt", SND_ASYNC);
}

int CVerifyFeedDlg::ValidateFeed(HWND hDlg, CChannel* pChannel)
{
    if (!hDlg || !pChannel)
        return 0;

    SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_CHECKING).c_str());
    const WCHAR* url = pChannel->GetXmlUrl();
    WCHAR host[261] = {};
    const WCHAR* objectName = nullptr;
    CUrlEndpoint endpoint;
    if (!url || !*url || !CHttpFetcher::SplitUrl(url, host, &objectName, &endpoint)) {
        SetStatusFromString(hDlg, IDC_VERIFY_STATUS, IDS_INVALIDFEEDURL, 64);
        return 0;
    }

    std::wstring scratchPath = CachePath(kScratchName);
    if (scratchPath.empty())
        return 0;

    SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_DOWNLOADING).c_str());
    // From here on no scratch file outlives the verification, whatever happens.
    CScratchFile scratch(scratchPath);
    if (!CHttpFetcher::DownloadFile(host, objectName, scratch.Path(), nullptr, endpoint))
        return 0;

    SetStatusText(hDlg, IDC_VERIFY_STATUS, LoadAppString(IDS_VERIFY_PARSING).c_str());
    CComPtr<IXMLDOMNode> channelElement = FindChannelElement(scratch.Path());
    if (!channelElement)
        return 0;
    if (!pChannel->LoadFromChannelElement(channelElement.Get()))
        return 0;
    if (!pChannel->MakeFileName())
        return 0;
    if (!MakeUniqueFileName(pChannel, m_pSubscribed))
        return 0;

    std::wstring cachePath = CachePath(pChannel->GetFileName());
    if (cachePath.empty())
        return 0;
    // A site whose feed could not be stored would be subscribed without headlines.
    // The name is this site's alone, so a half-written copy can go.
    if (!CopyFileW(scratch.Path(), cachePath.c_str(), FALSE)) {
        DeleteFileW(cachePath.c_str());
        return 0;
    }
    StampDownloadTime(pChannel);   // the copy is the site's first download
    return 1;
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
