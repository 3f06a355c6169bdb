/*
 * Turns an account's kind into the matching protocol client, handed over as an owned ISyncServer.
 */
#include "sync/SyncServer.h"

#include "model/SyncAccount.h"
#include "sync/GReaderServer.h"
#include "sync/TtRssServer.h"

std::unique_ptr<ISyncServer> MakeSyncServer(const CSyncAccount& account)
{
    switch (account.kind) {
    case SyncServerKind::TtRss:
        return std::make_unique<CTtRssServer>(account.server);
    case SyncServerKind::GoogleReader:
        return std::make_unique<CGReaderServer>(account.server);
    default:
        // A kind without a client yields null, so test the result before calling Login.
        return nullptr;
    }
}
