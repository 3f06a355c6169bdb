#include "model/LocalStore.h"
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <unordered_set>
#include "base/FileBytes.h"
#include "base/ScopedHandles.h"

namespace {

const WCHAR kCacheFolder[] = L"\\My Documents\\Channels";
const int kPathCapacity = MAX_PATH;

// Set by test programs only; empty: the program's own folder.
WCHAR g_testCacheFolder[kPathCapacity] = L"";

// "X:" of the Windows folder; empty (the root of the current drive) when it has
// no drive letter.
void SystemDrive(WCHAR drive[3])
{
    drive[0] = L'\0';
    WCHAR windows[kPathCapacity + 1] = L"";
    UINT length = GetWindowsDirectoryW(windows, kPathCapacity + 1);
    if (length >= 2 && length <= kPathCapacity && windows[1] == L':') {
        drive[0] = windows[0];
        drive[1] = L':';
        drive[2] = L'\0';
    }
}

bool IsDeviceName(const WCHAR* name)
{
    // The device is named by what stands before the first dot, trailing blanks ignored.
    size_t length = 0;
    while (name[length] && name[length] != L'.')
        ++length;
    while (length > 0 && name[length - 1] == L' ')
        --length;
    static const WCHAR* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const WCHAR* device : kDevices) {
        if (wcslen(device) == length && _wcsnicmp(name, device, length) == 0)
            return true;
    }
    // "COM¹" to "LPT³" are devices too: Windows takes the superscript digits.
    if (length == 4 && (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0) &&
        ((name[3] >= L'0' && name[3] <= L'9') || name[3] == 0x00B9 || name[3] == 0x00B2 || name[3] == 0x00B3))
        return true;
    return false;
}

// Path separators, the drive colon, wildcards, redirection and quote
// characters and control characters.
bool IsForbiddenInFileName(WCHAR c)
{
    return c < 0x20 || wcschr(L"\\/:<>\"|?*", c) != nullptr;
}

bool EndsWithNoCase(const WCHAR* name, const WCHAR* tail)
{
    size_t length = wcslen(name);
    size_t tailLength = wcslen(tail);
    return length >= tailLength && _wcsicmp(name + length - tailLength, tail) == 0;
}

// An 8.3 name with a "~" in its stem: the form of the short names Windows
// ("MYCHAN~1.OPM") and Wine ("MYCH~YJH.OPM") give long names, so it may open
// a file whose long name is quite another.
bool IsShortNameForm(const WCHAR* name)
{
    const WCHAR* dot = wcschr(name, L'.');
    size_t stem = dot ? static_cast<size_t>(dot - name) : wcslen(name);
    if (stem == 0 || stem > 8 || !wmemchr(name, L'~', stem))
        return false;
    if (!dot)
        return true;
    size_t extension = wcslen(dot + 1);
    return extension <= 3 && !wcschr(dot + 1, L'.');
}

std::wstring UpperCase(const std::wstring& text)
{
    std::wstring upper = text;
    if (!upper.empty())
        CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    return upper;
}

bool IsFeedCacheFileName(const WCHAR* name)
{
    return EndsWithNoCase(name, L".xml");
}

// Calls `visit` with every entry of the cache folder. The callers match the
// long name themselves: a pattern such as "*.xml" also matches short names,
// so "a.xmlx" (short name "A~1.XML") would count as a feed file.
template <class Visit>
bool ForEachCacheFile(Visit visit)
{
    WCHAR pattern[kPathCapacity + 1];
    if (!CLocalStore::BuildPath(pattern, L"*", kPathCapacity))
        return false;
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(FindFirstFileW(pattern, &data));
    if (!find.Valid())
        return false;
    do {
        visit(data);
    } while (FindNextFileW(find, &data));
    return true;
}

const WCHAR kPictureFolderSuffix[] = L".pictures";

// The picture folders of these sites (their cache file names), in the form
// they are compared in: "X.xml" keeps its pictures in "X.PICTURES". A folder
// of that ending no listed site owns is the user's.
std::unordered_set<std::wstring> PictureFolderKeys(const std::vector<std::wstring>& siteFileNames)
{
    std::unordered_set<std::wstring> keys;
    for (const std::wstring& name : siteFileNames) {
        if (CLocalStore::IsSiteFileName(name.c_str()))
            keys.insert(UpperCase(name.substr(0, name.size() - 4) + kPictureFolderSuffix));
    }
    return keys;
}

bool IsSitePictureFolder(const WIN32_FIND_DATAW& data, const std::unordered_set<std::wstring>& keys)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && keys.count(UpperCase(data.cFileName));
}

