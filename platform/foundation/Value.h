#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// What crosses between JavaScript and native code: null, bool, number, string, array, object.
using Value = nlohmann::ordered_json;

// Saturating conversions from a double: NaN gives 0, values out of range are clamped, fractions
// are truncated toward zero. Never undefined behaviour.
std::int64_t saturatingInt64(double value);
std::int32_t saturatingInt32(double value);
std::uint64_t saturatingUInt64(double value);

// Readers over a dictionary. "Present" means the key exists and is not null; a value of the wrong
// kind reads as absent. A boolean is never a number and a number is never a boolean.
bool isPresent(const Value& dict, std::string_view key);
const Value* member(const Value& dict, std::string_view key);  // present member or nullptr
std::optional<std::string> readString(const Value& dict, std::string_view key);
std::optional<double> readNumber(const Value& dict, std::string_view key);
std::optional<bool> readBool(const Value& dict, std::string_view key);
const Value* readObject(const Value& dict, std::string_view key);
const Value* readArray(const Value& dict, std::string_view key);

// Kind tests that keep bool and number apart.
inline bool isNumber(const Value& v) { return v.is_number(); }
inline bool isBool(const Value& v) { return v.is_boolean(); }
// The value as a double when it is a number (integer or floating), else nothing.
std::optional<double> asNumber(const Value& v);

}  // namespace ns
