// Reminders around the clock changes of a zone with daylight saving (Berlin) and of one without,
// at a half-hour offset (Kolkata): occurrences keep their local time of day, and each one-shot
// trigger names exactly its own moment.
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "tests/foundation/RecurrenceReference.h"
#include "tests/notifications/RollingTestSupport.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace R = RollingTimestampTriggers;
using rollingtest::ms;

// One reminder and the occurrences it must have after a given moment. Frequency 0 steps by hours,
// 1 by days, 2 by weeks and 3 by months, and interval is the number of such steps between
// occurrences: 3 with 2 goes from 29 January to 29 March and 29 May. The length of expected is
// also the number of occurrences asked for.
struct ClockChangeCase {
  const char* name;
  const char* zone;
  std::int64_t frequency;
  std::int64_t interval;
  // Written with its own offset, which picks one of two equal local times: 02:30+01:00 on 25
  // October 2026 is the second 02:30 of that night in Berlin.
  const char* anchor;
  // May lie before the anchor, in which case the anchor itself is the first occurrence, or decades
  // after it.
  const char* now;
  std::vector<const char*> expected;  // in UTC, ascending
};

// GoogleTest finds this through the type's namespace and prints the case name in failures instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const ClockChangeCase& c) { return out << c.name; }

// Berlin: 2026-03-29 02:00 CET becomes 03:00 CEST (01:00Z); 2026-10-25 03:00 CEST becomes 02:00 CET
// (01:00Z), so 02:30 happens at 00:30Z and again at 01:30Z.
const ClockChangeCase kClockChangeCases[] = {
    {"BerlinHourlyThroughTheGap", "Europe/Berlin", 0, 1, "2026-03-29T01:30:00+01:00", "2026-03-29T00:00:00Z",
     {"2026-03-29T00:30:00Z", "2026-03-29T01:30:00Z", "2026-03-29T02:30:00Z"}},
    {"BerlinHourlyThroughTheRepeatedHour", "Europe/Berlin", 0, 1, "2026-10-25T01:30:00+02:00",
     "2026-10-24T23:00:00Z",
     {"2026-10-24T23:30:00Z", "2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z", "2026-10-25T02:30:00Z"}},
    {"BerlinDailyInTheGapComesBack", "Europe/Berlin", 1, 1, "2026-03-27T02:30:00+01:00", "2026-03-27T00:00:00Z",
     {"2026-03-27T01:30:00Z", "2026-03-28T01:30:00Z", "2026-03-29T01:30:00Z", "2026-03-30T00:30:00Z",
      "2026-03-31T00:30:00Z"}},
    {"BerlinDailyFrom2020KeepsItsTime", "Europe/Berlin", 1, 1, "2020-01-15T02:30:00+01:00", "2026-03-28T12:00:00Z",
     {"2026-03-29T01:30:00Z", "2026-03-30T00:30:00Z", "2026-03-31T00:30:00Z"}},
    {"BerlinDailyInTheRepeatedHourTakesTheFirst", "Europe/Berlin", 1, 1, "2026-10-23T02:30:00+02:00",
     "2026-10-23T00:00:00Z",
     {"2026-10-23T00:30:00Z", "2026-10-24T00:30:00Z", "2026-10-25T00:30:00Z", "2026-10-26T01:30:00Z"}},
    {"BerlinDailyAnchoredInTheSecondRepeatedHour", "Europe/Berlin", 1, 1, "2026-10-25T02:30:00+01:00",
     "2026-10-25T00:00:00Z", {"2026-10-25T01:30:00Z", "2026-10-26T01:30:00Z"}},
    {"BerlinWeeklyThroughTheGap", "Europe/Berlin", 2, 1, "2026-03-22T02:30:00+01:00", "2026-03-22T00:00:00Z",
     {"2026-03-22T01:30:00Z", "2026-03-29T01:30:00Z", "2026-04-05T00:30:00Z", "2026-04-12T00:30:00Z"}},
    {"BerlinWeeklyThroughTheRepeatedHour", "Europe/Berlin", 2, 1, "2026-10-18T02:30:00+02:00",
     "2026-10-01T00:00:00Z", {"2026-10-18T00:30:00Z", "2026-10-25T00:30:00Z", "2026-11-01T01:30:00Z"}},
    {"BerlinWeeklyFrom1970", "Europe/Berlin", 2, 1, "1970-01-04T02:30:00+01:00", "2026-03-20T00:00:00Z",
     {"2026-03-22T01:30:00Z", "2026-03-29T01:30:00Z", "2026-04-05T00:30:00Z"}},
    {"BerlinEveryTwoMonthsThroughTheGap", "Europe/Berlin", 3, 2, "2026-01-29T02:30:00+01:00",
     "2026-01-01T00:00:00Z", {"2026-01-29T01:30:00Z", "2026-03-29T01:30:00Z", "2026-05-29T00:30:00Z"}},
    {"BerlinMonthlyThroughTheRepeatedHour", "Europe/Berlin", 3, 1, "2026-08-25T02:30:00+02:00",
     "2026-08-01T00:00:00Z",
     {"2026-08-25T00:30:00Z", "2026-09-25T00:30:00Z", "2026-10-25T00:30:00Z", "2026-11-25T01:30:00Z"}},
    {"BerlinMonthlyClampedDayStays", "Europe/Berlin", 3, 1, "2026-01-31T09:00:00+01:00", "2026-01-01T00:00:00Z",
     {"2026-01-31T08:00:00Z", "2026-02-28T08:00:00Z", "2026-03-28T08:00:00Z", "2026-04-28T07:00:00Z"}},
    {"BerlinMonthlyFrom1970ClampedInItsFirstFebruary", "Europe/Berlin", 3, 1, "1970-01-31T09:00:00+01:00",
     "2026-03-01T00:00:00Z", {"2026-03-28T08:00:00Z", "2026-04-28T07:00:00Z"}},
    {"BerlinYearlyInMonthsFromALeapDay", "Europe/Berlin", 3, 12, "2024-02-29T09:00:00+01:00",
     "2024-03-01T00:00:00Z", {"2025-02-28T08:00:00Z", "2026-02-28T08:00:00Z", "2027-02-28T08:00:00Z",
                              "2028-02-28T08:00:00Z"}},
    {"KolkataHourlyOnHalfHours", "Asia/Kolkata", 0, 1, "2026-10-25T04:30:00+05:30", "2026-10-24T22:00:00Z",
     {"2026-10-24T23:00:00Z", "2026-10-25T00:00:00Z", "2026-10-25T01:00:00Z"}},
    {"KolkataDailyWhileEuropeSkips", "Asia/Kolkata", 1, 1, "2026-03-27T02:30:00+05:30", "2026-03-26T00:00:00Z",
     {"2026-03-26T21:00:00Z", "2026-03-27T21:00:00Z", "2026-03-28T21:00:00Z", "2026-03-29T21:00:00Z"}},
    {"KolkataDailyFrom1970", "Asia/Kolkata", 1, 1, "1970-01-02T02:30:00+05:30", "2026-10-24T12:00:00Z",
     {"2026-10-24T21:00:00Z", "2026-10-25T21:00:00Z"}},
    {"KolkataWeeklyWhileEuropeRepeats", "Asia/Kolkata", 2, 1, "2026-10-18T02:30:00+05:30", "2026-10-01T00:00:00Z",
     {"2026-10-17T21:00:00Z", "2026-10-24T21:00:00Z", "2026-10-31T21:00:00Z"}},
    {"KolkataMonthlyFrom1970", "Asia/Kolkata", 3, 1, "1970-01-29T02:30:00+05:30", "2026-03-01T00:00:00Z",
     {"2026-03-27T21:00:00Z", "2026-04-27T21:00:00Z"}},
};

