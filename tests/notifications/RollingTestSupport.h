/*
 * Gives the rolling tests a shared way to write times and triggers, and a fixture that pins the
 * zone and the clock so that expected timestamps stay fixed.
 */
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/foundation/TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rollingtest {

// The cast cuts off any fraction of a millisecond, so use whole seconds or fractions that are
// exact in binary, such as .250.
inline std::int64_t ms(std::string_view isoText) {
  return static_cast<std::int64_t>(timetest::at(isoText).secondsSince1970 * 1000.0);
}

// Frequency 0 is hourly, 1 daily, 2 weekly and 3 monthly. `repeatInterval` is left out, which
// counts as 1.
inline ns::Value trigger(std::int64_t anchorMs, std::int64_t frequency) {
  return ns::Value{{"type", 0}, {"timestamp", anchorMs}, {"repeatFrequency", frequency}};
}

// A fresh device in New York (two clock changes a year) on a virtual clock.
class RollingDeviceTest : public timetest::DeviceTest {
 protected:
  void SetUp() override {
    timetest::DeviceTest::SetUp();
    ns::UserDefaults::setFailingWritesForTesting(false);
    setSetting("timeZone", "America/New_York");
    ns::Clock::setVirtual(timetest::at("2026-03-01T12:00:00Z"));
  }
  void TearDown() override {
    ns::Clock::useReal();
    // The flag is static, so it is cleared here as well as in SetUp to keep it from reaching tests
    // with other fixtures.
    ns::UserDefaults::setFailingWritesForTesting(false);
    timetest::DeviceTest::TearDown();
  }
};

}  // namespace rollingtest
