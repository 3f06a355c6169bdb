// One reader's side of a sync, for a test that runs it in two Wine prefixes:
// the program's own files ("\My Documents\Channels") and settings key, the
// program's own calls for each change, and the sync the program runs.
//
//   sync_peer account URL USER PASSWORD [KIND]
//                                         stores the account; KIND "ttrss" (the
//                                         default) or "greader"
//   sync_peer add ADDRESS                 subscribes and downloads the feed
//   sync_peer remove ADDRESS
//   sync_peer download                    every site's feed, as Download All
//   sync_peer read ADDRESS KEY            the headline's page was shown
//   sync_peer star ADDRESS KEY            the headline starred (Star)
//   sync_peer unstar KEY                  the favorite unstarred (Star, in Favorites)
//   sync_peer sync                        prints the outcome; exit code 0 when it succeeded
//   sync_peer dump                        "site ADDRESS", "read ADDRESS KEY" and "star LINK" lines, sorted
#include <windows.h>
#include <objbase.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "base/Utf8Text.h"
#include "net/HttpFetcher.h"
#include "sync/SyncEngine.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Favorites.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "sync_peer: %s\n", what);
    return 2;
}

BOOL Download(CChannel* site)
{
    const std::wstring path = CachePath(site->GetFileName());
    CFetchRequest request;
    request.url = site->GetXmlUrl();
    request.localPath = path.c_str();
    CFetchResult result;
    return CHttpFetcher::Fetch(request, &result) != 0;
}

std::wstring ReadStatePathOf(const CChannel* site)
{
    std::wstring path;
    return site->GetFileName() && CReadState::PathFor(site->GetFileName(), &path) ? path : std::wstring();
}

void Print(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return Fail("no command");
    const std::wstring command = argv[1];
    // The list is read and written through the system's XML DOM.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return Fail("COM did not start");
    if (!CLocalStore::CreateCacheFolder())
        return Fail("no cache folder");
    const std::wstring listPath = CachePath(kChannelFileName);
    CChannelList list;
    if (GetFileAttributesW(listPath.c_str()) == INVALID_FILE_ATTRIBUTES && !list.Save(listPath.c_str()))
        return Fail("the list cannot be written");
    if (!list.Load(listPath.c_str()))
        return Fail("the list cannot be read");
    std::vector<CChannel*> sites;
    list.GetChannels(sites);

    if (command == L"account" && (argc == 5 || argc == 6)) {
        CSyncAccount account;
        const std::wstring kind = argc == 6 ? argv[5] : L"ttrss";
        if (kind == L"greader")
            account.kind = SyncServerKind::GoogleReader;
        else if (kind != L"ttrss")
            return Fail("the kind is ttrss or greader");
        account.server = argv[2];
        account.user = argv[3];
        account.password = argv[4];
        return account.Save() ? 0 : Fail("the account cannot be stored");
    }
    if (command == L"add" && argc == 3) {
        auto site = std::make_unique<CChannel>();
        site->SetXmlUrl(argv[2]);
        site->SetTitle(argv[2]);
        if (!site->MakeFileName())
            return Fail("no file name");
        CChannel* added = site.get();
        list.Add(site.release());
        if (!list.Save(listPath.c_str()))
            return Fail("the list cannot be written");
        return Download(added) ? 0 : Fail("the feed did not download");
    }
    if (command == L"remove" && argc == 3) {
        CChannel* site = list.FindByAddress(argv[2]);
        if (!site || !list.Remove(site) || !list.Save(listPath.c_str()))
            return Fail("no such site, or the list cannot be written");
        return 0;
    }
    if (command == L"download") {
        for (CChannel* site : sites)
            if (!Download(site))
                return Fail("a feed did not download");
        return 0;
    }
    if (command == L"read" && argc == 4) {
        CChannel* site = list.FindByAddress(argv[2]);
        const std::wstring path = site ? ReadStatePathOf(site) : std::wstring();
        if (path.empty())
            return Fail("no such site");
        CReadState state;
        state.Load(path.c_str());
        state.MarkRead(argv[3]);
        if (!state.Save(path.c_str()))
            return Fail("the read state cannot be written");
        if (CSyncAccount::IsStored() && !CSyncState::QueueReadMarks(site->GetXmlUrl(), {argv[3]}))
            return Fail("the mark cannot be queued");
        return 0;
    }
    if ((command == L"star" && argc == 4) || (command == L"unstar" && argc == 3)) {
        CFavorites favorites;
        if (!favorites.Load(CFavorites::DefaultPath().c_str()))
            return Fail("the favorites cannot be read");
        const WCHAR* key = argv[argc - 1];
        std::wstring feedUrl;
        if (command == L"star") {
            CChannel* site = list.FindByAddress(argv[2]);
            std::vector<CChannelItem*> items;
            if (!site || !site->LoadItems())
                return Fail("no such site");
            site->GetItems(items);
            auto item = std::find_if(items.begin(), items.end(), [key](const CChannelItem* i) {
                return ReadStateKey(*i) && wcscmp(ReadStateKey(*i), key) == 0;
            });
            if (item == items.end() || !favorites.Star(**item, site->GetTitle(), site->GetXmlUrl()))
                return Fail("no such headline, or starred already");
            feedUrl = site->GetXmlUrl();
        } else {
            const CFavorite* favorite = favorites.Find(key);
            if (!favorite)
                return Fail("no such favorite");
            feedUrl = favorite->feedUrl;
            favorites.Unstar(key);
        }
        if (!favorites.Save(CFavorites::DefaultPath().c_str()))
            return Fail("the favorites cannot be written");
        if (CSyncAccount::IsStored() && !CSyncState::QueueStar(feedUrl.c_str(), key, command == L"star"))
            return Fail("the star cannot be queued");
        return 0;
    }
    if (command == L"sync") {
        CSyncAccount account;
        if (!account.Load() || !account.IsSet())
            return Fail("no account");
        const CSyncOutcome o = CSyncEngine::Run(account, listPath.c_str(), nullptr, nullptr);
        std::printf("added %d removed %d subscribed %d unsubscribed %d sent %d applied %d stars sent %d applied %d "
                    "requests %u\n",
                    o.addedHere, o.removedHere, o.subscribedThere, o.unsubscribedThere, o.marksSent, o.marksApplied,
                    o.starsSent, o.starsApplied, o.requests);
        return o.Succeeded() ? 0 : Fail("the sync failed");
    }
    if (command == L"dump") {
        std::vector<std::string> lines;
        for (CChannel* site : sites) {
            const std::string address = Utf8Of(site->GetXmlUrl());
            lines.push_back("site " + address);
            const std::wstring path = ReadStatePathOf(site);
            CReadState state;
            if (path.empty() || !site->LoadItems() || !state.Load(path.c_str()))
                continue;
            std::vector<CChannelItem*> items;
            site->GetItems(items);
            for (CChannelItem* item : items)
                if (const WCHAR* key = ReadStateKey(*item))
                    if (state.IsRead(key))
                        lines.push_back("read " + address + " " + Utf8Of(key));
        }
        // By link: a favorite that came from the server before its feed was
        // cached here is known by its link, not its guid.
        CFavorites favorites;
        favorites.Load(CFavorites::DefaultPath().c_str());
        for (const CFavorite& favorite : favorites.Items())
            lines.push_back("star " + Utf8Of(favorite.link));
        Print(std::move(lines));
        return 0;
    }
    return Fail("unknown command or wrong arguments");
}
