// The order in which a site's headlines are listed: the feed's, or newest
// first (View > Newest First).
#pragma once
#include <vector>

class CChannelItem;

// Dated headlines newest first; those without a date after them, in the
// feed's order, as are headlines of one date.
void OrderNewestFirst(std::vector<CChannelItem*>* items);
