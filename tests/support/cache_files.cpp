/*
 * Points CLocalStore and CSettings at a folder and registry key named after the running
 * executable, and clears, lists, writes and reads what lies there. The location is process-wide
 * state kept by those two classes; the flag g_sharesProgramFiles has to be set before
 * UseOwnCacheFolderAndKey runs, or the redirection happens anyway. The functions that clear and
 * list ask for the folder or key at each call, so they act on whichever location is in force at
 * that moment.
 */
#include "tests/support/cache_files.h"
#include <algorithm>
#include "model/LocalStore.h"
#include "model/Settings.h"

namespace testfiles {

namespace {

const WCHAR kProgramKey[] = L"Software\\Moorhaven\\Rillcaster";

// Set before main runs by a program that shares the program's folder and key.
bool g_sharesProgramFiles = false;

// Every level of a folder, from the root down.
void CreateFolders(const std::wstring& folder)
{
    // CreateDirectoryW makes one level at a time. The search starts at index 3, past "C:\", so
    // "C:\My Documents\x\Channels" makes "C:\My Documents", then "C:\My Documents\x", and the last
    // call makes the full path. Levels that exist already just fail, which is ignored.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

} // namespace

std::wstring ProgramName()
{
    WCHAR path[MAX_PATH + 1] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    // Cut after the folder is gone, so a dot in a folder name does no harm; only the last dot
    // counts, and "a.b.exe" gives "a.b".
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

std::wstring ProgramCacheFolder()
{
    WCHAR windows[MAX_PATH + 1] = L"";
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    // Without a drive letter in front the result starts at the backslash and so means the current
    // drive.
    std::wstring drive = length >= 2 && windows[1] == L':' ? std::wstring(windows, 2) : std::wstring();
    return drive + L"\\My Documents\\Channels";
}

const WCHAR* ProgramSettingsKey()
{
    return kProgramKey;
}

bool ShareProgramFolderAndKey()
{
    // The flag starts from a constant, so it is set up before any initialiser that runs code; a
    // call from another file's namespace scope cannot be overwritten later.
    g_sharesProgramFiles = true;
    return true;
}

void UseOwnCacheFolderAndKey()
{
    if (g_sharesProgramFiles)
        return;
    const std::wstring name = ProgramName();
    std::wstring folder = ProgramCacheFolder();
    // The program's name goes in before the last part: "C:\My Documents\Channels" becomes "C:\My
    // Documents\settings_test\Channels". This relies on ProgramCacheFolder ending in "Channels".
    folder.insert(folder.size() - wcslen(L"Channels"), name + L"\\");
    CLocalStore::SetCacheFolderForTests(folder.c_str());
    CSettings::SetKeyForTests((std::wstring(kProgramKey) + L"-" + name).c_str());
    CreateFolders(CacheFolder());
}

std::wstring CacheFolder()
{
    WCHAR folder[MAX_PATH + 1] = L"";
    CLocalStore::GetCacheFolder(folder, MAX_PATH);
    return folder;
}

const WCHAR* SettingsKey()
{
    return CSettings::GetKey();
}

void DeleteSettings()
{
    // Takes the subkeys too; a key that does not exist only gives an error code, which is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey());
}

// The initialisers copy the folder and key in force before the body resets them; the destructor
// needs these copies to put them back.
CProgramFolderAndKey::CProgramFolderAndKey() : m_folder(CacheFolder()), m_key(SettingsKey())
{
    CLocalStore::SetCacheFolderForTests(nullptr);
    CSettings::SetKeyForTests(nullptr);
}

CProgramFolderAndKey::~CProgramFolderAndKey()
{
    CLocalStore::SetCacheFolderForTests(m_folder.c_str());
    CSettings::SetKeyForTests(m_key.c_str());
}

namespace {

// Everything inside `folder`, its subfolders too (the pictures of a site,
// the sync's folders of its accounts, a user's own).
void EmptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring path = folder + L"\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Following these two entries would recurse into the same folder without end, or climb
            // into its parent.
            if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0)
                continue;
            EmptyFolder(path);
            // Only an empty folder can be removed, so its contents go first.
            RemoveDirectoryW(path.c_str());
        } else {
            // DeleteFileW refuses a read-only file, so the attributes are cleared first.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace

void EmptyCacheFolder()
{
    CreateFolders(CacheFolder());
    std::wstring folder = CacheFolder();
    // EmptyFolder adds its own backslash before the wildcard and the names.
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    EmptyFolder(folder);
}

void RemoveCacheFolder()
{
    EmptyCacheFolder();
    RemoveDirectoryW(CacheFolder().c_str());
}

void ResetCacheAndSettings()
{
    EmptyCacheFolder();
    DeleteSettings();
}

std::vector<std::wstring> CacheFiles()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(CachePath(L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // The order FindNextFileW gives depends on the file system; sorted names can be compared with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too.
    return ok && written == bytes.size();
}

std::string Utf8(const std::wstring& text)
{
    // The first call only measures. The length is passed explicitly, so no closing null is
    // counted, and empty text gives size 0 and skips the second call.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    return bytes;
}

bool WriteUtf8(const std::wstring& path, const std::wstring& text)
{
    return WriteBytes(path, Utf8(text));
}

std::string ReadBytes(const std::wstring& path)
{
    // The open fails while another handle has the file open for writing; the result is then empty,
    // just as for a missing or an empty file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool FileExists(const std::wstring& path)
{
    // True for a folder as well.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace testfiles
