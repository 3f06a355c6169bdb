// How deep a JSON text nests, counted before it is parsed: a deep document
// costs a parser far more memory (and stack) than its size.
#pragma once
#include <string>

// True when `text` opens more than maxDepth arrays and objects inside one another.
inline bool JsonNestsDeeperThan(const std::string& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
