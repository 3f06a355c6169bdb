// The sync at the size of a heavy reader's list, against the real Tiny Tiny RSS
// of scripts/ttrss_server.py: 1,000 feeds and 20,000 headlines there (written
// straight into its database), 1,000 sites here with their cached feeds, read
// marks on both sides, sites on one side only. After a sync both sides hold
// the same sites and the same read marks; the next sync sends and changes
// nothing. The user is one of its own: what other tests leave there is not
// in its way.
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "base/FileBytes.h"
#include "sync/SyncEngine.h"
#include "sync/TtRssClient.h"
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "model/SyncAccount.h"
#include "model/SyncState.h"
#include "tests/support/TtRssTestServer.h"
#include "tests/support/cache_files.h"

namespace {

const char kUser[] = "scale";
const int kSeeded = 1000;    // feeds there, kPerFeed headlines each
const int kPerFeed = 20;
const int kOnlyThere = 30;   // the last seeded feeds are not here
const int kOnlyHere = 30;    // served, not seeded: feeds kSeeded.. are here only
const int kBoth = kSeeded - kOnlyThere;

// Headline n of every feed is read here (queued for the sync) or there (set
// in the database); some are read on both sides.
bool ReadHereAtStart(int n)
{
    return n % 4 == 0;
}
bool ReadThereAtStart(int n)
{
    return n % 4 == 1 || n % 8 == 0;
}

std::string FeedName(int feed)
{
    return std::string(kUser) + "-" + std::to_string(feed);
}

// A feed's number, from its address (".../scale-12.xml" is 12).
int FeedNumber(const std::string& url)
{
    size_t dash = url.rfind('-');
    return dash == std::string::npos ? -1 : atoi(url.c_str() + dash + 1);
}

// A headline's place in its feed, from the title the server script gave it
// ("scale 12.7" is headline 7 of feed 12).
int HeadlineNumber(const std::string& title)
{
    size_t dot = title.rfind('.');
    return dot == std::string::npos ? -1 : atoi(title.c_str() + dot + 1);
}

class SyncScaleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ("ready", ttrsstest::Status());
        testfiles::ResetCacheAndSettings();
        m_listPath = CachePath(kChannelFileName);
        m_account.server = ttrsstest::ServerUrl();
        m_account.user = WideOfUtf8(kUser);
        m_account.password = L"password";
        std::string output;
        const DWORD start = GetTickCount();
        ASSERT_TRUE(ttrsstest::Request("seed-" + std::to_string(kSeeded) + "-" + std::to_string(kPerFeed) + "-" +
                                           kUser + "-" + std::to_string(kOnlyHere),
                                       std::string(), &output, 240000))
            << output;
        std::printf("seeded %d feeds of %d headlines in %lu ms\n", kSeeded, kPerFeed, GetTickCount() - start);
        const std::string owner = "(SELECT id FROM ttrss_users WHERE login='" + std::string(kUser) + "')";
        m_ownerClause = "ue.owner_uid = " + owner;
    }

    std::string Sql(const std::string& statement)
    {
        std::string output;
        EXPECT_TRUE(ttrsstest::Request("sql-scale", statement, &output, 120000)) << output;
        return output;
    }

    std::string FeedUrl(int feed) const { return ttrsstest::FeedBase() + FeedName(feed) + ".xml"; }

    // Sites here: the seeded feeds but the last ones, and the ones only here,
    // each with its cached feed as served; the marks of "read here" made as
    // the reader makes them, queued for the sync.
    void MakeListHere()
    {
        CChannelList list;
        std::vector<CQueuedMark> queue;
        for (int feed = 0; feed < kSeeded + kOnlyHere; ++feed) {
            if (feed >= kBoth && feed < kSeeded)
                continue;
            auto* channel = new CChannel();
            channel->SetTitle(WideOfUtf8(FeedName(feed)).c_str());
            channel->SetXmlUrl(WideOfUtf8(FeedUrl(feed)).c_str());
            ASSERT_TRUE(channel->MakeFileName());
            list.Add(channel);
            CacheAsServed(channel);
            std::wstring path;
            ASSERT_TRUE(CReadState::PathFor(channel->GetFileName(), &path));
            CReadState state;
            for (int n = 0; n < kPerFeed; ++n) {
                if (!ReadHereAtStart(n))
                    continue;
                const std::wstring key = WideOfUtf8(FeedName(feed) + "-" + std::to_string(n));
                state.MarkRead(key.c_str());
                queue.push_back({channel->GetXmlUrl(), key});
            }
            ASSERT_TRUE(state.Save(path.c_str()));
        }
        ASSERT_TRUE(list.Save(m_listPath.c_str()));
        ASSERT_TRUE(CSyncState::SaveQueue(CachePath(kSyncQueueName).c_str(), queue));
    }

    // What a download of the site writes: the feed as its server serves it.
    void CacheAsServed(const CChannel* channel)
    {
        const std::string name = Utf8Of(channel->GetXmlUrl()).substr(ttrsstest::FeedBase().size());
        std::string xml;
        ASSERT_TRUE(ReadWholeFile(ttrsstest::HostPath(ttrsstest::StateFolder() + "/feeds/" + name).c_str(), 1 << 20,
                                  &xml))
            << name;
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(channel->GetFileName()), xml));
    }

    // Every headline there: "<feed address>\t<title>\t<unread: true or false>" by line, sorted.
    std::string HeadlinesThere()
    {
        return Sql("SELECT f.feed_url || chr(9) || e.title || chr(9) || ue.unread FROM ttrss_user_entries ue "
                   "JOIN ttrss_entries e ON e.id = ue.ref_id JOIN ttrss_feeds f ON f.id = ue.feed_id WHERE " +
                   m_ownerClause + " ORDER BY 1");
    }

    std::set<std::wstring> UrlsHere() { return ttrsstest::AddressesInList(m_listPath); }

    std::set<std::wstring> UrlsThere()
    {
        std::set<std::wstring> urls;
        std::string rows = Sql("SELECT feed_url FROM ttrss_feeds f WHERE owner_uid = (SELECT id FROM ttrss_users "
                               "WHERE login='" + std::string(kUser) + "')");
        for (size_t pos = 0; pos < rows.size();) {
            size_t end = rows.find('\n', pos);
            if (end == std::string::npos)
                end = rows.size();
            urls.insert(WideOfUtf8(rows.substr(pos, end - pos)));
            pos = end + 1;
        }
        return urls;
    }

    // Both sides hold the same sites, and every headline here is read here
    // exactly when it is read there. Returns how many headlines were compared.
    int ExpectBothSidesAgree()
    {
        const std::set<std::wstring> here = UrlsHere();
        EXPECT_EQ(UrlsThere(), here);
        std::map<std::string, CChannel*> sites; // by address
        CChannelList list;
        EXPECT_TRUE(list.Load(m_listPath.c_str()));
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        for (CChannel* c : channels)
            sites[Utf8Of(c->GetXmlUrl())] = c;
        std::map<CChannel*, CReadState> states;
        int compared = 0, mismatches = 0;
        const std::string rows = HeadlinesThere();
        for (size_t pos = 0; pos < rows.size();) {
            size_t end = rows.find('\n', pos);
            if (end == std::string::npos)
                end = rows.size();
            const std::string row = rows.substr(pos, end - pos);
            pos = end + 1;
            const size_t tab1 = row.find('\t'), tab2 = row.rfind('\t');
            auto site = sites.find(row.substr(0, tab1));
            EXPECT_NE(sites.end(), site) << row;
            if (site == sites.end())
                continue;
            if (!testfiles::FileExists(CachePath(site->second->GetFileName())))
                continue; // not downloaded here yet
            auto state = states.find(site->second);
            if (state == states.end()) {
                std::wstring path;
                EXPECT_TRUE(CReadState::PathFor(site->second->GetFileName(), &path));
                state = states.emplace(site->second, CReadState()).first;
                state->second.Load(path.c_str());
            }
            const int feed = FeedNumber(site->first);
            const int n = HeadlineNumber(row.substr(tab1 + 1, tab2 - tab1 - 1));
            const bool readThere = row.substr(tab2 + 1) == "false";
            const bool readHere = state->second.IsRead(WideOfUtf8(FeedName(feed) + "-" + std::to_string(n)).c_str());
            // Read wins: what either side had read at the start is read on both.
            const bool hadHere = feed < kBoth || feed >= kSeeded;
            const bool hadThere = feed < kSeeded;
            const bool expected = (hadHere && ReadHereAtStart(n)) || (hadThere && ReadThereAtStart(n));
            if (readThere != readHere || readHere != expected)
                if (++mismatches <= 5)
                    ADD_FAILURE() << row << ": read here " << readHere << ", expected " << expected;
            ++compared;
        }
        EXPECT_EQ(0, mismatches);
        return compared;
    }

    // The files of the cache folder but what the last sync saw, which every
    // sync writes again.
    std::map<std::wstring, std::string> FilesHere()
    {
        std::map<std::wstring, std::string> files;
        for (const std::wstring& name : testfiles::CacheFiles())
            if (name != kSyncSeenName)
                files[name] = testfiles::ReadBytes(CachePath(name.c_str()));
        return files;
    }

    CSyncOutcome TimedSync(const char* what)
    {
        const DWORD start = GetTickCount();
        CSyncOutcome outcome = CSyncEngine::Run(m_account, m_listPath.c_str(), nullptr, nullptr);
        std::printf("%s: %lu ms, %u requests, %d marks sent, %d applied\n", what, GetTickCount() - start,
                    outcome.requests, outcome.marksSent, outcome.marksApplied);
        EXPECT_TRUE(outcome.Succeeded()) << what << ": failure " << static_cast<int>(outcome.failure);
        return outcome;
    }

    void ExpectNothingChanges(const char* what)
    {
        DWORD start = GetTickCount();
        const std::map<std::wstring, std::string> before = FilesHere();
        const std::string thereBefore = HeadlinesThere();
        std::printf("both sides read in %lu ms\n", GetTickCount() - start);
        CSyncOutcome outcome = TimedSync(what);
        EXPECT_EQ(0, outcome.marksSent);
        EXPECT_EQ(0, outcome.marksApplied);
        EXPECT_EQ(0, outcome.addedHere + outcome.removedHere + outcome.subscribedThere + outcome.unsubscribedThere);
        EXPECT_TRUE(before == FilesHere()) << what << ": a file here changed";
        EXPECT_TRUE(thereBefore == HeadlinesThere()) << what << ": a mark there changed";
    }

    std::wstring m_listPath;
    CSyncAccount m_account;
    std::string m_ownerClause;
};

