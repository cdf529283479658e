/*
 * Reaches the optional fields of a DateComponents by calendar unit. One table pairs a unit with a
 * pointer to its member; value, setValue and units walk that table, so a unit without a row there
 * reads as nothing, ignores writes and is not reported. The calendar, time zone and leap-month
 * flag have no unit, so they stay outside these calls.
 */
#include "platform/foundation/DateComponents.h"

namespace ns {
namespace {

using Field = std::optional<std::int64_t> DateComponents::*;

struct UnitField {
  CalendarUnit unit;
  Field field;
};

constexpr UnitField kUnitFields[] = {
    {CalendarUnit::era, &DateComponents::era},
    {CalendarUnit::year, &DateComponents::year},
    {CalendarUnit::month, &DateComponents::month},
    {CalendarUnit::day, &DateComponents::day},
    {CalendarUnit::hour, &DateComponents::hour},
    {CalendarUnit::minute, &DateComponents::minute},
    {CalendarUnit::second, &DateComponents::second},
    {CalendarUnit::nanosecond, &DateComponents::nanosecond},
    {CalendarUnit::weekday, &DateComponents::weekday},
    {CalendarUnit::weekdayOrdinal, &DateComponents::weekdayOrdinal},
    {CalendarUnit::weekOfMonth, &DateComponents::weekOfMonth},
    {CalendarUnit::weekOfYear, &DateComponents::weekOfYear},
    {CalendarUnit::yearForWeekOfYear, &DateComponents::yearForWeekOfYear},
};

}  // namespace

DateComponents DateComponents::of(CalendarUnit unit, std::int64_t value) {
  DateComponents c;
  c.setValue(unit, value);
  return c;
}

std::optional<std::int64_t> DateComponents::value(CalendarUnit unit) const {
  for (const auto& row : kUnitFields) {
    if (row.unit == unit) return this->*row.field;
  }
  return std::nullopt;
}

// An empty v clears the field, so units() then leaves it out.
void DateComponents::setValue(CalendarUnit unit, std::optional<std::int64_t> v) {
  for (const auto& row : kUnitFields) {
    if (row.unit == unit) this->*row.field = v;
  }
}

CalendarUnits DateComponents::units() const {
  CalendarUnits set;
  for (const auto& row : kUnitFields) {
    // A field holding 0 counts too; year and month alone give the bits 4 | 8 = 12.
    if ((this->*row.field).has_value()) set = set | row.unit;
  }
  return set;
}

}  // namespace ns
