// Files read into memory and written from it, whole or by their first bytes.
#pragma once
#include <windows.h>
#include <string>

// All of a file's bytes; false when it cannot be read or holds more than maxBytes.
bool ReadWholeFile(const WCHAR* path, LONGLONG maxBytes, std::string* bytes);
// At most the first maxBytes of a file; false when it cannot be read.
bool ReadFileStart(const WCHAR* path, DWORD maxBytes, std::string* bytes);
// Creates or replaces the file with the bytes; false unless all were written.
bool WriteWholeFile(const WCHAR* path, const std::string& bytes);
// Creates the file as a new one of the caller's own (CREATE_NEW), for writing;
// whatever is at the name already (a scratch copy a killed save left, or a
// symbolic link) is taken away first without following it. Invalid on failure,
// and then nothing at the name is the caller's to delete.
HANDLE CreateNewFile(const WCHAR* path);
// Deletes the file at the name, or the symbolic link there and not the file
// it points to; true when nothing is at the name any more.
bool RemoveEntry(const WCHAR* path);
// Writes the bytes to a file CreateNewFile made; false unless all were
// written, and then the file is gone again.
bool WriteNewFile(const WCHAR* path, const std::string& bytes);
// Replaces the file through a scratch copy beside it ("~" appended, made by
// CreateNewFile) that is read back and compared before the rename, so that a
// failed or short write leaves the previous file whole; false when the file
// was not replaced.
bool ReplaceFileVerified(const WCHAR* path, const std::string& bytes);
// The folder of the scratch files of transfers into `folder` (no separator at
// its end): beside it, "<folder>~partial", so that it stays small however
// many files the folder holds. The HTTP client writes there and the cache's
// start-up clean-up empties it: one rule for both.
std::wstring ScratchFolderBeside(const std::wstring& folder);
