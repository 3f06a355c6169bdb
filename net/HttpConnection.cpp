/*
 * Runs one TCP connection, plain or under TLS, on a non-blocking socket. Open connects and, when
 * asked, goes on to Handshake and CheckCertificate; StartTls does the same over a connection
 * already open. Send and Receive then work through SendRaw and ReceiveRaw, which try the socket
 * first and call WaitFor only when it would block, so cancel and the deadline are watched in one
 * place. Received bytes gather in m_raw, and what the caller may have moves to m_plain. Schannel
 * credentials and the Winsock start are shared by the whole process.
 */
#include "net/HttpConnection.h"

#include <ws2tcpip.h>
#include <wincrypt.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>

#include "base/ScopedLock.h"

namespace {

// Schannel credentials are the same for every connection; acquiring them
// costs more than a handshake, so the process keeps one set.
CCriticalSection g_credentialsLock;
CredHandle g_credentials = {};
bool g_haveCredentials = false;

// Hands out a copy of the shared handle, which the caller must not free. The lock makes two first
// connections acquire it once between them. A failure is not remembered, so the next connection
// tries again.
bool TlsCredentials(CredHandle* credentials)
{
    CScopedLock lock(g_credentialsLock);
    if (!g_haveCredentials) {
        SCHANNEL_CRED settings = {};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        // The certificate is checked here, against the server's name, rather
        // than by Schannel, whose checks differ between systems.
        settings.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
        TimeStamp expiry = {};
        if (AcquireCredentialsHandleW(nullptr, const_cast<WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                      &settings, nullptr, nullptr, &g_credentials, &expiry) != SEC_E_OK)
            return false;
        g_haveCredentials = true;
    }
    *credentials = g_credentials;
    return true;
}

// With ISC_REQ_ALLOCATE_MEMORY Schannel allocates each outgoing token, and Handshake must free it.
// ISC_REQ_MANUAL_CRED_VALIDATION leaves the certificate to CheckCertificate, so a finished
// handshake alone proves nothing about the server.
const DWORD kHandshakeFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SESSION_KEY |
                              ISC_REQ_MANUAL_CRED_VALIDATION;
const size_t kReceiveBlock = 64 * 1024;
// A TLS record is at most 16 KB and its overhead; more unread is no TLS.
const size_t kMaxRawBytes = 64 * 1024;

// Holds the result of WSAStartup. There is no matching WSACleanup: Winsock stays up until the
// process ends.
struct CWinsock
{
    CWinsock()
    {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    bool ok = false;
};

bool WinsockReady()
{
    // A function's static is built once, even when several threads arrive together. A failed start
    // is kept too, and every later call returns false.
    static CWinsock winsock;
    return winsock.ok;
}

// A server reached by its address proves it with an iPAddress entry among
// its certificate's alternative names. Wine's SSL policy compares the server
// name with the DNS entries only, so an address is matched here.
bool IsAddressLiteral(const std::wstring& host, std::string* bytes)
{
    in_addr v4 = {};
    in6_addr v6 = {};
    if (InetPtonW(AF_INET, host.c_str(), &v4) == 1) {
        bytes->assign(reinterpret_cast<const char*>(&v4), sizeof(v4));
        return true;
    }
    if (InetPtonW(AF_INET6, host.c_str(), &v6) == 1) {
        bytes->assign(reinterpret_cast<const char*>(&v6), sizeof(v6));
        return true;
    }
    return false;
}

// Looks for the address among the certificate's alternative names; a certificate without that
// extension, or with one that does not decode, names no address.
bool CertificateNamesAddress(PCCERT_CONTEXT certificate, const std::string& address)
{
    const CERT_INFO* info = certificate->pCertInfo;
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (!extension)
        return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD bytes = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &bytes) ||
        !names)
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The length is compared before the bytes, so memcmp stays inside the entry and a 4-byte
        // address cannot match the start of a 16-byte one.
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == address.size() &&
                memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
    }
    // CRYPT_DECODE_ALLOC_FLAG put the whole decoded list into one block, so this one call frees
    // the entries as well.
    LocalFree(names);
    return found;
}

} // namespace

// Copies given out by TlsCredentials go dead here, so no connection may still be using TLS.
// Clearing the flag lets a later connection acquire new credentials.
void ReleaseTlsCredentials()
{
    CScopedLock lock(g_credentialsLock);
    if (g_haveCredentials)
        FreeCredentialsHandle(&g_credentials);
    g_haveCredentials = false;
}

