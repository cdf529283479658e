/*
 * Runs the clock-text parsers against texts with known results: moments in seconds since 1970,
 * plain durations, and durations checked against a current time. The moment test sets the device's
 * time zone before it reads each row, because text without an offset is read in that zone. Refused
 * text shows as an empty optional, or as an error from advanceDuration.
 */
#include "platform/foundation/ClockText.h"
#include "tests/foundation/TempDeviceDirectory.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class ClockTextTest : public TempDeviceDirectory {
 protected:
  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void zone(const char* name) { ASSERT_TRUE(ns::DeviceSettings::set("timeZone", name).ok()); }
};

struct MomentCase {
  const char* zone;
  const char* text;
  std::optional<double> seconds;
};

TEST_F(ClockTextTest, MomentsMeanOneThingWhateverTheProgram) {
  // In the last row 23:00 at -05:00 is 04:00 UTC on the first day of year 10000, so the range
  // applies to the UTC moment and not to the written year.
  const MomentCase cases[] = {
      {"UTC", "1970-01-01T00:00:00Z", 0.0},
      {"Europe/Berlin", "2026-03-01T08:30:00Z", 1772353800.0},
      {"Europe/Berlin", "2026-03-01T09:30:00+01:00", 1772353800.0},
      {"Europe/Berlin", "2026-03-01T03:30:00-0500", 1772353800.0},
      {"UTC", "2026-03-01T08:30Z", 1772353800.0},
      {"UTC", "2026-03-01T08:30:00.250Z", 1772353800.25},
      // Without a zone: the device's local time.
      {"UTC", "2026-03-01T08:30", 1772353800.0},
      {"Europe/Berlin", "2026-03-01T09:30:00", 1772353800.0},
      {"Asia/Kolkata", "2026-03-01T14:00", 1772353800.0},
      // A plain date: the start of that day on the device.
      {"UTC", "2026-03-01", 1772323200.0},
      {"Europe/Berlin", "2026-03-01", 1772319600.0},
      // Midnight skipped by the clocks going forward: the day starts at 01:00.
      {"America/Sao_Paulo", "2018-11-04", 1541300400.0},
      // A local time the clocks skip is no moment.
      {"Europe/Berlin", "2024-03-31T02:30", std::nullopt},
      {"UTC", "2024-02-29T00:00:00Z", 1709164800.0},
      {"UTC", "2026-02-29T00:00:00Z", std::nullopt},
      {"UTC", "2026-13-01T00:00:00Z", std::nullopt},
      {"UTC", "2026-03-01T24:00:00Z", std::nullopt},
      {"UTC", "2026-03-01 08:30:00Z", std::nullopt},
      {"UTC", "2026-03-01T08:30:00+1", std::nullopt},
      {"UTC", "yesterday", std::nullopt},
      {"UTC", "", std::nullopt},
      // The calendar's range: years 1 to 9999.
      {"UTC", "0001-01-01T00:00:00Z", ns::kClockRangeStartSeconds},
      {"UTC", "0000-12-31T00:00:00Z", std::nullopt},
      {"UTC", "9999-12-31T23:59:59Z", ns::kClockRangeEndSeconds - 1},
      {"UTC", "9999-12-31T23:00:00-05:00", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    zone(c.zone);
    auto moment = ns::parseClockMoment(c.text);
    // Ends the test on a mismatch, so a moment that was read below guarantees that c.seconds can
    // be dereferenced.
    ASSERT_EQ(moment.has_value(), c.seconds.has_value());
    if (moment) {
      EXPECT_DOUBLE_EQ(moment->secondsSince1970, *c.seconds);
    }
  }
}

TEST_F(ClockTextTest, Durations) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {{"90s", 90.0}, {"15m", 900.0}, {"2h", 7200.0}, {"1d", 86400.0}, {"1.5h", 5400.0},
                        {"0s", 0.0},   {"90", std::nullopt}, {"s", std::nullopt}, {"-1h", std::nullopt},
                        {"2w", std::nullopt}, {"1e9s", std::nullopt}, {"", std::nullopt}};
  // Whole optionals are compared, so one line covers both outcomes: "1.5h" gives 1.5 * 3600 =
  // 5400, and "90" without a unit gives nothing.
  for (const auto& c : cases) EXPECT_EQ(ns::parseClockDuration(c.text), c.seconds) << c.text;
}

TEST_F(ClockTextTest, AdvanceStopsAtTheEndOfTheCalendar) {
  ns::Date now{1772353800.0};  // 2026-03-01T08:30:00Z
  // The result is the length in seconds, not the moment reached; now decides whether the end lies
  // inside the calendar.
  EXPECT_EQ(*ns::advanceDuration("1d", now), 86400.0);
  EXPECT_EQ(*ns::advanceDuration("2900000d", now), 2900000.0 * 86400);  // 9965-11-..., still inside
  // 2940000 days are 254016000000 seconds, past the range end of 253402300800 even before now is
  // added; 1e400 is more than a double can hold.
  for (const char* beyond : {"99999999999999999999d", "2940000d", "1e400s"}) {
    SCOPED_TRACE(beyond);
    auto refused = ns::advanceDuration(beyond, now);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription().find(beyond), std::string::npos);
  }
  // Right up to the last moment is fine; the first moment of the year 10000 is not.
  ns::Date lastDay{ns::kClockRangeEndSeconds - 86400};
  // 86399 seconds land on the range end minus 1, 86400 on the range end itself, which is already
  // outside.
  EXPECT_TRUE(ns::advanceDuration("86399s", lastDay));
  EXPECT_FALSE(ns::advanceDuration("86400s", lastDay));
  EXPECT_FALSE(ns::advanceDuration("soon", now));
}

}  // namespace
