// The user's settings a transfer takes, read where a caller starts one: the
// HTTP client below (net/) is handed them and never reads the registry.
#pragma once
#include "net/HttpFetcher.h"

// The Referer of the program's settings and the system's proxy.
CFetchSettings UserFetchSettings();
