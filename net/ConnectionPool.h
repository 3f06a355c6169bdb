// Connections the servers keep open, for the next transfer to the same place:
// a few per host, not for long. Shared by every thread's transfers.
#pragma once
#include <memory>
#include <string>

#include "net/HttpConnection.h"

// The connection kept for `key` (scheme, host, port and proxy), when one is
// and the server has not closed it meanwhile; null otherwise.
std::unique_ptr<CHttpConnection> TakeIdleConnection(const std::string& key);
// Keeps a connection whose answer ended cleanly, for a later transfer.
void KeepIdleConnection(const std::string& key, std::unique_ptr<CHttpConnection> connection);
// Closes every kept connection.
void CloseIdleConnectionsInPool();
