/*
 * Looks a name up by binary search in a sorted table and appends its UTF-16 units to the caller's
 * string, which is touched only once the name is found.
 */
#include "feeds/HtmlEntities.h"
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct CEntity
{
    const char* name;
    unsigned short units[4];
};

// Must stay sorted by strcmp order, capitals before small letters, or the binary search misses
// names.
const CEntity kEntities[] = {
#include "feeds/HtmlEntityTable.inc"
};

} // namespace

bool AppendHtmlEntity(const wchar_t* name, size_t length, std::wstring* out)
{
    // The longest name has 31 characters; every name is ASCII.
    if (!name || length == 0 || length > 32)
        return false;
    char key[33];
    // Narrowing a wider character could turn it into a different, valid name.
    for (size_t i = 0; i < length; ++i) {
        if (name[i] >= 0x80 || name[i] == 0)
            return false;
        key[i] = static_cast<char>(name[i]);
    }
    key[length] = 0;
    const CEntity* end = std::end(kEntities);
    const CEntity* found = std::lower_bound(std::begin(kEntities), end, key, [](const CEntity& entity, const char* k) {
        return strcmp(entity.name, k) < 0;
    });
    if (found == end || strcmp(found->name, key) != 0)
        return false;
    // Zero marks an unused slot.
    for (unsigned short unit : found->units)
        if (unit)
            out->push_back(static_cast<wchar_t>(unit));
    return true;
}
