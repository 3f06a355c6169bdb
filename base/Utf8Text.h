// UTF-16 text to UTF-8 bytes and back, for files and wire formats.
#pragma once
#include <windows.h>
#include <string>

inline std::string Utf8Of(const std::wstring& text)
{
    // A length of zero is an error to the conversion call, so empty text returns early.
    if (text.empty())
        return {};
    // Measures first: the explicit length keeps a terminator out of n, so a lone U+00E9 gives 2.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

inline std::wstring WideOfUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    // A failed measurement leaves n at 0, and the result is empty.
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}
