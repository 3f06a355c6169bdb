// The cache folder and the settings key as tests need them: emptied before a
// test, files written and read back byte for byte.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace cachetest {

// "\My Documents\Channels" with every file in it deleted (the folder is made
// when missing), and the program's registry key removed.
void ResetCacheAndSettings();

std::wstring PathOf(const wchar_t* name);   // a file in the cache folder
bool Exists(const wchar_t* name);
std::string ReadBytes(const wchar_t* name);  // "" when missing
bool WriteBytes(const wchar_t* name, const std::string& bytes);
// The names of the files in the cache folder, sorted.
std::vector<std::wstring> Files();

}  // namespace cachetest
