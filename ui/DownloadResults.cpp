#include "ui/DownloadResults.h"

#include <algorithm>
#include <unordered_set>
#include "feeds/FeedFormat.h"
#include "feeds/JsonFeed.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SubscriptionStore.h"
#include "model/XmlDocument.h"

namespace {

void NameUntitledSites(const std::vector<CChannel*>& channels)
{
    // A site imported without a title takes its feed's once it has one.
    for (CChannel* pChannel : channels) {
        if (!pChannel || pChannel->m_downloadStatus.load() != DownloadStatus::Done || !pChannel->GetFileName() ||
            (pChannel->GetTitle() && wcscmp(pChannel->GetTitle(), L"No title") != 0))
            continue;
        const std::wstring path = CachePath(pChannel->GetFileName());
        CChannel aside;
        if (!path.empty() && StartsAsJsonFile(path.c_str())) {
            if (ReadJsonFeedFile(path.c_str(), pChannel->GetXmlUrl(), &aside, nullptr) == JsonFeedRead::Read &&
                aside.GetTitle() && wcscmp(aside.GetTitle(), kNoTitle) != 0) {
                std::wstring cut;
                pChannel->SetTitle(StoredText(aside.GetTitle(), kTitleLimit, &cut));
            }
            continue;
        }
        CComPtr<IXMLDOMDocument> document = CreateXmlDocument();
        if (path.empty() || !document || !LoadXmlFile(document.Get(), path.c_str()))
            continue;
        CComPtr<IXMLDOMNode> channelElement = FindFeedChannelElement(document.Get());
        if (channelElement && aside.LoadFromChannelElement(channelElement.Get()) && aside.GetTitle()) {
            std::wstring cut;
            pChannel->SetTitle(StoredText(aside.GetTitle(), kTitleLimit, &cut));
        }
    }
}

void MergeMovedSites(CChannelList* pList, const std::vector<std::wstring>& addressesAtLoad)
{
    // A feed that moved for good to an address another site has: never two
    // sites of one address. A dialog's rows still draw the run's records, so the
    // saved list is merged in a copy of its own.
    // Only an address that a move of this run made shared: sites listed twice
    // under one address from the start are the user's to sort out.
    std::vector<CChannel*> channels;
    pList->GetChannels(channels);
    if (channels.size() != addressesAtLoad.size())
        return;
    std::unordered_set<std::wstring> before(addressesAtLoad.begin(), addressesAtLoad.end());
    std::vector<std::wstring> movedOnto, movers;
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::wstring now = channels[i]->GetXmlUrl() ? ComparableAddress(channels[i]->GetXmlUrl()) : L"";
        if (!now.empty() && now != addressesAtLoad[i] && before.count(now)) {
            movedOnto.push_back(now);
            if (channels[i]->GetFileName())
                movers.push_back(channels[i]->GetFileName());   // the site already there stays
        }
    }
    if (movedOnto.empty())
        return;
    std::vector<std::pair<std::wstring, std::wstring>> merged;
    std::vector<std::wstring> stillUsed;
    const CSubscriptionStore::Outcome outcome = CSubscriptionStore::Program().Change([&](CChannelList& list) {
        if (!list.MergeSameAddresses(&merged, &movedOnto, &movers))
            return false;
        for (const auto& pair : merged)
            if (list.UsesFileName(pair.second.c_str()))
                stillUsed.push_back(pair.second);
        return true;
    });
    if (outcome != CSubscriptionStore::Outcome::Saved)
        return;
    for (const auto& pair : merged) {
        CReadState::MergeFiles(pair.first.c_str(), pair.second.c_str());
        const bool used = std::find(stillUsed.begin(), stillUsed.end(), pair.second) != stillUsed.end();
        if (!used && CLocalStore::IsSiteFileName(pair.second.c_str()))
            CLocalStore::DeleteFolderFile(pair.second.c_str());
    }
}

}  // namespace

std::vector<std::wstring> ComparableAddresses(const std::vector<CChannel*>& channels)
{
    std::vector<std::wstring> addresses;
    for (CChannel* pChannel : channels)
        addresses.push_back(pChannel && pChannel->GetXmlUrl() ? ComparableAddress(pChannel->GetXmlUrl()) : L"");
    return addresses;
}

bool SaveDownloadResults(CChannelList* pList, const CListVersion& version,
                         const std::vector<std::wstring>& addressesAtLoad)
{
    // The list goes back over the subscription file so that each site's
    // validators, download time and failure survive and the next run is
    // conditional. A list that did not load, or holds no site, says nothing
    // worth writing and must not replace the user's subscriptions.
    if (!pList)
        return true;
    std::vector<CChannel*> channels;
    pList->GetChannels(channels);
    if (channels.empty())
        return true;
    NameUntitledSites(channels);
    const CSubscriptionStore::Outcome outcome = CSubscriptionStore::Program().SaveEdited(version, pList);
    if (outcome != CSubscriptionStore::Outcome::Saved && outcome != CSubscriptionStore::Outcome::Merged)
        return false;
    MergeMovedSites(pList, addressesAtLoad);
    return true;
}

