#include "ui/FetchFailureText.h"
#include <cwchar>
#include "res/resource.h"
#include "ui/WindowBase.h"

std::wstring FailureText(FetchError error, DWORD status, bool bShort)
{
    if (error == FetchError::None)
        return std::wstring();
    const UINT id = (bShort ? IDS_FAILSHORT_FIRST : IDS_FAILLONG_FIRST) + static_cast<UINT>(error);
    const WCHAR* text = nullptr;
    // A length of 0 asks for the resource's own read-only text.
    const int length = LoadStringW(g_hInstance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text)
        return CHttpFetcher::FailureCode(error, status);
    std::wstring format(text, static_cast<size_t>(length));
    if (error != FetchError::HttpStatus)
        return format;
    WCHAR formatted[64] = {};
    _snwprintf(formatted, 63, format.c_str(), static_cast<unsigned long>(status));
    return formatted;
}

std::wstring FailureTextOfCode(const WCHAR* code, bool bShort)
{
    if (!code || !code[0])
        return std::wstring();
    FetchError error = FetchError::None;
    DWORD status = 0;
    if (!CHttpFetcher::ParseFailureCode(code, &error, &status))
        return code;
    return FailureText(error, status, bShort);
}
