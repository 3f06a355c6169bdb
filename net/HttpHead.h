// The head of an HTTP answer: its status line and header fields as they came,
// and what is read from the fields' values. Pure: tested from bytes.
#pragma once
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

#include "net/FetchError.h"

// No real answer has more header; a flood is stopped as it arrives.
const size_t kMaxHeaderBytes = 64 * 1024;

// A response head as it came: the status and the header lines.
struct CResponseHead
{
    int major = 1;
    int minor = 1;
    DWORD status = 0;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that name; "" when none. *found tells an empty one from none.
    std::string Field(const char* name, bool* found = nullptr) const;
    int FieldCount(const char* name) const;
    bool HasToken(const char* name, const char* token) const;

    // Parses the text up to (not including) the blank line.
    bool Parse(const std::string& text);
};

// The end of a response head (its text's length, the blank line left out)
// searched from `from`: the first blank line, servers that end lines with a
// bare LF included. npos while it has not come; *bodyStart past the line.
size_t FindHeadEnd(const std::string& head, size_t from, size_t* bodyStart);

// One step of reading a head as its bytes come, `buffer` being all that came
// so far: once the final answer's blank line is there (interim answers such
// as 100 Continue passed over), *head is parsed, *complete set and *buffer
// keeps what followed it. *searched, 0 at the start, is where the next search
// begins. TooLarge once more than kMaxHeaderBytes came with no end in them;
// Connect for a head that is no HTTP answer.
FetchError TakeHead(std::string* buffer, size_t* searched, CResponseHead* head, bool* complete);

// "text/xml; charset=Shift_JIS" -> "Shift_JIS"; "" when no charset of up to
// 40 name characters is named.
std::wstring CharsetOfContentType(const std::wstring& type);

// Header values are bytes; those the transfer keeps are plain ASCII.
std::wstring WidenAscii(const std::string& text);
