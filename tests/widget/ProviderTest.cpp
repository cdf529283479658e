/*
 * Calls glowtally::Provider directly, in the test's own process, and checks the completed flag,
 * the entries, the reload moment and the line printed when nothing is stored. A test first
 * arranges the three inputs: the device's zone and calendar, the text in the shared defaults, and
 * the virtual clock. The provider then compares the stored text with the current day as the device
 * would write it. Settings and store belong to the temporary device, whereas the clock is shared
 * by the whole process and has to be put back after each test.
 */
#include "widget/Provider.h"

#include "platform/foundation/ClockText.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

namespace {

using glowtally::Provider;

constexpr double kProviderMarch5Noon = 1709640000;  // 2024-03-05T12:00:00Z

class ProviderTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ended the test early, so a virtual time never leaks into the next
  // test.
  void TearDown() override { ns::Clock::useReal(); }

  void setting(const char* key, const char* value) { ASSERT_TRUE(ns::DeviceSettings::set(key, value).ok()); }
  void store(const std::string& value) {
    auto shared = ns::UserDefaults::suite("group.moodmere.shared");
    ASSERT_TRUE(shared);
    shared->setString("moodmere.day_complete_widget.completed_date", value);
    ASSERT_TRUE(shared->synchronize());
  }
  // The check's answer and what it printed.
  std::pair<bool, std::string> check(double at) {
    ::testing::internal::CaptureStdout();
    // The call sits between the start and the end of the capture, so the returned text is what
    // this one check printed.
    bool done = Provider::isDayCompleted(ns::Date{at});
    return {done, ::testing::internal::GetCapturedStdout()};
  }

  TempDevice device_;
};

// Compared with the whole captured output, newline included, so a second line or any extra text
// fails the test.
constexpr const char* kMissingLine = "No key/value found for moodmere.day_complete_widget.completed_date\n";

TEST_F(ProviderTest, NothingStoredIsNotCompletedAndSaysSo) {
  auto [done, printed] = check(kProviderMarch5Noon);
  EXPECT_FALSE(done);
  EXPECT_EQ(printed, kMissingLine);
}

