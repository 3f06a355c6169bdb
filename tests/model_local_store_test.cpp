// The cache folder: paths, the size and clearing of the feed cache, and the
// default subscription file.
#include <gtest/gtest.h>
#include <string>
#include "model/Channel.h"
#include "model/ChannelList.h"
#include "model/LocalStore.h"
#include "model/ReadState.h"
#include "base/FileBytes.h"
#include "res/resource.h"
#include "tests/support/cache_files.h"
#include "ui/DialogHelpers.h"
#include "ui/WindowBase.h"

using testfiles::CachePath;

namespace {

// Runs before each test of this fixture and leaves the cache folder empty, so a file left behind
// by one test can't change the counts or sizes of the next. There is no clean-up afterwards: a
// test may leave files lying. The LocalStoreNames tests below do without the fixture because they
// pass names as text and touch no file.
class LocalStore : public testing::Test
{
protected:
    void SetUp() override { testfiles::EmptyCacheFolder(); }
};

TEST_F(LocalStore, CacheFolderNeedsAFullPathBuffer)
{
    testfiles::CProgramFolderAndKey program;
    const std::wstring folder = testfiles::ProgramCacheFolder();
    WCHAR buffer[300];
    // The buffer is longer than the 260 characters asked for, and the fill shows how far a call
    // writes: a refused call must leave index 0 as it was, an accepted one must stop before index
    // 260.
    wmemset(buffer, L'#', 300);
    // One character less than 260 is refused even though the folder's path, 24 characters here,
    // would fit easily. The size is a demand on the caller's buffer, not on the result.
    EXPECT_EQ(CLocalStore::GetCacheFolder(buffer, 259), 0);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(CLocalStore::GetCacheFolder(nullptr, 260), 0);
    ASSERT_EQ(CLocalStore::GetCacheFolder(buffer, 260), 1);
    EXPECT_EQ(buffer, folder);
    // The rest of the buffer must be zeroed as well as the terminator: with a folder of 24
    // characters, that is indexes 24 to 259.
    for (int i = static_cast<int>(folder.size()); i < 260; ++i)
        ASSERT_EQ(buffer[i], L'\0') << i;
    EXPECT_EQ(buffer[260], L'#');
}

TEST_F(LocalStore, BuildPathJoinsAndRefusesWhatDoesNotFit)
{
    testfiles::CProgramFolderAndKey program;
    const std::wstring folder = testfiles::ProgramCacheFolder();
    WCHAR buffer[MAX_PATH + 1];
    ASSERT_EQ(CLocalStore::BuildPath(buffer, L"validaterss.xml", MAX_PATH), 1);
    EXPECT_EQ(buffer, folder + L"\\validaterss.xml");
    // The folder takes 24 characters, the backslash 1 and the name 15.
    EXPECT_EQ(wcslen(buffer), 40u);   // "C:" and 38

    // An empty name is no error: the answer is the folder with its trailing backslash.
    ASSERT_EQ(CLocalStore::BuildPath(buffer, L"", MAX_PATH), 1);
    EXPECT_EQ(buffer, folder + L"\\");

    // A cut name would name another file (one padded past the limit, the list).
    const size_t room = 259 - folder.size() - 1;
    // The longest name that fits. With a folder of 24 characters it has 259 - 24 - 1 = 234, which
    // makes a path of 259 and leaves the last of the MAX_PATH characters for the terminator.
    const std::wstring fits(room, L'n');
    ASSERT_EQ(CLocalStore::BuildPath(buffer, fits.c_str(), MAX_PATH), 1);
    EXPECT_EQ(wcslen(buffer), 259u);
    // The first name is too long by one character, the second by far. The third is the
    // subscription file's name with 300 blanks after it: cut at the limit it would end in blanks,
    // which Windows drops, and so open the list itself.
    for (const std::wstring& name : {fits + L"n", std::wstring(400, L'n'), std::wstring(kChannelFileName) + std::wstring(300, L' ')}) {
        // Filled again for each name, so that the empty string found afterwards comes from this
        // call. A refusal here empties the buffer, unlike one from GetCacheFolder, which leaves it
        // alone.
        wmemset(buffer, L'#', MAX_PATH + 1);
        EXPECT_EQ(CLocalStore::BuildPath(buffer, name.c_str(), MAX_PATH), 0) << name.size();
        EXPECT_EQ(buffer[0], L'\0');
    }

    EXPECT_EQ(CLocalStore::BuildPath(buffer, L"x", 0), 0);
    EXPECT_EQ(CLocalStore::BuildPath(nullptr, L"x", MAX_PATH), 0);
    EXPECT_EQ(CLocalStore::BuildPath(buffer, nullptr, MAX_PATH), 0);
    // The joined path would need only 26 characters, yet a size of 100 is refused: as in
    // GetCacheFolder, the size given counts, not the length of the result.
    EXPECT_EQ(CLocalStore::BuildPath(buffer, L"x", 100), 0);
}

// The program's folder is on the drive of the Windows folder whatever the
// current directory: a start from a Linux folder under Wine (Z:) or from
// another drive finds the same subscriptions.
TEST_F(LocalStore, CacheFolderIsOnTheSystemDriveFromAnyCurrentDirectory)
{
    testfiles::CProgramFolderAndKey program;
    WCHAR windows[MAX_PATH + 1] = L"", start[MAX_PATH + 1] = L"", temp[MAX_PATH + 1] = L"";
    // The count leaves out the terminator, so more than 2 means there is a drive letter, a colon
    // and something after them. The two substrings taken below rely on that.
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH + 1), 2u);
    ASSERT_EQ(windows[1], L':');
    GetCurrentDirectoryW(MAX_PATH + 1, start);
    GetTempPathW(MAX_PATH + 1, temp);
    // Two characters give the drive without a backslash, to which the folder is joined. The list
    // of start folders takes three, because "C:" alone means the current directory on that drive
    // and not its root.
    const std::wstring expected = std::wstring(windows, 2) + L"\\My Documents\\Channels";
    // Under Wine and ctest the start directory is a Linux folder on Z:.
    const std::wstring folders[] = {start, std::wstring(windows, 3), windows, temp, L"Z:\\"};
    for (const std::wstring& folder : folders) {
        if (!SetCurrentDirectoryW(folder.c_str()))
            continue;   // no such drive here
        // Each wide character is narrowed to one char, which is enough to recognise the folder in
        // a failure message. No path is opened with this text.
        SCOPED_TRACE(testing::Message() << std::string(folder.begin(), folder.end()));
        WCHAR buffer[MAX_PATH + 1];
        ASSERT_EQ(CLocalStore::GetCacheFolder(buffer, MAX_PATH), 1);
        EXPECT_EQ(buffer, expected);
        ASSERT_EQ(CLocalStore::BuildPath(buffer, kChannelFileName, MAX_PATH), 1);
        EXPECT_EQ(buffer, expected + L"\\myChannels.opml");
    }
    // The current directory belongs to the whole process, so the tests that run after this one
    // would otherwise start in the last folder tried.
    SetCurrentDirectoryW(start);
}

