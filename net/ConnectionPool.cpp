#include "net/ConnectionPool.h"

#include <iterator>
#include <list>

#include "base/ScopedLock.h"

namespace {

// Connections kept alive between transfers: a few per host, not for long.
const size_t kMaxIdleConnections = 64;
const ULONGLONG kIdleKeepMs = 15 * 1000;

// Connections the server keeps open, for the next transfer to the same place.
struct CIdleConnection
{
    std::string key;
    std::unique_ptr<CHttpConnection> connection;
    ULONGLONG since = 0;
};
CCriticalSection g_idleLock;
std::list<CIdleConnection> g_idle;

} // namespace

std::unique_ptr<CHttpConnection> TakeIdleConnection(const std::string& key)
{
    std::list<CIdleConnection> expired;
    std::unique_ptr<CHttpConnection> found;
    {
        CScopedLock lock(g_idleLock);
        const ULONGLONG now = GetTickCount64();
        for (auto it = g_idle.begin(); it != g_idle.end();) {
            auto next = std::next(it);
            if (now - it->since > kIdleKeepMs)
                expired.splice(expired.end(), g_idle, it);
            else if (!found && it->key == key) {
                found = std::move(it->connection);
                g_idle.erase(it);
            }
            it = next;
        }
    }
    // A connection the server has closed meanwhile reads as ready with nothing.
    if (found && !found->StillIdle())
        found.reset();
    return found;
}

void KeepIdleConnection(const std::string& key, std::unique_ptr<CHttpConnection> connection)
{
    std::unique_ptr<CHttpConnection> dropped;
    CScopedLock lock(g_idleLock);
    if (g_idle.size() >= kMaxIdleConnections) {
        dropped = std::move(g_idle.front().connection);
        g_idle.pop_front();
    }
    CIdleConnection idle;
    idle.key = key;
    idle.connection = std::move(connection);
    idle.since = GetTickCount64();
    g_idle.push_back(std::move(idle));
}

void CloseIdleConnectionsInPool()
{
    std::list<CIdleConnection> closing;
    {
        CScopedLock lock(g_idleLock);
        closing.swap(g_idle);
    }
}
