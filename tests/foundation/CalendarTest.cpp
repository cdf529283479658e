/*
 * Checks calendar arithmetic, unit ranges, date fields, the search for a next matching date and
 * the lunisolar calendars, mostly through tables of rows. Moments are written as text with an
 * offset, which tells the two passes of a repeated hour apart, and are turned into dates by at.
 * Results go through utcText, so both sides compare as UTC text and an empty result reads
 * "(none)". Most tests build their calendar from a fixed name and zone; the last one reads it from
 * the device settings.
 */
#include "platform/foundation/Calendar.h"

#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using ns::CalendarUnit;
using ns::DateComponents;
using timetest::at;
using timetest::gregorianIn;
using timetest::utcText;

// Each row adds a signed count of one unit to a moment in a zone. Days, weeks, months and years
// move the wall clock, while hours move the moment itself, so the same start can give two answers:
// noon on 9 March in New York plus one day is noon, but plus 24 hours is 13:00, because that night
// loses an hour.
TEST(CalendarArithmetic, AddingUnitsAcrossClockChangesAndMonthEnds) {
  struct Case {
    const char* zone;
    const char* from;
    CalendarUnit unit;
    std::int64_t value;
    const char* expected;
  };
  // The offsets in the expected column carry the point of many rows. One week from 20 October in
  // Berlin goes from noon at +02:00 to noon at +01:00, which is 169 hours and not 168.
  const Case cases[] = {
      // Days keep the wall clock: 23- and 25-hour days.
      {"America/New_York", "2024-03-09T12:00:00-05:00", CalendarUnit::day, 1, "2024-03-10T12:00:00-04:00"},
      {"America/New_York", "2024-11-02T12:00:00-04:00", CalendarUnit::day, 1, "2024-11-03T12:00:00-05:00"},
      {"America/New_York", "2024-03-10T12:00:00-04:00", CalendarUnit::day, -1, "2024-03-09T12:00:00-05:00"},
      // Hours are absolute time.
      {"America/New_York", "2024-03-09T12:00:00-05:00", CalendarUnit::hour, 24, "2024-03-10T13:00:00-04:00"},
      {"America/New_York", "2024-11-03T00:30:00-04:00", CalendarUnit::hour, 1, "2024-11-03T01:30:00-04:00"},
      {"America/New_York", "2024-11-03T00:30:00-04:00", CalendarUnit::hour, 2, "2024-11-03T01:30:00-05:00"},
      // A skipped local time moves forward; a repeated one takes its first occurrence.
      {"America/New_York", "2024-03-09T02:30:00-05:00", CalendarUnit::day, 1, "2024-03-10T03:30:00-04:00"},
      {"America/New_York", "2024-11-02T01:30:00-04:00", CalendarUnit::day, 1, "2024-11-03T01:30:00-04:00"},
      {"Europe/Berlin", "2024-03-30T02:30:00+01:00", CalendarUnit::day, 1, "2024-03-31T03:30:00+02:00"},
      {"Europe/Berlin", "2024-10-26T02:30:00+02:00", CalendarUnit::day, 1, "2024-10-27T02:30:00+02:00"},
      {"Europe/Berlin", "2024-10-20T12:00:00+02:00", CalendarUnit::weekOfYear, 1, "2024-10-27T12:00:00+01:00"},
      // Months clamp the day and keep the wall clock.
      {"UTC", "2024-01-31T09:00:00Z", CalendarUnit::month, 1, "2024-02-29T09:00:00Z"},
      {"UTC", "2023-01-31T09:00:00Z", CalendarUnit::month, 1, "2023-02-28T09:00:00Z"},
      {"UTC", "2024-03-31T09:00:00Z", CalendarUnit::month, 1, "2024-04-30T09:00:00Z"},
      {"UTC", "2024-03-31T09:00:00Z", CalendarUnit::month, -1, "2024-02-29T09:00:00Z"},
      {"UTC", "2024-02-29T09:00:00Z", CalendarUnit::year, 1, "2025-02-28T09:00:00Z"},
      {"UTC", "2024-12-31T23:00:00Z", CalendarUnit::day, 1, "2025-01-01T23:00:00Z"},
      {"Europe/Berlin", "2024-02-29T09:00:00+01:00", CalendarUnit::month, 1, "2024-03-29T09:00:00+01:00"},
      {"America/New_York", "2024-02-10T09:00:00-05:00", CalendarUnit::month, 1, "2024-03-10T09:00:00-04:00"},
      {"Asia/Kolkata", "2024-01-31T23:45:00+05:30", CalendarUnit::month, 1, "2024-02-29T23:45:00+05:30"},
  };
  for (const auto& c : cases) {
    ns::Calendar cal = gregorianIn(c.zone);
    std::optional<ns::Date> got = cal.dateByAddingUnit(c.unit, c.value, at(c.from));
    EXPECT_EQ(utcText(got), utcText(at(c.expected))) << c.zone << " " << c.from << " + " << c.value;
  }
}

// Each step starts from the result of the one before, so the day lost in February does not come
// back: 31, 28, 28, 28. Counting two months from 31 January in one step would be a different
// question.
TEST(CalendarArithmetic, MonthlyStepsFromTheThirtyFirstStayClamped) {
  ns::Calendar cal = gregorianIn("UTC");
  ns::Date d = at("2025-01-31T08:00:00Z");
  const char* expected[] = {"2025-02-28T08:00:00.000Z", "2025-03-28T08:00:00.000Z", "2025-04-28T08:00:00.000Z"};
  for (const char* text : expected) {
    d = *cal.dateByAddingUnit(CalendarUnit::month, 1, d);
    EXPECT_EQ(utcText(d), text);
  }
}

