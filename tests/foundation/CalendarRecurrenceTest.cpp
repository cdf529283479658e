#include "platform/foundation/CalendarRecurrence.h"
#include "tests/foundation/RecurrenceReference.h"
#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using Step = ns::CalendarRecurrence::Step;
using recurrence_reference::Unit;

std::int64_t ms(std::string_view text) {
  return static_cast<std::int64_t>(std::llround(timetest::at(text).secondsSince1970 * 1000.0));
}

struct StepRow {
  const char* name;
  Step step;
  Unit unit;
};
constexpr StepRow kSteps[] = {{"hour", Step::hour, Unit::hour},
                              {"day", Step::day, Unit::day},
                              {"week", Step::week, Unit::week},
                              {"month", Step::month, Unit::month}};

// Every occurrence up to a moment, asked for in order and now and then alone (the direct jump),
// equals what ICU finds stepping one at a time.
void expectEveryOccurrenceIsTheReferences(const char* zone, const char* calendarType, const StepRow& row,
                                          const char* anchor, std::int32_t interval, std::int64_t untilMs) {
  SCOPED_TRACE(std::string(zone) + " " + row.name + " " + calendarType + " " + anchor + " every " +
               std::to_string(interval));
  ns::Calendar calendar = *ns::Calendar::named(calendarType);
  calendar.setTimeZone(timetest::zone(zone));
  recurrence_reference::Walk walk(zone, calendarType, ms(anchor), row.unit, interval);
  ASSERT_TRUE(walk.ok());
  const std::vector<std::int64_t> expected = recurrence_reference::occurrencesThrough(walk, untilMs, 1);
  ns::CalendarRecurrence recurrence(calendar, ms(anchor), row.step, interval);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto index = static_cast<std::int64_t>(k);
    ASSERT_EQ(recurrence.occurrence(index), expected[k]) << "occurrence " << k;
    // Now and then straight to one, with nothing asked before.
    if (k % 37 == 0) {
      ns::CalendarRecurrence fresh(calendar, ms(anchor), row.step, interval);
      ASSERT_EQ(fresh.occurrence(index), expected[k]) << "occurrence " << k << " alone";
    }
  }
}

// Zones with clock changes (one of half an hour) and without, anchors in and beside a skipped and
// a repeated hour, on a 31st and a 29 February, and far back; calendars whose months are the
// Gregorian ones and one whose months are not.
TEST(CalendarRecurrence, EveryOccurrenceIsWhatSteppingOneAtATimeWithICUGives) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"};
  const char* anchors[] = {"1970-01-31T02:30:00Z", "2024-02-29T01:30:00.250Z", "2025-10-26T00:30:00Z",
                           "2026-03-08T07:30:00Z"};
  const char* calendars[] = {"gregorian", "buddhist", "hebrew"};
  for (const char* zone : zones) {
    for (const StepRow& row : kSteps) {
      for (const char* calendarType : calendars) {
        // Only months are counted differently by these calendars.
        if (row.step != Step::month && std::string(calendarType) != "gregorian") continue;
        for (const char* anchor : anchors) {
          // A walk of days or hours from 1970 is long and shows nothing a recent anchor does not.
          if ((row.step == Step::hour || row.step == Step::day) && std::string(anchor).starts_with("1970")) continue;
          for (std::int32_t interval : {1, 3, 13}) {
            expectEveryOccurrenceIsTheReferences(zone, calendarType, row, anchor, interval,
                                                 ms("2027-06-01T00:00:00Z"));
          }
        }
      }
    }
  }
}

