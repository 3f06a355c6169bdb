// A site's cached feed read into a record of its own, so that the tree's
// records stay as they are: for counting its new headlines and for Find, on
// their threads, never on the UI thread.
#pragma once
#include <windows.h>

class CChannel;

// FALSE when the feed cannot be read (nothing downloaded, or unreadable).
BOOL ReadFeedAside(const WCHAR* fileName, CChannel* pAside);

// Called on the reading thread before each such read; for tests that hold a
// read to see the window go on meanwhile. Null removes it; returns the previous one.
typedef void (*AsideReadHook)(const WCHAR* fileName);
AsideReadHook SetAsideReadHook(AsideReadHook hook);
