/*
 * Keeps the program's preferences as values of one registry key under HKEY_CURRENT_USER and reads
 * the user's Windows proxy settings from a second key. Nothing is cached: a preference call opens
 * the key through OpenSettingsKey, does its one job and reports 1 for done or 0 for not done,
 * while some getters return the setting itself, with a default in place of an error. Setters
 * refuse values out of range, and the getters check again, because the registry can hold anything.
 * The one shared state is g_testKey, which GetKey consults at each opening, so SetKeyForTests
 * redirects the calls that follow it.
 */
#include "model/Settings.h"

#include <cwchar>
#include "base/ScopedHandles.h"

namespace {

const WCHAR kSettingsKey[] = L"Software\\Moorhaven\\Rillcaster";
const WCHAR kOPMLImportUrl[] = L"OPMLImportUrl";
const WCHAR kHTTPReferAddr[] = L"HTTPReferAddr";
const WCHAR kZoomLevel[] = L"ZoomLevel";
const WCHAR kFitToScreen[] = L"FitToScreen";
const WCHAR kClearType[] = L"ClearType";
const WCHAR kShowPictures[] = L"ShowPictures";
const WCHAR kDownloadPictures[] = L"DownloadPictures";
const WCHAR kTreeHeight[] = L"TreeHeight";
const WCHAR kNewestFirst[] = L"NewestFirst";
const WCHAR kWindowRect[] = L"WindowRect";
// Exclusive bound: heights from 1 to 65535 are accepted in both directions.
const DWORD kMaxTreeHeight = 0x10000;
// Inclusive bound: levels 0 to 4 are accepted.
const int kMaxZoomLevel = 4;

// Readers' buffers hold 256 characters: 255 of text and the terminator.
const DWORD kMaxChars = 255;

// Set by test programs only; empty: the program's own key.
WCHAR g_testKey[256] = L"";

// Opening creates the key when it is missing, so a first read creates it too.
// The device ignores the access mask; desktop registries check it, so ask for
// exactly the one right the operation needs.
bool OpenSettingsKey(CScopedRegKey& key, REGSAM access, DWORD* pDisposition)
{
    return RegCreateKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                           nullptr, key.Receive(), pDisposition) == ERROR_SUCCESS;
}

} // namespace

// The buffer must hold 256 characters. It is emptied before anything can fail, so a 0 for a
// missing or unreadable value leaves an empty string and not the caller's old text.
int CSettings::ReadString(const WCHAR* valueName, WCHAR* buffer)
{
    if (!valueName || !buffer)
        return 0;
    buffer[0] = L'\0';

    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_QUERY_VALUE, &disposition))
        return 0;

    WCHAR data[kMaxChars + 1] = {};
    // 510 bytes are offered of the 512 in the array. A longer value makes the query fail with
    // ERROR_MORE_DATA, so it is reported as 0 and never handed over cut.
    DWORD cbData = kMaxChars * sizeof(WCHAR); // the last character stays a terminator
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cbData) !=
        ERROR_SUCCESS)
        return 0;

    // Stored with or without a terminator, the text ends at its first zero.
    wcscpy(buffer, data);
    return 1;
}

int CSettings::WriteString(const WCHAR* valueName, const WCHAR* text)
{
    if (!valueName || !text)
        return 0;

    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_SET_VALUE, &disposition))
        return 0;
    if (disposition != REG_CREATED_NEW_KEY && disposition != REG_OPENED_EXISTING_KEY)
        return 0;

    // The data is the characters alone. RegSetValueExW stores a terminator
    // that follows the counted data in memory as well, so hand it a copy whose
    // next character is not a zero.
    const size_t length = wcslen(text);
    // Keeps the byte counts below within 32 bits: the longest text let through has 2147483646
    // characters, and with the extra one that makes 4294967294 bytes.
    if (length > (MAXDWORD / sizeof(WCHAR)) - 1)
        return 0;
    // LMEM_FIXED makes LocalAlloc return a usable pointer instead of a handle to lock; the extra
    // character is for the marker after the text.
    CScopedLocalMemory<WCHAR> copy(static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(WCHAR))));
    if (!copy.Valid())
        return 0;
    wmemcpy(copy, text, length);
    copy[length] = L'\x1';
    // The size is in bytes and leaves the marker out: "abc" is stored as 6 bytes.
    const LONG result = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(copy.Get()),
                                       static_cast<DWORD>(length * sizeof(WCHAR)));
    return result == ERROR_SUCCESS ? 1 : 0;
}

