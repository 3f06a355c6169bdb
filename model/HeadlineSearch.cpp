/*
 * Folds titles and texts into plain lower-case strings once, then answers each search with a
 * substring scan over them. AddSite appends an entry per headline, and Find puts the typed text
 * through the same Folded, so a change to the folding must reach both sides or matches are lost.
 */
#include "model/HeadlineSearch.h"
#include <cwchar>
#include <cwctype>
#include "model/Channel.h"

std::wstring CHeadlineIndex::Folded(const WCHAR* text, bool html)
{
    std::wstring folded;
    if (!text)
        return folded;
    bool inTag = false, space = false;
    for (const WCHAR* p = text; *p; ++p) {
        WCHAR c = *p;
        if (html && c == L'<') {
            inTag = true;
            space = true;   // "a<br>b" reads as two words
            continue;
        }
        if (inTag) {
            inTag = c != L'>';
            continue;
        }
        if (iswspace(c) || c == 0xA0) {
            space = true;
            continue;
        }
        // A space is written only between two kept characters, so "  a <br> b " folds to "a b"
        // with html set, and blank text folds to nothing.
        if (space && !folded.empty())
            folded += L' ';
        space = false;
        folded += c;
    }
    // Lower case for every script, not the C library's ASCII alone.
    if (!folded.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, folded.data(), static_cast<int>(folded.size()), &folded[0],
                     static_cast<int>(folded.size()));
    return folded;
}

void CHeadlineIndex::AddSite(const CChannel* site, const std::vector<CChannelItem*>& items)
{
    m_entries.reserve(m_entries.size() + items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const CChannelItem* item = items[i];
        if (!item)
            continue;
        Entry entry;
        entry.hit = {site, i, item};
        entry.text = Folded(item->GetTitle(), false);
        // Folded turns line breaks into spaces, so no folded search text can hold one and match
        // across the end of the title into the text.
        entry.text += L'\n';
        entry.text += Folded(item->GetDescription(), true);
        m_entries.push_back(std::move(entry));
    }
}

std::vector<CHeadlineIndex::Hit> CHeadlineIndex::Find(const std::wstring& text) const
{
    std::vector<Hit> hits;
    const std::wstring needle = Folded(text.c_str(), false);
    if (needle.empty())
        return hits;
    for (const Entry& entry : m_entries) {
        if (entry.text.find(needle) != std::wstring::npos)
            hits.push_back(entry.hit);
    }
    return hits;
}