TEST_F(LocalStore, CacheSizeCountsWholeKilobytesOfTheSitesFiles)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const WCHAR*, size_t>> files;
        int kilobytes;
    };
    // The sites subscribed have these cache files.
    const std::vector<std::wstring> sites = {L"a.xml", L"b.xml"};
    // Sizes are added up before they are divided: 512 + 512 gives 1 KB, where rounding file by
    // file would give 0. What counts is a listed site's file or one of the program's scratch
    // names. Those match in any case, so RC2.TMP counts, but rc12345.tmp has one digit too many
    // and a.xmlx merely begins like a site's file.
    const Case cases[] = {
        {"no feed file", {}, 0},
        {"one byte short of 1 KB", {{L"a.xml", 1023}}, 0},
        {"two halves", {{L"a.xml", 512}, {L"b.xml", 512}}, 1},
        {"the subscription file is not counted", {{L"myChannels.opml", 4096}, {L"a.xml", 2048}}, 2},
        {"a leftover scratch copy is", {{L"validaterss.xml", 3072}}, 3},
        {"partial downloads are", {{L"rc1F.tmp", 1024}, {L"RC2.TMP", 1024}, {L"myChannels.opml~", 1024}}, 3},
        {"other files are not", {{L"notes.tmp", 4096}, {L"rc12345.tmp", 4096}, {L"a.xmlx", 4096}}, 0},
        {"a user's own xml file is not", {{L"notes.xml", 4096}, {L"unlisted.xml", 4096}}, 0},
    };
    for (const Case& c : cases) {
        // SetUp ran once for the whole table, so the files of the case before would be counted
        // again without this.
        testfiles::EmptyCacheFolder();
        for (const auto& file : c.files)
            ASSERT_TRUE(testfiles::WriteBytes(CachePath(file.first), std::string(file.second, 'x')));
        EXPECT_EQ(CLocalStore::GetCacheSize(sites), c.kilobytes) << c.what;
    }
}

