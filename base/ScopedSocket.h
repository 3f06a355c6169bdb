// The owner of a Winsock socket, beside the other owners; a header of its own
// because winsock2.h must come before windows.h.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include "base/ScopedHandles.h"

struct CSocketTraits
{
    using Handle = SOCKET;
    static Handle Empty() { return INVALID_SOCKET; }
    static bool Valid(Handle h) { return h != INVALID_SOCKET; }
    static void Close(Handle h) { closesocket(h); }
};
using CScopedSocket = CScoped<CSocketTraits>;
