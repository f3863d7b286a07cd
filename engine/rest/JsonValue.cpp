/*
 * Converts single JSON values into typed record fields, refusing what a field cannot hold. The
 * overloads switch on the type jsoncpp stored, so null, arrays and objects end in a false return.
 * The field is written only after the checks pass, which lets a caller keep a default by ignoring
 * a failure.
 */
#include "rest/JsonValue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tandrel::rest {

bool assignValue(std::string& field, const Json::Value& value)
{
    switch (value.type()) {
    case Json::stringValue:
        field = value.asString();
        return true;
    case Json::intValue:
        field = std::to_string(value.asLargestInt());
        return true;
    case Json::uintValue:
        field = std::to_string(value.asLargestUInt());
        return true;
    case Json::realValue:
        // jsoncpp formats the real itself; std::to_string would force six decimals, turning 0.5
        // into 0.500000.
        field = value.asString();
        return true;
    case Json::booleanValue:
        field = value.asBool() ? "true" : "false";
        return true;
    default:
        return false;
    }
}

bool assignValue(int32_t& field, const Json::Value& value)
{
    // Held as 64-bit values so that the comparison happens before any narrowing.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    switch (value.type()) {
    case Json::intValue: {
        const int64_t v = value.asLargestInt();
        if (v < kMin || v > kMax)
            return false;
        field = static_cast<int32_t>(v);
        return true;
    }
    case Json::uintValue: {
        const uint64_t v = value.asLargestUInt();
        // An unsigned value needs only the upper bound: 2147483647 passes, 2147483648 is refused.
        if (v > static_cast<uint64_t>(kMax))
            return false;
        field = static_cast<int32_t>(v);
        return true;
    }
    case Json::realValue: {
        const double v = value.asDouble();
        // Truncation toward zero must land inside the range; NaN fails both.
        if (!(v > static_cast<double>(kMin) - 1.0 && v < static_cast<double>(kMax) + 1.0))
            return false;
        // The range check must come first, since converting an out-of-range double to an integer
        // is undefined behaviour. 2147483647.9 passes and becomes 2147483647, while 2147483648.0
        // is refused.
        field = static_cast<int32_t>(v);
        return true;
    }
    case Json::booleanValue:
        field = value.asBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Stricter than the 32-bit overload: reals and booleans are refused here.
bool assignValue(int64_t& field, const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue:
        field = value.asLargestInt();
        return true;
    case Json::uintValue:
        if (value.asLargestUInt() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        field = static_cast<int64_t>(value.asLargestUInt());
        return true;
    default:
        return false;
    }
}

bool assignValue(bool& field, const Json::Value& value)
{
    switch (value.type()) {
    case Json::booleanValue:
        field = value.asBool();
        return true;
    case Json::intValue:
        field = value.asLargestInt() != 0;
        return true;
    case Json::uintValue:
        field = value.asLargestUInt() != 0;
        return true;
    case Json::realValue:
        field = value.asDouble() != 0.0;
        return true;
    default:
        return false;
    }
}

bool assignTextOnly(std::string& field, const Json::Value& value)
{
    // Without this test asString would also turn numbers and booleans into text.
    if (!value.isString())
        return false;
    field = value.asString();
    return true;
}

// strtol skips leading white space and stops at the first non-digit, so "42abc" gives 42.
bool assignLeadingInt(int32_t& field, const Json::Value& value)
{
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // reject a good number.
    errno = 0;
    const long v = std::strtol(start, &end, 10);
    // An unmoved end pointer means no digits were found, as with empty text. The explicit limits
    // matter where long has 64 bits: 3000000000 then parses without ERANGE but does not fit the
    // field.
    if (end == start || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return false;
    field = static_cast<int32_t>(v);
    return true;
}

} // namespace tandrel::rest