DWORD CTransferClock::Remaining(DWORD stepMs) const
{
    // The comparison comes before the subtraction because the values are unsigned and a passed
    // deadline would wrap to a huge time. With 600 ms left, a step of 60000 gives 600; with 90000
    // left it gives 60000.
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline)
        return 0;
    const ULONGLONG left = deadline - now;
    return left < stepMs ? static_cast<DWORD>(left) : stepMs;
}

CHttpConnection::~CHttpConnection()
{
    Close();
}

// May be called at any stage and more than once, and leaves the object ready for another Open. The
// buffers are emptied so that bytes of the old connection are not read as an answer on the next.
void CHttpConnection::Close()
{
    if (m_haveContext)
        DeleteSecurityContext(&m_context);
    m_haveContext = false;
    m_socket.Reset();
    m_event.Reset();
    m_raw.clear();
    m_plain.clear();
}

CHttpConnection::Wait CHttpConnection::WaitFor(DWORD stepMs, const CTransferClock& clock)
{
    // Once the deadline is past this is a time-out without a look at the socket, which ends
    // transfers whose server keeps sending a little at a time.
    const DWORD waitMs = clock.Remaining(stepMs);
    if (waitMs == 0)
        return Wait::Timeout;
    // The cancel handle comes last so that it can be left out by the count when it is null. If
    // both are signalled, the lower index is reported, so news from the socket comes first.
    HANDLE waits[2] = {m_event, clock.cancel};
    const DWORD woke = WaitForMultipleObjects(clock.cancel ? 2 : 1, waits, FALSE, waitMs);
    if (woke == WAIT_OBJECT_0 + 1)
        return Wait::Cancelled;
    if (woke == WAIT_TIMEOUT)
        return Wait::Timeout;
    if (woke != WAIT_OBJECT_0)
        return Wait::Failed;
    // This call also resets the event, which is a manual-reset one. Without it the next wait would
    // return at once and the callers' loops would spin.
    WSANETWORKEVENTS happened = {};
    if (WSAEnumNetworkEvents(m_socket, m_event, &happened) != 0)
        return Wait::Failed;
    // Only a failed connect is judged here. A close by the server counts as Ready, and the
    // caller's next send or recv finds it out.
    if ((happened.lNetworkEvents & FD_CONNECT) && happened.iErrorCode[FD_CONNECT_BIT] != 0)
        return Wait::Failed;
    return Wait::Ready;
}

