// One TCP connection of the HTTP client, over TLS (Schannel) when asked, on a
// non-blocking socket. Every wait in it watches the transfer's cancel event
// and its clock as well as the socket, so a connection ends when it is told
// to, whatever the server does: under Wine neither WinInet nor WinHTTP wakes a
// call blocked on a silent or dripping server when its handle is closed, in
// synchronous or asynchronous mode (measured: none ended within 5 s).
#pragma once
#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#include <schannel.h>
#include <string>

#include "base/ScopedHandles.h"
#include "base/ScopedSocket.h"
#include "net/FetchError.h"

// The limits every step of one transfer keeps to.
struct CTransferClock
{
    HANDLE cancel = nullptr;      // manual-reset event, or null
    ULONGLONG deadline = 0;       // GetTickCount64() by which the whole transfer ends
    DWORD connectMs = 30 * 1000;  // connect and TLS handshake
    DWORD idleMs = 60 * 1000;     // the most the server may stay silent

    // The time a wait of up to `stepMs` may take; 0 once the deadline is past.
    DWORD Remaining(DWORD stepMs) const;
};

class CHttpConnection
{
public:
    CHttpConnection() = default;
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // Resolves, connects and, for `secure`, makes the TLS handshake and checks
    // the server's certificate for `host`.
    FetchError Open(const std::wstring& host, unsigned short port, bool secure, const CTransferClock& clock);
    // TLS over the connection already open (a tunnel through a proxy).
    FetchError StartTls(const std::wstring& host, const CTransferClock& clock);

    FetchError Send(const char* data, size_t bytes, const CTransferClock& clock);
    // Up to `capacity` bytes into buffer; *received 0 means the server closed.
    FetchError Receive(char* buffer, size_t capacity, size_t* received, const CTransferClock& clock);
    // Bytes that arrived beyond what a response used, given back for the next one.
    void Unread(const char* data, size_t bytes) { m_plain.insert(0, data, bytes); }
    // Whether an idle connection can take another request: nothing arrived
    // and the server has not closed it.
    bool StillIdle();

    void Close();

private:
    enum class Wait { Ready, Cancelled, Timeout, Failed };
    Wait WaitFor(DWORD stepMs, const CTransferClock& clock);
    FetchError SendRaw(const char* data, size_t bytes, const CTransferClock& clock, DWORD stepMs);
    FetchError ReceiveRaw(size_t* received, const CTransferClock& clock, DWORD stepMs);
    FetchError Handshake(const std::wstring& host, const CTransferClock& clock);
    FetchError CheckCertificate(const std::wstring& host);

    CScopedSocket m_socket;
    CScopedHandle m_event; // a WSAEVENT is an event handle
    bool m_secure = false;
    bool m_haveContext = false;
    CtxtHandle m_context = {};
    SecPkgContext_StreamSizes m_sizes = {};
    std::string m_raw;   // bytes received and not yet decrypted
    std::string m_plain; // decrypted bytes not yet handed out
};

// Closes the process's Schannel credentials; for the end of a test program.
void ReleaseTlsCredentials();