TEST_F(ProviderTest, CompletionFollowsTheDevicesDay) {
  struct Case {
    const char* name;
    const char* zone;
    const char* calendar;
    const char* stored;
    double at;
    bool completed;
  };
  // Noon plus 8 hours is 20:00 UTC on the 5th: noon in Los Angeles, but already 05:00 on the 6th
  // in Tokyo. The Buddhist calendar counts 543 years more, so 2024 is written 2567 there.
  const Case cases[] = {
      {"today", "UTC", "gregorian", "2024-03-05", kProviderMarch5Noon, true},
      {"yesterday", "UTC", "gregorian", "2024-03-04", kProviderMarch5Noon, false},
      {"not trimmed or parsed", "UTC", "gregorian", " 2024-03-05", kProviderMarch5Noon, false},
      {"another zone's day: Tokyo is already on the 6th", "America/Los_Angeles", "gregorian", "2024-03-06",
       kProviderMarch5Noon + 8 * 3600, false},
      {"the local day in Los Angeles", "America/Los_Angeles", "gregorian", "2024-03-05", kProviderMarch5Noon + 8 * 3600, true},
      {"written for another calendar's year", "UTC", "buddhist", "2024-03-05", kProviderMarch5Noon, false},
      {"the Buddhist year matches", "UTC", "buddhist", "2567-03-05", kProviderMarch5Noon, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one device, so each sets zone, calendar and stored day anew; a value left out
    // would be inherited from the row before.
    setting("timeZone", c.zone);
    setting("calendar", c.calendar);
    store(c.stored);
    auto [done, printed] = check(c.at);
    EXPECT_EQ(done, c.completed);
    EXPECT_EQ(printed, "");  // a stored value never prints the line, match or not
  }
}

TEST_F(ProviderTest, PlaceholderIsNeverCompleted) {
  store("2024-03-05");
  ns::Clock::setVirtual(ns::Date{kProviderMarch5Noon});
  // Shows first that the stored day counts as completed at this moment, so the placeholder's false
  // below cannot come from a missing or different value.
  ASSERT_TRUE(Provider::isDayCompleted(ns::Date{kProviderMarch5Noon}));
  auto entry = Provider{}.placeholder(wk::TimelineProviderContext{});
  EXPECT_FALSE(entry.completed);
  EXPECT_EQ(entry.date.secondsSince1970, kProviderMarch5Noon);
}

TEST_F(ProviderTest, TimelineHoldsOneEntryForNowAndReloadsAtTheNextMidnight) {
  struct Case {
    const char* name;
    const char* zone;
    const char* now;
    const char* reload;
  };
  // The reload is the start of the next local day, not a fixed 24 hours later. 31 March 2024 has
  // only 23 hours in Berlin, so 24 hours from its start would be 01:00 on 1 April. In Sao Paulo
  // the clocks jump from 00:00 to 01:00 on 4 November 2018, so that day begins at 01:00.
  const Case cases[] = {
      {"a minute before midnight", "Europe/Berlin", "2024-03-05T23:59:00+01:00", "2024-03-06T00:00:00+01:00"},
      {"just after midnight", "Europe/Berlin", "2024-03-05T00:00:01+01:00", "2024-03-06T00:00:00+01:00"},
      {"the night the clocks go forward", "Europe/Berlin", "2024-03-30T12:00:00+01:00", "2024-03-31T00:00:00+01:00"},
      {"the day that is an hour short", "Europe/Berlin", "2024-03-31T12:00:00+02:00", "2024-04-01T00:00:00+02:00"},
      {"the night the clocks go back", "Europe/Berlin", "2024-10-26T23:30:00+02:00", "2024-10-27T00:00:00+02:00"},
      {"midnight skipped: the day starts at 01:00", "America/Sao_Paulo", "2018-11-03T12:00:00-03:00",
       "2018-11-04T01:00:00-02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone decides which midnight comes next and which offset the reload is written with, so
    // it is set before the provider is asked.
    setting("timeZone", c.zone);
    auto now = ns::parseClockMoment(c.now);
    ASSERT_TRUE(now.has_value());
    ns::Clock::setVirtual(*now);
    ::testing::internal::CaptureStdout();
    // Checked right after getTimeline returns, so the completion has to run exactly once and
    // before the call is over.
    int calls = 0;
    wk::Timeline<glowtally::SimpleEntry> timeline;
    Provider{}.getTimeline(wk::TimelineProviderContext{}, [&](wk::Timeline<glowtally::SimpleEntry> t) {
      ++calls;
      timeline = t;
    });
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries[0].date, *now);
    EXPECT_FALSE(timeline.entries[0].completed);
    // Nothing is stored in this test, and the line appears exactly once: building a timeline
    // checks the store a single time.
    EXPECT_EQ(printed, kMissingLine);
    ASSERT_EQ(timeline.policy.kind, wk::TimelineReloadPolicy::Kind::after);
    // Comparing text checks the offset as well as the instant, which matters on the days the
    // clocks change.
    EXPECT_EQ(wk::iso8601(timeline.policy.date), c.reload);
  }
}

TEST_F(ProviderTest, SnapshotChecksTheStoredDay) {
  ns::Clock::setVirtual(ns::Date{kProviderMarch5Noon});
  store("2024-03-05");
  int calls = 0;
  glowtally::SimpleEntry entry;
  Provider{}.getSnapshot(wk::TimelineProviderContext{}, [&](glowtally::SimpleEntry e) {
    ++calls;
    entry = e;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(entry.completed);
  // The entry's JSON form holds just these two keys; an additional one would break the equality.
  EXPECT_EQ(entry.toValue(), (ns::Value{{"date", "2024-03-05T12:00:00+00:00"}, {"completed", true}}));
}

}  // namespace