FetchError CHttpConnection::Open(const std::wstring& host, unsigned short port, bool secure,
                                 const CTransferClock& clock)
{
    Close();
    if (!WinsockReady())
        return FetchError::Connect;
    if (clock.cancel && WaitForSingleObject(clock.cancel, 0) == WAIT_OBJECT_0)
        return FetchError::Cancelled;
    // A name with letters beyond ASCII is looked up in its ASCII form.
    WCHAR asciiHost[256] = {};
    if (IdnToAscii(0, host.c_str(), -1, asciiHost, 256) <= 0)
        return FetchError::Resolve;
    ADDRINFOW hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    const std::wstring service = std::to_wstring(port);
    if (GetAddrInfoW(asciiHost, service.c_str(), &hints, &found) != 0 || !found)
        return FetchError::Resolve;
    struct CFreeAddresses
    {
        ADDRINFOW* list;
        ~CFreeAddresses() { FreeAddrInfoW(list); }
    } freeAddresses{found};

    // One budget covers all the addresses and the handshake: with connectMs at 30000 and 12000
    // spent on connecting, 18000 remain for TLS. The transfer's own deadline wins when it is
    // earlier.
    CTransferClock connectClock = clock;
    connectClock.deadline = std::min(clock.deadline, GetTickCount64() + clock.connectMs);
    FetchError failure = FetchError::Connect;
    for (ADDRINFOW* address = found; address; address = address->ai_next) {
        m_socket.Reset(WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED));
        if (!m_socket.Valid())
            continue;
        m_event.Reset(WSACreateEvent());
        // WSAEventSelect makes the socket non-blocking: no call below waits
        // anywhere but in WaitFor.
        if (!m_event.Valid() || WSAEventSelect(m_socket, m_event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
            Close();
            continue;
        }
        BOOL noDelay = TRUE;
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
        // On a non-blocking socket WSAEWOULDBLOCK is the normal answer: the connect is under way
        // and WaitFor reports how it ends.
        if (connect(m_socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            Close();
            continue;
        }
        const Wait wait = WaitFor(clock.connectMs, connectClock);
        if (wait == Wait::Ready)
            break;
        Close();
        if (wait == Wait::Cancelled)
            return FetchError::Cancelled;
        // A refused address leads to the next one, but a time-out ends the loop, since the shared
        // budget is used up and another address would have no time left.
        if (wait == Wait::Timeout) {
            failure = FetchError::Timeout;
            break;
        }
    }
    // Each failed attempt closed its socket, so a valid one here means that the loop ended on a
    // connection.
    if (!m_socket.Valid())
        return failure;
    if (!secure)
        return FetchError::None;
    const FetchError tls = Handshake(host, connectClock);
    if (tls != FetchError::None)
        Close();
    return tls;
}

// Gets a connect budget of its own, counted from this call. Nothing the server sent may still be
// unread: Handshake drops m_raw, and Receive would hand out m_plain as if it had been decrypted.
// CTransfer::OpenConnection therefore refuses a tunnel when m_early is not empty.
FetchError CHttpConnection::StartTls(const std::wstring& host, const CTransferClock& clock)
{
    CTransferClock connectClock = clock;
    connectClock.deadline = std::min(clock.deadline, GetTickCount64() + clock.connectMs);
    const FetchError tls = Handshake(host, connectClock);
    if (tls != FetchError::None)
        Close();
    return tls;
}

// Returns None only when all the bytes have gone to the socket. stepMs counts anew for each wait,
// so a slow send that keeps moving is ended by the deadline alone.
FetchError CHttpConnection::SendRaw(const char* data, size_t bytes, const CTransferClock& clock, DWORD stepMs)
{
    while (bytes > 0) {
        // send takes an int, so a large body goes in pieces of at most 1 MB.
        const int chunk = static_cast<int>(std::min<size_t>(bytes, 1 << 20));
        const int sent = send(m_socket, data, chunk, 0);
        if (sent > 0) {
            data += sent;
            bytes -= static_cast<size_t>(sent);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return FetchError::Connect;
        const Wait wait = WaitFor(stepMs, clock);
        if (wait == Wait::Cancelled)
            return FetchError::Cancelled;
        if (wait != Wait::Ready)
            return wait == Wait::Timeout ? FetchError::Timeout : FetchError::Connect;
    }
    return FetchError::None;
}

// Appends up to one block to m_raw. No error with *received at 0 means that the server closed its
// side.
FetchError CHttpConnection::ReceiveRaw(size_t* received, const CTransferClock& clock, DWORD stepMs)
{
    *received = 0;
    const size_t start = m_raw.size();
    // The room is made before recv and cut back on every way out, so that m_raw never keeps filler
    // bytes that would be taken for received data.
    m_raw.resize(start + kReceiveBlock);
    for (;;) {
        const int got = recv(m_socket, &m_raw[start], static_cast<int>(kReceiveBlock), 0);
        if (got >= 0) {
            m_raw.resize(start + static_cast<size_t>(got));
            *received = static_cast<size_t>(got);
            return FetchError::None;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            m_raw.resize(start);
            return FetchError::Connect;
        }
        const Wait wait = WaitFor(stepMs, clock);
        if (wait != Wait::Ready) {
            m_raw.resize(start);
            if (wait == Wait::Cancelled)
                return FetchError::Cancelled;
            return wait == Wait::Timeout ? FetchError::Timeout : FetchError::Connect;
        }
    }
}

// Passes tokens between Schannel and the server until the context is ready. On failure it leaves
// the connection as it is; Open and StartTls close it.
FetchError CHttpConnection::Handshake(const std::wstring& host, const CTransferClock& clock)
{
    CredHandle credentials = {};
    if (!TlsCredentials(&credentials))
        return FetchError::Connect;
    m_raw.clear();
    bool first = true;
    for (;;) {
        // Schannel reads the token from in[0] and marks in[1] as SECBUFFER_EXTRA when some of the
        // input was not used. The buffers are built anew each round because m_raw may have moved
        // or changed size.
        SecBuffer in[2] = {};
        in[0].BufferType = SECBUFFER_TOKEN;
        in[0].pvBuffer = m_raw.empty() ? nullptr : &m_raw[0];
        in[0].cbBuffer = static_cast<unsigned long>(m_raw.size());
        in[1].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc inDesc = {SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {};
        out[0].BufferType = SECBUFFER_TOKEN;
        SecBufferDesc outDesc = {SECBUFFER_VERSION, 1, out};
        unsigned long attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials, first ? nullptr : &m_context, const_cast<WCHAR*>(host.c_str()), kHandshakeFlags, 0, 0,
            first ? nullptr : &inDesc, 0, &m_context, &outDesc, &attributes, nullptr);
        // The first call creates m_context. Noting it at once lets Close delete it even if a later
        // step fails.
        if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE))
            m_haveContext = true;
        first = false;
        // The token goes out before the status is judged, because the call that completes the
        // handshake can still produce one the server waits for. It is freed before the send's
        // error is returned.
        if (out[0].pvBuffer) {
            const FetchError sent = out[0].cbBuffer
                                        ? SendRaw(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer, clock,
                                                  clock.connectMs)
                                        : FetchError::None;
            FreeContextBuffer(out[0].pvBuffer);
            if (sent != FetchError::None)
                return sent;
        }
        // An incomplete message keeps m_raw whole and reads more behind it. Otherwise only the
        // unused tail stays: of 5000 bytes with 1200 extra, the first 3800 go and the next round
        // starts without a read.
        if (status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_CONTINUE_NEEDED) {
            if (status == SEC_I_CONTINUE_NEEDED) {
                // What the call did not use stays for the next.
                if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= m_raw.size())
                    m_raw.erase(0, m_raw.size() - in[1].cbBuffer);
                else
                    m_raw.clear();
                if (!m_raw.empty())
                    continue;
            }
            // The check comes before the read, so m_raw can grow to 128 KB at most: 64 KB that
            // just pass and one more block.
            if (m_raw.size() > kMaxRawBytes)
                return FetchError::Connect;
            size_t got = 0;
            const FetchError error = ReceiveRaw(&got, clock, clock.connectMs);
            if (error != FetchError::None)
                return error;
            if (got == 0)
                return FetchError::Connect;
            continue;
        }
        if (status != SEC_E_OK)
            return status == SEC_E_UNTRUSTED_ROOT || status == SEC_E_CERT_EXPIRED || status == SEC_E_WRONG_PRINCIPAL
                       ? FetchError::Certificate
                       : FetchError::Connect;
        // Bytes behind the last handshake message are already encrypted records. They stay in
        // m_raw for Receive, which would otherwise lose the start of the stream.
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= m_raw.size())
            m_raw.erase(0, m_raw.size() - in[1].cbBuffer);
        else
            m_raw.clear();
        break;
    }
    // Send needs these sizes to lay out its records, and they are known only once the handshake is
    // complete.
    if (QueryContextAttributesW(&m_context, SECPKG_ATTR_STREAM_SIZES, &m_sizes) != SEC_E_OK)
        return FetchError::Connect;
    m_secure = true;
    return CheckCertificate(host);
}

