// Links as feeds write them: relative ones ("/2026/12/post.html", "post.html")
// resolved against the element's xml:base and the feed's own address
// (net/Url resolves one reference against one base).
#pragma once
#include <windows.h>
#include <string>

struct IXMLDOMNode;

// A link read from `element`: resolved against every xml:base from the
// document's root down to the element itself, the outermost against
// documentUrl (may be null).
std::wstring ResolveElementLink(IXMLDOMNode* element, const WCHAR* documentUrl, const WCHAR* link);

// The base that relative links inside `element` resolve against: every
// xml:base from the root down to it, the outermost against documentUrl.
std::wstring ElementBase(IXMLDOMNode* element, const WCHAR* documentUrl);
