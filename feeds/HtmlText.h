// Texts between plain text and HTML: escaping a text for a page, the text a
// piece of HTML shows, and cutting HTML without breaking a tag or a reference.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

// Appends the text so that a page shows it as it is: "&", "<", ">" and the
// double quote become references; for an attribute value also the apostrophe.
void AppendEscapedHtml(std::wstring* out, const WCHAR* text, bool attribute = false);
std::wstring EscapeHtml(const WCHAR* text, bool attribute = false);

// The text that HTML shows: tags and comments dropped, the content of script
// and style too, an image's alt text in its place, character references
// decoded, runs of white space made one space, trimmed.
std::wstring HtmlToPlainText(const WCHAR* html);

// The text with its character references decoded; the rest as it is.
std::wstring DecodeHtmlReferences(const WCHAR* begin, const WCHAR* end);

// One tag as a browser reads it: the name lower-cased, the attributes in
// order with their names lower-cased and their values decoded.
struct HtmlTag
{
    std::wstring name;
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    const std::wstring* Attribute(const WCHAR* attributeName) const;
};

// Markup starting at p ("<" that opens markup): a tag into *tag, a comment,
// doctype or processing instruction with an empty tag name. Returns the
// character after it, or null when it does not end.
const WCHAR* ReadHtmlMarkup(const WCHAR* p, HtmlTag* tag);

// TRUE for "<" that opens markup, as in browsers: before a letter, "/", "!"
// or "?"; "a < b" is text.
BOOL OpensHtmlMarkup(const WCHAR* p);

// TRUE for an element whose content is no text a page shows (script, style).
BOOL IsHiddenHtmlElement(const std::wstring& lowerName);

// After the start tag of such an element at p: past its end tag; null when
// it has none, so that the rest is its content.
const WCHAR* SkipHtmlElementContent(const WCHAR* p, const std::wstring& lowerName);

// The longest start of html, at most maxLength characters, that ends neither
// inside a tag, a comment, a character reference nor a surrogate pair.
size_t SafeHtmlCut(const std::wstring& html, size_t maxLength);
