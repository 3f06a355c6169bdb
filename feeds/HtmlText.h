// Texts between plain text and HTML: escaping a text for a page, the text a
// piece of HTML shows, and cutting HTML without breaking a tag or a reference.
#pragma once
#include <windows.h>
#include <string>

// Appends the text so that a page shows it as it is: "&", "<", ">" and the
// double quote become references; for an attribute value also the apostrophe.
void AppendEscapedHtml(std::wstring* out, const WCHAR* text, bool attribute = false);
std::wstring EscapeHtml(const WCHAR* text, bool attribute = false);

// The text that HTML shows: tags and comments dropped, character references
// decoded, runs of white space made one space, trimmed.
std::wstring HtmlToPlainText(const WCHAR* html);

// The longest start of html, at most maxLength characters, that ends neither
// inside a tag, a comment, a character reference nor a surrogate pair.
size_t SafeHtmlCut(const std::wstring& html, size_t maxLength);
