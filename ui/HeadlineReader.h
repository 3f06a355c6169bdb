// A site's cached feed into its headlines without freezing the window: a
// large feed is read on a thread of its own while the UI thread keeps
// painting and answering sent messages.
#pragma once
#include <windows.h>

class CChannel;

// Beyond this many bytes the reading takes longer than a window may stand
// still (a 1 MB feed takes 65 to 110 ms under Wine here, repaired 115 to 195 ms).
const LONGLONG kHeadlinesOffThreadBytes = 256 * 1024;

// CChannel::LoadItems, its result and its headlines the same; a cached file
// larger than kHeadlinesOffThreadBytes is read on a worker thread meanwhile
// the caller's thread paints and answers sent messages. Input stays queued
// until the reading ends, so nothing can change the channel under it.
BOOL ReadHeadlines(CChannel* pChannel);
