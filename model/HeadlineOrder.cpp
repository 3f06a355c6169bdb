#include "model/HeadlineOrder.h"
#include <algorithm>
#include <cwchar>
#include "model/Channel.h"

namespace {

// A date compared as text: "YYYY-MM-DD" is midnight of that day, so it sorts
// before the times of the same day.
int CompareDates(const WCHAR* a, const WCHAR* b)
{
    const size_t dayLength = 10;
    int day = wcsncmp(a, b, dayLength);
    if (day != 0)
        return day;
    const WCHAR* timeA = wcslen(a) > dayLength ? a + dayLength : L"T00:00:00Z";
    const WCHAR* timeB = wcslen(b) > dayLength ? b + dayLength : L"T00:00:00Z";
    return wcscmp(timeA, timeB);
}

} // namespace

void OrderNewestFirst(std::vector<CChannelItem*>* items)
{
    if (!items)
        return;
    std::stable_sort(items->begin(), items->end(), [](const CChannelItem* a, const CChannelItem* b) {
        const WCHAR* dateA = a ? a->GetDate() : nullptr;
        const WCHAR* dateB = b ? b->GetDate() : nullptr;
        if (!dateA || !dateB)
            return dateA != nullptr && dateB == nullptr;
        return CompareDates(dateA, dateB) > 0;
    });
}