// Builds the chain, matches an address literal by hand, then lets the SSL policy judge the chain
// and, for a name, the host. Whatever cannot be established counts as Certificate.
FetchError CHttpConnection::CheckCertificate(const std::wstring& host)
{
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(&m_context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
        !certificate)
        return FetchError::Certificate;
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                      const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof(chainPara);
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 3;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store goes in as an extra one, since it holds the intermediate
    // certificates the server sent.
    const BOOL built = CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0,
                                               nullptr, &chain);
    // The address is matched before the certificate is freed; after that only the chain is needed.
    std::string address;
    const bool byAddress = IsAddressLiteral(host, &address);
    const bool addressNamed = byAddress && CertificateNamesAddress(certificate, address);
    CertFreeCertificateContext(certificate);
    if (!built || !chain)
        return FetchError::Certificate;
    if (byAddress && !addressNamed) {
        CertFreeCertificateChain(chain);
        return FetchError::Certificate;
    }
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
    ssl.cbSize = sizeof(ssl);
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<WCHAR*>(host.c_str());
    // The address was matched above; the policy still checks the chain.
    if (byAddress)
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof(policy);
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict = {};
    verdict.cbSize = sizeof(verdict);
    const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict);
    CertFreeCertificateChain(chain);
    // The return value only says that the policy could be applied; the judgement itself is in
    // dwError, so both must be good.
    return checked && verdict.dwError == 0 ? FetchError::None : FetchError::Certificate;
}

