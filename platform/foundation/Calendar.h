#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateComponents.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// A span of time: its start and its length in seconds.
struct DateInterval {
  Date start;
  double duration = 0;
  Date end() const { return start.adding(duration); }
  bool operator==(const DateInterval&) const = default;
};

// A calendar ("gregorian", "iso8601", "buddhist", "japanese", "hebrew", "islamic", "chinese", ...)
// in a time zone and a locale. All arithmetic runs on ICU.
//
// Wall-clock rules, shared by every operation that turns local fields into a moment: a local time
// that a clock change skips moves forward by the length of the gap (02:30 becomes 03:30), and a
// local time that happens twice takes its first occurrence.
//
// Bad input (a date that is not finite or out of range, a component that does not fit) gives
// nothing, never a crash.
class Calendar {
 public:
  // The calendar in UTC with the "en_US" locale; nothing for an unknown identifier.
  static std::optional<Calendar> named(std::string_view identifier);
  // The device's calendar (setting "calendar") with the device's current time zone and locale, read
  // from the device settings on every call. A Gregorian calendar when the setting is unknown.
  static Calendar current();
  // Every identifier `named` and the device's "calendar" setting take.
  static std::vector<std::string> availableIdentifiers();

  const std::string& identifier() const;
  TimeZone timeZone() const;
  void setTimeZone(const TimeZone& zone);
  Locale locale() const;
  // Also resets the first weekday and minimum days in the first week to the locale's.
  void setLocale(const Locale& locale);
  int firstWeekday() const;  // 1 = Sunday ... 7 = Saturday
  void setFirstWeekday(int weekday);  // ignored outside 1...7
  int minimumDaysInFirstWeek() const;
  void setMinimumDaysInFirstWeek(int days);  // ignored outside 1...7

  // The first moment of the date's local day (where midnight is skipped, the first moment after
  // the change).
  std::optional<Date> startOfDayForDate(Date date) const;
  // Adds a value of one unit. Hours, minutes, seconds and nanoseconds are absolute time; days and
  // larger keep the local wall-clock time; a month step clamps the day (Jan 31 + 1 month = Feb 28/29).
  // With wrap, the unit rolls within its larger unit without carrying (Dec + 1 month = Jan, same year).
  std::optional<Date> dateByAddingUnit(CalendarUnit unit, std::int64_t value, Date date, bool wrap = false) const;
  // Adds every set component, largest first.
  std::optional<Date> dateByAddingComponents(const DateComponents& components, Date date, bool wrap = false) const;
  // The date's fields in this calendar's zone (or the given zone).
  std::optional<DateComponents> components(CalendarUnits units, Date date) const;
  std::optional<DateComponents> componentsInTimeZone(const TimeZone& zone, Date date) const;
  std::optional<std::int64_t> component(CalendarUnit unit, Date date) const;
  // The difference between two dates in the given units, largest first.
  std::optional<DateComponents> components(CalendarUnits units, Date from, Date to) const;
  // The moment the components name, in their time zone if they carry one, else the calendar's.
  // Missing fields take their lowest value (year 1, month 1, day 1, 00:00:00). Fields out of their
  // usual range carry over (month 13 is January of the next year).
  std::optional<Date> dateFromComponents(const DateComponents& components) const;
  // The first moment strictly after the date whose local fields match every set component.
  // Time fields below the smallest given one count as 0 (matching hour 9 means 09:00:00); a
  // skipped local time moves forward like everywhere else, a repeated one matches both times.
  // Nothing when no such moment exists (Feb 30) or no component is set.
  std::optional<Date> nextDateAfterDate(Date date, const DateComponents& matching) const;
  // The same local day at the given time.
  std::optional<Date> dateBySettingHour(int hour, int minute, int second, Date date) const;
  // The unit that contains the date: its day, month, year, week, hour, minute or second.
  std::optional<DateInterval> rangeOfUnit(CalendarUnit unit, Date date) const;
  bool isDate(Date a, CalendarUnit sameUnit, Date b) const;

  struct State;  // the calendar's settings and ICU prototype, shared by copies
  const State& state() const { return *state_; }

 private:
  explicit Calendar(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace ns
