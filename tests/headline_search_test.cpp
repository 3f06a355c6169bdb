// Finding headlines by their text: case, HTML tags, white space, the order of
// the hits and the texts that find nothing.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "model/Channel.h"
#include "model/HeadlineSearch.h"

namespace {

struct Fixture
{
    CChannel north, south;
    std::vector<std::unique_ptr<CChannelItem>> owned;
    CHeadlineIndex index;

    CChannelItem* Item(const WCHAR* title, const WCHAR* text)
    {
        owned.emplace_back(new CChannelItem);
        owned.back()->SetTitle(title);
        owned.back()->SetDescription(text);
        return owned.back().get();
    }

    Fixture()
    {
        north.SetTitle(L"North");
        south.SetTitle(L"South");
        index.AddSite(&north, {Item(L"Harbour Opens", L"The <b>new</b> quay"), nullptr,
                               Item(L"Rain again", L"Wet&nbsp;and\n\tcold"), Item(nullptr, L"untitled news")});
        index.AddSite(&south, {Item(L"harbour closes", nullptr), Item(L"Ä Straße", L"<a href=\"quay\">link</a>")});
    }
};

TEST(HeadlineSearch, FindsTitlesAndTextsIgnoringCaseAndTags)
{
    Fixture f;
    EXPECT_EQ(f.index.Size(), 5u);   // the null entry has no text
    const struct
    {
        const WCHAR* text;
        std::vector<std::pair<const CChannel*, size_t>> hits;
    } cases[] = {
        {L"harbour", {{&f.north, 0}, {&f.south, 0}}},   // site order, then feed order
        {L"HARBOUR OPENS", {{&f.north, 0}}},
        {L"new quay", {{&f.north, 0}}},                  // across a tag
        {L"<b>", {}},                                     // tags are not text
        {L"quay", {{&f.north, 0}}},                      // nor an attribute
        {L"and cold", {{&f.north, 2}}},                  // a line break and a tab are a space
        {L"  rain   again ", {{&f.north, 2}}},
        {L"untitled", {{&f.north, 3}}},                  // a headline without a title
        {L"ä str", {{&f.south, 1}}},
        {L"opens the", {}},                               // never across title and text
        {L"", {}},
        {L"   ", {}},
        {L"nowhere", {}},
    };
    for (const auto& c : cases) {
        std::vector<CHeadlineIndex::Hit> hits = f.index.Find(c.text);
        std::vector<std::pair<const CChannel*, size_t>> got;
        for (const auto& hit : hits)
            got.emplace_back(hit.site, hit.index);
        EXPECT_EQ(got, c.hits) << testing::PrintToString(std::wstring(c.text));
    }
}

} // namespace
