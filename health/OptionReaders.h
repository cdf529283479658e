#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Quantity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers that turn one entry of a health options dictionary into a native value. A key is
// present when it holds a value other than null; a value of the wrong kind reads as absent, so
// JavaScript can never make a reader abort.
namespace health {

// 32-bit unsigned value of a number, widened: negative or NaN gives 0, huge values UINT32_MAX,
// fractions are cut toward zero.
std::uint64_t uintFromOptions(const ns::Value& options, std::string_view key, std::uint64_t fallback);
double doubleFromOptions(const ns::Value& options, std::string_view key, double fallback);
bool boolFromOptions(const ns::Value& options, std::string_view key, bool fallback);
// The value as it stands when it is a string, else the fallback.
std::optional<std::string> stringFromOptions(const ns::Value& options, std::string_view key,
                                             std::optional<std::string> fallback);
// Absent (or not text): the fallback. Present: the parsed date, or nothing when the value is no date text
// (the fallback is not used then).
std::optional<ns::Date> dateFromOptions(const ns::Value& options, std::string_view key,
                                        std::optional<ns::Date> fallback);

// "value" as a double, 0 when absent.
double doubleValueFromOptions(const ns::Value& options);
// "date" parsed, or now when absent or unparsable.
ns::Date dateFromOptionsDefaultNow(const ns::Value& options);
// "metadata" as it stands when present, else the fallback.
ns::Value metadataFromOptions(const ns::Value& options, const ns::Value& fallback);

// The number under valueKey (-1 when absent) in the unit named under unitKey (no default): nothing
// when the unit is not a name of the unit table or the number is negative or not finite.
std::optional<hk::Quantity> hkQuantityFromOptions(const ns::Value& options, std::string_view valueKey,
                                                  std::string_view unitKey);

// The date a save stores: the fallback when the key is absent, the parsed date when present, and
// an error ("<key> is not a valid date") when present but no date text, so a typo never saves a
// sample at another moment.
ns::Result<ns::Date> saveDateFromOptions(const ns::Value& options, std::string_view key, ns::Date fallback);

struct SaveDates {
  ns::Date start;
  ns::Date end;
};
// Start (now when absent) and end (the start when absent), read as saveDateFromOptions reads; an
// end before the start is an error ("<endKey> must not be before <startKey>").
ns::Result<SaveDates> saveDatesFromOptions(const ns::Value& options, std::string_view startKey,
                                           std::string_view endKey);

}  // namespace health
