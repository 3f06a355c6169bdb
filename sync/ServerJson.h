// Reading what a feed server answers in JSON, bounded as a feed is: a reply
// is outside input however trusted the server.
#pragma once
#include <string>
#include <nlohmann/json.hpp>
#include "sync/SyncServer.h"

// The deepest nesting of arrays and objects a reply may have: the replies
// the sync reads nest four or five deep.
inline constexpr int kMaxServerJsonDepth = 64;

// Parses a reply; false for a body that is not JSON or nests deeper than
// kMaxServerJsonDepth (refused before it is parsed: a deep reply would cost
// far more memory than its size).
bool ParseServerJson(const std::string& body, nlohmann::json* doc);

// A string of decimal digits as a number; false for anything else, an empty
// string or one past 64 bits (never cut short).
bool DecimalIdOf(const std::string& text, ServerItemId* id);

// A headline's id from a JSON number or a string of decimal digits; false
// for anything else, a negative id, or one past 64 bits (never cut short).
bool ItemIdOf(const nlohmann::json& value, ServerItemId* id);

// A string member's text, or empty when it is absent or not a string.
std::wstring TextMember(const nlohmann::json& object, const char* name);
