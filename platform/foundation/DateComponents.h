#pragma once

#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace ns {

// The calendar fields a date breaks into, or that describe a date or a step.
enum class CalendarUnit : std::uint32_t {
  era = 1u << 1,
  year = 1u << 2,
  month = 1u << 3,
  day = 1u << 4,
  hour = 1u << 5,
  minute = 1u << 6,
  second = 1u << 7,
  weekday = 1u << 9,
  weekdayOrdinal = 1u << 10,
  weekOfMonth = 1u << 12,
  weekOfYear = 1u << 13,
  yearForWeekOfYear = 1u << 14,
  nanosecond = 1u << 15,
};

// A set of calendar units.
class CalendarUnits {
 public:
  constexpr CalendarUnits() = default;
  constexpr CalendarUnits(CalendarUnit unit) : bits_(static_cast<std::uint32_t>(unit)) {}  // NOLINT
  constexpr CalendarUnits(std::initializer_list<CalendarUnit> units) {
    for (CalendarUnit u : units) bits_ |= static_cast<std::uint32_t>(u);
  }
  constexpr bool contains(CalendarUnit unit) const { return (bits_ & static_cast<std::uint32_t>(unit)) != 0; }
  constexpr CalendarUnits operator|(CalendarUnits other) const { return fromBits(bits_ | other.bits_); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint32_t bits() const { return bits_; }
  static constexpr CalendarUnits fromBits(std::uint32_t bits) {
    CalendarUnits u;
    u.bits_ = bits;
    return u;
  }

 private:
  std::uint32_t bits_ = 0;
};

constexpr CalendarUnits operator|(CalendarUnit a, CalendarUnit b) { return CalendarUnits(a) | CalendarUnits(b); }

// Calendar fields, each optional. Months and weekdays count from 1 (weekday 1 is Sunday).
//
// In the Chinese and Dangi calendars a year is one of a 60-year cycle and the era counts the
// cycles, and a month may be the leap month that repeats the one before it: its number is that
// month's, with isLeapMonth set. A month read from a date always says whether it is a leap month.
struct DateComponents {
  // The calendar the fields are meant in ("gregorian", ...), carried for whoever reads them.
  std::optional<std::string> calendar;
  std::optional<TimeZone> timeZone;
  std::optional<std::int64_t> era;
  std::optional<std::int64_t> year;
  std::optional<std::int64_t> month;
  // Meant with the month: set, it names only the leap (or only the ordinary) month of that number.
  std::optional<bool> isLeapMonth;
  std::optional<std::int64_t> day;
  std::optional<std::int64_t> hour;
  std::optional<std::int64_t> minute;
  std::optional<std::int64_t> second;
  std::optional<std::int64_t> nanosecond;
  std::optional<std::int64_t> weekday;
  std::optional<std::int64_t> weekdayOrdinal;
  std::optional<std::int64_t> weekOfMonth;
  std::optional<std::int64_t> weekOfYear;
  std::optional<std::int64_t> yearForWeekOfYear;

  // Components with one unit set, e.g. one month for a monthly step.
  static DateComponents of(CalendarUnit unit, std::int64_t value);
  std::optional<std::int64_t> value(CalendarUnit unit) const;
  void setValue(CalendarUnit unit, std::optional<std::int64_t> value);
  // The units that hold a value.
  CalendarUnits units() const;

  bool operator==(const DateComponents& other) const = default;
};

}  // namespace ns
