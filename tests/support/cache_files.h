// The cache folder as tests need it: emptied before a test, files written and
// read back byte for byte, by full path or by their name in the folder.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "model/LocalStore.h"

namespace testfiles {

// Full path of a name inside the cache folder (the program's own rule).
using ::CachePath;
// Creates the cache folder when missing and deletes everything in it.
void EmptyCacheFolder();
// EmptyCacheFolder, and the program's registry key removed.
void ResetCacheAndSettings();
// The names of the files in the cache folder, sorted.
std::vector<std::wstring> CacheFiles();

// Writes the bytes as they are (no byte-order mark, no conversion).
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

// The same for a file of the cache folder, named.
inline bool WriteCacheFile(const WCHAR* name, const std::string& bytes) { return WriteBytes(CachePath(name), bytes); }
inline std::string ReadCacheFile(const WCHAR* name) { return ReadBytes(CachePath(name)); }
inline bool CacheFileExists(const WCHAR* name) { return FileExists(CachePath(name)); }

} // namespace testfiles
