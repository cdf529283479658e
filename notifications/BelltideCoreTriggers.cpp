/*
 * Turns a JavaScript trigger dictionary into a system calendar or interval trigger. The general
 * conversion picks a converter by "type"; each converter looks its key up in a constant table,
 * computes the trigger and returns either it or an error holding the reason. The functions without
 * "WithReason" wrap these, log the reason and return null. Nothing is kept between calls.
 */
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

// For a first date of Tuesday 09:30:15, frequency 0 keeps 30:15 and matches once an hour, 1 keeps
// 09:30:15 and matches daily, and 2 adds the weekday and matches weekly.
struct FrequencyRow {
  std::int64_t frequency;
  ns::CalendarUnits units;
};

// Which fields of the first date a trigger matches: all of them fires once; fewer repeat.
const std::array<FrequencyRow, 4> kFrequencies{{
    {-1, {ns::CalendarUnit::year, ns::CalendarUnit::month, ns::CalendarUnit::day, ns::CalendarUnit::hour,
          ns::CalendarUnit::minute, ns::CalendarUnit::second}},
    {0, {ns::CalendarUnit::minute, ns::CalendarUnit::second}},
    {1, {ns::CalendarUnit::hour, ns::CalendarUnit::minute, ns::CalendarUnit::second}},
    {2, {ns::CalendarUnit::weekday, ns::CalendarUnit::hour, ns::CalendarUnit::minute, ns::CalendarUnit::second}},
}};

// The factor that takes an interval to seconds: 15 with "MINUTES" becomes 15 * 60 = 900. Names are
// compared exactly, so "minutes" finds no row.
struct TimeUnitRow {
  std::string_view name;
  double seconds;
};

constexpr std::array<TimeUnitRow, 4> kTimeUnits{{
    {"SECONDS", 1},
    {"MINUTES", 60},
    {"HOURS", 3600},
    {"DAYS", 86400},
}};

// The integer value of a number entry; a missing entry or one of another kind gives the fallback.
std::int64_t integerValue(const ns::Value& dict, std::string_view key, std::int64_t fallback) {
  auto number = ns::readNumber(dict, key);
  return number ? ns::saturatingInt64(*number) : fallback;
}

// A trigger that cannot be converted: its reason is the message.
ns::Error triggerConversionError(const std::string& reason) {
  // Every failure here shares this domain and code, so only the message tells one from another.
  return ns::Error::make("app.belltide.core", 4, reason);
}

}  // namespace

un::UNNotificationTriggerPtr BelltideCoreUtil::triggerFromDictionary(const ns::Value& trigger) {
  auto converted = triggerFromDictionaryWithReason(trigger);
  if (!converted.ok()) {
    ns::log(converted.error().localizedDescription());
    return nullptr;
  }
  return converted.value();
}

// Only types 0 and 1 are converted; any other number, such as 2, becomes an error naming it.
ns::Result<un::UNNotificationTriggerPtr> BelltideCoreUtil::triggerFromDictionaryWithReason(const ns::Value& trigger) {
  // A missing type (or no dictionary at all) reads as 0, a timestamp trigger.
  const std::int64_t type = integerValue(trigger, "type", 0);
  if (type == 0) {
    auto timestamp = timestampTriggerWithReason(trigger);
    if (!timestamp.ok()) return timestamp.error();
    // The converters return pointers to different trigger classes; both are converted to the
    // common base pointer here.
    return un::UNNotificationTriggerPtr(timestamp.value());
  }
  if (type == 1) {
    auto interval = intervalTriggerWithReason(trigger);
    if (!interval.ok()) return interval.error();
    return un::UNNotificationTriggerPtr(interval.value());
  }
  return triggerConversionError(
      ns::formatLine("BelltideCore: Failed to parse trigger with unknown trigger type: %ld", {std::to_string(type)}));
}

