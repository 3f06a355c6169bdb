// The account on the feed server the reader syncs with, kept in the settings
// key. The password is stored protected for the current user
// (CryptProtectData): never in the subscription file, never in the clear.
// So is the password of an address with user info ("https://bob:pw@host/"):
// the stored address has it taken out, and Load puts it back.
#pragma once
#include <windows.h>
#include <string>

// The protocol the server speaks.
enum class SyncServerKind : DWORD
{
    TtRss = 0,        // Tiny Tiny RSS's JSON API
    GoogleReader = 1, // the Google Reader API (FreshRSS, Miniflux, The Old Reader, BazQux ...)
};

struct CSyncAccount
{
    SyncServerKind kind = SyncServerKind::TtRss;
    std::wstring server;   // the server's address, such as https://example.org/tt-rss/, as typed
    std::wstring user;
    std::wstring password;
    BOOL afterDownload = FALSE; // sync after each Download All

    // An account is set when it has a server and a user.
    bool IsSet() const { return !server.empty() && !user.empty(); }
    // What tells this account from any other (the kind, the server and the
    // user, not the passwords, the address's included): the sync's memory of
    // one account is never taken for another's.
    std::wstring Identity() const;
    // The same of the stored account, without unprotecting its password: cheap
    // enough for every read mark.
    static bool IsStored();

    // Absent values leave the fields empty. FALSE when a stored password (the
    // account's or the address's) cannot be unprotected (another user's or a
    // damaged one): it is then empty.
    BOOL Load();
    BOOL Save() const;
};

// The address without the password of its user info ("https://bob@host/" of
// "https://bob:pw@host/"), and that password; an address without one is
// given back whole, with an empty password.
void SplitAddressPassword(const std::wstring& address, std::wstring* bare, std::wstring* password);

// The password, protected for the current user, and back; the blob is what
// the settings store.
BOOL ProtectSecret(const std::wstring& secret, std::string* blob);
BOOL UnprotectSecret(const std::string& blob, std::wstring* secret);
