// The two registry settings, on the real registry of the test prefix.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "model/Settings.h"
#include "tests/support/cache_files.h"

namespace {

// Opens the key with RegOpenKeyExW, which unlike RegCreateKeyExW does not make a missing key, so
// asking does not change the answer. A failure of any kind, not just a missing key, counts as
// "does not exist".
bool KeyExists()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// The value's type and bytes exactly as the registry holds them.
bool RawValue(const WCHAR* name, DWORD* type, std::vector<BYTE>* bytes)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    DWORD cb = 0;
    // With a null data pointer the query reports just the type and the size in bytes, which sizes
    // the buffer for the second query.
    LONG rc = RegQueryValueExW(hKey, name, nullptr, type, nullptr, &cb);
    if (rc == ERROR_SUCCESS) {
        // The 16 extra bytes keep data() non-null for an empty value; with a null pointer the
        // second query would again report the size alone. The 0xCC fill makes bytes the query did
        // not write stand out. A 20-byte value gets a 36-byte buffer, which the resize below trims
        // back to the 20 bytes reported.
        bytes->assign(cb + 16, 0xCC);
        rc = RegQueryValueExW(hKey, name, nullptr, type, bytes->data(), &cb);
        bytes->resize(cb);
    }
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

// Writes the value without going through CSettings, so a test can plant a missing terminator, an
// inner zero or another type. cb counts bytes, not characters. ASSERT_EQ returns without a value,
// which is why the function is void; it leaves this helper, not the test that called it.
void StoreRaw(const WCHAR* name, DWORD type, const void* data, DWORD cb)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, testfiles::SettingsKey(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             &hKey, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, name, 0, type, static_cast<const BYTE*>(data), cb));
    RegCloseKey(hKey);
}

class SettingsTest : public testing::Test
{
protected:
    // The result is ignored because the key is usually absent here, and that is the state wanted.
    // FirstReadOfAMissingKey and NullArguments depend on starting without the key.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, testfiles::SettingsKey()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, testfiles::SettingsKey()); }

    // A reader's buffer, filled with junk so that "left empty" shows.
    WCHAR m_buffer[256];
    // The fill has no terminator, so a reader that returns without writing to the buffer cannot
    // pass for one that wrote an empty string.
    void Scribble() { wmemset(m_buffer, L'#', 256); }
};

TEST_F(SettingsTest, FirstReadOfAMissingKeyFailsEmptyAndCreatesTheKey)
{
    ASSERT_FALSE(KeyExists());
    Scribble();
    EXPECT_EQ(0, CSettings::GetHTTPReferAddr(m_buffer));
    EXPECT_STREQ(L"", m_buffer);
    // Reading creates the key, even though the read itself fails. The second getter therefore
    // finds a key without its value, and must give the same 0 and empty text as for a missing key.
    EXPECT_TRUE(KeyExists());

    Scribble();
    EXPECT_EQ(0, CSettings::GetOPMLImportUrl(m_buffer));
    EXPECT_STREQ(L"", m_buffer);
}

TEST_F(SettingsTest, TextIsStoredAsItsCharactersWithoutTerminator)
{
    struct Case {
        const WCHAR* text;
        DWORD bytes;
    };
    // The sizes are two bytes per WCHAR with no terminator: the address has 26 ASCII characters
    // and two others, so 28 * 2 = 56. The empty text is stored as a value of 0 bytes and still
    // reads back with result 1.
    const Case cases[] = {
        {L"0123456789", 20},
        {L"", 0},
        {L"x", 2},
        {L"http://example.org/?a=1&b=\x00e9\x4e2d", 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << wcslen(c.text));
        ASSERT_EQ(1, CSettings::SetHTTPReferAddr(c.text));
        DWORD type = 0;
        std::vector<BYTE> bytes;
        ASSERT_TRUE(RawValue(L"HTTPReferAddr", &type, &bytes));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        EXPECT_EQ(c.bytes, bytes.size());
        EXPECT_EQ(0, memcmp(bytes.data(), c.text, bytes.size()));

        Scribble();
        EXPECT_EQ(1, CSettings::GetHTTPReferAddr(m_buffer));
        EXPECT_STREQ(c.text, m_buffer);
    }
}