TEST(CalendarArithmetic, ComponentsAddLargestFirstAndKeepFractions) {
  ns::Calendar cal = gregorianIn("UTC");
  // Traced from 31 January 10:00:00.250: one month clamps to 29 February, one day leads to 1
  // March, two hours to 12:00, and half a second turns .250 into .750.
  DateComponents step;
  step.month = 1;
  step.day = 1;
  step.hour = 2;
  step.nanosecond = 500'000'000;
  EXPECT_EQ(utcText(cal.dateByAddingComponents(step, at("2024-01-31T10:00:00.250Z"))), "2024-03-01T12:00:00.750Z");
}

// The last argument turns on wrapping: the unit rolls round within its own range and the larger
// units stay put. December plus one month is January of the same year, and 23:00 plus two hours is
// 01:00 of the same day.
TEST(CalendarArithmetic, WrappingRollsWithoutCarry) {
  ns::Calendar cal = gregorianIn("UTC");
  EXPECT_EQ(utcText(cal.dateByAddingUnit(CalendarUnit::month, 1, at("2024-12-15T00:00:00Z"), true)),
            "2024-01-15T00:00:00.000Z");
  EXPECT_EQ(utcText(cal.dateByAddingUnit(CalendarUnit::hour, 2, at("2024-12-15T23:00:00Z"), true)),
            "2024-12-15T01:00:00.000Z");
}

// The start of a day and the start of its range must agree, and the length is real elapsed time,
// so days with a clock change last 23 or 25 hours.
TEST(CalendarDays, StartOfDayAndDayRanges) {
  struct Case {
    const char* zone;
    const char* date;
    const char* start;
    double hours;
  };
  // The day is the local one: 20:00 UTC on 5 March is already 01:30 on 6 March in Kolkata. In
  // Santiago the day runs from 01:00 to the next midnight, both at -03:00, which makes 23 hours.
  const Case cases[] = {
      {"UTC", "2024-03-05T23:59:59.999Z", "2024-03-05T00:00:00Z", 24},
      {"Asia/Kolkata", "2024-03-05T20:00:00Z", "2024-03-06T00:00:00+05:30", 24},
      {"America/New_York", "2024-03-10T12:00:00-04:00", "2024-03-10T00:00:00-05:00", 23},
      {"America/New_York", "2024-11-03T23:00:00-05:00", "2024-11-03T00:00:00-04:00", 25},
      {"Europe/Berlin", "2024-03-31T10:00:00+02:00", "2024-03-31T00:00:00+01:00", 23},
      {"Europe/Berlin", "2024-10-27T10:00:00+01:00", "2024-10-27T00:00:00+02:00", 25},
      // Midnight itself is skipped here: the day starts at the change, 01:00 local.
      {"America/Santiago", "2024-09-08T12:00:00-03:00", "2024-09-08T01:00:00-03:00", 23},
  };
  for (const auto& c : cases) {
    ns::Calendar cal = gregorianIn(c.zone);
    EXPECT_EQ(utcText(cal.startOfDayForDate(at(c.date))), utcText(at(c.start))) << c.zone << " " << c.date;
    std::optional<ns::DateInterval> day = cal.rangeOfUnit(CalendarUnit::day, at(c.date));
    // Stops here on an empty range, because the next checks read through the optional.
    ASSERT_TRUE(day) << c.zone;
    EXPECT_EQ(utcText(day->start), utcText(at(c.start)));
    EXPECT_DOUBLE_EQ(day->duration, c.hours * 3600) << c.zone << " " << c.date;
  }
}

TEST(CalendarDays, NextMidnightFromAddingADay) {
  // The widget's reload date: start of the day after adding one day.
  ns::Calendar cal = gregorianIn("America/New_York");
  struct Case {
    const char* now;
    const char* midnight;
  };
  const Case cases[] = {
      {"2024-03-05T23:59:00-05:00", "2024-03-06T00:00:00-05:00"},
      {"2024-03-06T00:00:01-05:00", "2024-03-07T00:00:00-05:00"},
      {"2024-03-09T22:00:00-05:00", "2024-03-10T00:00:00-05:00"},
      {"2024-11-03T22:00:00-05:00", "2024-11-04T00:00:00-05:00"},
  };
  for (const auto& c : cases) {
    // The step is a calendar day and not 24 hours. From 00:30 on 3 November, a day of 25 hours, 24
    // hours would only reach 23:30 of the same date, and the start of that day would be a midnight
    // already past.
    std::optional<ns::Date> next = cal.dateByAddingUnit(CalendarUnit::day, 1, at(c.now));
    ASSERT_TRUE(next);
    EXPECT_EQ(utcText(cal.startOfDayForDate(*next)), utcText(at(c.midnight))) << c.now;
  }
}

