/*
 * Checks that moments are written as ISO 8601 text in the device's time zone and parse back to the
 * same second, and that extreme values still give some text.
 */
#include "platform/widgetkit/Timeline.h"

#include "platform/foundation/ClockText.h"
#include "platform/foundation/Device.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(Iso8601, WritesTheDeviceZoneOffset) {
  TempDevice device;
  struct Case {
    const char* zone;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", 1709596800, "2024-03-05T00:00:00+00:00"},
      {"Europe/Berlin", 1709596800, "2024-03-05T01:00:00+01:00"},
      {"America/New_York", 1709596800, "2024-03-04T19:00:00-05:00"},
      {"Asia/Kolkata", 0, "1970-01-01T05:30:00+05:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // The zone is read from the device settings, not passed in, so it has to be set before each
    // conversion.
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", c.zone).ok());
    EXPECT_EQ(wk::iso8601(ns::Date{c.seconds}), c.text);
    auto back = ns::parseClockMoment(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_DOUBLE_EQ(back->secondsSince1970, c.seconds);
  }
}

TEST(Iso8601, UnrepresentableMomentsDoNotCrash) {
  TempDevice device;
  // NaN and 1e300 have no calendar date; only a non-empty result is asked for.
  EXPECT_FALSE(wk::iso8601(ns::Date{std::numeric_limits<double>::quiet_NaN()}).empty());
  EXPECT_FALSE(wk::iso8601(ns::Date{1e300}).empty());
}

}  // namespace