// Chinese and Dangi years hold 12 or 13 months, a leap month repeating the number of the month
// before it (2020: leap 4th from 23 May; 2023: leap 2nd from 22 March; 2025: leap 6th from
// 25 July, each 29 days long). Anchors before, inside and after a leap month, on its last day
// and on a 30th that the leap month cannot hold; days and weeks too, as these calendars name
// every day by its lunar month. ICU's lunisolar steps are slow, so each walk spans what it needs:
// days past a clock change (only a zone that has them asks the calendar for days), weeks past a
// leap month, months past the next one.
TEST(CalendarRecurrence, LunisolarOccurrencesAreWhatSteppingOneAtATimeWithICUGives) {
  const std::vector<const char*> anchors = {"2023-02-05T04:00:00Z", "2023-03-21T01:30:00Z", "2023-04-05T04:00:00Z",
                                            "2023-05-04T04:00:00Z", "2020-06-20T01:30:00Z", "2025-07-25T04:00:00Z"};
  struct Span {
    Step step;
    std::vector<const char*> zones;
    std::vector<const char*> anchors;
    std::int64_t days;
  };
  // New York changes its clocks on 12 March 2023, 1 November 2020 and 2 November 2025.
  const Span spans[] = {
      {Step::day, {"America/New_York"}, {"2023-02-05T04:00:00Z", "2020-06-20T01:30:00Z", "2025-07-25T04:00:00Z"}, 140},
      {Step::week, {"Asia/Shanghai", "UTC", "America/New_York"}, anchors, 200},
      {Step::month, {"Asia/Shanghai", "UTC", "America/New_York"}, anchors, 4 * 366}};
  for (const char* calendarType : {"chinese", "dangi"}) {
    for (const Span& span : spans) {
      const StepRow& row = *std::find_if(std::begin(kSteps), std::end(kSteps),
                                         [&](const StepRow& r) { return r.step == span.step; });
      for (const char* zone : span.zones) {
        for (const char* anchor : span.anchors) {
          for (std::int32_t interval : {1, 3, 13}) {
            expectEveryOccurrenceIsTheReferences(zone, calendarType, row, anchor, interval,
                                                 ms(anchor) + span.days * 86'400'000);
          }
        }
      }
    }
  }
}

// A year step from a leap month lands where ICU's does in a year without that leap month, and
// a chain of them keeps what each step clamped.
TEST(CalendarRecurrence, LunisolarYearStepsAreWhatSteppingOneAtATimeWithICUGives) {
  const char* anchors[] = {"2023-02-05T04:00:00Z", "2023-03-21T01:30:00Z", "2023-04-05T04:00:00Z",
                           "2020-06-20T01:30:00Z", "2025-07-25T04:00:00Z"};
  for (const char* calendarType : {"chinese", "dangi"}) {
    // Zones that have kept one offset since 1991, so a chain of moments is a chain of wall times.
    for (const char* zone : {"Asia/Shanghai", "UTC"}) {
      ns::Calendar calendar = *ns::Calendar::named(calendarType);
      calendar.setTimeZone(timetest::zone(zone));
      for (const char* anchor : anchors) {
        for (std::int32_t interval : {1, 2, 19}) {
          SCOPED_TRACE(std::string(zone) + " " + calendarType + " " + anchor + " every " + std::to_string(interval) +
                       " years");
          recurrence_reference::Walk walk(zone, calendarType, ms(anchor), Unit::year, interval);
          ASSERT_TRUE(walk.ok());
          const std::vector<std::int64_t> expected =
              recurrence_reference::occurrencesThrough(walk, ms("2040-01-01T00:00:00Z"), 1);
          ns::Date at = timetest::at(anchor);
          for (std::size_t k = 1; k < expected.size(); ++k) {
            std::optional<ns::Date> next = calendar.dateByAddingUnit(ns::CalendarUnit::year, interval, at);
            ASSERT_TRUE(next) << "step " << k;
            ASSERT_EQ(timetest::utcText(next), timetest::utcText(ns::Date::fromMilliseconds(static_cast<double>(expected[k]))))
                << "step " << k;
            at = *next;
          }
        }
      }
    }
  }
}

