/*
 * Gives tests direct access to the files of the cache folder and clears them together with the
 * registry settings. Names become full paths in PathOf, which asks CLocalStore, and the other
 * functions build on that. No state is kept between calls, so each one sees the folder as it is at
 * that moment.
 */
#include "CacheFolderUtil.h"
#include <algorithm>
#include "model/LocalStore.h"

namespace cachetest {

std::wstring PathOf(const wchar_t* name)
{
    WCHAR path[MAX_PATH + 1] = {};
    CLocalStore::BuildPath(path, name, MAX_PATH);
    return path;
}

std::vector<std::wstring> Files()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(PathOf(L"*").c_str(), &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        // Skips subfolders, and with them the "." and ".." entries.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
    // The order of a search depends on the file system; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void ResetCacheAndSettings()
{
    WCHAR folder[MAX_PATH + 1] = {};
    CLocalStore::GetCacheFolder(folder, MAX_PATH);
    // The parent comes first, as CreateDirectoryW makes one level only. Failure because a folder
    // exists is ignored.
    CreateDirectoryW(L"\\My Documents", nullptr);
    CreateDirectoryW(folder, nullptr);
    for (const std::wstring& name : Files()) {
        std::wstring path = PathOf(name.c_str());
        // DeleteFileW refuses read-only files.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Moorhaven\\Rillcaster");
}

bool Exists(const wchar_t* name)
{
    return GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadBytes(const wchar_t* name)
{
    HANDLE hFile = CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char block[4096];
    DWORD read = 0;
    // The end of the file is a successful read of zero bytes.
    while (ReadFile(hFile, block, sizeof(block), &read, nullptr) && read > 0)
        bytes.append(block, read);
    CloseHandle(hFile);
    return bytes;
}

bool WriteBytes(const wchar_t* name, const std::string& bytes)
{
    HANDLE hFile = CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(hFile);
    // A partial write counts as failure.
    return ok && written == bytes.size();
}

}  // namespace cachetest
