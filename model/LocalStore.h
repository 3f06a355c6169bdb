// The cache folder "\My Documents\Channels" and the files in it.
#pragma once
#include <windows.h>
#include <string>

class CLocalStore
{
public:
    virtual ~CLocalStore() = default;

    static int GetCacheFolder(WCHAR* buffer, int capacity);             // capacity >= 260
    static int BuildPath(WCHAR* buffer, const WCHAR* name, int capacity); // folder\name
    static int GetCacheSize();                                           // KB of "*.xml"
    static int ClearCache();                                             // deletes "*.xml"
    static int CreateDefaultChannelFile(const WCHAR* path);

    // TRUE for a name that stays inside the folder it is joined to and names a
    // file there: not empty, no path separator, drive colon, control character
    // or other character a file name cannot hold (< > " | ? *), not made of dots
    // and blanks only ("." and ".."), and no device name such as "CON" or "nul.xml".
    static BOOL IsPlainFileName(const WCHAR* name);

    // Leaves out of *name the characters a file name cannot hold; TRUE when
    // what remains is a plain file name.
    static BOOL MakePlainFileName(std::wstring* name);
};

// The subscription file inside the cache folder.
inline constexpr WCHAR kChannelFileName[] = L"myChannels.opml";
