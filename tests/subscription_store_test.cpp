// The one writer of the subscription file: writers that read the same version
// and save one after the other lose nothing of each other's, in either order;
// a change is applied to the file as it is; an unreadable file is never
// replaced by a change.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/Folder.h"
#include "model/SubscriptionStore.h"
#include "tests/support/cache_files.h"

namespace {

std::wstring Text(const WCHAR* text)
{
    return text ? text : L"";
}

CChannel* Site(const WCHAR* title, const WCHAR* fileName, const WCHAR* address)
{
    auto* pChannel = new CChannel;
    pChannel->SetTitle(title);
    pChannel->SetFileName(fileName);
    pChannel->SetXmlUrl(address);
    return pChannel;
}

CChannel* Find(const CChannelList& list, const WCHAR* fileName)
{
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    for (CChannel* pChannel : channels)
        if (Text(pChannel->GetFileName()) == fileName)
            return pChannel;
    return nullptr;
}

class SubscriptionStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        testfiles::EmptyCacheFolder();
        CChannelList list;
        list.Add(Site(L"Alder", L"Alder.xml", L"http://a.example/feed"));
        list.Add(Site(L"Birch", L"Birch.xml", L"http://b.example/feed"));
        list.Add(Site(L"Cedar", L"Cedar.xml", L"http://c.example/feed"));
        ASSERT_TRUE(list.Save(store.Path().c_str()));
    }
    void TearDown() override { testfiles::EmptyCacheFolder(); }

    // What a download run does to its copy: validators for every site.
    static void RunResults(CChannelList* list)
    {
        std::vector<CChannel*> channels;
        list->GetChannels(channels);
        for (CChannel* pChannel : channels) {
            pChannel->SetEtag((L"\"" + Text(pChannel->GetFileName()) + L"\"").c_str());
            pChannel->SetDateDownloaded(L"2027-01-05 06:00:00");
        }
    }
    // What the user does in the Site Manager: a title, a site taken away, a
    // site added, a site moved into a new folder.
    static void ManagerEdits(CChannelList* list)
    {
        Find(*list, L"Alder.xml")->SetTitle(L"Alder Daily");
        list->Remove(Find(*list, L"Birch.xml"));
        list->Add(Site(L"Damson", L"Damson.xml", L"http://d.example/feed"));
        list->MoveToFolder(Find(*list, L"Cedar.xml"), list->AddFolder(L"Trees"));
    }
    void ExpectBoth()
    {
        CChannelList saved;
        ASSERT_TRUE(store.Read(&saved));
        std::vector<CChannel*> channels;
        saved.GetChannels(channels);
        EXPECT_EQ(channels.size(), 3u);
        ASSERT_TRUE(Find(saved, L"Alder.xml"));
        EXPECT_EQ(Text(Find(saved, L"Alder.xml")->GetTitle()), L"Alder Daily");
        EXPECT_EQ(Text(Find(saved, L"Alder.xml")->GetEtag()), L"\"Alder.xml\"");
        EXPECT_FALSE(Find(saved, L"Birch.xml"));   // taken away stays away
        ASSERT_TRUE(Find(saved, L"Cedar.xml"));
        EXPECT_EQ(CChannelList::FolderPath(saved.FolderOf(Find(saved, L"Cedar.xml"))), L"Trees");
        EXPECT_EQ(Text(Find(saved, L"Cedar.xml")->GetEtag()), L"\"Cedar.xml\"");
        EXPECT_TRUE(Find(saved, L"Damson.xml"));
    }

    CSubscriptionStore store{testfiles::CachePath(L"myChannels.opml")};
};

TEST_F(SubscriptionStoreTest, ARunAndTheSiteManagerLoseNothingOfEachOtherInEitherOrder)
{
    for (bool runFirst : {true, false}) {
        SCOPED_TRACE(runFirst ? "the run saves first" : "the Site Manager saves first");
        SetUp();
        CChannelList run, manager;
        CListVersion runVersion, managerVersion;
        ASSERT_TRUE(store.Read(&run, &runVersion));
        ASSERT_TRUE(store.Read(&manager, &managerVersion));
        RunResults(&run);
        ManagerEdits(&manager);
        using Outcome = CSubscriptionStore::Outcome;
        if (runFirst) {
            EXPECT_EQ(store.SaveEdited(runVersion, &run), Outcome::Saved);
            EXPECT_EQ(store.SaveEdited(managerVersion, &manager), Outcome::Merged);
        } else {
            EXPECT_EQ(store.SaveEdited(managerVersion, &manager), Outcome::Saved);
            EXPECT_EQ(store.SaveEdited(runVersion, &run), Outcome::Merged);
        }
        ExpectBoth();
    }
}

TEST_F(SubscriptionStoreTest, AnImportDuringASyncKeepsTheImportedSitesAndTheSyncsRemoval)
{
    CChannelList sync;
    CListVersion version;
    ASSERT_TRUE(store.Read(&sync, &version));
    // The import, while the sync works: two sites, one of them the one the
    // sync adds too.
    EXPECT_EQ(store.Change([](CChannelList& now) {
        now.Add(Site(L"Elm", L"Elm.xml", L"http://e.example/feed"));
        now.Add(Site(L"Fir", L"Fir.xml", L"http://f.example/feed"));
        return true;
    }),
              CSubscriptionStore::Outcome::Saved);
    sync.Remove(Find(sync, L"Birch.xml"));
    sync.Add(Site(L"Fir (server)", L"Fir1.xml", L"HTTP://F.example:80/feed"));
    EXPECT_EQ(store.SaveEdited(version, &sync), CSubscriptionStore::Outcome::Merged);

    CChannelList saved;
    ASSERT_TRUE(store.Read(&saved));
    std::vector<CChannel*> channels;
    saved.GetChannels(channels);
    std::vector<std::wstring> names;
    for (CChannel* pChannel : channels)
        names.push_back(Text(pChannel->GetFileName()));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Alder.xml", L"Cedar.xml", L"Elm.xml", L"Fir.xml"}));
}

TEST_F(SubscriptionStoreTest, AChangeNeverReplacesAFileThatDoesNotRead)
{
    const std::string damaged = "<?xml version=\"1.0\"?><opml><body><outline title=\"Alder\"";
    testfiles::WriteBytes(store.Path(), damaged);
    bool called = false;
    EXPECT_EQ(store.Change([&](CChannelList&) { return called = true; }), CSubscriptionStore::Outcome::Unreadable);
    EXPECT_FALSE(called);
    EXPECT_EQ(testfiles::ReadBytes(store.Path()), damaged);
    // No file at all is an empty list to add to.
    DeleteFileW(store.Path().c_str());
    EXPECT_EQ(store.Change([](CChannelList& now) {
        now.Add(Site(L"Alder", L"Alder.xml", L"http://a.example/feed"));
        return true;
    }),
              CSubscriptionStore::Outcome::Saved);
    CChannelList saved;
    ASSERT_TRUE(store.Read(&saved));
    EXPECT_TRUE(Find(saved, L"Alder.xml"));
}

} // namespace
