// Why a transfer failed, a header of its own: every step of one (the
// connection, the answer's head and framing, its decoding) and the callers
// that store it need it without the rest of the client.
#pragma once

// Why a transfer failed. The stored form (FailureCode) is a short word such as
// "timeout" or "http 404"; the user's texts come from the string table.
enum class FetchError : unsigned char
{
    None = 0,
    Resolve,    // the host name did not resolve
    Connect,    // no connection, or it broke before an answer
    Timeout,    // a time-out or the whole-transfer deadline
    HttpStatus, // an answer other than 200 or 304; CFetchResult::status has it
    Cut,        // the body ended before its announced length
    Redirects,  // too many redirections, or one that cannot be followed
    Decode,     // a compressed body that does not decode, or an unknown coding
    TooLarge,   // more than the body or header limit
    Write,      // the body could not be stored
    Cancelled,  // the caller's cancel
    NotFeed,    // what came is no feed (set by the caller's body check)
    Malformed,  // a feed that ends before its document does (body check)
    Certificate, // the https server's certificate is not trusted for its name
    SlowRead,   // a stored feed's reading on the run's thread gave up (feeds/ReadLimits.h)
};
