// The sync of the subscription list and the read marks with a Tiny Tiny RSS
// server. Offline first: every call to the server comes before any change
// here, so a sync that fails on the way leaves the list, the cache and the
// read state as they were and keeps every queued mark; marks the server has
// taken leave the queue batch by batch, so nothing is sent twice.
//
// Subscriptions: the addresses agreed at the last sync ("myChannels.synced")
// tell a new feed from a removed one. A feed on one side only is new there
// when it is not among them, and removed from the other side when it is.
// Read marks: a headline read on either side ends up read on both (read wins).
// Stars (the favorites): the keys starred on both sides at the last sync
// ("myChannels.starred") tell a star given on one side from one taken on the
// other; when both sides changed, a starred headline stays starred.
#pragma once
#include <windows.h>
#include <string>
#include "sync/TtRssClient.h"

struct CSyncAccount;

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
    int subscribedThere = 0;
    int unsubscribedThere = 0;
    int marksSent = 0;
    int marksApplied = 0;
    int starsSent = 0;     // stars given and taken there
    int starsApplied = 0;  // favorites added and removed here
    unsigned requests = 0;

    bool Succeeded() const { return failure == ServerFailure::None && !localFailed; }
};

// Asked before more than kConfirmRemovalsAbove sites the server no longer has
// are removed here; FALSE keeps them (and asks again at the next sync).
typedef BOOL (*ConfirmRemovals)(void* context, int count);

class CSyncEngine
{
public:
    static const int kConfirmRemovalsAbove = 3;

    // Syncs the list in listPath (and the files beside it) with the account's
    // server.
    static CSyncOutcome Run(const CSyncAccount& account, const WCHAR* listPath, ConfirmRemovals confirm,
                            void* context);

    // The server's SHA1 of a headline's key, "SHA1:<40 hex digits>".
    static std::string KeyHash(const std::wstring& key);
};
