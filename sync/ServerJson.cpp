/*
 * Turns reply text into JSON and reads ids and texts from it, reporting bad input by false or an
 * empty text. ItemIdOf hands string ids to DecimalIdOf, so both forms obey the same 64-bit limit.
 */
#include "sync/ServerJson.h"

#include "base/JsonDepth.h"
#include "base/Utf8Text.h"

using nlohmann::json;

bool ParseServerJson(const std::string& body, json* doc)
{
    if (JsonNestsDeeperThan(body, kMaxServerJsonDepth))
        return false;
    // The parser reports a bad body instead of throwing.
    *doc = json::parse(body, nullptr, false);
    return !doc->is_discarded();
}

bool ItemIdOf(const json& value, ServerItemId* id)
{
    *id = 0;
    // Tested first because is_number_integer is true for unsigned numbers too, and an id above the
    // signed range would come out negative there.
    if (value.is_number_unsigned()) {
        *id = value.get<ServerItemId>();
        return true;
    }
    if (value.is_number_integer()) {
        const long long n = value.get<long long>();
        if (n < 0)
            return false;
        *id = static_cast<ServerItemId>(n);
        return true;
    }
    if (!value.is_string())
        return false;
    return DecimalIdOf(value.get_ref<const std::string&>(), id);
}

bool DecimalIdOf(const std::string& text, ServerItemId* id)
{
    *id = 0;
    if (text.empty() || text.size() > 20)
        return false;
    ServerItemId n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const ServerItemId digit = static_cast<ServerItemId>(c - '0');
        // Checked before multiplying: for 18446744073709551616, n is 1844674407370955161 and the
        // last digit 6 allows at most 1844674407370955160, so it is refused; a last digit of 5
        // still fits.
        if (n > (~0ULL - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    *id = n;
    return true;
}

std::wstring TextMember(const json& object, const char* name)
{
    if (!object.is_object())
        return {};
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? WideOfUtf8(found->get<std::string>()) : std::wstring();
}
