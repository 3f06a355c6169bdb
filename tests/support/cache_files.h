// The cache folder and settings key as tests need them: one of each for every
// test program, emptied before a test, files written and read back byte for
// byte, by full path or by their name in the folder.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "model/LocalStore.h"

namespace testfiles {

// The running program's name: its file name without ".exe" ("settings_test").
std::wstring ProgramName();

// Gives this program a cache folder and a settings key of its own,
// "<system drive>\My Documents\<program>\Channels" and
// "Software\Moorhaven\Rillcaster-<program>", so that test programs and
// benchmarks can run side by side; the folder's parents are created. Every
// test program (tests/support/test_main.cpp) and benchmark (BenchInit) calls
// it at its start, unless the program asked for the shared ones below.
void UseOwnCacheFolderAndKey();

// For a program that must share the folder and key of rillcaster.exe (one that
// starts it and checks what it writes): at namespace scope,
//   const bool kSharesFiles = testfiles::ShareProgramFolderAndKey();
// keeps the program's folder and key for the whole run. ctest runs such
// programs one at a time (RESOURCE_LOCK in cmake/Tests.cmake).
bool ShareProgramFolderAndKey();

// The folder and key rillcaster.exe uses: "\My Documents\Channels" on the
// drive of the Windows folder, "Software\Moorhaven\Rillcaster".
std::wstring ProgramCacheFolder();
const WCHAR* ProgramSettingsKey();

// The folder and key this program uses now.
std::wstring CacheFolder();
const WCHAR* SettingsKey();
// The settings key removed (the next read creates it again).
void DeleteSettings();

// While it lives, the model uses the folder and key of rillcaster.exe (to test
// what the program itself would take); they are only looked at, not written.
class CProgramFolderAndKey
{
public:
    CProgramFolderAndKey();
    ~CProgramFolderAndKey();
    CProgramFolderAndKey(const CProgramFolderAndKey&) = delete;
    CProgramFolderAndKey& operator=(const CProgramFolderAndKey&) = delete;

private:
    std::wstring m_folder;
    std::wstring m_key;
};

// Full path of a name inside the cache folder (the program's own rule).
using ::CachePath;
// Creates the cache folder when missing and deletes everything in it.
void EmptyCacheFolder();
// Empties the cache folder and removes it; the next start is then a first one.
void RemoveCacheFolder();
// EmptyCacheFolder, and the program's registry key removed.
void ResetCacheAndSettings();
// The names of the files in the cache folder, sorted.
std::vector<std::wstring> CacheFiles();

// Writes the bytes as they are (no byte-order mark, no conversion).
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// The text as UTF-8 bytes, and written so (no byte-order mark).
std::string Utf8(const std::wstring& text);
bool WriteUtf8(const std::wstring& path, const std::wstring& text);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

// The same for a file of the cache folder, named.
inline bool WriteCacheFile(const WCHAR* name, const std::string& bytes) { return WriteBytes(CachePath(name), bytes); }
inline std::string ReadCacheFile(const WCHAR* name) { return ReadBytes(CachePath(name)); }
inline bool CacheFileExists(const WCHAR* name) { return FileExists(CachePath(name)); }

} // namespace testfiles
