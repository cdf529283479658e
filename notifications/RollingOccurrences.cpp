/*
 * Works out the coming moments of a repeating trigger, as ascending milliseconds strictly later
 * than a given now. The trigger dictionary is first checked and reduced to anchor, frequency and
 * interval; a calendar recurrence then finds the first step after now, and the following steps are
 * collected up to the caller's maximum. Input that cannot be used gives an empty list, not an
 * error.
 */
#include "notifications/RollingMembers.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/CalendarRecurrence.h"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace RollingTimestampTriggers {
namespace {

// The parts of a trigger that decide its occurrences, once checked.
struct RollingSchedule {
  std::int64_t anchorMs;
  std::int64_t frequency;
  std::int64_t interval;
};

std::optional<RollingSchedule> scheduleFromTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return std::nullopt;
  auto type = rollingIntegerNumberFromObject(memberOf(trigger, "type"), false, true);
  if (!type || *type != 0) return std::nullopt;
  auto anchor = rollingIntegerNumberFromObject(memberOf(trigger, "timestamp"), false, false);
  if (!anchor) return std::nullopt;
  auto frequency = rollingIntegerNumberFromObject(memberOf(trigger, "repeatFrequency"), true, true);
  // The frequency later indexes kSteps directly, so this range check is also what keeps that
  // lookup inside the table.
  if (!frequency || *frequency < Hourly || *frequency > Monthly) return std::nullopt;
  return RollingSchedule{*anchor, *frequency, rollingRepeatIntervalFromTrigger(trigger)};
}

// Collects up to maxCount occurrences later than now, from step `first` on. A step that lands
// on an earlier occurrence (a clock change longer than the step) is passed over.
std::vector<std::int64_t> collectOccurrences(ns::CalendarRecurrence& series, std::int64_t first, std::int64_t firstMs,
                                             std::int64_t nowMs, std::int64_t maxCount) {
  std::vector<std::int64_t> out;
  std::int64_t k = first;
  std::optional<std::int64_t> current = firstMs;
  std::int64_t passedOver = 0;
  while (current && static_cast<std::int64_t>(out.size()) < maxCount) {
    // Comparing with the last collected value keeps the list strictly ascending and free of
    // duplicates.
    if (*current > nowMs && (out.empty() || *current > out.back())) {
      // Passed-over steps are counted over the whole run, not in a row, which bounds the loop when
      // a series stops advancing. With maxCount 1 the limit is 9, so the tenth such step ends the
      // search.
      out.push_back(*current);
    } else if (++passedOver > maxCount + 8) {
      break;
    }
    // Tested before stepping: a full list costs no further calendar work, and k cannot overflow at
    // its largest value.
    if (static_cast<std::int64_t>(out.size()) >= maxCount || k == std::numeric_limits<std::int64_t>::max()) break;
    current = series.occurrence(++k);
  }
  return out;
}

// Indexed by repeat frequency, so the order must follow the constants from Hourly to Monthly.
constexpr ns::CalendarRecurrence::Step kSteps[] = {
    ns::CalendarRecurrence::Step::hour, ns::CalendarRecurrence::Step::day, ns::CalendarRecurrence::Step::week,
    ns::CalendarRecurrence::Step::month};

std::vector<std::int64_t> occurrences(const ns::Value& trigger, std::int64_t nowMs, std::int64_t maxCount) {
  if (maxCount <= 0 || nowMs < 0) return {};
  auto schedule = scheduleFromTrigger(trigger);
  if (!schedule) return {};
  ns::CalendarRecurrence series(ns::Calendar::current(), schedule->anchorMs, kSteps[schedule->frequency],
                                schedule->interval);
  // Gives both the step number and its time, so collecting starts near now instead of walking from
  // the anchor.
  auto first = series.firstAfter(nowMs);
  if (!first) return {};
  return collectOccurrences(series, first->first, first->second, nowMs, maxCount);
}

}  // namespace

std::optional<ns::Date> rollingDateByAddingRepeatFrequency(std::int64_t frequency, std::int64_t interval, ns::Date date,
                                                           const ns::Calendar& calendar) {
  // Same order as kSteps and indexed the same way; a change to the frequencies has to reach both
  // tables.
  static constexpr ns::CalendarUnit kUnits[] = {ns::CalendarUnit::hour, ns::CalendarUnit::day,
                                                ns::CalendarUnit::weekOfYear, ns::CalendarUnit::month};
  if (frequency < Hourly || frequency > Monthly) return std::nullopt;
  return calendar.dateByAddingComponents(ns::DateComponents::of(kUnits[frequency], interval), date);
}

std::vector<std::int64_t> rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger, const ns::Value& nowMs,
                                                                 std::int64_t maxCount) {
  auto now = rollingIntegerNumberFromObject(&nowMs, false, true);
  if (!now) return {};
  return occurrences(trigger, *now, maxCount);
}

std::vector<std::int64_t> rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger, std::int64_t nowMs,
                                                                 std::int64_t maxCount) {
  return occurrences(trigger, nowMs, maxCount);
}

}  // namespace RollingTimestampTriggers
