// Addresses as HTTP reads them: an absolute base and a reference resolved
// against it (RFC 3986), whether a reference names its scheme, and an
// address's parts as a request puts them on the wire.
#pragma once
#include <windows.h>
#include <string>

// The text without the white space around it ("" for null): an address as a
// feed or a server writes it, before it is read.
std::wstring TrimUrlSpace(const WCHAR* text);

// TRUE when the reference names its scheme ("http:", "mailto:").
BOOL HasUrlScheme(const WCHAR* reference);

// The reference resolved against an absolute base (RFC 3986); white space
// around the reference is dropped. A reference with a scheme, or a base
// without one, gives the reference as written.
std::wstring ResolveUrl(const WCHAR* base, const WCHAR* reference);

// A host name as the caller's buffer of kHostCapacity + 1 characters holds it.
const DWORD kHostCapacity = 260;

// Where a split address points: its port and whether it goes over TLS.
struct CUrlEndpoint
{
    WORD port = 80; // INTERNET_DEFAULT_HTTP_PORT: this header keeps wininet.h out of its callers
    BOOL secure = FALSE;
};

// A Location is UTF-8 as browsers read it, or Latin-1 when it is no UTF-8.
std::wstring WidenLocation(const std::string& text);

// The request target as it goes on the wire: never the fragment, which is the
// reader's alone, and every byte that cannot stand in a request line escaped.
std::string WireTarget(const WCHAR* object);

// The host's IDNA (punycode) form for the wire; "" when it has none.
std::string AsciiHost(const WCHAR* host);

// The host as the URL names it, brackets of an IPv6 literal dropped for the look-up.
std::wstring LookupName(const WCHAR* host);

// localhost, 127.x.x.x and ::1.
bool IsLoopback(const std::wstring& host);