// Where the file system really has what a handle was opened on, upper case;
// empty when it cannot tell.
std::wstring FinalPathOf(HANDLE handle)
{
    WCHAR where[kPathCapacity * 2] = {};
    const DWORD length = GetFinalPathNameByHandleW(handle, where, kPathCapacity * 2, 0);
    return length == 0 || length >= kPathCapacity * 2 ? std::wstring() : UpperCase(where);
}

HANDLE OpenForDeletion(const std::wstring& path)
{
    return CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Deletes folder\name when it is a plain file (isFolder: an empty folder)
// that really is there: never a link or junction, and never what one points
// to. Windows shows a link as a reparse point; Wine shows a link as what it
// points to, and deletes the target: where the entry really is tells.
bool DeleteEntryIn(const std::wstring& folder, const WCHAR* name, bool isFolder)
{
    if (!CLocalStore::IsPlainFileName(name) || folder.empty())
        return false;
    CScopedHandle entry(OpenForDeletion(folder + L"\\" + name));
    CScopedHandle dir(CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.Valid() || !dir.Valid())
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof(tag)) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != isFolder)
        return false;
    const std::wstring where = FinalPathOf(entry), home = FinalPathOf(dir);
    if (where.empty() || home.empty() || where != UpperCase(home + L"\\" + name))
        return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

std::wstring CacheFolderPath()
{
    WCHAR folder[kPathCapacity];
    return CLocalStore::GetCacheFolder(folder, kPathCapacity) ? std::wstring(folder) : std::wstring();
}

// Visits the files (not folders) of a folder given by its path.
template <typename Visit>
void ForEachFileIn(const std::wstring& folder, Visit visit)
{
    const std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW data;
    CScopedFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find.Valid())
        return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            visit(data);
    } while (FindNextFileW(find, &data));
}

bool IsOwnScratchFileName(const WCHAR* name)
{
    return CLocalStore::IsScratchFileName(name) || _wcsicmp(name, kVerifyScratchName) == 0 ||
           _wcsicmp(name, kImportScratchName) == 0;
}

// The site files of the cache, in the form they are compared in: "X.xml",
// and "X.read" too when read marks go.
std::unordered_set<std::wstring> SiteFileKeys(const std::vector<std::wstring>& siteFileNames, bool withReadState)
{
    std::unordered_set<std::wstring> keys;
    for (const std::wstring& name : siteFileNames) {
        if (!CLocalStore::IsSiteFileName(name.c_str()))
            continue;
        keys.insert(UpperCase(name));
        if (withReadState)
            keys.insert(UpperCase(ReadStateFileName(name.c_str())));
    }
    return keys;
}