TEST_F(SettingsTest, UpTo255CharactersReadBackAndLongerValuesFail)
{
    struct Case {
        size_t length;
        int readResult;
    };
    // A reader's buffer holds 256 characters, so 255 and the terminator just fit. From 256 on the
    // value is still stored whole, but reading gives 0 and an empty text rather than a shortened
    // address.
    const Case cases[] = {{254, 1}, {255, 1}, {256, 0}, {300, 0}, {2000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        std::wstring text(c.length, L'a');
        // The running alphabet makes a lost or shifted character show, which a row of equal
        // letters would hide.
        for (size_t i = 0; i < c.length; ++i)
            text[i] = static_cast<WCHAR>(L'a' + i % 26);
        ASSERT_EQ(1, CSettings::SetOPMLImportUrl(text.c_str()));
        DWORD type = 0;
        std::vector<BYTE> bytes;
        ASSERT_TRUE(RawValue(L"OPMLImportUrl", &type, &bytes));
        EXPECT_EQ(c.length * 2, bytes.size());

        Scribble();
        EXPECT_EQ(c.readResult, CSettings::GetOPMLImportUrl(m_buffer));
        EXPECT_STREQ(c.readResult ? text.c_str() : L"", m_buffer);
    }
}

TEST_F(SettingsTest, ValuesWrittenByOthersReadUpToTheirFirstZero)
{
    struct Case {
        const char* name;
        DWORD type;
        std::wstring data; // the exact characters stored, zeros included
        const WCHAR* expected;
        int result;
    };
    // Strings with a zero in them use the constructor with a length, since the plain one would
    // stop at the zero. The last case holds 255 characters and a zero, 256 in all, and fails
    // although its text alone would fit: the limit applies to the characters stored.
    const Case cases[] = {
        {"with terminator", REG_SZ, std::wstring(L"abc\0", 4), L"abc", 1},
        {"without terminator", REG_SZ, L"abc", L"abc", 1},
        {"zero inside", REG_SZ, std::wstring(L"ab\0cd", 5), L"ab", 1},
        {"type not looked at", REG_BINARY, L"bin", L"bin", 1},
        {"255 and terminator", REG_SZ, std::wstring(255, L'z') + L'\0', L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRaw(L"HTTPReferAddr", c.type, c.data.data(), static_cast<DWORD>(c.data.size() * 2));
        Scribble();
        EXPECT_EQ(c.result, CSettings::GetHTTPReferAddr(m_buffer));
        EXPECT_STREQ(c.expected, m_buffer);
    }
}

TEST_F(SettingsTest, TheTwoValuesAreSeparateAndOverwritten)
{
    ASSERT_EQ(1, CSettings::SetHTTPReferAddr(L"http://refer.example/"));
    ASSERT_EQ(1, CSettings::SetOPMLImportUrl(L"http://import.example/list.opml"));
    // The shorter text replaces a longer one, so leftovers of the first address would show. Both
    // getters then run to prove that writing one value left the other alone.
    ASSERT_EQ(1, CSettings::SetHTTPReferAddr(L"short"));

    EXPECT_EQ(1, CSettings::GetHTTPReferAddr(m_buffer));
    EXPECT_STREQ(L"short", m_buffer);
    EXPECT_EQ(1, CSettings::GetOPMLImportUrl(m_buffer));
    EXPECT_STREQ(L"http://import.example/list.opml", m_buffer);
    EXPECT_EQ(1, CSettings::ReadString(L"HTTPReferAddr", m_buffer));
    EXPECT_STREQ(L"short", m_buffer);

    // An empty text is a stored value, so the getter answers 1 here, while for a value that does
    // not exist it answers 0.
    EXPECT_EQ(1, CSettings::WriteString(L"HTTPReferAddr", L""));
    Scribble();
    EXPECT_EQ(1, CSettings::GetHTTPReferAddr(m_buffer));
    EXPECT_STREQ(L"", m_buffer);
}

TEST_F(SettingsTest, NullArgumentsFailWithoutTouchingTheRegistry)
{
    EXPECT_EQ(0, CSettings::GetHTTPReferAddr(nullptr));
    EXPECT_EQ(0, CSettings::GetOPMLImportUrl(nullptr));
    EXPECT_EQ(0, CSettings::SetHTTPReferAddr(nullptr));
    EXPECT_EQ(0, CSettings::SetOPMLImportUrl(nullptr));
    EXPECT_EQ(0, CSettings::ReadString(nullptr, m_buffer));
    EXPECT_EQ(0, CSettings::ReadString(L"HTTPReferAddr", nullptr));
    EXPECT_EQ(0, CSettings::WriteString(nullptr, L"x"));
    EXPECT_EQ(0, CSettings::WriteString(L"HTTPReferAddr", nullptr));
    // Since a read creates the missing key, this holds only if the null checks come before the
    // registry is opened.
    EXPECT_FALSE(KeyExists());
}

// The view settings: numbers beside the two texts; what is absent, of
// another type or out of range leaves the caller's default.
TEST_F(SettingsTest, ViewSettingsRoundTripAndBadValuesLeaveTheDefaults)
{
    int zoom = 2;
    BOOL fit = TRUE, clearType = TRUE;
    EXPECT_EQ(0, CSettings::GetViewSettings(&zoom, &fit, &clearType));
    EXPECT_EQ(zoom, 2);
    EXPECT_TRUE(fit);
    EXPECT_TRUE(clearType);

    EXPECT_EQ(1, CSettings::SetZoomLevel(4));
    EXPECT_EQ(1, CSettings::SetFitToScreen(FALSE));
    EXPECT_EQ(1, CSettings::SetClearType(FALSE));
    // 5 and -1 are refused with 0, and the 4 read back below shows that the refused calls left the
    // stored level alone.
    EXPECT_EQ(0, CSettings::SetZoomLevel(5));
    EXPECT_EQ(0, CSettings::SetZoomLevel(-1));
    EXPECT_EQ(1, CSettings::GetViewSettings(&zoom, &fit, &clearType));
    EXPECT_EQ(zoom, 4);
    EXPECT_FALSE(fit);
    EXPECT_FALSE(clearType);
    DWORD type = 0;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(RawValue(L"ZoomLevel", &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // A DWORD is stored with its low byte first, so 4 becomes 04 00 00 00.
    EXPECT_EQ(bytes, (std::vector<BYTE>{4, 0, 0, 0}));

    const DWORD big = 7, two = 2;
    const WCHAR text[] = L"1";
    // Each row breaks one rule: a level above the range, a switch that is neither 0 nor 1, a text
    // where a number belongs, and a one-byte binary value. Each is planted alone, in a key deleted
    // just before, so the result 0 means that no usable value was found.
    const struct
    {
        const WCHAR* name;
        DWORD type;
        const void* data;
        DWORD size;
    } bad[] = {
        {L"ZoomLevel", REG_DWORD, &big, sizeof(big)},
        {L"FitToScreen", REG_DWORD, &two, sizeof(two)},
        {L"ClearType", REG_SZ, text, sizeof(text)},
        {L"ZoomLevel", REG_BINARY, &two, 1},
    };
    for (const auto& b : bad) {
        RegDeleteTreeW(HKEY_CURRENT_USER, testfiles::SettingsKey());
        StoreRaw(b.name, b.type, b.data, b.size);
        zoom = 2;
        fit = clearType = TRUE;
        EXPECT_EQ(0, CSettings::GetViewSettings(&zoom, &fit, &clearType));
        EXPECT_EQ(zoom, 2);
        EXPECT_TRUE(fit);
        EXPECT_TRUE(clearType);
    }
    // The text settings are not disturbed by the numbers.
    EXPECT_EQ(0, CSettings::GetHTTPReferAddr(m_buffer));
}

} // namespace
