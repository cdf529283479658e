/*
 * Clamps doubles into integer ranges and reads typed entries out of JSON dictionaries. The keyed
 * readers go through member(), which turns a missing key, a null value and a non-dictionary alike
 * into a null pointer. Each then tests the kind before it converts, so a mismatch ends as no value
 * rather than as an exception.
 */
#include "platform/foundation/Value.h"

#include <cmath>
#include <limits>

namespace ns {
namespace {

template <class Int>
Int saturate(double value) {
  // Comparisons with NaN are false, so without this test NaN would pass both bounds and reach the
  // cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The bounds as doubles: max() rounds up to 2^63 (or 2^64), so ">=" catches every overflow.
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace

std::int64_t saturatingInt64(double value) { return saturate<std::int64_t>(value); }
std::int32_t saturatingInt32(double value) { return saturate<std::int32_t>(value); }
std::uint64_t saturatingUInt64(double value) { return saturate<std::uint64_t>(value); }

// The result points into dict and holds only while dict lives unchanged: ordered_json keeps its
// entries in a vector, so adding a key may move them.
const Value* member(const Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  if (it == dict.end() || it->is_null()) return nullptr;
  return &*it;
}

bool isPresent(const Value& dict, std::string_view key) { return member(dict, key) != nullptr; }

// Integers beyond 2^53 may lose their last digits here.
std::optional<double> asNumber(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<std::string> readString(const Value& dict, std::string_view key) {
  const Value* v = member(dict, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> readNumber(const Value& dict, std::string_view key) {
  const Value* v = member(dict, key);
  return v == nullptr ? std::nullopt : asNumber(*v);
}

std::optional<bool> readBool(const Value& dict, std::string_view key) {
  const Value* v = member(dict, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const Value* readObject(const Value& dict, std::string_view key) {
  const Value* v = member(dict, key);
  return v != nullptr && v->is_object() ? v : nullptr;
}

const Value* readArray(const Value& dict, std::string_view key) {
  const Value* v = member(dict, key);
  return v != nullptr && v->is_array() ? v : nullptr;
}

}  // namespace ns
