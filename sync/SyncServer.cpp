#include "sync/SyncServer.h"

#include "model/SyncAccount.h"
#include "sync/TtRssServer.h"

std::unique_ptr<ISyncServer> MakeSyncServer(const CSyncAccount& account)
{
    switch (account.kind) {
    case SyncServerKind::TtRss:
        return std::make_unique<CTtRssServer>(account.server);
    default:
        return nullptr;
    }
}