// A range ends where the next one starts: March ends at 00:00 on 1 April. Its two ends can have
// different offsets, as here, where March is one hour short of 31 full days.
TEST(CalendarRanges, MonthYearWeekAndClockUnits) {
  ns::Calendar cal = gregorianIn("Europe/Berlin");
  ns::Date d = at("2024-03-31T10:00:00+02:00");
  auto month = cal.rangeOfUnit(CalendarUnit::month, d);
  ASSERT_TRUE(month);
  EXPECT_EQ(utcText(month->start), utcText(at("2024-03-01T00:00:00+01:00")));
  EXPECT_EQ(utcText(month->end()), utcText(at("2024-04-01T00:00:00+02:00")));
  auto year = cal.rangeOfUnit(CalendarUnit::year, d);
  ASSERT_TRUE(year);
  EXPECT_EQ(utcText(year->start), utcText(at("2024-01-01T00:00:00+01:00")));
  EXPECT_EQ(utcText(year->end()), utcText(at("2025-01-01T00:00:00+01:00")));
  // en_US weeks start on Sunday; German ones on Monday.
  auto week = cal.rangeOfUnit(CalendarUnit::weekOfYear, at("2024-03-06T10:00:00+01:00"));
  ASSERT_TRUE(week);
  // 6 March 2024 is a Wednesday, so its week starts on Sunday the 3rd, and on Monday the 4th once
  // the German locale is set below.
  EXPECT_EQ(utcText(week->start), utcText(at("2024-03-03T00:00:00+01:00")));
  // Setting the locale also changes the first weekday of this calendar, which moves the start of
  // the same week by a day.
  cal.setLocale(*ns::Locale::named("de_DE"));
  EXPECT_EQ(cal.firstWeekday(), 2);
  week = cal.rangeOfUnit(CalendarUnit::weekOfYear, at("2024-03-06T10:00:00+01:00"));
  ASSERT_TRUE(week);
  EXPECT_EQ(utcText(week->start), utcText(at("2024-03-04T00:00:00+01:00")));
  // An hour in a half-hour zone starts at half past in UTC.
  ns::Calendar kolkata = gregorianIn("Asia/Kolkata");
  // 08:10 UTC is 13:40 in Kolkata. The hour there began at 13:00, which is 07:30 UTC.
  auto hour = kolkata.rangeOfUnit(CalendarUnit::hour, at("2024-03-05T08:10:00Z"));
  ASSERT_TRUE(hour);
  EXPECT_EQ(utcText(hour->start), "2024-03-05T07:30:00.000Z");
  EXPECT_DOUBLE_EQ(hour->duration, 3600);
  // Local midnight in Kolkata falls at 18:30 UTC. The two checks lie one minute on either side of
  // it: 23:59 on 5 March and 00:01 on 6 March.
  EXPECT_TRUE(kolkata.isDate(at("2024-03-05T18:29:00Z"), CalendarUnit::day, at("2024-03-05T00:00:00Z")));
  EXPECT_FALSE(kolkata.isDate(at("2024-03-05T18:31:00Z"), CalendarUnit::day, at("2024-03-05T00:00:00Z")));
}

TEST(CalendarComponents, FieldsOfADate) {
  struct Case {
    const char* calendar;
    const char* zone;
    const char* date;
    std::int64_t year, month, day, hour, minute, weekday, weekOfYear, yearForWeekOfYear;
  };
  // Weekdays count from 1 for Sunday. With the default Gregorian rules the week holding 1 January
  // is week 1, so 30 December 2024 already belongs to 2025. ISO weeks need four days in the new
  // year, so Friday 1 January 2021 is still in week 53 of 2020. The Buddhist year is the Gregorian
  // one plus 543.
  const Case cases[] = {
      {"gregorian", "America/New_York", "2024-03-10T07:30:00Z", 2024, 3, 10, 3, 30, 1, 11, 2024},
      {"gregorian", "Asia/Kolkata", "2024-03-05T20:00:00Z", 2024, 3, 6, 1, 30, 4, 10, 2024},
      // Week-based years differ from calendar years around New Year.
      {"gregorian", "UTC", "2024-12-30T12:00:00Z", 2024, 12, 30, 12, 0, 2, 1, 2025},
      {"gregorian", "UTC", "2021-01-01T12:00:00Z", 2021, 1, 1, 12, 0, 6, 1, 2021},
      {"iso8601", "UTC", "2021-01-01T12:00:00Z", 2021, 1, 1, 12, 0, 6, 53, 2020},
      {"buddhist", "UTC", "2024-03-05T12:00:00Z", 2567, 3, 5, 12, 0, 3, 10, 2567},
  };
  for (const auto& c : cases) {
    ns::Calendar cal = *ns::Calendar::named(c.calendar);
    cal.setTimeZone(timetest::zone(c.zone));
    std::optional<DateComponents> got =
        cal.components({CalendarUnit::year, CalendarUnit::month, CalendarUnit::day, CalendarUnit::hour,
                        CalendarUnit::minute, CalendarUnit::weekday, CalendarUnit::weekOfYear,
                        CalendarUnit::yearForWeekOfYear},
                       at(c.date));
    ASSERT_TRUE(got) << c.date;
    EXPECT_EQ(got->year, c.year) << c.calendar << " " << c.date;
    EXPECT_EQ(got->month, c.month) << c.date;
    EXPECT_EQ(got->day, c.day) << c.date;
    EXPECT_EQ(got->hour, c.hour) << c.date;
    EXPECT_EQ(got->minute, c.minute) << c.date;
    EXPECT_EQ(got->weekday, c.weekday) << c.date;
    EXPECT_EQ(got->weekOfYear, c.weekOfYear) << c.calendar << " " << c.date;
    EXPECT_EQ(got->yearForWeekOfYear, c.yearForWeekOfYear) << c.calendar << " " << c.date;
    EXPECT_FALSE(got->second.has_value());  // only what was asked for
  }
}

