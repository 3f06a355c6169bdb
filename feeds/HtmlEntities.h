// HTML5's named character references ("eacute", "rsquo", "NotEqualTilde"...).
#pragma once
#include <cstddef>
#include <string>

// Appends the characters of the reference named name[0..length) (without "&"
// and ";") to *out; false (nothing appended) when HTML has no such name.
bool AppendHtmlEntity(const wchar_t* name, size_t length, std::wstring* out);
