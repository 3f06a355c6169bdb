// Files in the cache folder for tests: paths, raw bytes, and a clean start.
#pragma once
#include <windows.h>
#include <string>

namespace testfiles {

// Full path of a name inside "\My Documents\Channels".
std::wstring CachePath(const WCHAR* name);
// Creates the cache folder when missing and deletes every file in it.
void EmptyCacheFolder();
// Writes the bytes as they are (no byte-order mark, no conversion).
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

} // namespace testfiles
