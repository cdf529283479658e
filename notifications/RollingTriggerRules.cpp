/*
 * Decides whether a trigger rolls, reading its loosely typed members through one strict integer
 * reader. The frequency test, the trigger test and the interval getter all use that reader and
 * differ in the signs they let through, while two small helpers turn clock seconds into whole
 * milliseconds. No state is kept here, so calls may come in any order.
 */
#include "notifications/RollingMembers.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/CalendarRecurrence.h"

#include <cmath>
#include <limits>

namespace RollingTimestampTriggers {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

std::optional<std::int64_t> rollingIntegerNumberFromObject(const ns::Value* value, bool allowNegative, bool allowZero) {
  if (!value || !value->is_number()) return std::nullopt;  // booleans are not numbers here
  std::int64_t result = 0;
  // Signed integers are taken as they are. Unsigned and floating values go through a double, where
  // 3.0 reads as 3 and 3.5 gives nothing.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    result = value->get<std::int64_t>();
  } else {
    double d = value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>()) : value->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kTwoTo63) return std::nullopt;
    // 2^63 is one more than the largest signed value and casting it would be undefined, so it is
    // caught before the cast.
    if (d >= kTwoTo63) {
      result = std::numeric_limits<std::int64_t>::max();
    } else {
      result = static_cast<std::int64_t>(d);  // -2^63 <= d < 2^63: exact
    }
  }
  if (result == 0 && !allowZero) return std::nullopt;
  if (result < 0 && !allowNegative) return std::nullopt;
  return result;
}

bool isSupportedRollingRepeatFrequency(const ns::Value* value) {
  // Zero must pass the reader because Hourly is 0. Negatives pass it too, and the range check then
  // turns None (-1) away.
  auto f = rollingIntegerNumberFromObject(value, true, true);
  return f && *f >= Hourly && *f <= Monthly;
}

bool isRollingTimestampTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return false;
  auto type = rollingIntegerNumberFromObject(memberOf(trigger, "type"), false, true);
  if (!type || *type != 0) return false;
  if (!rollingIntegerNumberFromObject(memberOf(trigger, "timestamp"), false, false)) return false;
  const ns::Value* frequency = memberOf(trigger, "repeatFrequency");
  if (!frequency || frequency->is_null() || !isSupportedRollingRepeatFrequency(frequency)) return false;
  const ns::Value* interval = memberOf(trigger, "repeatInterval");
  // Present means present: a null interval is not a positive integer either.
  if (interval && !rollingIntegerNumberFromObject(interval, false, false)) return false;
  return true;
}

std::int64_t rollingRepeatIntervalFromTrigger(const ns::Value& trigger) {
  // A missing, zero, negative or fractional interval reads as 1.
  return rollingIntegerNumberFromObject(memberOf(trigger, "repeatInterval"), false, false).value_or(1);
}

std::optional<std::int64_t> millisecondsFromSeconds(double seconds) {
  return ns::wholeMillisecondsFromSeconds(seconds);
}

std::int64_t rollingCurrentTimestampMs() {
  return millisecondsFromSeconds(ns::Clock::now().secondsSince1970).value_or(0);
}

}  // namespace RollingTimestampTriggers
