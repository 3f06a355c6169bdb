/*
 * Sends one JSON body by HTTP POST and gathers the reply into the caller's result. PostJson splits
 * the address, opens the session, connection and request handles one inside the other, sends, then
 * checks the status and the announced length before it reads the reply in blocks. Each failure
 * leaves through Fail, so an error comes with an empty body. Between calls only the request count
 * in the caller's result carries over.
 */
#include "feeds/JsonPost.h"

#include <wininet.h>
#include <vector>
#include "base/ScopedHandles.h"
#include "feeds/HttpFetcher.h"

namespace {

struct CInternetTraits
{
    using Handle = HINTERNET;
    static Handle Empty() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { InternetCloseHandle(h); }
};
using CScopedInternet = CScoped<CInternetTraits>;

const WCHAR kUserAgent[] = L"Rillcaster";

void SetTimeouts(HINTERNET h, DWORD ms)
{
    InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof(ms));
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof(ms));
}

// Must run straight after the call that failed, before another API call can replace the thread's
// last error. As an argument of Fail it is evaluated before the scoped handles of PostJson are
// destroyed.
PostError ErrorOfLastCall()
{
    switch (GetLastError()) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return PostError::Resolve;
    case ERROR_INTERNET_TIMEOUT:
        return PostError::Timeout;
    // The certificate checks stay on: a server whose certificate fails them
    // is refused, never asked again without them.
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return PostError::Certificate;
    default:
        return PostError::Connect;
    }
}

BOOL Fail(CPostResult* result, PostError error)
{
    // Drops a partly read body but leaves status and requests alone, so after HttpStatus the
    // caller can still see which status came.
    result->error = error;
    result->body.clear();
    return FALSE;
}

} // namespace

BOOL PostJson(const std::wstring& url, const std::string& body, size_t maxReply, DWORD timeoutMs,
              CPostResult* result)
{
    // requests is not reset here: it adds up over calls that share one result.
    result->error = PostError::None;
    result->status = 0;
    result->body.clear();
    WCHAR host[261];
    const WCHAR* object = nullptr;
    CUrlEndpoint endpoint;
    if (!CHttpFetcher::SplitUrl(url.c_str(), host, &object, &endpoint))
        return Fail(result, PostError::Address);

    CScopedInternet internet(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!internet)
        return Fail(result, PostError::Connect);
    SetTimeouts(internet, timeoutMs);
    CScopedInternet connection(
        InternetConnectW(internet, host, endpoint.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        return Fail(result, ErrorOfLastCall());
    // Without automatic redirects a 302 comes back as the status itself and ends as HttpStatus;
    // the body is not posted on to another address.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_KEEP_CONNECTION;
    if (endpoint.secure)
        flags |= INTERNET_FLAG_SECURE;
    // The request target has to begin with a slash: "?op=x" becomes "/?op=x", and an empty object
    // becomes "/".
    std::wstring target = object[0] == L'/' ? std::wstring(object) : L"/" + std::wstring(object);
    CScopedInternet request(HttpOpenRequestW(connection, L"POST", target.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request)
        return Fail(result, ErrorOfLastCall());
    // Wine does not hand the Internet handle's time-outs down to its requests.
    SetTimeouts(connection, timeoutMs);
    SetTimeouts(request, timeoutMs);
    static const WCHAR kHeaders[] = L"Content-Type: application/json\r\n";
    // Counted before the send, so a request that fails on the way counts too.
    ++result->requests;
    if (!HttpSendRequestW(request, kHeaders, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size())))
        return Fail(result, ErrorOfLastCall());

    DWORD status = 0, size = sizeof(status);
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return Fail(result, PostError::Connect);
    result->status = status;
    if (status != HTTP_STATUS_OK)
        return Fail(result, PostError::HttpStatus);

    DWORD announced = 0;
    // HttpQueryInfoW also writes to size, so it is set again before the second query.
    size = sizeof(announced);
    const bool hasLength =
        HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &size, nullptr);
    if (hasLength && announced > maxReply)
        return Fail(result, PostError::TooLarge);
    std::vector<char> block(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, block.data(), static_cast<DWORD>(block.size()), &read))
            return Fail(result, ErrorOfLastCall());
        // A successful read of zero bytes is how WinInet marks the end of the reply.
        if (read == 0)
            break;
        // Checked before the append, so the body never outgrows the cap, even when no length was
        // announced. With a cap of 100,000, 65,536 bytes held and 40,000 just read make 105,536:
        // TooLarge.
        if (result->body.size() + read > maxReply)
            return Fail(result, PostError::TooLarge);
        result->body.append(block.data(), read);
    }
    // WinInet reports a connection closed early as a clean end.
    if (hasLength && result->body.size() != announced)
        return Fail(result, PostError::Connect);
    return TRUE;
}
