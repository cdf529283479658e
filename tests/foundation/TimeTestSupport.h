#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "tests/foundation/TempDeviceDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace timetest {

// A moment from an internet date-time text; fails the test on a bad text.
inline ns::Date at(std::string_view text) {
  std::optional<ns::Date> d = ns::ISO8601DateFormatter::parseAny(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(ns::Date{0});
}

inline ns::TimeZone zone(std::string_view name) {
  std::optional<ns::TimeZone> z = ns::TimeZone::named(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z.value_or(ns::TimeZone::utc());
}

inline ns::Calendar gregorianIn(std::string_view zoneName) {
  ns::Calendar cal = *ns::Calendar::named("gregorian");
  cal.setTimeZone(zone(zoneName));
  return cal;
}

// The moment as UTC text, for readable failures.
inline std::string utcText(std::optional<ns::Date> d) {
  if (!d) return "(none)";
  return ns::ISO8601DateFormatter{}.stringFromDate(*d).value_or("(unformattable)");
}

// Each test gets a fresh device directory, so device settings start from the defaults.
class DeviceTest : public TempDeviceDirectory {
 protected:
  void setSetting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(ns::DeviceSettings::set(key, value).ok());
  }
};

}  // namespace timetest
