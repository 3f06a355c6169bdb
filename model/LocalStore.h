// The cache folder "\My Documents\Channels" and the files in it.
#pragma once
#include <windows.h>

class CLocalStore
{
public:
    virtual ~CLocalStore() = default;

    static int GetCacheFolder(WCHAR* buffer, int capacity);             // capacity >= 260
    static int BuildPath(WCHAR* buffer, const WCHAR* name, int capacity); // folder\name
    static int GetCacheSize();                                           // KB of "*.xml"
    static int ClearCache();                                             // deletes "*.xml"
    static int CreateDefaultChannelFile(const WCHAR* path);
};
