#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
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
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("moodmere-time-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    ns::Device::setDirectory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void setSetting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(ns::DeviceSettings::set(key, value).ok());
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace timetest
