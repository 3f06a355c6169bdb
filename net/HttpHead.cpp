/*
 * Reads the head of an HTTP answer out of a growing byte buffer and answers questions about its
 * fields. TakeHead is called again as bytes arrive: it looks for the blank line with FindHeadEnd,
 * hands the text before it to Parse and leaves the body's first bytes in the buffer. The buffer
 * and the search position belong to the caller and must be kept together between calls. The
 * lookups work on the parsed fields, whose order and repeats are kept.
 */
#include "net/HttpHead.h"

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <cwctype>

std::string CResponseHead::Field(const char* name, bool* found) const
{
    for (const auto& field : fields) {
        if (_stricmp(field.first.c_str(), name) == 0) {
            if (found)
                *found = true;
            return field.second;
        }
    }
    if (found)
        *found = false;
    return std::string();
}

// Shows a repeated field, which Field hides by returning the first one; 0 means the field is
// absent.
int CResponseHead::FieldCount(const char* name) const
{
    int count = 0;
    for (const auto& field : fields)
        count += _stricmp(field.first.c_str(), name) == 0 ? 1 : 0;
    return count;
}

// Searches every field of that name, each as a comma-separated list. The values are lowered but
// token is not, so token must be given in lower case: "gzip, Chunked" has "chunked". Only whole
// items match.
bool CResponseHead::HasToken(const char* name, const char* token) const
{
    for (const auto& field : fields) {
        if (_stricmp(field.first.c_str(), name) != 0)
            continue;
        std::string value = field.second;
        for (char& c : value)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t start = 0;
        // At the last item comma becomes the size, so start ends up one past it and the loop
        // stops; an empty value still gets one pass.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos)
                comma = value.size();
            std::string part = value.substr(start, comma - start);
            const size_t first = part.find_first_not_of(" \t");
            const size_t last = part.find_last_not_of(" \t");
            if (first != std::string::npos && part.compare(first, last - first + 1, token) == 0)
                return true;
            start = comma + 1;
        }
    }
    return false;
}

// Old fields are dropped first, so one object can parse an interim head and then the final one. On
// false, status keeps its earlier value.
bool CResponseHead::Parse(const std::string& text)
{
    fields.clear();
    size_t lineEnd = text.find('\n');
    std::string line = text.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // "HTTP/1.1 200 OK" gives 1, 1, a space and 200; the reason phrase is not read.
    unsigned code = 0;
    char space = 0;
    if (line.compare(0, 5, "HTTP/") != 0 ||
        sscanf(line.c_str() + 5, "%d.%d%c%3u", &major, &minor, &space, &code) != 4 || space != ' ' ||
        code < 100 || code > 999)
        return false;
    status = code;
    while (lineEnd != std::string::npos && lineEnd + 1 < text.size()) {
        const size_t start = lineEnd + 1;
        lineEnd = text.find('\n', start);
        line = text.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            // An old folded line continues the field before it; one of
            // blanks alone adds nothing.
            const size_t text = line.find_first_not_of(" \t");
            if (text != std::string::npos)
                fields.back().second += ' ' + line.substr(text);
            continue;
        }
        // A line with no colon, or with nothing before it, is passed over and does not fail the
        // head.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        const size_t first = value.find_first_not_of(" \t");
        const size_t last = value.find_last_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        fields.emplace_back(std::move(name), std::move(value));
    }
    return true;
}
// The returned length includes the line feed that ends the last header line. For "A\r\n\r\nB" it
// is 3 and *bodyStart is 5.
size_t FindHeadEnd(const std::string& head, size_t from, size_t* bodyStart)
{
    for (size_t i = from; i < head.size(); ++i) {
        if (head[i] != '\n')
            continue;
        if (i + 1 < head.size() && head[i + 1] == '\n') {
            *bodyStart = i + 2;
            return i + 1;
        }
        if (i + 2 < head.size() && head[i + 1] == '\r' && head[i + 2] == '\n') {
            *bodyStart = i + 3;
            return i + 1;
        }
    }
    return std::string::npos;
}

FetchError TakeHead(std::string* buffer, size_t* searched, CResponseHead* head, bool* complete)
{
    *complete = false;
    // Loops because an interim head and the final one may sit in the buffer together.
    for (;;) {
        size_t bodyStart = 0;
        const size_t end = FindHeadEnd(*buffer, *searched, &bodyStart);
        if (end == std::string::npos)
            break;
        if (!head->Parse(buffer->substr(0, end)))
            return FetchError::Connect;
        buffer->erase(0, bodyStart);
        // An interim answer (100 Continue) comes before the real one.
        if (head->status >= 100 && head->status < 200) {
            *searched = 0;
            continue;
        }
        *complete = true;
        return FetchError::None;
    }
    *searched = buffer->size() > 2 ? buffer->size() - 2 : 0;
    // The next search starts two bytes back, since the buffer may end in "\n\r" with the closing
    // "\n" still to come.
    return buffer->size() > kMaxHeaderBytes ? FetchError::TooLarge : FetchError::None;
}

// In "text/xml; charset=Shift_JIS" the name starts at 18 and ends at 27. Other parameters are
// skipped.
std::wstring CharsetOfContentType(const std::wstring& type)
{
    size_t at = 0;
    while ((at = type.find(L';', at)) != std::wstring::npos) {
        ++at;
        while (at < type.size() && (type[at] == L' ' || type[at] == L'\t'))
            ++at;
        if (_wcsnicmp(type.c_str() + at, L"charset=", 8) != 0)
            continue;
        at += 8;
        const bool quoted = at < type.size() && type[at] == L'"';
        if (quoted)
            ++at;
        size_t end = at;
        while (end < type.size() && (iswalnum(type[end]) || wcschr(L"-_.:", type[end])))
            ++end;
        if (end == at || end - at > 40)
            return std::wstring();
        return type.substr(at, end - at);
    }
    return std::wstring();
}

// Widens byte by byte with no decoding, so it suits ASCII only; a Location goes through
// WidenLocation.
std::wstring WidenAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}