int CSettings::GetOPMLImportUrl(WCHAR* buffer)
{
    if (!buffer)
        return 0;
    return ReadString(kOPMLImportUrl, buffer);
}

int CSettings::GetHTTPReferAddr(WCHAR* buffer)
{
    if (!buffer)
        return 0;
    return ReadString(kHTTPReferAddr, buffer);
}

int CSettings::SetOPMLImportUrl(const WCHAR* text)
{
    if (!text)
        return 0;
    return WriteString(kOPMLImportUrl, text);
}

int CSettings::SetHTTPReferAddr(const WCHAR* text)
{
    if (!text)
        return 0;
    return WriteString(kHTTPReferAddr, text);
}

namespace {

// Takes an already open key, so that several numbers can be read with one opening. *value is
// written only for a REG_DWORD of exactly four bytes; callers rely on this to keep the default
// they put there.
bool QueryNumber(HKEY hKey, const WCHAR* valueName, DWORD* value)
{
    DWORD type = 0, data = 0, cbData = sizeof(data);
    if (RegQueryValueExW(hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &cbData) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || cbData != sizeof(data))
        return false;
    *value = data;
    return true;
}

// A flag is 0 or 1; anything else leaves the default.
void QueryFlag(HKEY hKey, const WCHAR* valueName, BOOL* flag, int* found)
{
    DWORD value = 0;
    // A null flag is skipped and not counted, and a stored 2 is treated like a missing value.
    if (flag && QueryNumber(hKey, valueName, &value) && value <= 1) {
        *flag = static_cast<BOOL>(value);
        ++*found;
    }
}

} // namespace

// On 0, *value is as the caller left it, so a default can be set before the call.
int CSettings::ReadNumber(const WCHAR* valueName, DWORD* value)
{
    if (!valueName || !value)
        return 0;
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_QUERY_VALUE, &disposition))
        return 0;
    return QueryNumber(key, valueName, value) ? 1 : 0;
}

int CSettings::WriteNumber(const WCHAR* valueName, DWORD value)
{
    if (!valueName)
        return 0;
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_SET_VALUE, &disposition))
        return 0;
    return RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS
               ? 1
               : 0;
}

// The outputs are filled independently, and 1 means that all three were found. With ZoomLevel 2,
// FitToScreen 1 and no ClearType, found ends at 2: the result is 0, yet the zoom and fit variables
// have been set. Callers should therefore put defaults in all three first.
int CSettings::GetViewSettings(int* pZoomLevel, BOOL* pFitToScreen, BOOL* pClearType)
{
    // One opening of the key for the three: they are read on every start.
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_QUERY_VALUE, &disposition))
        return 0;
    int found = 0;
    DWORD zoom = 0;
    // The comparison is unsigned and comes before the cast, so a stored 0xFFFFFFFF is rejected and
    // does not become -1.
    if (pZoomLevel && QueryNumber(key, kZoomLevel, &zoom) && zoom <= kMaxZoomLevel) {
        *pZoomLevel = static_cast<int>(zoom);
        ++found;
    }
    QueryFlag(key, kFitToScreen, pFitToScreen, &found);
    QueryFlag(key, kClearType, pClearType, &found);
    return found == 3 ? 1 : 0;
}

int CSettings::SetZoomLevel(int level)
{
    if (level < 0 || level > kMaxZoomLevel)
        return 0;
    return WriteNumber(kZoomLevel, static_cast<DWORD>(level));
}

// A BOOL may be any nonzero number; it is stored as exactly 1 because QueryFlag ignores anything
// above that.
int CSettings::SetFitToScreen(BOOL bFitToScreen)
{
    return WriteNumber(kFitToScreen, bFitToScreen ? 1 : 0);
}

int CSettings::SetClearType(BOOL bClearType)
{
    return WriteNumber(kClearType, bClearType ? 1 : 0);
}