TEST_F(LocalStore, ClearCacheDeletesOnlyTheSitesFilesAndTheProgramsScratch)
{
    // The third site's name is given to a folder further down, to see how a listed name that is no
    // file is handled.
    const std::vector<std::wstring> sites = {L"one.xml", L"two.xml", L"folder.xml"};
    const std::wstring list = CachePath(kChannelFileName);
    ASSERT_TRUE(testfiles::WriteBytes(list, "<opml/>"));
    // Sites without files and the subscription file are nothing to clear, so the answer is 0 and
    // the list stays.
    EXPECT_EQ(CLocalStore::ClearCache(sites, TRUE), 0);
    EXPECT_TRUE(testfiles::FileExists(list));

    // The second round runs in the folder the first one left. Files are written afresh, and a
    // picture folder that is still there just makes CreateDirectoryW fail, which is why its result
    // is not checked.
    for (bool keepReadMarks : {true, false}) {
        SCOPED_TRACE(keepReadMarks ? "read marks kept" : "read marks go");
        const WCHAR* doomed[] = {L"one.xml", L"two.xml", L"validaterss.xml", L"validateopml.xml", L"rcA0.tmp"};
        const WCHAR* kept[] = {L"notes.xml", L"unlisted.xml", L"unlisted.read", L"mine.txt",
                               L"Holiday.pictures\\beach.jpg", L"unlisted.pictures\\a.png"};
        // A site's pictures go with it; a folder of that ending no site owns is the user's.
        for (const WCHAR* folder : {L"one.pictures", L"Holiday.pictures", L"unlisted.pictures"})
            CreateDirectoryW(CachePath(folder).c_str(), nullptr);
        // With a picture inside, the folder can't go by RemoveDirectoryW alone, which takes empty
        // folders only: the clearing has to delete the contents first.
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"one.pictures\\p.png"), "png"));
        for (const WCHAR* name : doomed)
            ASSERT_TRUE(testfiles::WriteBytes(CachePath(name), "<rss/>"));
        for (const WCHAR* name : kept)
            ASSERT_TRUE(testfiles::WriteBytes(CachePath(name), "mine"));
        // The read marks stand in neither array because their fate depends on the flag: kept in
        // the first round, deleted in the second.
        ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"one.read"), "marks"));
        // A folder whose name ends in ".xml" is no file to delete and does not stop the rest.
        ASSERT_TRUE(CreateDirectoryW(CachePath(L"folder.xml").c_str(), nullptr));
        // The answer is 1 although five files and a picture folder go: it tells whether anything
        // was deleted, not how much.
        EXPECT_EQ(CLocalStore::ClearCache(sites, keepReadMarks ? TRUE : FALSE), 1);
        for (const WCHAR* name : doomed)
            EXPECT_FALSE(testfiles::FileExists(CachePath(name))) << name;
        for (const WCHAR* name : kept)
            EXPECT_EQ(testfiles::ReadBytes(CachePath(name)), "mine") << name;
        EXPECT_EQ(testfiles::CacheFileExists(L"one.read"), keepReadMarks);
        EXPECT_TRUE(testfiles::FileExists(list));
        // FileExists is true for a folder as well, which is also what gives the next check, on the
        // picture folder, its meaning.
        EXPECT_TRUE(testfiles::FileExists(CachePath(L"folder.xml")));
        EXPECT_FALSE(testfiles::FileExists(CachePath(L"one.pictures")));
        EXPECT_EQ(CLocalStore::GetCacheSize(sites), 0);
        // Without this the CreateDirectoryW for the same name, asserted in the second round, would
        // fail.
        RemoveDirectoryW(CachePath(L"folder.xml").c_str());
    }

    // Partial downloads alone are something to clear.
    ASSERT_TRUE(testfiles::WriteBytes(CachePath(L"rc7.tmp"), "<rss"));
    EXPECT_EQ(CLocalStore::ClearCache(sites, TRUE), 1);
    EXPECT_FALSE(testfiles::CacheFileExists(L"rc7.tmp"));
}