// The Chinese monthly reminder of 5 February 2023, noon in Shanghai (1st month, 15th day): the
// leap 2nd month has its own 15th.
TEST(CalendarRecurrence, AChineseMonthlyReminderKeepsTheLeapMonth) {
  ns::Calendar calendar = *ns::Calendar::named("chinese");
  calendar.setTimeZone(timetest::zone("Asia/Shanghai"));
  ns::CalendarRecurrence monthly(calendar, ms("2023-02-05T12:00:00+08:00"), Step::month, 1);
  const char* expected[] = {"2023-02-05T12:00:00+08:00", "2023-03-06T12:00:00+08:00", "2023-04-05T12:00:00+08:00",
                            "2023-05-04T12:00:00+08:00", "2023-06-02T12:00:00+08:00"};
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(monthly.occurrence(static_cast<std::int64_t>(k)), ms(expected[k])) << "occurrence " << k;
  }
  ns::CalendarRecurrence fresh(calendar, ms("2023-02-05T12:00:00+08:00"), Step::month, 1);
  auto first = fresh.firstAfter(ms("2023-03-28T10:40:00Z"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, 2);
  EXPECT_EQ(first->second, ms("2023-04-05T12:00:00+08:00"));
}

// The first occurrence after a moment is the reference's first one later than it, wherever the
// moment lies: on an occurrence, just before one, in a skipped or repeated hour.
TEST(CalendarRecurrence, TheFirstOccurrenceAfterAMomentIsTheReferencesFirstLaterOne) {
  const char* nows[] = {"2026-03-29T01:30:00Z", "2026-10-25T01:29:59.999Z", "2026-11-01T06:30:00Z",
                        "2026-12-31T23:00:00Z"};
  const char* zones[] = {"Europe/Berlin", "America/New_York"};
  for (const char* zone : zones) {
    ns::Calendar calendar = timetest::gregorianIn(zone);
    for (const StepRow& row : kSteps) {
      for (std::int32_t interval : {1, 5}) {
        const std::int64_t anchor = ms("2025-01-31T01:30:00Z");
        recurrence_reference::Walk walk(zone, "gregorian", anchor, row.unit, interval);
        const std::vector<std::int64_t> all = recurrence_reference::occurrencesThrough(walk, ms("2027-01-01T00:00:00Z"), 1);
        ns::CalendarRecurrence recurrence(calendar, anchor, row.step, interval);
        for (const char* now : nows) {
          SCOPED_TRACE(std::string(zone) + " " + row.name + " every " + std::to_string(interval) + " after " + now);
          auto later = std::upper_bound(all.begin(), all.end(), ms(now));
          ASSERT_NE(later, all.end());
          auto found = recurrence.firstAfter(ms(now));
          ASSERT_TRUE(found);
          EXPECT_EQ(found->first, later - all.begin());
          EXPECT_EQ(found->second, *later);
        }
      }
    }
  }
}

TEST(CalendarRecurrence, NothingForWhatDoesNotFit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  ns::CalendarRecurrence late(timetest::gregorianIn("Europe/Berlin"), kMax - 10, Step::hour, 1);
  EXPECT_EQ(late.occurrence(0), kMax - 10);
  EXPECT_EQ(late.occurrence(1), std::nullopt);
  EXPECT_EQ(late.occurrence(-1), std::nullopt);
  EXPECT_EQ(late.firstAfter(kMax - 5), std::nullopt);
  for (Step step : {Step::day, Step::week, Step::month}) {
    ns::CalendarRecurrence huge(timetest::gregorianIn("Europe/Berlin"), ms("2026-03-01T14:00:00Z"), step, kMax / 2);
    EXPECT_EQ(huge.occurrence(1), std::nullopt);
    EXPECT_EQ(huge.occurrence(kMax), std::nullopt);
  }

  EXPECT_EQ(ns::wholeMillisecondsFromSeconds(1.0005), 1001);
  EXPECT_EQ(ns::wholeMillisecondsFromSeconds(-0.0025), -3);
  EXPECT_EQ(ns::wholeMillisecondsFromSeconds(1e300), std::nullopt);
  EXPECT_EQ(ns::wholeMillisecondsFromSeconds(std::nan("")), std::nullopt);
}

}  // namespace
