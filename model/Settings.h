// The two registry settings under HKCU "Software\Moorhaven\Rillcaster".
#pragma once
#include <windows.h>

class CSettings
{
public:
    virtual ~CSettings() = default;

    // buffer: 256 wide characters.
    static int ReadString(const WCHAR* valueName, WCHAR* buffer);
    static int WriteString(const WCHAR* valueName, const WCHAR* text);

    static int GetOPMLImportUrl(WCHAR* buffer);
    static int GetHTTPReferAddr(WCHAR* buffer);
    static int SetOPMLImportUrl(const WCHAR* text);
    static int SetHTTPReferAddr(const WCHAR* text);
};