bool IsPlainFileEntry(const WIN32_FIND_DATAW& data)
{
    return !(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

} // namespace

int CLocalStore::GetCacheFolder(WCHAR* buffer, int capacity)
{
    if (!buffer || capacity < kPathCapacity)
        return 0;
    wmemset(buffer, 0, kPathCapacity);
    if (g_testCacheFolder[0]) {
        wmemcpy(buffer, g_testCacheFolder, wcslen(g_testCacheFolder));
        return 1;
    }
    // Not the current drive: under Wine a program started from a Linux folder
    // has Z: (the Unix root) there, and each way of starting it would keep
    // subscriptions of its own.
    WCHAR drive[3];
    SystemDrive(drive);
    size_t driveLength = wcslen(drive);
    wmemcpy(buffer, drive, driveLength);
    wmemcpy(buffer + driveLength, kCacheFolder, wcslen(kCacheFolder));
    return 1;
}

BOOL CLocalStore::SetCacheFolderForTests(const WCHAR* folder)
{
    if (!folder) {
        g_testCacheFolder[0] = L'\0';
        return TRUE;
    }
    size_t length = wcslen(folder);
    if (length == 0 || length > kPathCapacity - 3)   // room for the backslash and a name
        return FALSE;
    wmemcpy(g_testCacheFolder, folder, length + 1);
    return TRUE;
}

int CLocalStore::BuildPath(WCHAR* buffer, const WCHAR* name, int capacity)
{
    if (capacity == 0 || !buffer || !name)
        return 0;
    if (!GetCacheFolder(buffer, capacity))
        return 0;
    size_t used = wcslen(buffer);
    size_t room = static_cast<size_t>(capacity) - 1;
    size_t length = wcslen(name);
    if (used + 1 + length > room) {
        buffer[0] = L'\0';
        return 0;
    }
    buffer[used++] = L'\\';
    wmemcpy(buffer + used, name, length);
    buffer[used + length] = L'\0';
    return 1;
}

int CLocalStore::GetCacheSize(const std::vector<std::wstring>& siteFileNames)
{
    const std::unordered_set<std::wstring> sites = SiteFileKeys(siteFileNames, false);
    const std::unordered_set<std::wstring> pictures = PictureFolderKeys(siteFileNames);
    DWORD total = 0;
    ForEachCacheFile([&](const WIN32_FIND_DATAW& data) {
        // The sites' pictures are the program's: their folders count whole.
        if (IsSitePictureFolder(data, pictures))
            ForEachFileIn(CachePath(data.cFileName), [&](const WIN32_FIND_DATAW& file) { total += file.nFileSizeLow; });
        else if (IsPlainFileEntry(data) && (IsOwnScratchFileName(data.cFileName) || sites.count(UpperCase(data.cFileName))))
            total += data.nFileSizeLow;
    });
    return static_cast<int>(total >> 10);
}

int CLocalStore::ClearCache(const std::vector<std::wstring>& siteFileNames, BOOL keepReadMarks)
{
    const std::unordered_set<std::wstring> sites = SiteFileKeys(siteFileNames, !keepReadMarks);
    const std::unordered_set<std::wstring> pictures = PictureFolderKeys(siteFileNames);
    std::vector<std::wstring> doomed, pictureFolders;
    ForEachCacheFile([&](const WIN32_FIND_DATAW& data) {
        if (IsSitePictureFolder(data, pictures))
            pictureFolders.push_back(data.cFileName);
        else if (IsPlainFileEntry(data) && (IsOwnScratchFileName(data.cFileName) || sites.count(UpperCase(data.cFileName))))
            doomed.push_back(data.cFileName);
    });
    // A file that cannot be deleted (one in use) is left.
    for (const std::wstring& name : doomed)
        DeleteFolderFile(name.c_str());
    for (const std::wstring& name : pictureFolders)
        DeletePictureFolder(CachePath(name.c_str()).c_str());
    return doomed.empty() && pictureFolders.empty() ? 0 : 1;
}

BOOL CLocalStore::DeleteFolderFile(const WCHAR* name)
{
    return DeleteEntryIn(CacheFolderPath(), name, false) ? TRUE : FALSE;
}

int CLocalStore::CreateCacheFolder()
{
    WCHAR folder[kPathCapacity];
    if (!GetCacheFolder(folder, kPathCapacity))
        return 0;
    // Each missing level from the top: "\My Documents" may be missing too.
    std::wstring path = folder;
    for (size_t at = path.find(L'\\', path.size() > 2 && path[1] == L':' ? 3 : 1); ;
         at = path.find(L'\\', at + 1)) {
        const std::wstring level = path.substr(0, at);
        if (GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(level.c_str(), nullptr);
        if (at == std::wstring::npos)
            break;
    }
    const DWORD attributes = GetFileAttributesW(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

std::wstring CLocalStore::PictureFolderOf(const WCHAR* siteFileName)
{
    if (!siteFileName || !IsSiteFileName(siteFileName))
        return std::wstring();
    std::wstring name(siteFileName);
    name.resize(name.size() - 4);   // ".xml"
    name += kPictureFolderSuffix;
    return CachePath(name.c_str());
}

int CLocalStore::DeletePictureFolder(const WCHAR* folderPath)
{
    if (!folderPath || !*folderPath)
        return 0;
    // Only a folder of the cache folder itself, and only its own files: a
    // link in it, or the folder being one, leaves what it points to alone.
    const std::wstring folder(folderPath);
    const size_t slash = folder.rfind(L'\\');
    const std::wstring cache = CacheFolderPath();
    if (slash == std::wstring::npos || cache.empty() || UpperCase(folder.substr(0, slash)) != UpperCase(cache))
        return 0;
    const std::wstring name = folder.substr(slash + 1);
    if (GetFileAttributesW(folderPath) == INVALID_FILE_ATTRIBUTES)
        return 1;
    CScopedHandle self(CreateFileW(folderPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    CScopedHandle home(CreateFileW(cache.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!self.Valid() || !home.Valid() || !GetFileInformationByHandleEx(self, FileAttributeTagInfo, &tag, sizeof(tag)) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        FinalPathOf(self) != UpperCase(FinalPathOf(home) + L"\\" + name))
        return 0;
    self.Reset();
    ForEachFileIn(folder, [&](const WIN32_FIND_DATAW& file) { DeleteEntryIn(folder, file.cFileName, false); });
    DeleteEntryIn(cache, name.c_str(), true);
    return GetFileAttributesW(folderPath) == INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int CLocalStore::GetCacheFolderNames(std::vector<std::wstring>* names)
{
    if (!names)
        return 0;
    names->clear();
    return ForEachCacheFile([&](const WIN32_FIND_DATAW& data) { names->push_back(data.cFileName); }) ? 1 : 0;
}

std::wstring CLocalStore::ScratchFolderBeside(const std::wstring& folder)
{
    return ::ScratchFolderBeside(folder);
}

int CLocalStore::RemoveStaleScratchFiles()
{
    int removed = 0;
    WCHAR cache[kPathCapacity + 1] = {};
    if (GetCacheFolder(cache, kPathCapacity + 1)) {
        std::wstring folder(cache);
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();
        const std::wstring scratch = ScratchFolderBeside(folder) + L"\\";
        WIN32_FIND_DATAW data;
        CScopedFindHandle find(FindFirstFileW((scratch + L"*.part").c_str(), &data));
        if (find.Valid()) {
            do {
                if (DeleteFileW((scratch + data.cFileName).c_str()))
                    ++removed;
            } while (FindNextFileW(find, &data));
        }
    }
    ForEachCacheFile([&](const WIN32_FIND_DATAW& data) {
        WCHAR path[kPathCapacity + 1];
        if (IsPlainFileEntry(data) && (IsScratchFileName(data.cFileName) || EndsWithNoCase(data.cFileName, L".read~")) &&
            BuildPath(path, data.cFileName, kPathCapacity) && DeleteFolderFile(data.cFileName))
            ++removed;
    });
    return removed;
}

int CLocalStore::CreateDefaultChannelFile(const WCHAR* path, const WCHAR* text)
{
    if (!path || !text || !*text)
        return 0;
    WCHAR folder[kPathCapacity];
    if (!GetCacheFolder(folder, kPathCapacity))
        return 0;
    if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(folder, nullptr))
        return 0;

    int length = static_cast<int>(wcslen(text));
    CScopedLocalMemory<char> bytes(static_cast<char*>(LocalAlloc(LPTR, static_cast<SIZE_T>(length) + 1)));
    if (!bytes.Valid())
        return 0;
    // The text is plain ASCII: one byte per character.
    size_t converted = wcstombs(bytes, text, static_cast<size_t>(length));
    if (converted != static_cast<size_t>(length))
        return 0;

    CScopedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
    return ok && written == static_cast<DWORD>(length) ? 1 : 0;
}

BOOL CLocalStore::IsPlainFileName(const WCHAR* name)
{
    if (!name || !*name)
        return FALSE;
    bool onlyDotsAndBlanks = true;
    for (const WCHAR* p = name; *p; ++p) {
        WCHAR c = *p;
        if (IsForbiddenInFileName(c))
            return FALSE;
        if (c != L'.' && c != L' ')
            onlyDotsAndBlanks = false;
    }
    // Windows drops trailing dots and blanks from a name, so "..." or ". ." can
    // stand for the folder itself or its parent, and "myChannels.opml." for
    // "myChannels.opml".
    if (onlyDotsAndBlanks)
        return FALSE;
    WCHAR last = name[wcslen(name) - 1];
    if (last == L'.' || last == L' ')
        return FALSE;
    return IsDeviceName(name) || IsShortNameForm(name) ? FALSE : TRUE;
}

BOOL CLocalStore::IsSiteFileName(const WCHAR* name)
{
    if (!IsPlainFileName(name) || !IsFeedCacheFileName(name))
        return FALSE;
    for (const WCHAR* own : {kChannelFileName, kVerifyScratchName, kImportScratchName}) {
        if (_wcsicmp(name, own) == 0)
            return FALSE;
    }
    return CachePath(name).empty() ? FALSE : TRUE;
}

BOOL CLocalStore::IsScratchFileName(const WCHAR* name)
{
    if (!name)
        return FALSE;
    std::wstring saveScratch = std::wstring(kChannelFileName) + kSaveScratchSuffix;
    if (_wcsicmp(name, saveScratch.c_str()) == 0)
        return TRUE;
    if (_wcsnicmp(name, L"rc", 2) != 0 || !EndsWithNoCase(name, L".tmp"))
        return FALSE;
    size_t digits = wcslen(name) - 2 - 4;
    if (digits < 1 || digits > 4)
        return FALSE;
    for (size_t i = 2; i < 2 + digits; ++i) {
        if (!iswxdigit(name[i]))
            return FALSE;
    }
    return TRUE;
}

std::wstring ReadStateFileName(const WCHAR* cacheFileName)
{
    std::wstring name = cacheFileName ? cacheFileName : L"";
    if (EndsWithNoCase(name.c_str(), L".xml"))
        name.erase(name.size() - 4);
    return name + L".read";
}

std::wstring CachePath(const WCHAR* name)
{
    WCHAR path[MAX_PATH + 1] = {};
    if (!CLocalStore::BuildPath(path, name, MAX_PATH))
        return std::wstring();
    return path;
}

BOOL CLocalStore::MakePlainFileName(std::wstring* name)
{
    if (!name)
        return FALSE;
    std::wstring kept;
    for (WCHAR c : *name) {
        if (!IsForbiddenInFileName(c))
            kept.push_back(c);
    }
    name->swap(kept);
    return IsPlainFileName(name->c_str());
}
