// Addresses as HTTP reads them: an absolute base and a reference resolved
// against it (RFC 3986), and whether a reference names its scheme.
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
