#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace tandrel::rest {

// Checked conversions of one JSON scalar into a record field. Each returns
// false, leaving the field as it was, when the value does not fit: text takes
// strings, numbers (as decimal text) and booleans ("true"/"false"); a 32-bit
// field takes integers in range, reals in range (truncated) and booleans;
// a boolean takes booleans and numbers (non-zero is true); a 64-bit field
// takes integers in range.
bool assignValue(std::string& field, const Json::Value& value);
bool assignValue(int32_t& field, const Json::Value& value);
bool assignValue(int64_t& field, const Json::Value& value);
bool assignValue(bool& field, const Json::Value& value);
// Only a JSON string.
bool assignTextOnly(std::string& field, const Json::Value& value);
// The leading decimal integer of a JSON string (as "%d" reads it).
bool assignLeadingInt(int32_t& field, const Json::Value& value);

} // namespace tandrel::rest
