#include "model/SyncAccount.h"

#include <algorithm>
#include <wincrypt.h>
#include "base/ScopedHandles.h"
#include "model/Settings.h"

namespace {

const WCHAR kSyncKind[] = L"SyncKind";
const WCHAR kSyncServer[] = L"SyncServer";
const WCHAR kSyncUser[] = L"SyncUser";
const WCHAR kSyncPassword[] = L"SyncPassword"; // REG_BINARY: the protected blob
// REG_BINARY: the protected password of the address's user info. Apart from
// the account's own: a server behind HTTP authentication has both.
const WCHAR kSyncServerPassword[] = L"SyncServerPassword";
const WCHAR kSyncAfterDownload[] = L"SyncAfterDownload";
const DWORD kMaxBlob = 64 * 1024;

BOOL ReadBlob(const WCHAR* name, std::string* blob)
{
    blob->clear();
    CScopedRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return FALSE;
    DWORD type = 0, size = 0;
    // This first query asks only for type and size, so a value of another type or above 64 KB is
    // refused before memory is set aside for it.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY ||
        size > kMaxBlob)
        return FALSE;
    blob->resize(size);
    if (size && RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&(*blob)[0]), &size) !=
                    ERROR_SUCCESS)
        return FALSE;
    // The second query put the number of bytes it really copied into size, which can be smaller if
    // the value changed in between.
    blob->resize(size);
    return TRUE;
}

BOOL WriteBlob(const WCHAR* name, const std::string& blob)
{
    CScopedRegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return FALSE;
    // The result of the delete is ignored because a value that was absent already is the wanted
    // state too.
    if (blob.empty()) {
        RegDeleteValueW(key, name); // none stored is as good as removed
        return TRUE;
    }
    return RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                          static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
}

// The "@" that ends an address's user info, npos when it has none: the
// authority's last one, since a password may hold one of its own, and the
// path and query may hold any.
size_t UserInfoEnd(const std::wstring& address)
{
    const size_t scheme = address.find(L"://");
    if (scheme == std::wstring::npos)
        return std::wstring::npos;
    const size_t authority = scheme + 3;
    const size_t authorityEnd = std::min(address.find_first_of(L"/?#", authority), address.size());
    const size_t at = address.rfind(L'@', authorityEnd - 1);
    return at != std::wstring::npos && at >= authority ? at : std::wstring::npos;
}

// None is an empty blob, which removes the value.
BOOL ProtectIfAny(const std::wstring& secret, std::string* blob)
{
    blob->clear();
    return secret.empty() || ProtectSecret(secret, blob);
}

// FALSE when a stored secret cannot be unprotected; none stored is empty.
BOOL ReadSecret(const WCHAR* name, std::wstring* secret)
{
    secret->clear();
    std::string blob;
    if (!ReadBlob(name, &blob) || blob.empty())
        return TRUE;
    return UnprotectSecret(blob, secret);
}

} // namespace

void SplitAddressPassword(const std::wstring& address, std::wstring* bare, std::wstring* password)
{
    *bare = address;
    password->clear();
    const size_t at = UserInfoEnd(address);
    if (at == std::wstring::npos)
        return;
    // The user ends at the first colon of the user info; an empty password
    // has nothing to keep apart.
    const size_t colon = address.find(L':', address.find(L"://") + 3);
    if (colon == std::wstring::npos || colon + 1 >= at)
        return;
    *password = address.substr(colon + 1, at - colon - 1);
    bare->erase(colon, at - colon);
}

BOOL ProtectSecret(const std::wstring& secret, std::string* blob)
{
    blob->clear();
    // The length is in bytes without a terminator: a secret of 3 characters gives 6. The cast only
    // satisfies the structure's type; the input is not written to.
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(WCHAR)),
                 reinterpret_cast<BYTE*>(const_cast<WCHAR*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Rillcaster sync", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    // The system allocates the output with LocalAlloc, so the caller has to free it; the owner
    // does so on return.
    CScopedLocalMemory<BYTE> owned(out.pbData);
    blob->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    return TRUE;
}

BOOL UnprotectSecret(const std::string& blob, std::wstring* secret)
{
    secret->clear();
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
    CScopedLocalMemory<BYTE> owned(out.pbData);
    secret->assign(reinterpret_cast<const WCHAR*>(out.pbData), out.cbData / sizeof(WCHAR));
    // The plain text is wiped while the buffer is still owned here; the owner frees it only after
    // this line.
    SecureZeroMemory(out.pbData, out.cbData);
    return TRUE;
}

std::wstring CSyncAccount::Identity() const
{
    std::wstring text = kind == SyncServerKind::GoogleReader ? L"greader\n" : L"ttrss\n";
    // A new password in the address leaves the account the one it was.
    std::wstring address, addressPassword;
    SplitAddressPassword(server, &address, &addressPassword);
    SecureZeroMemory(&addressPassword[0], addressPassword.size() * sizeof(WCHAR));
    // The same server written with or without its last slash is one server.
    while (!address.empty() && address.back() == L'/')
        address.pop_back();
    return text + address + L"\n" + user;
}

bool CSyncAccount::IsStored()
{
    WCHAR text[256];
    // Both reads share one buffer, so the server's text is tested before the user's overwrites it.
    return CSettings::ReadString(kSyncServer, text) && text[0] && CSettings::ReadString(kSyncUser, text) && text[0];
}

BOOL CSyncAccount::Load()
{
    WCHAR text[256];
    server = CSettings::ReadString(kSyncServer, text) ? text : L"";
    user = CSettings::ReadString(kSyncUser, text) ? text : L"";
    DWORD number = 0;
    kind = CSettings::ReadNumber(kSyncKind, &number) && number == static_cast<DWORD>(SyncServerKind::GoogleReader)
               ? SyncServerKind::GoogleReader
               : SyncServerKind::TtRss;
    DWORD after = 0;
    afterDownload = CSettings::ReadNumber(kSyncAfterDownload, &after) && after == 1;
    std::wstring addressPassword;
    const BOOL readAddressPassword = ReadSecret(kSyncServerPassword, &addressPassword);
    // Back where Save took it out: between the user and the "@".
    const size_t at = UserInfoEnd(server);
    if (!addressPassword.empty() && at != std::wstring::npos)
        server.insert(at, L":" + addressPassword);
    SecureZeroMemory(&addressPassword[0], addressPassword.size() * sizeof(WCHAR));
    return ReadSecret(kSyncPassword, &password) && readAddressPassword;
}

BOOL CSyncAccount::Save() const
{
    std::wstring address, addressPassword;
    SplitAddressPassword(server, &address, &addressPassword);
    std::string blob, addressBlob;
    const BOOL isProtected = ProtectIfAny(password, &blob) && ProtectIfAny(addressPassword, &addressBlob);
    SecureZeroMemory(&addressPassword[0], addressPassword.size() * sizeof(WCHAR));
    if (!isProtected)
        return FALSE;
    return CSettings::WriteNumber(kSyncKind, static_cast<DWORD>(kind)) &&
           CSettings::WriteString(kSyncServer, address.c_str()) && CSettings::WriteString(kSyncUser, user.c_str()) &&
           CSettings::WriteNumber(kSyncAfterDownload, afterDownload ? 1 : 0) && WriteBlob(kSyncPassword, blob) &&
           WriteBlob(kSyncServerPassword, addressBlob);
}