namespace {

// Asks for the size first, then for the text. Anything but a REG_SZ of 1 byte to 64 KB gives an
// empty string.
std::wstring QueryText(HKEY hKey, const WCHAR* valueName)
{
    DWORD type = 0;
    DWORD cbData = 0;
    if (RegQueryValueExW(hKey, valueName, nullptr, &type, nullptr, &cbData) != ERROR_SUCCESS || type != REG_SZ ||
        cbData == 0 || cbData > 64 * 1024)
        return std::wstring();
    // The extra character leaves room for an odd byte count: 7 bytes give 3 + 1 characters, which
    // is 8 bytes.
    std::wstring text(cbData / sizeof(WCHAR) + 1, L'\0');
    // cbData still holds the first size, so a value that has grown in between fails here instead
    // of overrunning the text.
    if (RegQueryValueExW(hKey, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]), &cbData) !=
        ERROR_SUCCESS)
        return std::wstring();
    // Drops the stored terminator and the spare character: "a:80" stored in 10 bytes gives a
    // string of 6, cut here to 4.
    text.resize(wcsnlen(text.c_str(), cbData / sizeof(WCHAR)));
    return text;
}

} // namespace

// Both pointers must be valid. Both strings are cleared first, so every early return means no
// proxy.
void CSettings::GetSystemProxy(std::wstring* server, std::wstring* bypass)
{
    server->clear();
    bypass->clear();
    CScopedRegKey key;
    // Opened, not created: this key belongs to Windows, and a mere look must not add it.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return;
    DWORD enabled = 0;
    // ProxyServer can keep its text while the proxy is switched off, so ProxyEnable decides
    // whether it is read.
    if (!QueryNumber(key, L"ProxyEnable", &enabled) || !enabled)
        return;
    *server = QueryText(key, L"ProxyServer");
    *bypass = QueryText(key, L"ProxyOverride");
}

// On by default: only a stored 0 turns it off, while a missing value, a failed read or a stored 7
// gives TRUE.
BOOL CSettings::GetShowPictures()
{
    DWORD value = 1;
    return ReadNumber(kShowPictures, &value) && value == 0 ? FALSE : TRUE;
}

int CSettings::SetShowPictures(BOOL bShow)
{
    return WriteNumber(kShowPictures, bShow ? 1 : 0);
}

// Off by default, the reverse of GetShowPictures: only a stored 1 gives TRUE.
BOOL CSettings::GetNewestFirst()
{
    DWORD value = 0;
    return ReadNumber(kNewestFirst, &value) && value == 1 ? TRUE : FALSE;
}

int CSettings::SetNewestFirst(BOOL bNewestFirst)
{
    return WriteNumber(kNewestFirst, bNewestFirst ? 1 : 0);
}

BOOL CSettings::GetDownloadPictures()
{
    DWORD value = 0;
    return ReadNumber(kDownloadPictures, &value) && value == 1 ? TRUE : FALSE;
}

int CSettings::SetDownloadPictures(BOOL bDownload)
{
    return WriteNumber(kDownloadPictures, bDownload ? 1 : 0);
}

// The values, in minutes, that the getter and the setter below let through; 0 is also the getter's
// fallback.
const DWORD CSettings::kRefreshChoices[5] = {0, 15, 30, 60, 240};

BOOL CSettings::GetShowDownloadWindow()
{
    DWORD value = 1;
    return ReadNumber(L"ShowDownloadWindow", &value) && value == 0 ? FALSE : TRUE;
}

int CSettings::SetShowDownloadWindow(BOOL bShow)
{
    return WriteNumber(L"ShowDownloadWindow", bShow ? 1 : 0);
}

// A stored number outside the list is not rounded to a neighbour: 45 gives 0.
DWORD CSettings::GetRefreshMinutes()
{
    DWORD value = 0;
    if (!ReadNumber(L"RefreshMinutes", &value))
        return 0;
    for (DWORD choice : kRefreshChoices)
        if (choice == value)
            return value;
    return 0;
}

// The result tells whether the value was written, so storing the choice 0 successfully still
// returns 1.
int CSettings::SetRefreshMinutes(DWORD minutes)
{
    for (DWORD choice : kRefreshChoices)
        if (choice == minutes)
            return WriteNumber(L"RefreshMinutes", minutes);
    return 0;
}

int CSettings::GetWindowRect(RECT* pRect)
{
    if (!pRect)
        return 0;
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_QUERY_VALUE, &disposition))
        return 0;
    LONG data[4] = {};
    DWORD type = 0, cbData = sizeof(data);
    // Needs exactly 16 bytes that describe a rectangle with some width and height; otherwise
    // *pRect stays untouched. Negative coordinates pass, as for a window on a monitor left of the
    // primary one: left -1200, right -400.
    if (RegQueryValueExW(key, kWindowRect, nullptr, &type, reinterpret_cast<BYTE*>(data), &cbData) !=
            ERROR_SUCCESS ||
        type != REG_BINARY || cbData != sizeof(data) || data[2] <= data[0] || data[3] <= data[1])
        return 0;
    SetRect(pRect, data[0], data[1], data[2], data[3]);
    return 1;
}