TEST(CalendarComponents, SecondsAndNanosecondsAgree) {
  ns::Calendar cal = gregorianIn("UTC");
  // The number is a whole minute in UTC plus a quarter second, a fraction that a double holds
  // exactly, so the nanoseconds can be compared without a tolerance.
  auto c = cal.components({CalendarUnit::second, CalendarUnit::nanosecond}, ns::Date{1709625600.25});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 0);
  EXPECT_EQ(c->nanosecond, 250'000'000);
  // Half a second before 1970 is 23:59:59.5 on 31 December 1969. The split rounds down, so the
  // second is 59 and the nanoseconds stay positive; rounding towards zero would give 0 and a
  // negative half.
  c = cal.components({CalendarUnit::second, CalendarUnit::nanosecond}, ns::Date{-0.5});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->second, 59);
  EXPECT_EQ(c->nanosecond, 500'000'000);
}

TEST(CalendarComponents, DifferenceBetweenDates) {
  ns::Calendar cal = gregorianIn("Europe/Berlin");
  struct Case {
    const char* from;
    const char* to;
    std::int64_t years;
  };
  // Only completed years count: one day before the birthday it is still 33. With the dates swapped
  // the result is negative.
  const Case cases[] = {
      {"1990-06-15T10:00:00Z", "2024-06-14T10:00:00Z", 33},
      {"1990-06-15T10:00:00Z", "2024-06-15T10:00:00Z", 34},
      {"2024-06-15T10:00:00Z", "1990-06-15T10:00:00Z", -34},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cal.components(CalendarUnit::year, at(c.from), at(c.to))->year, c.years) << c.from << " " << c.to;
  }
  // Across the spring change, a wall-clock day is one day, not 23 hours.
  auto diff = cal.components({CalendarUnit::day, CalendarUnit::hour}, at("2024-03-30T12:00:00+01:00"),
                             at("2024-03-31T13:00:00+02:00"));
  // The day is taken out first and the hour is what remains. Noon at +01:00 and 13:00 at +02:00
  // are exactly 24 hours apart, yet the answer is one day and one hour.
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->day, 1);
  EXPECT_EQ(diff->hour, 1);
}

