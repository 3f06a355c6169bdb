// The sync of the subscription list, the read marks and the stars with a
// feed server of either kind (sync/SyncServer.h). A sync reads both sides,
// asks the planner what to do (sync/SyncPlan.h, where the rules are), carries
// it out on the server, then here, and saves what was agreed on.
// Offline first: every call to the server comes before any change here, so a
// sync that fails on the way leaves the list, the cache and the read state as
// they were and keeps every queued mark; marks the server has taken leave the
// queue batch by batch, so nothing is sent twice.
// What a sync remembers of an account (the agreed sites and stars, what was
// seen there, the server's own addresses of sites) is that account's alone:
// another server or user starts from nothing agreed, so it never removes
// anything here.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "sync/SyncServer.h"

struct CSyncAccount;

// A site the server would not take; the other sites went on.
struct CSiteFailure
{
    std::wstring site; // its title, else its address
    CServerError error;
};

struct CSyncOutcome
{
    ServerFailure failure = ServerFailure::None;
    FetchError transfer = FetchError::None; // for ServerFailure::Transfer
    DWORD httpStatus = 0;
    std::wstring serverError;             // for ServerFailure::Refused: the server's word
    bool localFailed = false;  // the list or the sync files could not be read or written
    bool declined = false;     // the user kept sites the server no longer has
    int addedHere = 0;
    int removedHere = 0;
    int subscribedThere = 0;   // only those the server holds after
    int unsubscribedThere = 0;
    int marksSent = 0;
    int marksApplied = 0;
    int starsSent = 0;     // stars given and taken there
    int starsApplied = 0;  // favorites added and removed here
    std::vector<CSiteFailure> siteFailures;
    unsigned requests = 0;

    bool Succeeded() const { return failure == ServerFailure::None && !localFailed; }
};

// Asked before more than kConfirmRemovalsAbove sites the server no longer has
// are removed here; FALSE keeps them (and asks again at the next sync).
typedef BOOL (*ConfirmRemovals)(void* context, int count);

class CSyncEngine
{
public:
    // Syncs the list in listPath (and the files beside it) with the account's
    // server.
    static CSyncOutcome Run(const CSyncAccount& account, const WCHAR* listPath, ConfirmRemovals confirm,
                            void* context);
    // The same with a server made already (for tests of one protocol).
    static CSyncOutcome Run(ISyncServer& server, const CSyncAccount& account, const WCHAR* listPath,
                            ConfirmRemovals confirm, void* context);

    // The SHA1 of a headline's key as Tiny Tiny RSS hashes guids,
    // "SHA1:<40 hex digits>".
    static std::string KeyHash(const std::wstring& key);
};
