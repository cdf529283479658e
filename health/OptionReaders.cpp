/*
 * Reads typed values from an options dictionary. The basic readers look up one key and use the
 * fallback when it holds nothing usable; the quantity and save-date readers build on them and add
 * checks. Only the save-date readers report a failure as an error.
 */
#include "health/OptionReaders.h"

#include "health/HealthDates.h"
#include "health/UnitTable.h"
#include "health/VitalholdError.h"

#include <cmath>
#include <limits>

namespace health {

std::uint64_t uintFromOptions(const ns::Value& options, std::string_view key, std::uint64_t fallback) {
  std::optional<double> number = ns::readNumber(options, key);
  if (!number) return fallback;
  double v = *number;
  // NaN and negative numbers are dealt with before the cast, since converting a double outside the
  // integer's range is undefined in C++.
  if (std::isnan(v) || v <= 0) return 0;
  constexpr double max32 = std::numeric_limits<std::uint32_t>::max();
  // The upper limit protects the same cast: 5e9 gives 4294967295, while 3.9 passes through and
  // becomes 3.
  if (v >= max32) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

double doubleFromOptions(const ns::Value& options, std::string_view key, double fallback) {
  return ns::readNumber(options, key).value_or(fallback);
}

bool boolFromOptions(const ns::Value& options, std::string_view key, bool fallback) {
  return ns::readBool(options, key).value_or(fallback);
}

std::optional<std::string> stringFromOptions(const ns::Value& options, std::string_view key,
                                             std::optional<std::string> fallback) {
  std::optional<std::string> text = ns::readString(options, key);
  return text ? text : fallback;
}

std::optional<ns::Date> dateFromOptions(const ns::Value& options, std::string_view key,
                                        std::optional<ns::Date> fallback) {
  // A value that is not text counts as absent, as with every other reader.
  std::optional<std::string> text = ns::readString(options, key);
  if (!text) return fallback;
  return parseISO8601DateFromString(*text);
}

double doubleValueFromOptions(const ns::Value& options) { return doubleFromOptions(options, "value", 0); }

ns::Date dateFromOptionsDefaultNow(const ns::Value& options) {
  if (std::optional<ns::Date> date = dateFromOptions(options, "date", std::nullopt)) return *date;
  return ns::Clock::now();
}

ns::Value metadataFromOptions(const ns::Value& options, const ns::Value& fallback) {
  const ns::Value* value = ns::member(options, "metadata");
  return value != nullptr ? *value : fallback;
}

std::optional<hk::Quantity> hkQuantityFromOptions(const ns::Value& options, std::string_view valueKey,
                                                  std::string_view unitKey) {
  // The fallback of -1 makes a missing number fail the check below, while a given 0 is still
  // accepted.
  const double value = doubleFromOptions(options, valueKey, -1);
  std::optional<hk::Unit> unit = hkUnitFromOptions(options, unitKey, std::nullopt);
  if (!unit || !std::isfinite(value) || value < 0) return std::nullopt;
  return hk::Quantity::quantityWithUnit(*unit, value);
}

ns::Result<ns::Date> saveDateFromOptions(const ns::Value& options, std::string_view key, ns::Date fallback) {
  // An absent key yields the fallback, so an empty result here can only mean text that did not
  // parse.
  if (std::optional<ns::Date> date = dateFromOptions(options, key, fallback)) return *date;
  return makeVitalholdError(VitalholdErrorCode::invalidOptions, std::string(key) + " is not a valid date");
}

ns::Result<SaveDates> saveDatesFromOptions(const ns::Value& options, std::string_view startKey,
                                           std::string_view endKey) {
  ns::Result<ns::Date> start = saveDateFromOptions(options, startKey, ns::Clock::now());
  if (!start) return start.error();
  // The end falls back to the start already read, not to a second look at the clock, so with
  // neither key given both are equal.
  ns::Result<ns::Date> end = saveDateFromOptions(options, endKey, *start);
  if (!end) return end.error();
  // Equal dates pass. An end in the past given without a start fails, because the start is then
  // now.
  if (*end < *start) {
    return makeVitalholdError(VitalholdErrorCode::invalidOptions,
                              std::string(endKey) + " must not be before " + std::string(startKey));
  }
  return SaveDates{*start, *end};
}

}  // namespace health
