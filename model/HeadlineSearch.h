// Finding headlines by a piece of their text: the titles and texts of the
// headlines of many sites, folded once, then searched as often as the user
// types. The records stay their owners'; the index keeps only pointers.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CChannel;
class CChannelItem;

class CHeadlineIndex
{
public:
    struct Hit
    {
        const CChannel* site;
        size_t index;               // among the site's headlines, in feed order
        const CChannelItem* item;
    };

    // The headlines of one site, in feed order; null entries are skipped but
    // keep their place in the count.
    void AddSite(const CChannel* site, const std::vector<CChannelItem*>& items);
    // Every headline whose title or text holds `text`, ignoring case and the
    // tags of HTML texts, in the order the sites were added. Empty or blank
    // text finds nothing.
    std::vector<Hit> Find(const std::wstring& text) const;
    size_t Size() const { return m_entries.size(); }

    // The form a text is compared in: lower case, tags dropped, runs of white
    // space as one space.
    static std::wstring Folded(const WCHAR* text, bool html);

private:
    struct Entry
    {
        Hit hit;
        std::wstring text;   // the folded title, a line break, the folded text
    };
    std::vector<Entry> m_entries;
};
