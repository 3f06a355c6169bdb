#include "model/SyncAccount.h"

#include <wincrypt.h>
#include "base/ScopedHandles.h"
#include "model/Settings.h"

namespace {

const WCHAR kSyncKind[] = L"SyncKind";
const WCHAR kSyncServer[] = L"SyncServer";
const WCHAR kSyncUser[] = L"SyncUser";
const WCHAR kSyncPassword[] = L"SyncPassword"; // REG_BINARY: the protected blob
const WCHAR kSyncAfterDownload[] = L"SyncAfterDownload";
const DWORD kMaxBlob = 64 * 1024;

BOOL ReadBlob(const WCHAR* name, std::string* blob)
{
    blob->clear();
    CScopedRegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return FALSE;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY ||
        size > kMaxBlob)
        return FALSE;
    blob->resize(size);
    if (size && RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&(*blob)[0]), &size) !=
                    ERROR_SUCCESS)
        return FALSE;
    blob->resize(size);
    return TRUE;
}

BOOL WriteBlob(const WCHAR* name, const std::string& blob)
{
    CScopedRegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CSettings::GetKey(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return FALSE;
    if (blob.empty()) {
        RegDeleteValueW(key, name); // none stored is as good as removed
        return TRUE;
    }
    return RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                          static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
}

} // namespace

BOOL ProtectSecret(const std::wstring& secret, std::string* blob)
{
    blob->clear();
    DATA_BLOB in{static_cast<DWORD>(secret.size() * sizeof(WCHAR)),
                 reinterpret_cast<BYTE*>(const_cast<WCHAR*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Rillcaster sync", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return FALSE;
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
    SecureZeroMemory(out.pbData, out.cbData);
    return TRUE;
}

std::wstring CSyncAccount::Identity() const
{
    std::wstring text = kind == SyncServerKind::GoogleReader ? L"greader\n" : L"ttrss\n";
    // The same server written with or without its last slash is one server.
    std::wstring address = server;
    while (!address.empty() && address.back() == L'/')
        address.pop_back();
    return text + address + L"\n" + user;
}

bool CSyncAccount::IsStored()
{
    WCHAR text[256];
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
    password.clear();
    std::string blob;
    if (!ReadBlob(kSyncPassword, &blob) || blob.empty())
        return TRUE;
    return UnprotectSecret(blob, &password);
}

BOOL CSyncAccount::Save() const
{
    std::string blob;
    if (!password.empty() && !ProtectSecret(password, &blob))
        return FALSE;
    return CSettings::WriteNumber(kSyncKind, static_cast<DWORD>(kind)) &&
           CSettings::WriteString(kSyncServer, server.c_str()) && CSettings::WriteString(kSyncUser, user.c_str()) &&
           CSettings::WriteNumber(kSyncAfterDownload, afterDownload ? 1 : 0) && WriteBlob(kSyncPassword, blob);
}
