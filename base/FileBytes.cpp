/*
 * Moves bytes between files and std::string through handles that close on every return.
 * ReplaceFileVerified builds on the two whole-file calls: it writes a scratch file, reads it back
 * and renames it over the target only when the bytes match. After a false return an output string
 * may already have been resized.
 */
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

bool ReplaceFileVerified(const WCHAR* path, const std::string& bytes)
{
    if (!path || !*path)
        return false;
    std::wstring scratch(path);
    scratch += L"~";
    std::string back;
    // Each helper closes its handle on return, which the unshared write handle needs before the
    // read and the rename.
    if (!WriteWholeFile(scratch.c_str(), bytes) ||
        !ReadWholeFile(scratch.c_str(), static_cast<LONGLONG>(bytes.size()) + 1, &back) || back != bytes ||
        !MoveFileExW(scratch.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(scratch.c_str());
        return false;
    }
    return true;
}
