#include "model/LocalStore.h"
#include <cstdlib>
#include <cwchar>

namespace {

const WCHAR kCacheFolder[] = L"\\My Documents\\Channels";
const int kPathCapacity = MAX_PATH;

// Closes a find handle on every path.
class CFindHandle
{
public:
    explicit CFindHandle(HANDLE h) : m_h(h) {}
    CFindHandle(const CFindHandle&) = delete;
    CFindHandle& operator=(const CFindHandle&) = delete;
    ~CFindHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            FindClose(m_h);
    }
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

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
    if (length == 4 && (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0) &&
        name[3] >= L'0' && name[3] <= L'9')
        return true;
    return false;
}

// Path separators, the drive colon, wildcards, redirection and quote
// characters and control characters.
bool IsForbiddenInFileName(WCHAR c)
{
    return c < 0x20 || wcschr(L"\\/:<>\"|?*", c) != nullptr;
}

} // namespace

int CLocalStore::GetCacheFolder(WCHAR* buffer, int capacity)
{
    if (!buffer || capacity < kPathCapacity)
        return 0;
    wmemset(buffer, 0, kPathCapacity);
    wmemcpy(buffer, kCacheFolder, wcslen(kCacheFolder));
    return 1;
}

int CLocalStore::BuildPath(WCHAR* buffer, const WCHAR* name, int capacity)
{
    if (capacity == 0 || !buffer || !name)
        return 0;
    if (!GetCacheFolder(buffer, capacity))
        return 0;
    size_t used = wcslen(buffer);
    size_t room = static_cast<size_t>(capacity) - 1;
    buffer[used++] = L'\\';
    size_t length = wcslen(name);
    if (length > room - used)
        length = room - used;
    wmemcpy(buffer + used, name, length);
    buffer[used + length] = L'\0';
    return 1;
}

int CLocalStore::GetCacheSize()
{
    WCHAR pattern[kPathCapacity + 1];
    if (!BuildPath(pattern, L"*.xml", kPathCapacity))
        return 0;
    WIN32_FIND_DATAW data;
    CFindHandle find(FindFirstFileW(pattern, &data));
    if (!find.Valid())
        return 0;
    DWORD total = 0;
    do {
        total += data.nFileSizeLow;
    } while (FindNextFileW(find.Get(), &data));
    return static_cast<int>(total >> 10);
}

int CLocalStore::ClearCache()
{
    WCHAR path[kPathCapacity + 1];
    if (!BuildPath(path, L"*.xml", kPathCapacity))
        return 0;
    WIN32_FIND_DATAW data;
    CFindHandle find(FindFirstFileW(path, &data));
    if (!find.Valid())
        return 0;
    do {
        // A file that cannot be deleted (in use, or a folder named "*.xml") is left.
        if (BuildPath(path, data.cFileName, kPathCapacity))
            DeleteFileW(path);
    } while (FindNextFileW(find.Get(), &data));
    return 1;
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
    char* bytes = static_cast<char*>(LocalAlloc(LPTR, static_cast<SIZE_T>(length) + 1));
    if (!bytes)
        return 0;
    // The text is plain ASCII: one byte per character.
    size_t converted = wcstombs(bytes, text, static_cast<size_t>(length));
    if (converted != static_cast<size_t>(length)) {
        LocalFree(bytes);
        return 0;
    }

    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LocalFree(bytes);
        return 0;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    LocalFree(bytes);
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
    // stand for the folder itself or its parent.
    if (onlyDotsAndBlanks)
        return FALSE;
    return IsDeviceName(name) ? FALSE : TRUE;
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