// A symbolic link in the folder, to a file outside it, is not followed: the
// link's target stays (tests/symlink_fixture.py makes the link).
TEST_F(LocalStore, DeletionsNeverFollowALinkOutOfTheFolder)
{
    const std::wstring made = L"C:\\rc_symlinks\\" + testfiles::ProgramName();
    const std::wstring link = made + L"\\link.xml", target = L"C:\\rc_symlinks\\outside\\outside.xml";
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no link made for this test (tests/symlink_fixture.py)";
    // Wine moves a link's target, not the link: the link's folder stands in
    // for the cache folder, and its target, in a folder beside it, is outside.
    const std::wstring own = testfiles::CacheFolder();
    ASSERT_TRUE(CLocalStore::SetCacheFolderForTests(made.c_str()));
    // Four ways of deleting are tried on the link in turn: by name, by clearing, as a picture
    // folder and by the sweep at start. The outcomes are kept in variables and judged once the
    // cache folder is set back.
    const BOOL deleted = CLocalStore::DeleteFolderFile(L"link.xml");
    CLocalStore::ClearCache({L"link.xml", L"Plain.xml"}, FALSE);
    CLocalStore::DeletePictureFolder((made + L"\\link.pictures").c_str());
    CLocalStore::RemoveStaleScratchFiles();
    const std::string left = testfiles::ReadBytes(target);
    // The counter-check: the same call in the same folder must delete a plain file, or the refusal
    // above could come from the folder and not from the link.
    ASSERT_TRUE(testfiles::WriteBytes(made + L"\\Plain.xml", "x"));
    const BOOL plainDeleted = CLocalStore::DeleteFolderFile(L"Plain.xml");
    CLocalStore::SetCacheFolderForTests(own.c_str());
    EXPECT_FALSE(deleted);
    EXPECT_EQ(left, "outside\n");
    EXPECT_TRUE(plainDeleted) << "a plain file of the folder goes";
}

