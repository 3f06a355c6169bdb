// A feed's HTML as a page may show it: an allow-list of elements and
// attributes, so that a feed can neither run script nor load what the reader
// did not ask for, with its relative links made whole.
#pragma once
#include <windows.h>
#include <string>

// The HTML with only the elements and attributes a reader shows: script,
// style and their kind dropped with their content; form, frame, object,
// embed, meta, base, link and every unknown element dropped keeping their
// text; on* attributes dropped; a style attribute keeps only the colour,
// font and alignment declarations whose values it can check, rebuilt; a link
// or image whose address is not http(s), ftp, mailto, news or tel
// (javascript:, data:, vbscript:...) loses the address. An audio or video
// becomes a link to its http(s) file (a video's poster as the link's
// picture), an iframe a link to its http(s) address; their content stays
// after it. Relative addresses are resolved against `base` (may be null or
// relative: they stay as written).
std::wstring SanitizeHtml(const WCHAR* html, const WCHAR* base);