TEST_F(SyncScaleTest, ThousandFeedsAgreeAfterOneSyncAndTheNextChangesNothing)
{
    DWORD start = GetTickCount();
    MakeListHere();
    std::printf("1,000 sites made here in %lu ms\n", GetTickCount() - start);
    // Read there, as another reader would have marked them.
    std::string numbers;
    for (int n = 0; n < kPerFeed; ++n)
        if (ReadThereAtStart(n))
            numbers += (numbers.empty() ? "" : ",") + std::to_string(n);
    Sql("UPDATE ttrss_user_entries ue SET unread = false, last_read = NOW() FROM ttrss_entries e WHERE e.id = "
        "ue.ref_id AND " + m_ownerClause + " AND split_part(e.title, '.', 2)::int IN (" + numbers + ")");

    int readHereOnly = 0, readThereOnly = 0;
    for (int n = 0; n < kPerFeed; ++n) {
        readHereOnly += ReadHereAtStart(n) && !ReadThereAtStart(n);
        readThereOnly += ReadThereAtStart(n) && !ReadHereAtStart(n);
    }
    CSyncOutcome first = TimedSync("first sync");
    EXPECT_EQ(kOnlyHere, first.subscribedThere);
    EXPECT_EQ(kOnlyThere, first.addedHere);
    EXPECT_EQ(kBoth * readHereOnly, first.marksSent);
    EXPECT_EQ(kBoth * readThereOnly, first.marksApplied);
    start = GetTickCount();
    EXPECT_EQ(kBoth * kPerFeed, ExpectBothSidesAgree());
    std::printf("both sides compared in %lu ms\n", GetTickCount() - start);
    ExpectNothingChanges("second sync");

    // Then the sites added here are downloaded, and the server fetches the
    // feeds it was given: their marks travel too, each once.
    {
        CChannelList list;
        ASSERT_TRUE(list.Load(m_listPath.c_str()));
        std::vector<CChannel*> channels;
        list.GetChannels(channels);
        for (CChannel* channel : channels)
            if (!testfiles::FileExists(CachePath(channel->GetFileName())))
                CacheAsServed(channel);
        std::set<std::wstring> onlyHere;
        for (int feed = kSeeded; feed < kSeeded + kOnlyHere; ++feed)
            onlyHere.insert(WideOfUtf8(FeedUrl(feed)));
        CTtRssClient there(m_account.server);
        ASSERT_TRUE(there.Login(m_account.user, m_account.password));
        std::vector<CTtRssFeed> feeds;
        ASSERT_TRUE(there.GetFeeds(&feeds));
        for (const CTtRssFeed& feed : feeds)
            if (onlyHere.count(feed.url)) {
                ASSERT_TRUE(there.UpdateFeed(feed.id));
            }
        there.Logout();
    }
    int readHere = 0, readThere = 0;
    for (int n = 0; n < kPerFeed; ++n) {
        readHere += ReadHereAtStart(n);
        readThere += ReadThereAtStart(n);
    }
    CSyncOutcome third = TimedSync("sync after the downloads");
    EXPECT_EQ(kOnlyHere * readHere, third.marksSent);
    EXPECT_EQ(kOnlyThere * readThere, third.marksApplied);
    EXPECT_EQ((kSeeded + kOnlyHere) * kPerFeed, ExpectBothSidesAgree());
    ExpectNothingChanges("sync after that");
}

} // namespace