class RollingClockChangeTest : public rollingtest::RollingDeviceTest,
                               public ::testing::WithParamInterface<ClockChangeCase> {};

// Each occurrence has to be worked out from the anchor's local time, not from the occurrence
// before it. Daily at 02:30 in Berlin, 29 March 2026 has no 02:30 and gives 03:30 CEST (01:30Z),
// yet 30 March is back at 02:30 CEST (00:30Z). Stepping on from the shifted time would leave the
// reminder at 03:30 for good.
TEST_P(RollingClockChangeTest, OccurrencesKeepTheLocalTimeOfDay) {
  const ClockChangeCase& c = GetParam();
  // The occurrence function takes no zone, so the device's zone has to be set before it is called.
  setSetting("timeZone", c.zone);
  ns::Value trigger = rollingtest::trigger(ms(c.anchor), c.frequency);
  trigger["repeatInterval"] = c.interval;
  std::vector<std::int64_t> expected;
  for (const char* text : c.expected) expected.push_back(ms(text));
  const auto count = static_cast<std::int64_t>(expected.size());
  EXPECT_EQ(R::rollingTimestampOccurrencesFromTrigger(trigger, ms(c.now), count), expected);

  // Each occurrence's one-shot trigger fires at that occurrence and nowhere else.
  for (std::int64_t occurrence : expected) {
    auto oneShot = RollingRebalance::rollingOneShotTriggerForOccurrenceMs(occurrence);
    ASSERT_TRUE(oneShot);
    // The search starts two hours early so that it passes the other reading of a repeated local
    // time. For 01:30Z on 25 October 2026 it starts at 23:30Z and meets 00:30Z first, which is
    // also 02:30 in Berlin; a trigger without its offset would fire there, an hour too soon.
    auto fires = oneShot->nextTriggerDateAfter(ns::Date::fromMilliseconds(static_cast<double>(occurrence - 3'600'000 * 2)));
    EXPECT_EQ(timetest::utcText(fires), timetest::utcText(ns::Date::fromMilliseconds(static_cast<double>(occurrence))));
  }
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores, so
// a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Zones, RollingClockChangeTest, ::testing::ValuesIn(kClockChangeCases),
                         [](const ::testing::TestParamInfo<ClockChangeCase>& param) { return std::string(param.param.name); });

