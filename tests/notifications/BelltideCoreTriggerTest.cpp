/*
 * Checks the conversion of trigger dictionaries into the platform's calendar and interval
 * triggers. Type 0 breaks a timestamp into local date fields, and the repeat frequency decides
 * which fields are kept; type 1 multiplies an interval by its unit. Input that cannot be used
 * gives a null trigger and exactly one log line with the reason.
 */
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "tests/foundation/TempDeviceDirectory.h"

#include <gtest/gtest.h>

#include <limits>

using ns::CalendarUnit;

class BelltideCoreTriggerTest : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    TempDeviceDirectory::SetUp();
    // The expected fields are local time, so the zone is fixed; otherwise the results would depend
    // on the machine that runs the tests.
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "America/New_York").ok());
  }
};

// 2023-11-14T22:13:20Z is 17:13:20 on a Tuesday in New York.
constexpr double kTimestampMs = 1'700'000'000'999;

// A repeating trigger fires whenever its fields match, so fewer fields mean more frequent firing:
// 0 keeps minute and second for hourly, 1 adds the hour for daily, 2 adds the weekday, where 3 is
// Tuesday counted from Sunday as 1. With -1, no frequency or one that is not a number, the full
// date is kept and nothing repeats. The timestamp ends in 999 ms and second 20 is still expected,
// so the fraction is cut off, not rounded.
TEST_F(BelltideCoreTriggerTest, TimestampFrequenciesMatchFewerFieldsAsTheyRepeat) {
  struct Case {
    ns::Value frequency;  // null: the key is left out
    bool repeats;
    std::vector<std::pair<CalendarUnit, std::int64_t>> fields;
  };
  const std::vector<Case> cases = {
      {-1, false,
       {{CalendarUnit::year, 2023}, {CalendarUnit::month, 11}, {CalendarUnit::day, 14}, {CalendarUnit::hour, 17},
        {CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
      {nullptr, false,
       {{CalendarUnit::year, 2023}, {CalendarUnit::month, 11}, {CalendarUnit::day, 14}, {CalendarUnit::hour, 17},
        {CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
      {"daily", false,
       {{CalendarUnit::year, 2023}, {CalendarUnit::month, 11}, {CalendarUnit::day, 14}, {CalendarUnit::hour, 17},
        {CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
      {0, true, {{CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
      {1, true, {{CalendarUnit::hour, 17}, {CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
      {2, true,
       {{CalendarUnit::weekday, 3}, {CalendarUnit::hour, 17}, {CalendarUnit::minute, 13}, {CalendarUnit::second, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency.dump());
    ns::Value dict = {{"type", 0}, {"timestamp", kTimestampMs}};
    if (!c.frequency.is_null()) dict["repeatFrequency"] = c.frequency;
    auto any = BelltideCoreUtil::triggerFromDictionary(dict);
    // The cast gives null for another kind of trigger as well, so the ASSERT covers both a failed
    // conversion and a wrong type.
    auto trigger = std::dynamic_pointer_cast<const un::UNCalendarNotificationTrigger>(any);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->repeats(), c.repeats);
    ns::DateComponents expected;
    for (const auto& [unit, value] : c.fields) expected.setValue(unit, value);
    // Compares the exact set of fields. Checking just the values would miss an extra field, which
    // would make the trigger fire less often.
    EXPECT_EQ(trigger->dateComponents().units().bits(), expected.units().bits());
    for (const auto& [unit, value] : c.fields) EXPECT_EQ(trigger->dateComponents().value(unit), value);
  }
}

// Ninety is large enough to be accepted in the smallest unit too, where 59 seconds are refused
// below. The dictionary says nothing about repeating, yet interval triggers repeat.
TEST_F(BelltideCoreTriggerTest, IntervalUnits) {
  const std::vector<std::pair<std::string, double>> units = {
      {"SECONDS", 90}, {"MINUTES", 90 * 60}, {"HOURS", 90 * 3600}, {"DAYS", 90 * 86400}};
  for (const auto& [unit, seconds] : units) {
    auto any = BelltideCoreUtil::triggerFromDictionary({{"type", 1}, {"interval", 90}, {"timeUnit", unit}});
    auto trigger = std::dynamic_pointer_cast<const un::UNTimeIntervalNotificationTrigger>(any);
    ASSERT_TRUE(trigger) << unit;
    EXPECT_EQ(trigger->timeInterval(), seconds) << unit;
    EXPECT_TRUE(trigger->repeats()) << unit;
  }
}

TEST_F(BelltideCoreTriggerTest, UnusableTriggersGiveNothingAndOneLine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The array row has no type to read and is handled as a timestamp trigger without a timestamp.
  // Numbers written as text are not converted. The huge interval is finite, but 1e308 times 86400
  // overflows to infinity, so the product has to be checked and not only the input.
  const std::vector<std::pair<ns::Value, std::string>> cases = {
      {{{"type", 2}}, "unknown trigger type: 2"},
      {{{"type", -1}, {"timestamp", kTimestampMs}}, "unknown trigger type: -1"},
      {ns::Value::array({1}), "TimestampTrigger with invalid timestamp: none"},
      {{{"type", 0}, {"timestamp", kTimestampMs}, {"repeatFrequency", 3}}, "unknown repeatFrequency: 3"},
      {{{"type", 0}, {"timestamp", kTimestampMs}, {"repeatFrequency", -2}}, "unknown repeatFrequency: -2"},
      {{{"type", 0}}, "TimestampTrigger"},
      {{{"type", 0}, {"timestamp", "soon"}}, "TimestampTrigger"},
      {{{"type", 0}, {"timestamp", 1e300}}, "TimestampTrigger"},
      {{{"type", 1}, {"interval", 5}}, "unknown timeUnit: (null)"},
      {{{"type", 1}, {"interval", 5}, {"timeUnit", "WEEKS"}}, "unknown timeUnit: WEEKS"},
      {{{"type", 1}, {"interval", 0}, {"timeUnit", "MINUTES"}}, "IntervalTrigger"},
      {{{"type", 1}, {"interval", -3}, {"timeUnit", "HOURS"}}, "IntervalTrigger"},
      {{{"type", 1}, {"interval", 59}, {"timeUnit", "SECONDS"}}, "IntervalTrigger"},
      {{{"type", 1}, {"interval", nan}, {"timeUnit", "SECONDS"}}, "IntervalTrigger"},
      {{{"type", 1}, {"interval", 1e308}, {"timeUnit", "DAYS"}}, "IntervalTrigger"},
      {{{"type", 1}, {"interval", "60"}, {"timeUnit", "SECONDS"}}, "IntervalTrigger"},
  };
  for (const auto& [dict, fragment] : cases) {
    // A new capture for each row, so the count of one line covers this conversion alone.
    ns::LogCapture log;
    EXPECT_FALSE(BelltideCoreUtil::triggerFromDictionary(dict)) << dict.dump();
    ASSERT_EQ(log.lines().size(), 1u) << dict.dump();
    EXPECT_TRUE(log.contains("BelltideCore: Failed to parse ")) << log.lines()[0];
    EXPECT_TRUE(log.contains(fragment)) << log.lines()[0];
  }
}
