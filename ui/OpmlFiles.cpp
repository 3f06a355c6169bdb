/*
 * Picks a subscription file with the common dialogs and writes the stored channel list to one.
 * Both choosers share one helper, which varies only the flags and the final call. An export loads
 * the list afresh from the cache folder, writes it out and reports the outcome in a message box.
 */
#include "ui/OpmlFiles.h"
#include <commdlg.h>
#include <vector>
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "res/resource.h"
#include "ui/DialogHelpers.h"

namespace {

BOOL ChooseOpmlFile(HWND hwndOwner, const std::wstring& initial, std::wstring* path, bool save)
{
    // The filter's pairs are kept with "|" in the string table, which holds no zeros.
    std::wstring filter = LoadAppString(IDS_OPML_FILTER);
    // The common dialog wants zero-separated pairs, so "Lists|*.opml" becomes "Lists", a zero,
    // "*.opml".
    for (WCHAR& c : filter)
        if (c == L'|')
            c = L'\0';
    // Together with the zero that c_str() adds, this makes the double zero that ends the list of
    // pairs.
    filter.push_back(L'\0');
    std::vector<WCHAR> file(MAX_PATH * 4, L'\0');
    // copy() adds no terminator; stopping one short of the 1040 characters keeps the last zero, so
    // a longer name is cut at 1039.
    initial.copy(file.data(), file.size() - 1);

    // The folder above the cache: "\My Documents", where a user keeps files.
    std::wstring start = CachePath(L"");
    // Trailing backslashes go first, or the cut below would remove only them: "\Docs\Feeds\"
    // becomes "\Docs\Feeds", then "\Docs".
    while (!start.empty() && start.back() == L'\\')
        start.pop_back();
    start = start.substr(0, start.rfind(L'\\'));

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwndOwner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = L"opml";
    ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // A cancelled or failed dialog leaves the caller's path as it was.
    if (chosen)
        *path = file.data();
    return chosen;
}

} // namespace

BOOL ChooseOpmlFileToOpen(HWND hwndOwner, const std::wstring& initial, std::wstring* path)
{
    return ChooseOpmlFile(hwndOwner, initial, path, false);
}

BOOL ChooseOpmlFileToSave(HWND hwndOwner, const std::wstring& initial, std::wstring* path)
{
    return ChooseOpmlFile(hwndOwner, initial, path, true);
}

void ExportSubscriptions(HWND hwndOwner)
{
    std::wstring path;
    if (ChooseOpmlFileToSave(hwndOwner, L"Rillcaster subscriptions.opml", &path))
        ExportSubscriptionsTo(hwndOwner, path);
}

int ExportSubscriptionsTo(HWND hwndOwner, const std::wstring& path)
{
    // What is stored, not what a window shows: the file is the list.
    const std::wstring stored = CachePath(kChannelFileName);
    CChannelList list;
    if (stored.empty() || !list.Load(stored.c_str())) {
        ShowAppMessage(hwndOwner, FormatAppString(IDS_SITELISTUNREADABLEAT, stored.c_str()).c_str(), MB_ICONERROR);
        return 0;
    }
    int exported;
    {
        // The inner block ends the wait cursor before a message box opens.
        CWaitCursor wait;
        exported = list.Export(path.c_str());
    }
    if (!exported) {
        ShowAppMessage(hwndOwner, FormatAppString(IDS_EXPORT_FAILED, path.c_str()).c_str(), MB_ICONERROR);
        return 0;
    }
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ShowAppMessage(hwndOwner, FormatAppString(IDS_EXPORT_DONE, static_cast<int>(channels.size()), path.c_str()).c_str(),
                   MB_ICONINFORMATION);
    return 1;
}