class RollingOneShotTriggerTest : public rollingtest::RollingDeviceTest {};

TEST_F(RollingOneShotTriggerTest, OnlyARepeatedLocalTimeCarriesItsOffset) {
  setSetting("timeZone", "Europe/Berlin");
  struct Case {
    const char* occurrence;
    std::optional<int> offset;  // nothing: the fields follow the device's zone
  };
  // In Berlin 00:30Z and 01:30Z on 25 October are both 02:30, first at +2 h and then at +1 h, so
  // only the offset tells them apart. The moments an hour before and after, 01:30 and 03:30 local,
  // happen once. So does 01:30Z on 29 March, which is 03:30 just after the skipped hour: a gap
  // makes no time ambiguous.
  const Case cases[] = {
      {"2026-10-24T23:30:00Z", std::nullopt},
      {"2026-10-25T00:30:00Z", 2 * 3600},
      {"2026-10-25T01:30:00Z", 1 * 3600},
      {"2026-10-25T02:30:00Z", std::nullopt},
      {"2026-03-29T01:30:00Z", std::nullopt},
  };
  // Also where a year of the fields comes round every 60 years.
  for (const char* calendar : {"gregorian", "chinese", "dangi"}) {
    setSetting("calendar", calendar);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(calendar) + " " + c.occurrence);
      auto oneShot = RollingRebalance::rollingOneShotTriggerForOccurrenceMs(ms(c.occurrence));
      ASSERT_TRUE(oneShot);
      const auto& zone = oneShot->dateComponents().timeZone;
      // Once this holds, a trigger with a zone means the case has an offset too, so reading
      // *c.offset below is valid.
      ASSERT_EQ(zone.has_value(), c.offset.has_value());
      if (zone) {
        EXPECT_EQ(zone->secondsFromGMT(timetest::at(c.occurrence)), *c.offset);
      }
      EXPECT_FALSE(oneShot->repeats());
    }
  }
  // A moment no calendar field can hold has no trigger at all.
  EXPECT_FALSE(RollingRebalance::rollingOneShotTriggerForOccurrenceMs(std::numeric_limits<std::int64_t>::max() - 5));
}