FetchError CHttpConnection::Send(const char* data, size_t bytes, const CTransferClock& clock)
{
    if (!m_socket.Valid())
        return FetchError::Connect;
    if (!m_secure)
        return SendRaw(data, bytes, clock, clock.idleMs);
    std::string record;
    while (bytes > 0) {
        // A record has a largest size: at a cbMaximumMessage of 16384, 40000 bytes go out as
        // 16384, 16384 and 7232.
        const size_t chunk = std::min<size_t>(bytes, m_sizes.cbMaximumMessage);
        // Header, data and trailer lie side by side in one string, because EncryptMessage works in
        // place and the result is sent in one piece.
        record.assign(m_sizes.cbHeader + chunk + m_sizes.cbTrailer, '\0');
        memcpy(&record[m_sizes.cbHeader], data, chunk);
        SecBuffer parts[4] = {};
        parts[0] = {m_sizes.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]};
        parts[1] = {static_cast<unsigned long>(chunk), SECBUFFER_DATA, &record[m_sizes.cbHeader]};
        parts[2] = {m_sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[m_sizes.cbHeader + chunk]};
        parts[3].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, parts};
        if (EncryptMessage(&m_context, 0, &desc, 0) != SEC_E_OK)
            return FetchError::Connect;
        // The lengths are read back after the encryption: the trailer may turn out shorter than
        // the room kept for it, and record.size() would send filler.
        const FetchError sent =
            SendRaw(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer, clock, clock.idleMs);
        if (sent != FetchError::None)
            return sent;
        data += chunk;
        bytes -= chunk;
    }
    return FetchError::None;
}

// Serves m_plain first and touches the network only when it is empty. A call may return less than
// capacity; 0 bytes without an error is the end of the stream.
FetchError CHttpConnection::Receive(char* buffer, size_t capacity, size_t* received, const CTransferClock& clock)
{
    *received = 0;
    if (!m_socket.Valid())
        return FetchError::Connect;
    // A loop, because a record can decrypt to no data at all and one record may need several
    // reads.
    while (m_plain.empty()) {
        if (!m_secure) {
            size_t got = 0;
            const FetchError error = ReceiveRaw(&got, clock, clock.idleMs);
            if (error != FetchError::None || got == 0)
                return error;
            // Without TLS the received bytes are already plain; m_plain is empty here, so a swap
            // hands them over without a copy.
            m_plain.swap(m_raw);
            m_raw.clear();
            break;
        }
        if (!m_raw.empty()) {
            SecBuffer parts[4] = {};
            parts[0] = {static_cast<unsigned long>(m_raw.size()), SECBUFFER_DATA, &m_raw[0]};
            parts[1].BufferType = parts[2].BufferType = parts[3].BufferType = SECBUFFER_EMPTY;
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = DecryptMessage(&m_context, &desc, 0, nullptr);
            if (status == SEC_E_OK) {
                // The parts point into m_raw, which was decrypted in place, so the start of the
                // next record is copied out before m_raw is replaced.
                std::string extra;
                for (const SecBuffer& part : parts) {
                    if (part.BufferType == SECBUFFER_DATA)
                        m_plain.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                    else if (part.BufferType == SECBUFFER_EXTRA)
                        extra.assign(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                }
                m_raw.swap(extra);
                continue;
            }
            if (status == SEC_I_CONTEXT_EXPIRED)
                return FetchError::None; // the server's close_notify: a clean end
            // An incomplete record is no failure: m_raw stays as it is and the read below adds to
            // it.
            if (status != SEC_E_INCOMPLETE_MESSAGE)
                return FetchError::Connect;
            if (m_raw.size() > kMaxRawBytes)
                return FetchError::Connect;
        }
        size_t got = 0;
        const FetchError error = ReceiveRaw(&got, clock, clock.idleMs);
        if (error != FetchError::None || got == 0)
            return error;
    }
    // What does not fit waits for the next call: of 50000 bytes, a buffer of 16384 leaves 33616 in
    // m_plain.
    const size_t bytes = std::min(capacity, m_plain.size());
    memcpy(buffer, m_plain.data(), bytes);
    m_plain.erase(0, bytes);
    *received = bytes;
    return FetchError::None;
}

bool CHttpConnection::StillIdle()
{
    // Bytes left in either buffer belong to no request, and the next response would be read from
    // them.
    if (!m_socket.Valid() || !m_plain.empty() || !m_raw.empty())
        return false;
    char probe = 0;
    // The socket does not block, so this returns at once, and MSG_PEEK takes nothing from the
    // stream. 0 means that the server closed and 1 that it sent something unasked; only
    // WSAEWOULDBLOCK shows a quiet, open connection.
    const int got = recv(m_socket, &probe, 1, MSG_PEEK);
    return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
}