std::shared_ptr<un::UNCalendarNotificationTrigger> BelltideCoreUtil::timestampTriggerFromDictionary(
    const ns::Value& trigger) {
  auto converted = timestampTriggerWithReason(trigger);
  if (!converted.ok()) {
    ns::log(converted.error().localizedDescription());
    return nullptr;
  }
  return converted.value();
}

std::shared_ptr<un::UNTimeIntervalNotificationTrigger> BelltideCoreUtil::intervalTriggerFromDictionary(
    const ns::Value& trigger) {
  auto converted = intervalTriggerWithReason(trigger);
  if (!converted.ok()) {
    ns::log(converted.error().localizedDescription());
    return nullptr;
  }
  return converted.value();
}

ns::Result<std::shared_ptr<un::UNCalendarNotificationTrigger>> BelltideCoreUtil::timestampTriggerWithReason(
    const ns::Value& trigger) {
  // Without a frequency the trigger fires once, as the rolling records read it.
  const std::int64_t frequency = integerValue(trigger, "repeatFrequency", -1);
  // Stays null when no row matches, which is how an unknown frequency such as 3 is told from a
  // known one.
  const FrequencyRow* row = nullptr;
  for (const FrequencyRow& candidate : kFrequencies) {
    if (candidate.frequency == frequency) row = &candidate;
  }
  if (!row) {
    return triggerConversionError(ns::formatLine(
        "BelltideCore: Failed to parse TimestampTrigger with unknown repeatFrequency: %ld", {std::to_string(frequency)}));
  }
  auto milliseconds = ns::readNumber(trigger, "timestamp");
  std::optional<ns::DateComponents> components;
  // A missing, non-numeric, NaN or infinite timestamp leaves the components empty, so it ends in
  // the same error as a date the calendar cannot split.
  if (milliseconds && std::isfinite(*milliseconds)) {
    // Whole seconds; the milliseconds are dropped.
    const double seconds = std::trunc(*milliseconds / 1000);
    components = ns::Calendar::current().components(row->units, ns::Date{seconds});
  }
  if (!components) {
    return triggerConversionError(
        ns::formatLine("BelltideCore: Failed to parse TimestampTrigger with invalid timestamp: %@",
                       {ns::isPresent(trigger, "timestamp") ? ns::member(trigger, "timestamp")->dump() : "none"}));
  }
  // Only -1 makes a one-time trigger; 0, 1 and 2 all repeat.
  return un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(*components, frequency != -1);
}

ns::Result<std::shared_ptr<un::UNTimeIntervalNotificationTrigger>> BelltideCoreUtil::intervalTriggerWithReason(
    const ns::Value& trigger) {
  auto unit = ns::readString(trigger, "timeUnit");
  const TimeUnitRow* row = nullptr;
  for (const TimeUnitRow& candidate : kTimeUnits) {
    if (unit && *unit == candidate.name) row = &candidate;
  }
  if (!row) {
    return triggerConversionError(ns::formatLine("BelltideCore: Failed to parse IntervalTrigger with unknown timeUnit: %@",
                                                 {unit.value_or("(null)")}));
  }
  // A missing interval counts as 0 and is left for the trigger factory below to refuse. 1 with
  // "MINUTES" gives 60 seconds and reaches the minimum; 30 with "SECONDS" does not.
  const double interval = ns::readNumber(trigger, "interval").value_or(0);
  const double seconds = interval * row->seconds;
  // Always repeating: the system takes only finite intervals of a minute or more.
  auto made = un::UNTimeIntervalNotificationTrigger::triggerWithTimeInterval(seconds, true);
  if (!made) {
    // The message quotes the interval in the caller's own unit, not the computed seconds.
    return triggerConversionError(
        ns::formatLine("BelltideCore: Failed to parse IntervalTrigger with invalid interval: %@",
                       {ns::formatLine("%@ %@", {ns::Value(interval).dump(), row->name})}));
  }
  return made.value();
}