// The occurrences after now are what ICU finds stepping from the anchor one step at a time, for
// every frequency, several intervals and anchors, and nows on, just before and between clock
// changes, in zones with and without them and in a calendar whose months are not the Gregorian
// ones.
TEST_F(RollingOneShotTriggerTest, OccurrencesAreWhatSteppingOneAtATimeWithICUGives) {
  struct Setting {
    const char* zone;
    const char* calendar;
  };
  const Setting settings[] = {{"Europe/Berlin", "gregorian"},
                              {"Asia/Kolkata", "gregorian"},
                              {"America/New_York", "gregorian"},
                              {"Europe/Berlin", "hebrew"},
                              {"Asia/Shanghai", "chinese"},
                              {"America/New_York", "dangi"}};
  const char* anchors[] = {"2016-01-31T02:30:00Z", "2019-12-31T23:59:59.5Z", "2024-02-29T01:30:00Z",
                           "2025-10-26T00:30:00Z"};
  const char* nows[] = {"2026-03-29T01:30:00Z", "2026-10-25T01:29:59.999Z", "2026-12-31T23:00:00Z"};
  constexpr int kCount = 3;
  // Has to be the latest entry of nows. The expected values are read up to first + kCount with no
  // bounds check, so the reference list needs kCount occurrences after every now; a later now
  // added above means raising this as well.
  const std::int64_t lastNow = ms("2026-12-31T23:00:00Z");
  for (const Setting& setting : settings) {
    setSetting("timeZone", setting.zone);
    setSetting("calendar", setting.calendar);
    for (std::int64_t frequency : {R::Hourly, R::Daily, R::Weekly, R::Monthly}) {
      // Calendars differ only in their months.
      if (frequency != R::Monthly && std::string(setting.calendar) != "gregorian") continue;
      // 13 does not fit evenly into a day, a week or a Gregorian year, so the steps drift across
      // them: 13 months from January 2016 is February 2017.
      for (std::int32_t interval : {1, 3, 13}) {
        for (const char* anchor : anchors) {
          // The frequency is cast straight to the reference's unit, so both enumerations must give
          // the same numbers to the same steps.
          recurrence_reference::Walk walk(setting.zone, setting.calendar, ms(anchor),
                                          static_cast<recurrence_reference::Unit>(frequency), interval);
          ASSERT_TRUE(walk.ok());
          const std::vector<std::int64_t> all = recurrence_reference::occurrencesThrough(walk, lastNow, kCount);
          ns::Value t = rollingtest::trigger(ms(anchor), frequency);
          t["repeatInterval"] = interval;
          for (const char* now : nows) {
            // An occurrence exactly at now is already past and must not be listed, hence
            // upper_bound, not lower_bound. Daily in Berlin from 2025-10-26T00:30Z (02:30 local),
            // the occurrence of 29 March 2026 is moved by the gap to 01:30Z, which is the first
            // now; the expected list then starts at 00:30Z on 30 March.
            auto first = std::upper_bound(all.begin(), all.end(), ms(now));
            const std::vector<std::int64_t> expected(first, first + kCount);
            EXPECT_EQ(R::rollingTimestampOccurrencesFromTrigger(t, ms(now), kCount), expected)
                << setting.zone << " " << setting.calendar << " frequency " << frequency << " every " << interval
                << " from " << anchor << " after " << now;
          }
        }
      }
    }
  }
}

