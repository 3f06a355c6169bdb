// Paths of the files kept in the source tree (samples/...), for tests and
// benchmarks that run under Wine: the tree's Unix path is reached through Z:.
#pragma once
#include <string>

inline std::wstring SourceTreePath(const wchar_t* relative)
{
    // This header sits in tests/support/: the tree's root is two levels up.
    std::string file = __FILE__;
    for (int i = 0; i < 3; ++i) {
        size_t slash = file.find_last_of("/\\");
        file = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    }
    std::wstring path;
    if (!file.empty() && file[0] == '/')
        path = L"Z:";
    for (char c : file)
        path += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
    path += L'\\';
    for (const wchar_t* p = relative; *p; ++p)
        path += *p == L'/' ? L'\\' : *p;
    return path;
}
