/*
 * Checks the helpers that turn health query results into bucket records: number formatting, day
 * keys, option parsing, error mapping and record layout. Day keys and record times depend on the
 * device's time zone, so the tests that need one set it first through the TempDevice fixture.
 * Expected instants are written as seconds since 1970, independent of the parsing and formatting
 * under test.
 */
#include "health/BucketSupport.h"

#include "TempDevice.h"
#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

namespace {

using health::formatStatisticValue;

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit: 0.12 and
// 0.38. Trailing zeros are dropped, so 36.5 stays "36.5" and 0.004 becomes "0".
TEST(FormatStatisticValue, TwoFractionDigitsHalfEvenNoGrouping) {
  const std::pair<double, const char*> cases[] = {
      {8123, "8123"},       {72.456, "72.46"},     {36.5, "36.5"},    {72.455, "72.46"}, {0.125, "0.12"},
      {0.375, "0.38"},      {1234.5678, "1234.57"}, {1234, "1234"},    {100000, "100000"}, {0.004, "0"},
      {-3.256, "-3.26"},    {0, "0"},             {61.25, "61.25"},   {1e15, "1000000000000000"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(formatStatisticValue(value), text) << value;
}

class BucketSupport : public TempDevice {};

TEST_F(BucketSupport, DayKeysFollowTheDeviceZone) {
  // Half an hour before midnight UTC, so the zone decides the day: Berlin is at 00:30 on the 6th,
  // New York at 18:30 on the 5th and Kiritimati at 13:30 on the 6th.
  const ns::Date lateEvening{1709681400};  // 2024-03-05T23:30:00Z
  const std::pair<const char*, const char*> cases[] = {
      {"UTC", "20240305"}, {"Europe/Berlin", "20240306"}, {"America/New_York", "20240305"},
      {"Pacific/Kiritimati", "20240306"},
  };
  for (auto [zone, key] : cases) {
    setSetting("timeZone", zone);
    EXPECT_EQ(health::dayKeyForDate(lateEvening), key) << zone;
    // The object is built after the zone is set on each pass, and must agree with the free
    // function.
    EXPECT_EQ(health::DayKeys().dayKeyForDate(lateEvening), key) << zone;
  }
}

TEST_F(BucketSupport, OptionDatesNeedFractionalSeconds) {
  // The second row is 08:00:00.5 in UTC, so both the offset and the fraction count. A number is
  // refused even when it is the right instant in seconds.
  const std::pair<ns::Value, std::optional<ns::Date>> cases[] = {
      {"2024-03-05T08:00:00.000Z", ns::Date{1709625600}},
      {"2024-03-05T09:00:00.500+01:00", ns::Date{1709625600.5}},
      {"2024-03-05T08:00:00Z", std::nullopt},
      {"2024-03-05", std::nullopt},
      {1709625600, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, date] : cases) {
    EXPECT_EQ(health::bucketDateFromOptions({{"startTime", value}}, "startTime"), date) << value.dump();
  }
  EXPECT_EQ(health::bucketDateFromOptions(ns::Value::object(), "startTime"), std::nullopt);
}

TEST_F(BucketSupport, BucketPeriodIsMonthOnlyWhenExactlyMonth) {
  const auto month = ns::DateComponents::of(ns::CalendarUnit::month, 1);
  const auto day = ns::DateComponents::of(ns::CalendarUnit::day, 1);
  EXPECT_EQ(health::bucketIntervalFromOptions({{"bucketPeriod", "month"}}, "bucketPeriod"), month);
  // Anything but the exact string "month" falls back to one day, including "week", another letter
  // case and values that aren't strings.
  for (ns::Value other : {ns::Value("Month"), ns::Value("week"), ns::Value("day"), ns::Value(30), ns::Value(nullptr)}) {
    EXPECT_EQ(health::bucketIntervalFromOptions({{"bucketPeriod", other}}, "bucketPeriod"), day) << other.dump();
  }
}

TEST(HealthQueryError, LockedDeviceOtherErrorAndNone) {
  const ns::Error locked = hk::makeError(hk::ErrorCode::databaseInaccessible, "Protected health data is inaccessible");
  // Uses the same code number, 6, as the locked-device error, so the two can only be told apart by
  // taking the domain into account.
  const ns::Error other = ns::Error::make("SomeDomain", 6, "Broken");
  health::Rejection r = health::healthQueryError(locked, "steps");
  EXPECT_EQ(r.code, "HEALTHKIT_DATABASE_INACCESSIBLE_ERROR");
  EXPECT_EQ(r.message, "HealthKit couldn't access the database because the device is locked (" +
                           std::string(hk::errorDomain) + " 6): Protected health data is inaccessible");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->code, 6);

  r = health::healthQueryError(other, "sleep");
  EXPECT_EQ(r.code, "HEALTHKIT_UNEXPECTED_ERROR");
  EXPECT_EQ(r.message, "An error occurred fetching records for sleep (SomeDomain 6): Broken");
  EXPECT_TRUE(r.error.has_value());

  // Without an error the message loses its bracketed domain and code, and the rejection carries no
  // error object.
  r = health::healthQueryError(std::nullopt, "sleep");
  EXPECT_EQ(r.code, "HEALTHKIT_UNEXPECTED_ERROR");
  EXPECT_EQ(r.message, "An error occurred fetching records for sleep");
  EXPECT_FALSE(r.error.has_value());
}

TEST_F(BucketSupport, SleepDayKeysMoveAfterTheCutOffHour) {
  setSetting("timeZone", "Europe/Berlin");
  // Local times on 2024-03-04 and 05 (UTC+1).
  auto local = [](int day, int hour, int minute) {
    // The base is midnight on 4 March in Berlin, so local(5, 2, 0) adds one day and two hours.
    return ns::Date{1709506800.0 + (day - 4) * 86400.0 + hour * 3600.0 + minute * 60.0};  // 2024-03-04T00:00+01:00
  };
  struct Case {
    ns::Date when;
    int cutoff;
    const char* key;
  };
  // The key moves to the next day only when the local hour is greater than the cut-off. With 18,
  // 18:59 stays on the 4th and 19:00 moves to the 5th; with 0, 00:30 stays and 01:00 moves. The
  // 02:00 row is already on the 5th and stays there.
  const Case cases[] = {
      {local(4, 23, 10), 18, "20240305"}, {local(5, 2, 0), 18, "20240305"},  {local(4, 19, 0), 18, "20240305"},
      {local(4, 18, 59), 18, "20240304"}, {local(4, 0, 30), 0, "20240304"},  {local(4, 1, 0), 0, "20240305"},
  };
  for (const Case& c : cases) EXPECT_EQ(health::sleepDayKeyForDate(c.when, c.cutoff), c.key) << c.when.secondsSince1970;
}

TEST_F(BucketSupport, SleepRecords) {
  setSetting("timeZone", "UTC");
  const ns::Date evening{1709677800};  // 2024-03-05T22:30:00Z
  const ns::Date morning{1709708400};  // 2024-03-06T07:00:00Z
  // With no sleep times, the value comes from the time in bed: 22:30 to 07:00 gives "8:30".
  health::SleepValue inBedOnly;
  inBedOnly.inBed = evening;
  inBedOnly.outOfBed = morning;
  EXPECT_EQ(health::makeSleepRecord("20240306", "SLEEP", inBedOnly),
            (ns::Value{{"dateKey", "20240306"},
                       {"entry",
                        {{"type", "SLEEP"},
                         {"family", "HEALTH"},
                         {"value", "8:30"},
                         {"timesInBed",
                          {{"inBedAt", "2024-03-05 22:30:00.000"}, {"outOfBedAt", "2024-03-06 07:00:00.000"}}}}}}));

  // Sleep times take precedence over bed times even when they span nothing, so the value is left
  // out instead of falling back to "8:30". Both pairs of times are still reported.
  health::SleepValue zeroAsleep = inBedOnly;
  zeroAsleep.fellAsleep = morning;
  zeroAsleep.wokeUp = morning;
  ns::Value record = health::makeSleepRecord("20240306", "SLEEP", zeroAsleep);
  EXPECT_FALSE(record["entry"].contains("value"));
  EXPECT_EQ(record["entry"]["sleepTimes"],
            (ns::Value{{"fellAsleepAt", "2024-03-06 07:00:00.000"}, {"wokeUpAt", "2024-03-06 07:00:00.000"}}));
  EXPECT_TRUE(record["entry"].contains("timesInBed"));

  health::SleepValue asleep;
  // An explicit duration wins over the 8:30 between the two times. Hours run past 24 and leftover
  // seconds are cut off, not rounded, giving "25:03".
  asleep.duration = 25 * 3600 + 3 * 60 + 59;
  asleep.fellAsleep = evening;
  asleep.wokeUp = morning;
  record = health::makeSleepRecord("20240306", "SLEEP", asleep);
  EXPECT_EQ(record["entry"]["value"], "25:03");
  EXPECT_FALSE(record["entry"].contains("timesInBed"));

  // Plain buckets take text that is already formatted and keep the same outer shape as sleep
  // records.
  EXPECT_EQ(health::makeBucketRecord("20240306", "steps", "8123"),
            (ns::Value{{"dateKey", "20240306"}, {"entry", {{"type", "steps"}, {"value", "8123"}, {"family", "HEALTH"}}}}));
}

}  // namespace