// On a device set to any calendar it takes, a reminder from 5 February 2023 (the 15th day of the
// Chinese 1st month, before a leap 2nd month) has its occurrences, and the one-shot trigger of
// each fires at that occurrence and at no earlier one: a leap month is not taken for the month
// it repeats.
TEST_F(RollingOneShotTriggerTest, EveryCalendarTheDeviceTakesNamesEachOccurrence) {
  const std::int64_t anchor = ms("2023-02-05T04:00:00Z");
  // Four days before the anchor, so the anchor has to come first among the occurrences.
  const ns::Date now = timetest::at("2023-02-01T00:00:00Z");
  for (const std::string& calendar : ns::Calendar::availableIdentifiers()) {
    setSetting("calendar", calendar);
    for (const char* zone : {"Asia/Shanghai", "UTC"}) {
      setSetting("timeZone", zone);
      // Days into the 2nd month, weeks and months past the leap month's end (20 April).
      const std::pair<std::int64_t, std::int64_t> reaches[] = {{R::Daily, 20}, {R::Weekly, 12}, {R::Monthly, 12}};
      for (const auto& [frequency, count] : reaches) {
        SCOPED_TRACE(calendar + " " + zone + " frequency " + std::to_string(frequency));
        const std::vector<std::int64_t> occurrences = R::rollingTimestampOccurrencesFromTrigger(
            rollingtest::trigger(anchor, frequency), static_cast<std::int64_t>(now.secondsSince1970 * 1000), count);
        ASSERT_EQ(occurrences.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(occurrences.front(), anchor);
        for (std::int64_t occurrence : occurrences) {
          auto oneShot = RollingRebalance::rollingOneShotTriggerForOccurrenceMs(occurrence);
          ASSERT_TRUE(oneShot);
          // The search starts from the same early now for each occurrence, not from shortly before
          // it, so any earlier moment with the same fields would be found. If an occurrence in the
          // leap 2nd month lost its leap mark, its trigger would fire in the ordinary 2nd month
          // and fail here.
          EXPECT_EQ(timetest::utcText(oneShot->nextTriggerDateAfter(now)),
                    timetest::utcText(ns::Date::fromMilliseconds(static_cast<double>(occurrence))));
        }
        // EXPECT failures do not end the test, so this stops after the first failing combination
        // instead of repeating much the same failure for the remaining calendars and zones.
        if (HasFailure()) return;
      }
    }
  }
}

// The anchor is 02:30 in winter, and four Hebrew months counted from 1 March 2026 run past the
// clock change of 29 March. Adding whole days of 24 hours would give 03:30 after it, so the hour
// shows whether months are added to the local time.
TEST_F(RollingOneShotTriggerTest, MonthsInOtherCalendarsChainOnLocalTime) {
  setSetting("timeZone", "Europe/Berlin");
  setSetting("calendar", "hebrew");
  ns::Value t = rollingtest::trigger(ms("2025-01-30T02:30:00+01:00"), 3);
  auto direct = R::rollingTimestampOccurrencesFromTrigger(t, ms("2026-03-01T00:00:00Z"), 4);
  // Also keeps the loop below from passing without checking anything when the list is empty.
  ASSERT_EQ(direct.size(), 4u);
  // Fetched after both settings are made, so that the fields are read in the zone and calendar the
  // occurrences were computed with.
  ns::Calendar calendar = ns::Calendar::current();
  for (std::int64_t occurrence : direct) {
    auto fields = calendar.components({ns::CalendarUnit::hour, ns::CalendarUnit::minute},
                                      ns::Date::fromMilliseconds(static_cast<double>(occurrence)));
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields->hour, 2) << timetest::utcText(ns::Date::fromMilliseconds(static_cast<double>(occurrence)));
    EXPECT_EQ(*fields->minute, 30);
  }
}

}  // namespace
