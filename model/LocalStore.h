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
    // Writes the default subscription file (text: its ASCII content, from the
    // caller's resources), creating the folder when missing.
    static int CreateDefaultChannelFile(const WCHAR* path, const WCHAR* text);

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

// The path of a file in the cache folder; empty when it cannot be built.
std::wstring CachePath(const WCHAR* name);

// Deletes a scratch file when it goes out of scope.
class CScratchFile
{
public:
    explicit CScratchFile(std::wstring path) : m_path(std::move(path)) {}
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;
    ~CScratchFile() { DeleteFileW(m_path.c_str()); }
    const WCHAR* Path() const { return m_path.c_str(); }

private:
    std::wstring m_path;
};
