// One JSON request POSTed to a web service on WinInet, its reply read into
// memory up to a cap. For the sync with a feed server; feeds themselves come
// through CHttpFetcher.
#pragma once
#include <windows.h>
#include <string>

enum class PostError : unsigned char
{
    None = 0,
    Address,     // not an http or https address
    Resolve,     // the host name did not resolve
    Connect,     // no connection, or it broke before the reply ended
    Certificate, // the https server's certificate is not trusted: refused
    Timeout,
    HttpStatus,  // an answer other than 200
    TooLarge,    // a reply larger than the cap
};

struct CPostResult
{
    PostError error = PostError::None;
    DWORD status = 0;
    std::string body;
    // Requests sent through this result so far, for the figures.
    unsigned requests = 0;
};

// POSTs body (UTF-8 JSON) to url; TRUE for a 200 reply of at most maxReply
// bytes, in result->body. Time-out of each step: timeoutMs.
BOOL PostJson(const std::wstring& url, const std::string& body, size_t maxReply, DWORD timeoutMs,
              CPostResult* result);
