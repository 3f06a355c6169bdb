#include "base/FileBytes.h"
#include "base/ScopedHandles.h"

namespace {

// Readers let others go on writing or renaming: a file being replaced is then
// read as it was, or fails, rather than blocking its writer.
HANDLE OpenForReading(const WCHAR* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

bool ReadWholeFile(const WCHAR* path, LONGLONG maxBytes, std::string* bytes)
{
    if (!path || !bytes)
        return false;
    CScopedHandle file(OpenForReading(path));
    if (!file.Valid())
        return false;
    LARGE_INTEGER size = {};
    // ReadFile counts in a DWORD, so a larger size is refused before the cast below could cut it.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > maxBytes || size.QuadPart > MAXDWORD)
        return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file succeeds without a ReadFile; one that shrank after it was measured gives a
    // short read and false.
    return bytes->empty() ||
           (ReadFile(file, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size());
}

bool ReadFileStart(const WCHAR* path, DWORD maxBytes, std::string* bytes)
{
    if (!path || !bytes)
        return false;
    CScopedHandle file(OpenForReading(path));
    if (!file.Valid())
        return false;
    bytes->assign(maxBytes, '\0');
    DWORD read = 0;
    if (maxBytes && !ReadFile(file, &(*bytes)[0], maxBytes, &read, nullptr))
        return false;
    // With maxBytes 64 and a 10-byte file, read is 10 and the zero padding goes.
    bytes->resize(read);
    return true;
}

bool WriteWholeFile(const WCHAR* path, const std::string& bytes)
{
    if (!path)
        return false;
    CScopedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return false;
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

HANDLE CreateNewFile(const WCHAR* path)
{
    if (!path || !*path)
        return INVALID_HANDLE_VALUE;
    auto create = [path] {
        return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = create();
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS))
        return file;
    // Something is at the name: taken away without following it.
    if (!RemoveEntry(path))
        return INVALID_HANDLE_VALUE;
    return create();
}

bool RemoveEntry(const WCHAR* path)
{
    if (!path || !*path)
        return false;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    // Opening the name would write through a link, and Wine deletes or
    // renames a link's target, not the link; a rename onto the name replaces
    // the entry itself. So a new file of our own takes its place, and that
    // one is deleted.
    std::wstring folder(path);
    const size_t separator = folder.find_last_of(L"\\/");
    folder = separator == std::wstring::npos ? std::wstring(L".") : folder.substr(0, separator);
    WCHAR stand[MAX_PATH] = {};
    if (!GetTempFileNameW(folder.c_str(), L"rc", 0, stand))
        return false;
    if (!MoveFileExW(stand, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(stand);
        return false;
    }
    return DeleteFileW(path) != FALSE;
}

bool WriteNewFile(const WCHAR* path, const std::string& bytes)
{
    CScopedHandle file(CreateNewFile(path));
    if (!file.Valid())
        return false;
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size())
        return true;
    file.Reset();
    DeleteFileW(path);
    return false;
}

bool ReplaceFileVerified(const WCHAR* path, const std::string& bytes)
{
    if (!path || !*path)
        return false;
    std::wstring scratch(path);
    scratch += L"~";
    if (!WriteNewFile(scratch.c_str(), bytes))
        return false;
    std::string back;
    if (!ReadWholeFile(scratch.c_str(), static_cast<LONGLONG>(bytes.size()) + 1, &back) || back != bytes ||
        !MoveFileExW(scratch.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(scratch.c_str());
        return false;
    }
    return true;
}

std::wstring ScratchFolderBeside(const std::wstring& folder)
{
    return folder + L"~partial";
}
