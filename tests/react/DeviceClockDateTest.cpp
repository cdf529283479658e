/*
 * Checks that JavaScript's Date reads ns::Clock and otherwise behaves as the language standard
 * says. The fixture stops the clock at kMoment, and eval turns a script's result into text for
 * comparison. The parameterised rows run on the same fixture, so those that ask for the current
 * time see kMoment as well.
 */
#include "platform/foundation/Clock.h"
#include "platform/react/JSCRuntime.h"

#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// 2026-03-01T08:30:00Z
constexpr double kMoment = 1772353800;

class DeviceClockDate : public ::testing::Test {
 protected:
  // The runtime member is constructed before SetUp runs, so it starts under the real clock. Date
  // therefore has to read the clock when it is used, not when the runtime is made.
  void SetUp() override { ns::Clock::setVirtual(ns::Date::fromSeconds(kMoment)); }
  void TearDown() override { ns::Clock::useReal(); }

  std::string eval(const std::string& source) {
    auto result = js.evaluate(source, "test.js");
    // An exception becomes ordinary text, so it fails the comparison and shows its message there.
    if (!result) return "threw: " + result.error().localizedDescription();
    return js.toString(*result);
  }

  rn::JSCRuntime js;
};

TEST_F(DeviceClockDate, NowIsTheDeviceClocksAndFollowsIt) {
  EXPECT_EQ(eval("new Date().toISOString()"), "2026-03-01T08:30:00.000Z");
  EXPECT_EQ(eval("Date.now()"), "1772353800000");
  EXPECT_EQ(eval("Date() === new Date().toString()"), "true");
  // 1772353800 + 86401.5 = 1772440201.5 seconds, hence the milliseconds ending in 500.
  ns::Clock::advance(86400 + 1.5);
  EXPECT_EQ(eval("new Date().toISOString()"), "2026-03-02T08:30:01.500Z");
  EXPECT_EQ(eval("Date.now()"), "1772440201500");
}

TEST_F(DeviceClockDate, MillisecondsAreWholeAsInAnyEngine) {
  // This is 1000000.9 ms. The fraction is cut off; rounding would give 1000001.
  ns::Clock::setVirtual(ns::Date::fromSeconds(1000.0009));
  EXPECT_EQ(eval("Date.now()"), "1000000");
  EXPECT_EQ(eval("new Date().getTime()"), "1000000");
}

TEST_F(DeviceClockDate, TheRealClockGivesTheRealTime) {
  ns::Clock::useReal();
  // Both bounds are cut to whole milliseconds, as Date.now() is, so the comparison holds even when
  // all three readings fall in the same millisecond.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  double now = std::stod(eval("Date.now()"));
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, static_cast<double>(before));
  EXPECT_LE(now, static_cast<double>(after));
}

struct StandardCase {
  const char* expression;
  const char* expected;
};

// The row's name stands for it in test names and listings.
std::string rowName(const StandardCase& c) { return param_name::fromText(c.expression); }
// GoogleTest finds this by argument type. Without it the row would be printed as raw bytes, which
// are pointers here.
void PrintTo(const StandardCase& c, std::ostream* os) { *os << rowName(c); }

class DateStaysStandard : public DeviceClockDate, public ::testing::WithParamInterface<StandardCase> {};

TEST_P(DateStaysStandard, Expression) { EXPECT_EQ(eval(GetParam().expression), GetParam().expected) << GetParam().expression; }

// Months count from 0, so Date.UTC(2020, 0, 2) is 2 January. The getDate row builds and reads its
// date in local time, so its result does not depend on the time zone. An explicit undefined must
// give NaN, unlike a call without arguments, and the last row requires that Date stays
// non-enumerable and that no global name starts with two underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateStaysStandard,
    ::testing::Values(
        StandardCase{"new Date(0).toISOString()", "1970-01-01T00:00:00.000Z"},
        StandardCase{"new Date('2020-01-02T03:04:05Z').getTime()", "1577934245000"},
        StandardCase{"new Date(Date.UTC(2020, 0, 2, 3, 4, 5, 6)).toISOString()", "2020-01-02T03:04:05.006Z"},
        StandardCase{"new Date(2020, 0, 2).getDate() + '/' + new Date(2020, 0, 2).getMonth()", "2/0"},
        StandardCase{"new Date(new Date(5)).getTime()", "5"},
        StandardCase{"new Date(undefined).getTime()", "NaN"},
        StandardCase{"Date.UTC(2020, 0, 1)", "1577836800000"},
        StandardCase{"Date.parse('2020-01-01T00:00:00Z')", "1577836800000"},
        StandardCase{"new Date() instanceof Date", "true"},
        StandardCase{"Object.prototype.toString.call(new Date())", "[object Date]"},
        StandardCase{"new Date().constructor === Date && Object.getPrototypeOf(new Date()) === Date.prototype", "true"},
        StandardCase{"typeof Date()", "string"},
        StandardCase{"Date.name + Date.length", "Date7"},
        StandardCase{"JSON.stringify({d: new Date()})", "{\"d\":\"2026-03-01T08:30:00.000Z\"}"},
        StandardCase{"class Day extends Date {}; const d = new Day(); (d instanceof Day) + ' ' + (d instanceof Date) + ' ' + d.getTime()",
                     "true true 1772353800000"},
        StandardCase{"Object.keys(globalThis).includes('Date') || Object.getOwnPropertyNames(globalThis).some((n) => /^__/.test(n))",
                     "false"}),
    [](const ::testing::TestParamInfo<StandardCase>& row) { return rowName(row.param); });

}  // namespace
