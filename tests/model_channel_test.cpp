// The record accessors and the two text rules of the records.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include <string>
#include "model/Channel.h"

namespace {

// One row for both text-rule tests. The pointers are borrowed, so a string built at run time, such
// as `hundred`, must outlive the table that points into it.
struct TextCase
{
    const wchar_t* input;
    const wchar_t* expected;
};

// The walk leaves out markup, entities, blanks and much punctuation, keeps at most 14 characters
// and then adds ".xml". "The Daily Example Weblog" gives 3 + 5 + 6 letters, "TheDailyExampl", and
// the rest is cut. A lone ">" outside markup stays here; `MakeFileName` takes it out later.
TEST(FileNameFromTitle, FollowsTheWalkRules)
{
    const TextCase cases[] = {
        {L"Tech News: Daily", L"TechNewsDaily.xml"},
        {L"The Daily Example Weblog", L"TheDailyExampl.xml"}, // 14 characters kept
        {L"v1.2 / beta?", L"v12beta.xml"},
        {L"<b>Hot</b> &amp; Cold", L"HotCold.xml"},
        {L"Q&A;Z", L"QZ.xml"},
        {L"A & B", L"A.xml"},   // the entity never ends: the walk stops
        {L"AB<br", L"AB.xml"},  // so does unterminated markup
        {L"a>b", L"a>b.xml"},
        {L"", L".xml"},
        {L"a\r\nb|c'd*e\\f\"g", L"abcdefg.xml"},
        {L"12345678901234<i>5</i>", L"12345678901234.xml"}, // nothing after the 14th
        {L"\u00c9t\u00e9 \u65e5\u672c", L"\u00c9t\u00e9\u65e5\u672c.xml"},
    };
    for (const TextCase& c : cases) {
        // Old text in the output shows that the result replaces it and is not appended. An empty
        // title must give exactly ".xml".
        std::wstring name = L"stale";
        ASSERT_TRUE(FileNameFromTitle(c.input, &name)) << c.input;
        EXPECT_EQ(name, c.expected) << c.input;
        // 14 characters kept plus the 4 of ".xml" make 18.
        EXPECT_LE(name.size(), 18u);
    }
}

// Unlike the file name rule, blanks and tabs stay, and the dots are added even when nothing was
// cut. Line breaks go without leaving a blank, and an entity leaves the blanks on both sides of
// it, hence the two in "Fish  chips...".
TEST(SummarizeText, FollowsTheWalkRules)
{
    const std::wstring hundred(100, L'x');
    // A limit of 48 keeps 46 characters of the text, and the three dots come on top of those.
    const std::wstring expectedHundred = std::wstring(46, L'x') + L"...";
    const TextCase cases[] = {
        {L"Hello", L"Hello..."},
        {L"No description", L"No description..."},
        {hundred.c_str(), expectedHundred.c_str()},
        {L"<p>Line one\r\nLine two</p>", L"Line oneLine two..."},
        {L"Fish &amp; chips", L"Fish  chips..."},
        {L"A & B", L"A ..."},
        {L"tab\there", L"tab\there..."},
        {L"", L"..."},
    };
    for (const TextCase& c : cases) {
        std::wstring summary;
        ASSERT_TRUE(SummarizeText(c.input, &summary, 48)) << c.input;
        EXPECT_EQ(summary, c.expected) << c.input;
    }
    std::wstring summary;
    ASSERT_TRUE(SummarizeText(hundred.c_str(), &summary, 48));
    // 46 + 3 = 49, one more than the limit passed in, so a caller must not size a fixed buffer by
    // that limit alone.
    EXPECT_EQ(summary.size(), 49u);
}

// Each refused call must leave the output as it was, so one string serves them all and is checked
// once at the end. A limit of 0 counts as a missing argument too.
TEST(TextRules, MissingArgumentsMakeNothing)
{
    std::wstring out = L"kept";
    EXPECT_FALSE(FileNameFromTitle(nullptr, &out));
    EXPECT_FALSE(FileNameFromTitle(L"x", nullptr));
    EXPECT_FALSE(SummarizeText(nullptr, &out, 48));
    EXPECT_FALSE(SummarizeText(L"x", nullptr, 48));
    EXPECT_FALSE(SummarizeText(L"x", &out, 0));
    EXPECT_EQ(out, L"kept");
}

TEST(ChannelRecord, StartsEmptyAndIdle)
{
    CChannel channel;
    EXPECT_EQ(channel.m_downloadStatus.load(), DownloadStatus::Idle);
    EXPECT_FALSE(channel.m_itemsLoaded);
    // An absent field reads as null, not as an empty string, so callers must test the pointer
    // before using it.
    EXPECT_EQ(channel.GetTitle(), nullptr);
    EXPECT_EQ(channel.GetFileName(), nullptr);
    EXPECT_EQ(channel.GetXmlUrl(), nullptr);
    EXPECT_EQ(channel.GetHtmlUrl(), nullptr);
    EXPECT_EQ(channel.GetDescription(), nullptr);
    EXPECT_EQ(channel.GetDateDownloaded(), nullptr);
    EXPECT_EQ(channel.GetEtag(), nullptr);
    // The null entry put in beforehand must be gone afterwards: `GetItems` replaces what the
    // caller's vector held and does not add to it.
    std::vector<CChannelItem*> items{nullptr};
    channel.GetItems(items);
    EXPECT_TRUE(items.empty());

    CChannelItem item;
    EXPECT_EQ(item.GetTitle(), nullptr);
    EXPECT_EQ(item.GetLink(), nullptr);
    EXPECT_EQ(item.GetDescription(), nullptr);
    EXPECT_FALSE(item.IsTitleFromDescription());
}

// The result tells whether text was stored. FALSE has two meanings: after null the old text is
// still there, after an empty string it is gone.
TEST(ChannelRecord, SetFollowsTheAbsentOrNonEmptyRule)
{
    CChannel channel;
    EXPECT_TRUE(channel.SetTitle(L"Example"));
    EXPECT_STREQ(channel.GetTitle(), L"Example");
    EXPECT_FALSE(channel.SetTitle(nullptr)); // missing text: unchanged
    EXPECT_STREQ(channel.GetTitle(), L"Example");
    EXPECT_FALSE(channel.SetTitle(L"")); // empty text: now absent
    EXPECT_EQ(channel.GetTitle(), nullptr);

    // The field holds its own copy.
    wchar_t source[] = L"Copy me";
    channel.SetEtag(source);
    // If the field kept the caller's pointer, it would now read "Xopy me".
    source[0] = L'X';
    EXPECT_STREQ(channel.GetEtag(), L"Copy me");
}

TEST(ChannelRecord, CopyCutsToTheBuffer)
{
    CChannel channel;
    // Filled to the end without a terminator, so the comparison below can pass only if `CopyTitle`
    // writes one itself.
    wchar_t buffer[5] = {L'u', L'u', L'u', L'u', L'u'};
    EXPECT_FALSE(channel.CopyTitle(buffer, 5)); // absent: buffer untouched
    EXPECT_EQ(buffer[0], L'u');
    channel.SetTitle(L"Example");
    EXPECT_FALSE(channel.CopyTitle(nullptr, 5));
    // The size counts the terminator: 5 leaves room for the 4 characters of "Exam". A cut copy
    // still reports success.
    ASSERT_TRUE(channel.CopyTitle(buffer, 5));
    EXPECT_STREQ(buffer, L"Exam");
}

// The name is made from the title and replaces one already set. After the title walk come further
// steps: "<i>n|u*l</i>" loses its markup and the two signs, becomes "nul", which is a device name,
// and so gets an underscore.
TEST(ChannelRecord, MakeFileNameNeedsATitle)
{
    CChannel channel;
    EXPECT_FALSE(channel.MakeFileName());
    EXPECT_EQ(channel.GetFileName(), nullptr);
    channel.SetFileName(L"old.xml");
    channel.SetTitle(L"Tech News: Daily");
    EXPECT_TRUE(channel.MakeFileName());
    EXPECT_STREQ(channel.GetFileName(), L"TechNewsDaily.xml");

    // What no file name can hold is left out; a device name is set apart.
    const struct { const WCHAR* title; const WCHAR* name; } cases[] = {
        {L"News > Tech", L"NewsTech.xml"}, {L"CON", L"CON_.xml"}, {L"<i>n|u*l</i>", L"nul_.xml"},
        // Never a short name's form, nor one of the program's own files.
        {L"Tom~J", L"Tom_J.xml"}, {L"validaterss", L"validaterss2.xml"}, {L"Validate OPML", L"ValidateOPML2.xml"}};
    for (const auto& c : cases) {
        channel.SetTitle(c.title);
        EXPECT_TRUE(channel.MakeFileName()) << c.title;
        EXPECT_STREQ(channel.GetFileName(), c.name) << c.title;
    }
}

// A free name stays as it is; otherwise numbers are tried from 2 up, and the stem is cut so that
// stem and number fit in 14 characters. "TheDailyExampl" loses its last letter to make room for
// the 2, which is taken, and then the 3. COM2 to COM9 are device names, so "COM" goes straight to
// 10.
TEST(UniqueFileName, NumbersTakenNamesWithinEighteenCharacters)
{
    const struct
    {
        const WCHAR* name;
        std::vector<std::wstring> taken;
        const WCHAR* made;
    } cases[] = {
        {L"Free.xml", {L"Other.xml"}, L"Free.xml"},
        {L"News.xml", {L"NEWS.XML"}, L"News2.xml"},
        {L"TheDailyExampl.xml", {L"thedailyexampl.xml", L"TheDailyExamp2.xml"}, L"TheDailyExamp3.xml"},
        {L"AVeryLongStoredName.xml", {L"AVeryLongStoredName.xml"}, L"AVeryLongStor2.xml"},
        {L"validaterss.xml", {}, L"validaterss2.xml"},
        {L"COM.xml", {L"COM.xml"}, L"COM10.xml"},
    };
    for (const auto& c : cases) {
        std::wstring name = c.name;
        // Both sides go through `FileNameKey`, so "NEWS.XML" makes "News.xml" taken although the
        // case differs.
        auto isTaken = [&](const WCHAR* candidate) {
            for (const std::wstring& t : c.taken) {
                if (FileNameKey(t.c_str()) == FileNameKey(candidate))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(MakeUniqueFileName(&name, isTaken)) << c.name;
        EXPECT_EQ(name, c.made) << c.name;
    }

    // A count kept between calls goes on where the last one stopped.
    int next = 2;
    std::vector<std::wstring> made;
    for (int i = 0; i < 3; ++i) {
        std::wstring name = L"Same.xml";
        ASSERT_TRUE(MakeUniqueFileName(&name, [&](const WCHAR* candidate) {
            return candidate == std::wstring(L"Same.xml") ||
                   std::find(made.begin(), made.end(), candidate) != made.end();
        }, &next));
        made.push_back(name);
    }
    EXPECT_EQ(made, (std::vector<std::wstring>{L"Same2.xml", L"Same3.xml", L"Same4.xml"}));
    // The names alone would come out the same without the counter, since `made` blocks the earlier
    // ones. This value shows that it moved on: 2, 3 and 4 were used, and 5 is the next to try.
    EXPECT_EQ(next, 5);
}

} // namespace