// A save's scratch name that is a link to a file outside the folder: the save
// neither writes into that file nor moves it into the folder (under Wine a
// rename moves a link's target), and the outside file stays as it was.
TEST_F(LocalStore, SavesNeverWriteThroughALinkAtTheirScratchName)
{
    const std::wstring made = L"C:\\rc_symlinks\\" + testfiles::ProgramName();
    const std::wstring outside = L"C:\\rc_symlinks\\outside\\";
    if (GetFileAttributesW((made + L"\\myChannels.opml~").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no scratch-name links made for this test (tests/symlink_fixture.py)";
    const std::wstring own = testfiles::CacheFolder();
    ASSERT_TRUE(CLocalStore::SetCacheFolderForTests(made.c_str()));

    // Four writers follow, each with a link in its way: the list's save, the read marks' save,
    // ReplaceFileVerified and the merge of two read files. Their results are stored, and checked
    // after the cache folder is set back.
    CChannelList list;
    CChannel* pSite = new CChannel;
    pSite->SetTitle(L"Site");
    pSite->SetXmlUrl(L"http://site.test/rss");
    pSite->SetFileName(L"Site.xml");
    list.Add(pSite);
    const std::wstring listPath = made + L"\\" + kChannelFileName;
    const int listSaved = list.Save(listPath.c_str());

    CReadState state;
    state.MarkRead(L"http://site.test/1");
    std::wstring readPath;
    ASSERT_TRUE(CReadState::PathFor(L"Site.xml", &readPath));
    const BOOL readSaved = state.Save(readPath.c_str());

    const std::wstring statePath = made + L"\\state.txt";
    const bool replaced = ReplaceFileVerified(statePath.c_str(), "state\n");
    std::wstring gonePath;
    ASSERT_TRUE(CReadState::PathFor(L"Gone.xml", &gonePath));
    // Noted before the merge, because the merge is expected to remove this name. Without it, the
    // last check would also pass if the link had not been there at all.
    const bool linkMade = testfiles::FileExists(gonePath);
    const BOOL merged = CReadState::MergeFiles(L"Site.xml", L"Gone.xml");
    CLocalStore::SetCacheFolderForTests(own.c_str());

    // Each outside file holds its own name as text, so a write into the wrong one shows too.
    // Existence is checked apart from content: a link's target that was moved would be missing,
    // one written through would be changed.
    struct Outside
    {
        const WCHAR* name;
        const char* content;
    };
    const Outside files[] = {{L"list.opml", "outside list.opml\n"},
                             {L"site.read", "outside site.read\n"},
                             {L"state.txt", "outside state.txt\n"},
                             {L"gone.read", "outside gone.read\n"}};
    for (const Outside& file : files) {
        EXPECT_TRUE(testfiles::FileExists(outside + file.name)) << file.name;
        EXPECT_EQ(testfiles::ReadBytes(outside + file.name), file.content) << file.name;
    }
    EXPECT_EQ(listSaved, 1);
    // Leaving the outside files alone is half of it: the saves must also have worked. The list,
    // the marks and the state are read back by full path, so it doesn't matter that the cache
    // folder has been switched back.
    CChannelList back;
    ASSERT_EQ(back.Load(listPath.c_str()), 1);
    ASSERT_NE(back.FindByAddress(L"http://site.test/rss"), nullptr);
    EXPECT_STREQ(back.FindByAddress(L"http://site.test/rss")->GetFileName(), L"Site.xml");
    EXPECT_TRUE(readSaved);
    CReadState stateBack;
    EXPECT_TRUE(stateBack.Load(readPath.c_str()));
    EXPECT_TRUE(stateBack.IsRead(L"http://site.test/1"));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(testfiles::ReadBytes(statePath), "state\n");
    EXPECT_TRUE(linkMade);
    EXPECT_TRUE(merged);
    EXPECT_FALSE(testfiles::FileExists(gonePath)); // the link went, not what it pointed to
}

TEST_F(LocalStore, AMissingFolderIsMadeWithItsParents)
{
    testfiles::RemoveCacheFolder();
    const std::wstring folder = testfiles::CacheFolder();
    const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
    RemoveDirectoryW(parent.c_str());
    // RemoveDirectoryW fails on a folder that still holds something. If the parent were left, the
    // test would show one level being made and not two.
    ASSERT_EQ(GetFileAttributesW(parent.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CLocalStore::CreateCacheFolder(), 1);
    EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(LocalStore, StartRemovesOnlyStalePartialDownloads)
{
    // Partial downloads are "rc", one to four hex digits and ".tmp", in any case; the names ending
    // in a tilde are scratch copies of saves.
    const WCHAR* stale[] = {L"rc1.tmp", L"rcBEEF.tmp", L"RC12.TMP", L"myChannels.opml~", L"Site.read~"};
    // Near misses: no digit, five digits, letters that are not hex, something before "rc",
    // something after ".tmp". The file validaterss.xml stays here although ClearCache deletes it.
    const WCHAR* kept[] = {L"myChannels.opml", L"site.xml", L"validaterss.xml", L"rc.tmp", L"rc12345.tmp",
                           L"rcxyz.tmp", L"arc1.tmp", L"rc1.tmp.xml", L"notes.txt", L"Site.read"};
    for (const WCHAR* name : stale)
        ASSERT_TRUE(testfiles::WriteCacheFile(name, std::string(49 * 1024, 'x'))) << name;
    for (const WCHAR* name : kept)
        ASSERT_TRUE(testfiles::WriteCacheFile(name, "kept")) << name;
    // Here the answer is a count, one for each name in the stale array, where ClearCache gives
    // just 0 or 1.
    EXPECT_EQ(CLocalStore::RemoveStaleScratchFiles(), 5);
    for (const WCHAR* name : stale)
        EXPECT_FALSE(testfiles::CacheFileExists(name)) << name;
    for (const WCHAR* name : kept)
        EXPECT_EQ(testfiles::ReadCacheFile(name), "kept") << name;
    EXPECT_EQ(CLocalStore::RemoveStaleScratchFiles(), 0);
}

TEST_F(LocalStore, DefaultFileIsTheStringTableTextInSingleBytes)
{
    // No cache folder yet: it is created.
    testfiles::EmptyCacheFolder();
    // RemoveDirectoryW needs an empty folder, hence the emptying first. The default file's writer
    // then has to make the folder itself.
    ASSERT_TRUE(RemoveDirectoryW(testfiles::CacheFolder().c_str()));
    const std::wstring path = CachePath(kChannelFileName);
    EXPECT_EQ(WriteDefaultChannelFile(nullptr), 0);
    ASSERT_EQ(WriteDefaultChannelFile(path.c_str()), 1);

    WCHAR text[2048];
    int length = LoadStringW(g_hInstance, IDS_DEFAULTCHANNELFILE, text, 2048);
    ASSERT_GT(length, 0);
    const std::string bytes = testfiles::ReadBytes(path);
    // LoadStringW counts characters without the terminator, so equal sizes mean one byte for each
    // character. In UTF-8, a character above 0x7F would take two or more and break this.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(length));
    EXPECT_EQ(bytes.back(), '\x0A');
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // Searching backwards from position 0 can match at the very start or not at all, so this is a
    // test for a prefix.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?><opml><body><outline htmlurl=\"", 0), 0u);
    // The cast keeps a byte above 0x7F from turning negative where char is signed, which would
    // never equal the wide character.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), text[i]) << i;

    CChannelList list;
    ASSERT_EQ(list.Load(path.c_str()), 1);
    std::vector<CChannel*> channels;
    list.GetChannels(channels);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_STREQ(channels[0]->GetTitle(), L"Rillcaster Updates");
    EXPECT_STREQ(channels[0]->GetDescription(), L"Updates for Rillcaster");
    EXPECT_STREQ(channels[0]->GetFileName(), L"RillcasterUpda.xml");
    EXPECT_NE(channels[0]->GetHtmlUrl(), nullptr);
    EXPECT_NE(channels[0]->GetXmlUrl(), nullptr);
    // A site that has not been fetched has no date and no ETag: the getters answer null, not an
    // empty string.
    EXPECT_EQ(channels[0]->GetDateDownloaded(), nullptr);
    EXPECT_EQ(channels[0]->GetEtag(), nullptr);

    // An existing file is replaced whole.
    ASSERT_TRUE(testfiles::WriteBytes(path, std::string(5000, 'z')));
    // The 5000 bytes are more than the text, which fits in 2048 characters, so writing over them
    // without cutting the file would leave a tail. The size check below would see it.
    ASSERT_EQ(WriteDefaultChannelFile(path.c_str()), 1);
    EXPECT_EQ(testfiles::ReadBytes(path).size(), static_cast<size_t>(length));
}

TEST(LocalStoreNames, PlainFileNames)
{
    // A plain name is a single path part that opens just the file it spells. Device names are
    // refused with an extension or a blank after them too ("nul.xml", "Aux .xml"), but COM10 has
    // two digits and is none. A tilde is refused where the name could be a short one, at most 8
    // characters and 3 after the dot: "a~b" is, while "Tom~Jerry.xml" has 9 before the dot and
    // "a~b.xmlx" has 4 after it.
    const struct
    {
        const WCHAR* name;
        BOOL plain;
    } cases[] = {
        {L"TechNewsDaily.xml", TRUE},
        {L".xml", TRUE},
        {L"a..b.xml", TRUE},
        {L"Console.xml", TRUE},
        {L"COM10.xml", TRUE},
        {nullptr, FALSE},
        {L"", FALSE},
        {L".", FALSE},
        {L"..", FALSE},
        {L"...", FALSE},
        {L". .", FALSE},
        {L"..\\evil.xml", FALSE},
        {L"../evil.xml", FALSE},
        {L"sub\\file.xml", FALSE},
        {L"C:evil.xml", FALSE},
        {L"C:\\Windows\\evil.xml", FALSE},
        {L"\\\\server\\share\\x.xml", FALSE},
        {L"feed.xml:stream", FALSE},
        {L"tab\tname.xml", FALSE},
        {L"CON", FALSE},
        {L"nul.xml", FALSE},
        {L"Aux .xml", FALSE},
        {L"com1.xml", FALSE},
        {L"LPT9", FALSE},
        {L"COM\u00B9.xml", FALSE},   // Windows takes superscript digits for devices too
        {L"LPT\u00B2", FALSE},
        {L"com\u00B3.txt", FALSE},
        {L"COM\u00B4.xml", TRUE},
        {L"News>Tech.xml", FALSE},
        {L"a<b.xml", FALSE},
        {L"What?.xml", FALSE},
        {L"a*.xml", FALSE},
        {L"a|b.xml", FALSE},
        {L"say\"hi\".xml", FALSE},
        // Windows drops a trailing dot or blank: these open another file.
        {L"myChannels.opml.", FALSE},
        {L"myChannels.opml ", FALSE},
        {L"feed.xml.", FALSE},
        {L"feed.xml  ", FALSE},
        // Short-name forms, which may open another file's long name.
        {L"MYCH~YJH.OPM", FALSE},
        {L"MYCHAN~1.OPM", FALSE},
        {L"SITE~1.XML", FALSE},
        {L"a~b", FALSE},
        {L"Tom~Jerry.xml", TRUE},
        {L"a~b.xmlx", TRUE},
        {L"~", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLocalStore::IsPlainFileName(c.name), c.plain) << (c.name ? c.name : L"(null)");
}

TEST(LocalStoreNames, SiteFileNames)
{
    // With 264 characters, this has no forbidden character and the right ending, but could not fit
    // into a path.
    const std::wstring tooLong = std::wstring(260, L'n') + L".xml";
    // A site's file must have a plain name, end in ".xml" in any case and not be one of the
    // program's own. The two validate names are the program's scratch, which ClearCache deletes
    // whatever the sites are. The ending also keeps a subscription from naming a program such as
    // run.bat.
    const struct
    {
        std::wstring name;
        BOOL site;
    } cases[] = {
        {L"TechNewsDaily.xml", TRUE},
        {L"NEWS.XML", TRUE},
        {L"feed.XmL", TRUE},
        {L".xml", TRUE},
        {L"run.bat", FALSE},
        {L"notepad.exe", FALSE},
        {L"feed.xml.bat", FALSE},
        {L"feed", FALSE},
        {L"myChannels.opml", FALSE},
        {L"MYCHANNELS.OPML", FALSE},
        {L"myChannels.opml.", FALSE},
        {L"myChannels.opml ", FALSE},
        {L"MYCH~YJH.OPM", FALSE},
        {L"MYCHAN~1.XML", FALSE},
        {L"validaterss.xml", FALSE},
        {L"ValidateRSS.XML", FALSE},
        {L"validateopml.xml", FALSE},
        {L"VALIDATEOPML.XML", FALSE},
        {L"validaterss.xml.", FALSE},
        {L"validateopml.xml ", FALSE},
        {tooLong, FALSE},
        {L"..\\run.xml", FALSE},
        {L"nul.xml", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLocalStore::IsSiteFileName(c.name.c_str()), c.site) << c.name;
    // Checked outside the table, whose names are std::wstring and can't hold a null.
    EXPECT_FALSE(CLocalStore::IsSiteFileName(nullptr));
}

TEST(LocalStoreNames, MakePlainFileNameLeavesOutWhatNoFileNameCanHold)
{
    // The name is changed in place, and the answer tells whether the result is plain. The check
    // has to follow the removal: "C>O>N.xml" holds no device name until its brackets are gone and
    // it reads "CON.xml". A refused name is left in its shortened form, so a caller must look at
    // the answer before using it.
    const struct
    {
        const WCHAR* name;
        const WCHAR* made;
        BOOL plain;
    } cases[] = {
        {L"TechNewsDaily.xml", L"TechNewsDaily.xml", TRUE},
        {L"News>Tech.xml", L"NewsTech.xml", TRUE},
        {L"\t<a|b>?*\".xml", L"ab.xml", TRUE},
        {L"CON.xml", L"CON.xml", FALSE},
        {L"C>O>N.xml", L"CON.xml", FALSE},
        {L">.>", L".", FALSE},
    };
    for (const auto& c : cases) {
        // A fresh copy, since the call edits the string it is given.
        std::wstring name = c.name;
        EXPECT_EQ(CLocalStore::MakePlainFileName(&name), c.plain) << c.name;
        EXPECT_EQ(name, c.made) << c.name;
    }
    EXPECT_FALSE(CLocalStore::MakePlainFileName(nullptr));
}

} // namespace
