#include "platform/foundation/CalendarRecurrence.h"
#include "tests/foundation/RecurrenceReference.h"
#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Every occurrence up to mid-2027, asked for in order and now and then alone (the direct jump),
// equals what ICU finds stepping one at a time: zones with clock changes (one of half an hour)
// and without, anchors in and beside a skipped and a repeated hour, on a 31st and a 29 February,
// and far back; calendars whose months are the Gregorian ones and one whose months are not.
TEST(CalendarRecurrence, EveryOccurrenceIsWhatSteppingOneAtATimeWithICUGives) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"};
  const char* anchors[] = {"1970-01-31T02:30:00Z", "2024-02-29T01:30:00.250Z", "2025-10-26T00:30:00Z",
                           "2026-03-08T07:30:00Z"};
  const char* calendars[] = {"gregorian", "buddhist", "hebrew"};
  const std::int64_t until = ms("2027-06-01T00:00:00Z");
  for (const char* zone : zones) {
    for (const StepRow& row : kSteps) {
      for (const char* calendarType : calendars) {
        // Only months are counted differently by the calendars.
        if (row.step != Step::month && std::string(calendarType) != "gregorian") continue;
        ns::Calendar calendar = *ns::Calendar::named(calendarType);
        calendar.setTimeZone(timetest::zone(zone));
        for (const char* anchor : anchors) {
          // A walk of days or hours from 1970 is long and shows nothing a recent anchor does not.
          if ((row.step == Step::hour || row.step == Step::day) && std::string(anchor).starts_with("1970")) continue;
          for (std::int32_t interval : {1, 3, 13}) {
            SCOPED_TRACE(std::string(zone) + " " + row.name + " " + calendarType + " " + anchor + " every " +
                         std::to_string(interval));
            recurrence_reference::Walk walk(zone, calendarType, ms(anchor), row.unit, interval);
            ASSERT_TRUE(walk.ok());
            const std::vector<std::int64_t> expected = recurrence_reference::occurrencesThrough(walk, until, 1);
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
        }
      }
    }
  }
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
