/*
 * Checks that JavaScript's Date agrees with the phone's clock and time zone. The tests start the
 * app with a virtual time, move it with "advance" commands and compare the times the bundle
 * prints. Without a virtual time the printed value has to lie between two readings of the real
 * clock. Local dates are checked by setting the phone's zone before the launch.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {
using ::testing::ElementsAre;

// Prints JavaScript's "now" at start, and again for every URL opened later.
const char* const kClockBundle = R"JS(
const { AppRegistry, Linking } = require('react-native');
AppRegistry.registerComponent('Moodmere', () => () => {
  console.log('start ' + new Date().toISOString());
  Linking.addEventListener('url', (e) => console.log(e.url + ' ' + new Date(Date.now()).toISOString()));
  return null;
});
)JS";

TEST(JavaScriptClock, FollowsTheVirtualClockOfThePhone) {
  e2e::SimulatedPhone phone;
  auto bundle = phone.writeFile("clock.js", kClockBundle);
  // The clock stands still between commands, so "same" prints the start time to the millisecond.
  // One day later gives 08:30 on 2 March, and 90 s more gives 08:31:30.
  auto r = phone.runApp({"--bundle", bundle.string(), "--now", "2026-03-01T08:30:00Z"},
                        "open co.norvelle.moodmere://same\nadvance 1d\nopen co.norvelle.moodmere://later\nadvance 90s\n"
                        "open co.norvelle.moodmere://last\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), ElementsAre("start 2026-03-01T08:30:00.000Z", "co.norvelle.moodmere://same 2026-03-01T08:30:00.000Z",
                                        "co.norvelle.moodmere://later 2026-03-02T08:30:00.000Z",
                                        "co.norvelle.moodmere://last 2026-03-02T08:31:30.000Z"));
}

TEST(JavaScriptClock, IsTheRealTimeWithoutAVirtualClock) {
  e2e::SimulatedPhone phone;
  auto bundle = phone.writeFile("now.js", R"JS(
    const { AppRegistry } = require('react-native');
    AppRegistry.registerComponent('Moodmere', () => () => console.log(String(Date.now())));
  )JS");
  auto ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // The app's reading must fall between these two, however long the launch takes. Both sides use
  // whole milliseconds since the epoch, so the bounds may be equal to it.
  auto before = ms();
  auto r = phone.runApp({"--bundle", bundle.string()});
  auto after = ms();
  ASSERT_EQ(r.status, 0) << r.err;
  // With exactly one line printed, the first line can be parsed as the number without searching
  // for it.
  ASSERT_EQ(r.outLines().size(), 1u) << r.out;
  long long printed = std::stoll(r.outLines()[0]);
  EXPECT_GE(printed, before);
  EXPECT_LE(printed, after);
}

TEST(JavaScriptClock, LocalTimeIsInTheDevicesTimeZone) {
  struct Case {
    const char* zone;
    const char* local;  // day of the month and minutes behind UTC at 2026-03-01T23:30:00Z
  };
  // At 23:30 UTC Berlin is already at 00:30 on the 2nd, while New York is at 18:30 on the 1st.
  // JavaScript's offset is UTC minus local time, so zones east of UTC are negative: -60 for
  // Berlin, 300 for New York.
  const Case cases[] = {{"Europe/Berlin", "2 -60"}, {"America/New_York", "1 300"}, {"UTC", "1 0"}};
  for (const auto& c : cases) {
    // A new phone for each case keeps one zone's setting and stored data from reaching the next.
    e2e::SimulatedPhone phone;
    phone.setSetting("timeZone", c.zone);
    auto bundle = phone.writeFile("zone.js", R"JS(
      const { AppRegistry } = require('react-native');
      AppRegistry.registerComponent('Moodmere', () => () => {
        const now = new Date();
        console.log(now.getDate() + ' ' + now.getTimezoneOffset());
      });
    )JS");
    auto r = phone.runApp({"--bundle", bundle.string(), "--now", "2026-03-01T23:30:00Z"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.outLines(), ElementsAre(c.local)) << c.zone;
  }
}

TEST(JavaScriptClock, TheShippedBundleMarksTheDeviceDayComplete) {
  e2e::SimulatedPhone phone;
  phone.setSetting("timeZone", "Asia/Tokyo");
  // No bundle is named, so the app runs its own. 20:00 UTC is 05:00 on 2 March in Tokyo, so a day
  // taken from UTC would give 2026-03-01 and fail.
  auto r = phone.runApp({"--now", "2026-03-01T20:00:00Z", "--url", "co.norvelle.moodmere://dayComplete/mark"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), ::testing::Contains("RNSharedWidget.setData 2026-03-02: null")) << r.out;
}

}  // namespace

namespace {

// A step past the calendar's end is refused; JavaScript's clock stays a valid date.
TEST(JavaScriptClock, AdvancingPastTheEndOfTheCalendarIsRefused) {
  e2e::SimulatedPhone phone;
  auto bundle = phone.writeFile("clock.js", kClockBundle);
  // The number of days is larger than a 64-bit integer can hold, so it must be refused and not
  // wrap round.
  auto r = phone.runApp({"--bundle", bundle.string(), "--now", "2026-03-01T08:30:00Z"},
                        "advance 99999999999999999999d\nopen co.norvelle.moodmere://after\n");
  // The refused step decides the exit status, yet the next command still runs. The link prints the
  // start time, which shows that the clock did not move.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, ::testing::HasSubstr("advance: 99999999999999999999d goes past the end of the calendar"));
  EXPECT_THAT(r.outLines(), ElementsAre("start 2026-03-01T08:30:00.000Z", "co.norvelle.moodmere://after 2026-03-01T08:30:00.000Z"));
}

// --now is read as every program of the phone reads it: without a zone, in the device's zone.
TEST(JavaScriptClock, NowWithoutAZoneIsTheDevicesLocalTime) {
  struct Case {
    const char* now;
    const char* start;
  };
  // Berlin is one hour ahead here, so 09:30 local is 08:30 UTC. A date alone means local midnight,
  // which is 23:00 UTC on the day before, 28 February. An explicit Z overrides the device's zone.
  const Case cases[] = {{"2026-03-01T09:30", "start 2026-03-01T08:30:00.000Z"},
                        {"2026-03-01", "start 2026-02-28T23:00:00.000Z"},
                        {"2026-03-01T08:30:00Z", "start 2026-03-01T08:30:00.000Z"}};
  for (const auto& c : cases) {
    // The trace names the failing case, also when an assertion inside the loop ends the test.
    SCOPED_TRACE(c.now);
    e2e::SimulatedPhone phone;
    phone.setSetting("timeZone", "Europe/Berlin");
    auto r = phone.runApp({"--bundle", phone.writeFile("clock.js", kClockBundle).string(), "--now", c.now});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.outLines(), ElementsAre(c.start));
  }
}

}  // namespace