int CSettings::SetWindowRect(const RECT& rect)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return 0;
    // The order is part of the stored format: GetWindowRect reads the four by position.
    const LONG data[4] = {rect.left, rect.top, rect.right, rect.bottom};
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_SET_VALUE, &disposition))
        return 0;
    return RegSetValueExW(key, kWindowRect, 0, REG_BINARY, reinterpret_cast<const BYTE*>(data), sizeof(data)) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

int CSettings::GetTreeHeight(int* pHeight)
{
    DWORD height = 0;
    if (!pHeight || !ReadNumber(kTreeHeight, &height) || height == 0 || height >= kMaxTreeHeight)
        return 0;
    *pHeight = static_cast<int>(height);
    return 1;
}

int CSettings::SetTreeHeight(int height)
{
    if (height <= 0 || static_cast<DWORD>(height) >= kMaxTreeHeight)
        return 0;
    return WriteNumber(kTreeHeight, static_cast<DWORD>(height));
}

// The list is emptied before the registry is asked, so a failure leaves no old lines. An empty
// list that was stored returns 1, a missing value 0.
int CSettings::ReadTextList(const WCHAR* valueName, std::vector<std::wstring>* lines)
{
    if (!valueName || !lines)
        return 0;
    lines->clear();
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_QUERY_VALUE, &disposition))
        return 0;
    DWORD type = 0, cbData = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &cbData) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return 0;
    std::vector<WCHAR> data(cbData / sizeof(WCHAR) + 2, L'\0');   // two terminators whatever was stored
    // A separate count, because the query overwrites it, while cbData must keep the size the
    // buffer was made for.
    DWORD cbRead = cbData;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &cbRead) !=
            ERROR_SUCCESS ||
        type != REG_MULTI_SZ || cbRead > cbData)
        return 0;
    // Each string ends with a zero and an empty string ends the list: "a", 0, "bc", 0, 0 gives two
    // lines.
    for (const WCHAR* line = data.data(); *line; line += wcslen(line) + 1)
        lines->emplace_back(line);
    return 1;
}

int CSettings::WriteTextList(const WCHAR* valueName, const std::vector<std::wstring>& lines)
{
    if (!valueName)
        return 0;
    std::vector<WCHAR> data;
    for (const std::wstring& line : lines) {
        // An empty line would end the list early when read back, and a zero inside a line would
        // split it. The whole list is refused before the key is opened, so the stored one stays as
        // it was.
        if (line.empty() || line.find(L'\0') != std::wstring::npos)
            return 0;
        data.insert(data.end(), line.begin(), line.end());
        data.push_back(L'\0');
    }
    // The zero that closes the list; "a" and "bc" make 6 characters, 12 bytes. An empty list is
    // this zero alone.
    data.push_back(L'\0');
    if (data.size() * sizeof(WCHAR) > MAXDWORD)
        return 0;
    CScopedRegKey key;
    DWORD disposition = 0;
    if (!OpenSettingsKey(key, KEY_SET_VALUE, &disposition))
        return 0;
    return RegSetValueExW(key, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size() * sizeof(WCHAR))) == ERROR_SUCCESS
               ? 1
               : 0;
}

const WCHAR* CSettings::GetKey()
{
    return g_testKey[0] ? g_testKey : kSettingsKey;
}

// Null restores the program's own key. An empty key is refused, since an empty g_testKey already
// means that, and so is one over 255 characters; the key in use then stays. No lock guards the
// buffer, so call this before other threads use the settings.
BOOL CSettings::SetKeyForTests(const WCHAR* key)
{
    if (!key) {
        g_testKey[0] = L'\0';
        return TRUE;
    }
    size_t length = wcslen(key);
    if (length == 0 || length >= sizeof(g_testKey) / sizeof(g_testKey[0]))
        return FALSE;
    // The added one copies the terminator too, so nothing of a longer earlier key remains
    // readable.
    wmemcpy(g_testKey, key, length + 1);
    return TRUE;
}
