// The cache folder "\My Documents\Channels" on the system drive and the files in it.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

class CLocalStore
{
public:
    virtual ~CLocalStore() = default;

    // "\My Documents\Channels" on the drive of the Windows folder ("C:\My Documents\Channels"),
    // whatever the current directory: every way of starting the program finds
    // the same subscriptions.
    static int GetCacheFolder(WCHAR* buffer, int capacity);             // capacity >= 260
    // folder\name; fails (buffer empty) when the whole path does not fit the
    // capacity: a cut name would name another file.
    static int BuildPath(WCHAR* buffer, const WCHAR* name, int capacity);
    // KB of the cache files of these sites (their cache file names) and of the
    // program's scratch files; nothing else in the folder is the cache.
    static int GetCacheSize(const std::vector<std::wstring>& siteFileNames);
    // Deletes them, and the sites' read-state files unless keepReadMarks; 1
    // when there was anything to delete. A user's own files stay.
    static int ClearCache(const std::vector<std::wstring>& siteFileNames, BOOL keepReadMarks);
    // Deletes one file of the cache folder, and only that: never a folder, and
    // never through a symbolic link or junction to a file elsewhere. FALSE
    // when it is not there or may not go.
    static BOOL DeleteFolderFile(const WCHAR* name);
    // Creates the cache folder with every missing parent; 1 when it is there.
    static int CreateCacheFolder();
    // The folder of a site's cached pictures, beside its feed: "News.xml" keeps
    // them in "News.pictures". Empty when the name is no site file name.
    static std::wstring PictureFolderOf(const WCHAR* siteFileName);
    // Deletes the files of a picture folder and the folder; 1 when it is gone.
    static int DeletePictureFolder(const WCHAR* folderPath);
    // The names of all entries of the cache folder, in no order; 0 when the
    // folder cannot be searched. One search instead of a question per file.
    static int GetCacheFolderNames(std::vector<std::wstring>* names);
    // The folder of the scratch files of transfers into `folder` (no
    // separator at its end): beside it, "<folder>~partial", so that it stays
    // small however many files the folder holds.
    static std::wstring ScratchFolderBeside(const std::wstring& folder);
    // Deletes the partial downloads a killed run left behind (and the read-state
    // files' scratch copies); only for start-up,
    // when no other instance can be writing them. Returns how many went.
    static int RemoveStaleScratchFiles();
    // Writes the default subscription file (text: its ASCII content, from the
    // caller's resources), creating the folder when missing.
    static int CreateDefaultChannelFile(const WCHAR* path, const WCHAR* text);

    // TRUE for a name that stays inside the folder it is joined to and names a
    // file there, that file and no other: not empty, no path separator, drive
    // colon, control character or other character a file name cannot hold
    // (< > " | ? *), no trailing dot or blank (Windows drops them, so "a.xml."
    // opens "a.xml"), no device name such as "CON" or "nul.xml", and no 8.3
    // name with a "~" (such as "MYCH~YJH.OPM"), which may be another file's
    // short name.
    static BOOL IsPlainFileName(const WCHAR* name);

    // TRUE for a name a site's cache file may have: a plain file name ending in
    // ".xml" that is none of the program's own files (the subscription file and
    // the two scratch files) and fits a path in the cache folder.
    static BOOL IsSiteFileName(const WCHAR* name);
    // TRUE for the name of a partial download: the transfer's temporary file,
    // "rc", one to four hexadecimal digits and ".tmp" (GetTempFileNameW with the
    // prefix "rc"), or the subscription list's own scratch copy.
    static BOOL IsScratchFileName(const WCHAR* name);

    // Leaves out of *name the characters a file name cannot hold; TRUE when
    // what remains is a plain file name.
    static BOOL MakePlainFileName(std::wstring* name);

    // For test programs and benchmarks only, at their start, before any other
    // thread runs: a cache folder of their own (an absolute path of fewer than
    // 260 characters), so that several can run side by side; null gives the
    // program's folder back. FALSE, and nothing changed, for a path too long.
    static BOOL SetCacheFolderForTests(const WCHAR* folder);
};

// The subscription file inside the cache folder.
inline constexpr WCHAR kChannelFileName[] = L"myChannels.opml";
// Scratch copies of a feed being verified and of a list being imported.
inline constexpr WCHAR kVerifyScratchName[] = L"validaterss.xml";
inline constexpr WCHAR kImportScratchName[] = L"validateopml.xml";
// What Save writes before it replaces the subscription file: its name and this.
inline constexpr WCHAR kSaveScratchSuffix[] = L"~";

// The read-state file that goes with a site's cache file ("News.xml" -> "News.read").
std::wstring ReadStateFileName(const WCHAR* cacheFileName);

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