// Fields left out take their lowest value, fields out of range carry into the larger ones, and
// clock changes are settled as in day steps: a skipped time moves forward, a repeated one is its
// first pass.
TEST(CalendarComponents, DateFromComponents) {
  ns::Calendar ny = gregorianIn("America/New_York");
  struct Case {
    DateComponents components;
    const char* expected;
  };
  auto make = [](std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h, std::int64_t mi) {
    DateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    return c;
  };
  // A zone given in the components wins over the zone of the calendar: the result is midnight in
  // Kolkata although the calendar is set to New York.
  DateComponents inKolkata = make(2024, 3, 5, 0, 0);
  inKolkata.timeZone = timetest::zone("Asia/Kolkata");
  DateComponents dayOnly;
  dayOnly.year = 2024;
  dayOnly.month = 3;
  dayOnly.day = 5;
  DateComponents yearOnly;
  yearOnly.year = 2024;
  // A date can also be named by week. Week 1 of 2025 holds Wednesday 1 January, and its weekday 2
  // is Monday 30 December 2024, so the result lies in the calendar year before.
  DateComponents weekBased;
  weekBased.yearForWeekOfYear = 2025;
  weekBased.weekOfYear = 1;
  weekBased.weekday = 2;
  const Case cases[] = {
      {make(2024, 3, 5, 9, 0), "2024-03-05T09:00:00-05:00"},
      {dayOnly, "2024-03-05T00:00:00-05:00"},
      {yearOnly, "2024-01-01T00:00:00-05:00"},
      {inKolkata, "2024-03-05T00:00:00+05:30"},
      {make(2024, 3, 10, 2, 30), "2024-03-10T03:30:00-04:00"},   // skipped: forward
      {make(2024, 11, 3, 1, 30), "2024-11-03T01:30:00-04:00"},   // repeated: first
      {make(2024, 13, 1, 0, 0), "2025-01-01T00:00:00-05:00"},    // carries over
      {make(2024, 3, 0, 0, 0), "2024-02-29T00:00:00-05:00"},     // day 0 is the day before
      {weekBased, "2024-12-30T00:00:00-05:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utcText(ny.dateFromComponents(c.components)), utcText(at(c.expected))) << c.expected;
  }
  // Nothing given at all: the lowest values, 1 January of year 1.
  DateComponents hourOnly;
  hourOnly.hour = 9;
  std::optional<ns::Date> early = gregorianIn("UTC").dateFromComponents(hourOnly);
  ASSERT_TRUE(early);
  EXPECT_EQ(gregorianIn("UTC").components({CalendarUnit::era, CalendarUnit::year, CalendarUnit::month,
                                            CalendarUnit::day, CalendarUnit::hour},
                                           *early),
            ([] {
              DateComponents c;
              c.era = 1;
              c.year = 1;
              c.month = 1;
              // Asking for the month also fills in the leap flag, so the expected value has to set
              // it too.
              c.isLeapMonth = false;
              c.day = 1;
              c.hour = 9;
              return c;
            })());
}

// The search is strict: a moment that matches is not its own answer, as the second row shows.
// Fields that are given must match the local time, and free fields below them take their lowest
// value.
TEST(CalendarNextDate, MatchesLocalFieldsAcrossClockChanges) {
  struct Case {
    const char* zone;
    const char* after;
    DateComponents matching;
    const char* expected;  // nullptr: no match
  };
  // An empty argument leaves that field free: no hour with minute 0 and second 0 matches each full
  // hour, while hour 9 alone means 09:00:00.
  auto hms = [](std::optional<std::int64_t> h, std::optional<std::int64_t> m, std::optional<std::int64_t> s) {
    DateComponents c;
    c.hour = h;
    c.minute = m;
    c.second = s;
    return c;
  };
  DateComponents weekly = hms(8, 0, 0);
  weekly.weekday = 2;
  DateComponents once = hms(8, 0, 0);
  once.year = 2024;
  once.month = 3;
  once.day = 5;
  DateComponents leapDay;
  leapDay.month = 2;
  leapDay.day = 29;
  DateComponents impossible;
  impossible.month = 2;
  impossible.day = 30;
  DateComponents thirtyFirst;
  thirtyFirst.day = 31;
  DateComponents badHour = hms(24, 0, 0);
  DateComponents halfSecond = hms(9, 0, 0);
  halfSecond.nanosecond = 500'000'000;
  // A repeated time matches twice: after 01:30 at -04:00 comes 01:30 at -05:00, then the next day.
  // A skipped 02:30 is answered with 03:30. An hourly match after 01:30 on 10 March is 03:00 at
  // -04:00, half an hour later in real time. Day 31 passes over April. A full date already
  // reached, 30 February, hour 24 and an empty set of fields give no match.
  const Case cases[] = {
      {"America/New_York", "2024-03-09T10:00:00-05:00", hms(9, 0, 0), "2024-03-10T09:00:00-04:00"},
      {"America/New_York", "2024-03-10T09:00:00-04:00", hms(9, 0, 0), "2024-03-11T09:00:00-04:00"},
      {"America/New_York", "2024-03-10T08:59:59.999-04:00", hms(9, 0, 0), "2024-03-10T09:00:00-04:00"},
      {"America/New_York", "2024-03-09T03:00:00-05:00", hms(2, 30, 0), "2024-03-10T03:30:00-04:00"},
      {"America/New_York", "2024-11-03T00:00:00-04:00", hms(1, 30, 0), "2024-11-03T01:30:00-04:00"},
      {"America/New_York", "2024-11-03T01:30:00-04:00", hms(1, 30, 0), "2024-11-03T01:30:00-05:00"},
      {"America/New_York", "2024-11-03T01:30:00-05:00", hms(1, 30, 0), "2024-11-04T01:30:00-05:00"},
      // Hourly: minute and second given, hours free; both 01:00s of the autumn night.
      {"America/New_York", "2024-11-03T00:30:00-04:00", hms(std::nullopt, 0, 0), "2024-11-03T01:00:00-04:00"},
      {"America/New_York", "2024-11-03T01:00:00-04:00", hms(std::nullopt, 0, 0), "2024-11-03T01:00:00-05:00"},
      {"America/New_York", "2024-03-10T01:30:00-05:00", hms(std::nullopt, 0, 0), "2024-03-10T03:00:00-04:00"},
      {"Europe/Berlin", "2024-03-30T12:00:00+01:00", hms(2, 15, 0), "2024-03-31T03:15:00+02:00"},
      {"Europe/Berlin", "2024-10-26T12:00:00+02:00", hms(2, 15, 0), "2024-10-27T02:15:00+02:00"},
      {"Asia/Kolkata", "2024-03-05T00:00:00Z", hms(9, std::nullopt, std::nullopt), "2024-03-05T09:00:00+05:30"},
      {"Asia/Kolkata", "2024-03-05T10:00:00Z", hms(9, std::nullopt, std::nullopt), "2024-03-06T09:00:00+05:30"},
      {"America/New_York", "2024-03-05T12:00:00-05:00", weekly, "2024-03-11T08:00:00-04:00"},
      {"America/New_York", "2024-03-01T00:00:00-05:00", once, "2024-03-05T08:00:00-05:00"},
      {"America/New_York", "2024-03-05T08:00:00-05:00", once, nullptr},
      {"UTC", "2024-03-01T00:00:00Z", leapDay, "2028-02-29T00:00:00Z"},
      {"UTC", "2024-04-15T00:00:00Z", thirtyFirst, "2024-05-31T00:00:00Z"},
      {"UTC", "2024-03-05T09:00:00Z", halfSecond, "2024-03-05T09:00:00.500Z"},
      {"UTC", "2024-01-01T00:00:00Z", impossible, nullptr},
      {"UTC", "2024-01-01T00:00:00Z", badHour, nullptr},
      {"UTC", "2024-01-01T00:00:00Z", DateComponents{}, nullptr},
  };
  for (const auto& c : cases) {
    ns::Calendar cal = gregorianIn(c.zone);
    std::optional<ns::Date> got = cal.nextDateAfterDate(at(c.after), c.matching);
    EXPECT_EQ(utcText(got), c.expected ? utcText(at(c.expected)) : "(none)") << c.zone << " after " << c.after;
  }
}

// The date given only picks the local day; its own time of 20:00 does not matter, so the result
// may lie before it.
TEST(CalendarTimes, SettingTheHourOfADay) {
  ns::Calendar cal = gregorianIn("America/New_York");
  EXPECT_EQ(utcText(cal.dateBySettingHour(9, 15, 0, at("2024-03-10T20:00:00-04:00"))),
            utcText(at("2024-03-10T09:15:00-04:00")));
  EXPECT_EQ(utcText(cal.dateBySettingHour(2, 30, 0, at("2024-03-10T20:00:00-04:00"))),
            utcText(at("2024-03-10T03:30:00-04:00")));
  // An hour outside the day gives nothing here. It does not carry over into a neighbouring day, as
  // a month of 13 does in dateFromComponents.
  EXPECT_FALSE(cal.dateBySettingHour(24, 0, 0, at("2024-03-10T20:00:00-04:00")));
  EXPECT_FALSE(cal.dateBySettingHour(-1, 0, 0, at("2024-03-10T20:00:00-04:00")));
}

TEST(CalendarBadInput, NothingForDatesOrComponentsOutOfRange) {
  ns::Calendar cal = gregorianIn("Europe/Berlin");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each operation has to cope with these itself. A number that is not finite or lies far outside
  // the calendar's range must end in an empty result and not in some date.
  for (double s : {nan, inf, -inf, 1e300, -1e300}) {
    ns::Date d{s};
    EXPECT_FALSE(cal.startOfDayForDate(d)) << s;
    EXPECT_FALSE(cal.dateByAddingUnit(CalendarUnit::day, 1, d)) << s;
    EXPECT_FALSE(cal.dateByAddingUnit(CalendarUnit::hour, 1, d)) << s;
    EXPECT_FALSE(cal.components(CalendarUnit::year, d)) << s;
    EXPECT_FALSE(cal.components(CalendarUnit::year, d, at("2024-01-01T00:00:00Z"))) << s;
    EXPECT_FALSE(cal.nextDateAfterDate(d, DateComponents::of(CalendarUnit::hour, 9))) << s;
    EXPECT_FALSE(cal.rangeOfUnit(CalendarUnit::month, d)) << s;
    EXPECT_FALSE(cal.dateBySettingHour(9, 0, 0, d)) << s;
  }
  // A plain valid date, so that the refusals below come from the count alone.
  ns::Date ok = at("2024-01-01T00:00:00Z");
  // The smallest of these, 3'000'000'000, is already past 2'147'483'647, the largest signed 32-bit
  // number. Narrowed to that width it would turn into another count and could give a plausible but
  // wrong date.
  const std::int64_t huge[] = {INT64_MAX, INT64_MIN, 1'000'000'000'000LL, 3'000'000'000LL};
  for (std::int64_t v : huge) {
    EXPECT_FALSE(cal.dateByAddingUnit(CalendarUnit::year, v, ok)) << v;
    EXPECT_FALSE(cal.dateByAddingUnit(CalendarUnit::day, v, ok)) << v;
    EXPECT_FALSE(cal.dateByAddingUnit(CalendarUnit::hour, v, ok)) << v;
    DateComponents c;
    c.year = v;
    EXPECT_FALSE(cal.dateFromComponents(c)) << v;
    // The year is made valid again, so that only the second is out of range. Small overflows
    // carry, but one of this size is refused.
    c.year = 2024;
    c.second = v;
    EXPECT_FALSE(cal.dateFromComponents(c)) << v;
  }
  // Large but representable steps still work: the largest nanosecond count is under 300 years.
  EXPECT_EQ(utcText(cal.dateByAddingUnit(CalendarUnit::nanosecond, INT64_MAX, ok)), "2316-04-11T23:47:16.854Z");
  EXPECT_EQ(utcText(cal.dateByAddingUnit(CalendarUnit::year, 1000, ok)), "3024-01-01T00:00:00.000Z");
}

ns::Calendar chineseIn(const char* zone) {
  ns::Calendar cal = *ns::Calendar::named("chinese");
  cal.setTimeZone(timetest::zone(zone));
  return cal;
}

// The month and the leap flag may be left open. In a search an empty flag accepts both the
// ordinary month and the leap month of that number; when a date is built from fields it means the
// ordinary one.
DateComponents lunarDay(std::optional<std::int64_t> month, std::optional<bool> leap, std::int64_t day) {
  DateComponents c;
  c.month = month;
  c.isLeapMonth = leap;
  c.day = day;
  return c;
}

// 2023 is year 40 of the 78th cycle; its 2nd month (from 20 February) is followed by a leap 2nd
// month (from 22 March), then the 3rd.
TEST(CalendarLunisolar, AMonthSaysWhetherItIsTheLeapOne) {
  ns::Calendar cal = chineseIn("Asia/Shanghai");
  struct Case {
    const char* date;
    std::int64_t month;
    bool leap;
    std::int64_t day;
  };
  // Four 15ths in a row. The second and third rows have the same month number and the same day, so
  // only the leap flag tells 6 March from 5 April.
  const Case cases[] = {{"2023-02-05T12:00:00+08:00", 1, false, 15},
                        {"2023-03-06T12:00:00+08:00", 2, false, 15},
                        {"2023-04-05T12:00:00+08:00", 2, true, 15},
                        {"2023-05-04T12:00:00+08:00", 3, false, 15}};
  for (const Case& c : cases) {
    auto got = cal.components({CalendarUnit::era, CalendarUnit::year, CalendarUnit::month, CalendarUnit::day}, at(c.date));
    ASSERT_TRUE(got) << c.date;
    EXPECT_EQ(got->era, 78) << c.date;
    EXPECT_EQ(got->year, 40) << c.date;
    EXPECT_EQ(got->month, c.month) << c.date;
    EXPECT_EQ(got->isLeapMonth, c.leap) << c.date;
    EXPECT_EQ(got->day, c.day) << c.date;
    EXPECT_EQ(cal.componentsInTimeZone(cal.timeZone(), at(c.date))->isLeapMonth, c.leap) << c.date;
  }
  // The flag comes with the month: a Gregorian month reports false, while asking for the day alone
  // leaves the flag empty.
  EXPECT_EQ(gregorianIn("UTC").components(CalendarUnit::month, at("2023-04-05T12:00:00Z"))->isLeapMonth, false);
  EXPECT_FALSE(cal.components(CalendarUnit::day, at("2023-04-05T12:00:00Z"))->isLeapMonth.has_value());

  DateComponents leapFifteenth = lunarDay(2, true, 15);
  leapFifteenth.era = 78;
  leapFifteenth.year = 40;
  leapFifteenth.hour = 12;
  EXPECT_EQ(utcText(cal.dateFromComponents(leapFifteenth)), utcText(at("2023-04-05T12:00:00+08:00")));
  // The other fields stay the same. Without the flag they name the 15th of the ordinary 2nd month,
  // 6 March, and no longer that of the leap month, 5 April.
  leapFifteenth.isLeapMonth.reset();
  EXPECT_EQ(utcText(cal.dateFromComponents(leapFifteenth)), utcText(at("2023-03-06T12:00:00+08:00")));
}

// Whatever calendar the device names, the fields of a date name that date again: through leap
// months, short and long months, cyclic years and their eras.
TEST(CalendarLunisolar, EveryCalendarNamesADateAgainByItsFields) {
  // These units together name one moment down to the fraction of a second. The era is needed
  // because cyclic years repeat, and the week units are left out because they would name the same
  // day a second way.
  const CalendarUnit units[] = {CalendarUnit::era,    CalendarUnit::year,   CalendarUnit::month,
                                CalendarUnit::day,    CalendarUnit::hour,   CalendarUnit::minute,
                                CalendarUnit::second, CalendarUnit::nanosecond};
  ns::CalendarUnits all;
  for (CalendarUnit unit : units) all = all | unit;
  const std::vector<std::string> identifiers = ns::Calendar::availableIdentifiers();
  // The loop below only covers what the list holds, so without these two checks it could pass with
  // no Chinese or Dangi calendar in it.
  ASSERT_NE(std::find(identifiers.begin(), identifiers.end(), "chinese"), identifiers.end());
  ASSERT_NE(std::find(identifiers.begin(), identifiers.end(), "dangi"), identifiers.end());
  // The start lies before the leap month of 2020, and four years on reach past that of 2023. The
  // odd time of day makes a lost minute, second or millisecond show up.
  const ns::Date first = at("2019-12-01T12:34:56.789+08:00");
  for (const std::string& id : identifiers) {
    std::optional<ns::Calendar> cal = ns::Calendar::named(id);
    ASSERT_TRUE(cal) << id;
    cal->setTimeZone(timetest::zone("Asia/Shanghai"));
    // Every week for four years: each kind of month, a leap month of 2020 and of 2023 among them,
    // seen several times.
    for (int day = 0; day < 4 * 366; day += 7) {
      // Steps of fixed seconds keep the local time at 12:34:56.789, because Shanghai has no clock
      // change in these years.
      const ns::Date date = first.adding(day * 86'400.0);
      std::optional<DateComponents> fields = cal->components(all, date);
      ASSERT_TRUE(fields) << id << " " << utcText(date);
      EXPECT_EQ(utcText(cal->dateFromComponents(*fields)), utcText(date)) << id;
      // Stops at the first mismatch; a calendar that is wrong throughout would otherwise report
      // about 210 dates.
      if (HasFailure()) return;
    }
  }
}

TEST(CalendarLunisolar, NextDateMatchesTheLeapMonthAndTheCyclicYear) {
  struct Case {
    const char* name;
    const char* after;
    DateComponents matching;
    const char* expected;  // nullptr: no match
  };
  // With an empty era the year may belong to a later cycle; with an era it names a single year.
  auto withYear = [](DateComponents c, std::optional<std::int64_t> era, std::int64_t year) {
    c.era = era;
    c.year = year;
    return c;
  };
  auto atNoon = [](DateComponents c) {
    c.hour = 12;
    return c;
  };
  // No month number is given, so this matches the first day of whichever leap month comes next.
  DateComponents anyLeapMonth;
  anyLeapMonth.isLeapMonth = true;
  anyLeapMonth.day = 1;
  DateComponents yearOnly;
  yearOnly.year = 61;
  // February 2023 lies in year 40 of cycle 78. Year 39 was 2022, so with the era open it comes
  // round 60 years later, in 2082, and with era 78 it never does. Years in a cycle run from 1 to
  // 60, so the search for 61 has to end with nothing. The ordinary 2nd month passes over the leap
  // one of April 2023 and waits for March 2024.
  const Case cases[] = {
      {"leap second month", "2023-02-01T00:00:00Z", atNoon(lunarDay(2, true, 15)), "2023-04-05T12:00:00+08:00"},
      {"ordinary second month waits a year", "2023-03-07T00:00:00Z", atNoon(lunarDay(2, false, 15)),
       "2024-03-24T12:00:00+08:00"},
      {"either second month", "2023-03-07T00:00:00Z", atNoon(lunarDay(2, std::nullopt, 15)),
       "2023-04-05T12:00:00+08:00"},
      {"first day of the leap month this year", "2023-01-01T00:00:00Z", withYear(lunarDay(2, true, 1), std::nullopt, 40),
       "2023-03-22T00:00:00+08:00"},
      {"this cycle's year with its era", "2023-02-01T00:00:00Z", atNoon(withYear(lunarDay(1, false, 15), 78, 40)),
       "2023-02-05T12:00:00+08:00"},
      {"a cyclic year gone comes in the next cycle", "2023-02-01T00:00:00Z",
       withYear(lunarDay(1, std::nullopt, 1), std::nullopt, 39), "2082-01-29T00:00:00+08:00"},
      {"a passed year of an era given never comes", "2023-02-01T00:00:00Z", withYear(lunarDay(1, std::nullopt, 1), 78, 39),
       nullptr},
      {"the next leap month", "2023-04-01T00:00:00Z", anyLeapMonth, "2025-07-25T00:00:00+08:00"},
      {"no cycle has a 61st year", "2023-02-01T00:00:00Z", yearOnly, nullptr},
  };
  const ns::Calendar cal = chineseIn("Asia/Shanghai");
  for (const Case& c : cases) {
    EXPECT_EQ(utcText(cal.nextDateAfterDate(at(c.after), c.matching)), c.expected ? utcText(at(c.expected)) : "(none)")
        << c.name;
  }
  // Gregorian months are never leap months, so this search too must end without a match.
  EXPECT_FALSE(gregorianIn("UTC").nextDateAfterDate(at("2023-01-01T00:00:00Z"), anyLeapMonth));
}

TEST(CalendarIdentity, NamesZonesAndSettings) {
  EXPECT_FALSE(ns::Calendar::named("klingon"));
  EXPECT_FALSE(ns::Calendar::named(""));
  // Each name has to come back unchanged from identifier, so that a calendar can be made again
  // from what it reports.
  for (const char* id : {"gregorian", "iso8601", "buddhist", "japanese", "hebrew", "islamic", "persian",
                         "republic-of-china", "chinese"}) {
    std::optional<ns::Calendar> cal = ns::Calendar::named(id);
    ASSERT_TRUE(cal) << id;
    EXPECT_EQ(cal->identifier(), id);
  }
  // A calendar made by name starts out in UTC with Sunday as its first weekday, whatever zone or
  // locale is wanted later.
  ns::Calendar cal = *ns::Calendar::named("gregorian");
  EXPECT_EQ(cal.timeZone().identifier(), "UTC");
  EXPECT_EQ(cal.firstWeekday(), 1);
  cal.setFirstWeekday(2);
  EXPECT_EQ(cal.firstWeekday(), 2);
  cal.setFirstWeekday(9);  // ignored
  EXPECT_EQ(cal.firstWeekday(), 2);
  ns::Calendar copy = cal;
  copy.setTimeZone(timetest::zone("Asia/Kolkata"));
  EXPECT_EQ(cal.timeZone().identifier(), "UTC");  // copies are independent
  EXPECT_EQ(copy.timeZone().identifier(), "Asia/Kolkata");
  // The ISO calendar brings its own week rules, Monday first and at least four days in week 1. The
  // week numbers in the field tests above rest on them.
  EXPECT_EQ(ns::Calendar::named("iso8601")->firstWeekday(), 2);
  EXPECT_EQ(ns::Calendar::named("iso8601")->minimumDaysInFirstWeek(), 4);
}

// A suite of its own, so that the device fixture with its settings is set up for these tests and
// not for the ones that need no device.
class CalendarCurrent : public timetest::DeviceTest {};

TEST_F(CalendarCurrent, FollowsTheDeviceSettingsAtEachCall) {
  ns::Calendar first = ns::Calendar::current();
  EXPECT_EQ(first.identifier(), "gregorian");
  EXPECT_EQ(first.timeZone().identifier(), "UTC");
  // The settings are changed after the first calendar was made, so the checks can tell a calendar
  // that reads them when it is made from one that keeps looking them up.
  setSetting("timeZone", "Asia/Kolkata");
  setSetting("calendar", "buddhist");
  setSetting("locale", "de_DE");
  ns::Calendar now = ns::Calendar::current();
  EXPECT_EQ(now.identifier(), "buddhist");
  EXPECT_EQ(now.timeZone().identifier(), "Asia/Kolkata");
  EXPECT_EQ(now.locale().identifier(), "de_DE");
  // Monday comes from the German locale; no first weekday is set here.
  EXPECT_EQ(now.firstWeekday(), 2);
  // 20:00 UTC on 5 March is 01:30 on 6 March in Kolkata, and 2024 is 2567 in the Buddhist count,
  // so these two checks show that zone and calendar are both in use.
  EXPECT_EQ(now.component(CalendarUnit::year, at("2024-03-05T20:00:00Z")), 2567);
  EXPECT_EQ(now.component(CalendarUnit::day, at("2024-03-05T20:00:00Z")), 6);
  // A calendar already made keeps its settings.
  EXPECT_EQ(first.timeZone().identifier(), "UTC");
  // Names that are not known must not leave the app without a calendar: the kind falls back to
  // Gregorian and the zone to UTC.
  writeSettingByHand("calendar", "no-such-calendar");
  writeSettingByHand("timeZone", "Mars/Olympus_Mons");
  EXPECT_EQ(ns::Calendar::current().identifier(), "gregorian");
  EXPECT_EQ(ns::Calendar::current().timeZone().identifier(), "UTC");
}

}  // namespace
