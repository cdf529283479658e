/*
 * Checks when triggers fire, which of them are refused, and that they survive being written to a
 * record and read back. A calendar trigger works out its date from the components it must match
 * and from a time zone, its own or else the device's at the moment of asking; an interval trigger
 * needs only a number of seconds. Refusal comes at two places: a bad interval fails when the
 * trigger is made, a date that never comes when the request is added.
 */
#include "CentreFixture.h"

#include "platform/foundation/TimeZone.h"
#include "platform/usernotifications/UNError.h"

#include <cmath>
#include <limits>

namespace {

using centre_test::CentreTest;

// An empty argument leaves that component unset, so it matches any value: components({}, {}, 9, 0)
// is 09:00 on every day.
ns::DateComponents components(std::optional<std::int64_t> month, std::optional<std::int64_t> day,
                              std::optional<std::int64_t> hour, std::optional<std::int64_t> minute) {
  ns::DateComponents c;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  return c;
}

using CalendarTriggerTest = CentreTest;

TEST_F(CalendarTriggerTest, NextFireDateFollowsTheDeviceZoneAcrossDaylightSavingAndMonthEnds) {
  struct Case {
    const char* what;
    const char* zone;
    double now;
    ns::DateComponents matching;
    std::optional<double> expected;
  };
  ns::DateComponents utcEight = components(std::nullopt, std::nullopt, 8, 0);
  utcEight.timeZone = ns::TimeZone::utc();
  // In the first row now is 12:00Z on 28 March and the answer 07:00Z on the 29th, because Berlin
  // is by then two hours ahead of UTC, not one. In the third row 02:30 does not exist, and the
  // answer is 07:30Z, which is 03:30 in New York. For the 31st, asked on 1 April, it is 31 May.
  const std::vector<Case> cases = {
      {"09:00 the day summer time starts in Berlin", "Europe/Berlin", 1774699200, components({}, {}, 9, 0), 1774767600},
      {"01:30 on the night New York falls back: the first of the two", "America/New_York", 1793502000,
       components({}, {}, 1, 30), 1793511000},
      {"02:30 on the night New York springs forward moves past the gap", "America/New_York", 1772902800,
       components({}, {}, 2, 30), 1772955000},
      {"the 31st skips a 30-day month", "America/New_York", 1775059200, components({}, 31, 8, 0), 1780228800},
      {"29 February waits for a leap year", "America/New_York", 1780272000, components(2, 29, 8, 0), 1835442000},
      {"30 February never comes", "America/New_York", 1780272000, components(2, 30, 8, 0), std::nullopt},
      {"components with a zone of their own ignore the device's", "Asia/Tokyo", 1780272000, utcEight, 1780300800},
  };
  for (const auto& c : cases) {
    // Set before the question, since the trigger takes the device's zone when it is asked and not
    // when it is made.
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", c.zone));
    auto trigger = un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(c.matching, true);
    auto next = trigger->nextTriggerDateAfter(ns::Date{c.now});
    // Stops the test on a mismatch, so the expected date is read below only when there is one.
    ASSERT_EQ(next.has_value(), c.expected.has_value()) << c.what;
    if (next) {
      EXPECT_EQ(next->secondsSince1970, *c.expected) << c.what;
    }
  }
}

TEST_F(CalendarTriggerTest, ChangingTheDeviceZoneMovesThePendingFireDate) {
  ASSERT_TRUE(authorise());
  auto trigger = un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(components({}, {}, 8, 0), false);
  ASSERT_FALSE(add(request("morning", trigger)));
  // 08:00 in New York is 12:00Z on 2026-06-01.
  advance(11.5 * 3600);
  EXPECT_TRUE(delivered().empty());
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "Asia/Tokyo"));
  // It is now 11:30Z, already 20:30 in Tokyo, so the next 08:00 there falls on the following local
  // day.
  EXPECT_EQ(trigger->nextTriggerDate()->secondsSince1970, 1780354800);  // 08:00 in Tokyo, 2026-06-01T23:00Z
  advance(0.5 * 3600);  // 12:00Z, when New York's 08:00 was due
  EXPECT_TRUE(delivered().empty());
  ASSERT_EQ(pending().size(), 1u);
  // 11.5, 0.5 and 11 hours make 23 since the start: 1780272000 + 82800 = 1780354800, the very
  // moment the trigger is due.
  advance(11 * 3600);
  auto shown = delivered();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].date.secondsSince1970, 1780354800);
  EXPECT_TRUE(pending().empty());
}

TEST_F(CalendarTriggerTest, ATriggerThatNeverFiresIsRefused) {
  // Making the trigger succeeds even for 30 February; the centre finds that it has no date when
  // the request is added.
  auto never = un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(components(2, 30, 8, 0), false);
  auto error = add(request("never", never));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, un::UNErrorDomain);
  EXPECT_EQ(error->code, un::UNErrorCodeNotificationInvalidNoDate);
  EXPECT_TRUE(pending().empty());
}

TEST(TimeIntervalTrigger, RefusesIntervalsThePhoneRefuses) {
  struct Case {
    double interval;
    bool repeats;
    bool ok;
  };
  // Any finite interval above zero will do once, but a repeating one needs at least 60 seconds, so
  // 59.9 fails and 60 passes. NaN has a row of its own because every ordering comparison with it
  // is false.
  const std::vector<Case> cases = {
      {1, false, true},
      {0.5, false, true},
      {60, true, true},
      {0, false, false},
      {-5, false, false},
      {59.9, true, false},
      {std::nan(""), false, false},
      {std::numeric_limits<double>::infinity(), false, false},
  };
  for (const auto& c : cases) {
    auto t = un::UNTimeIntervalNotificationTrigger::triggerWithTimeInterval(c.interval, c.repeats);
    EXPECT_EQ(t.ok(), c.ok) << c.interval << " repeats " << c.repeats;
    if (!t.ok()) {
      EXPECT_EQ(t.error().domain, un::UNErrorDomain);
      EXPECT_EQ(t.error().code, un::UNErrorCodeTriggerInvalid);
    } else {
      EXPECT_EQ(t.value()->timeInterval(), c.interval);
      EXPECT_EQ(t.value()->repeats(), c.repeats);
    }
  }
}

TEST(TriggerRecord, EveryKindSurvivesItsRecord) {
  ns::DateComponents c = components(12, 24, 18, 30);
  c.weekday = 5;
  c.isLeapMonth = true;  // a Chinese leap month is another month than the one it repeats
  c.timeZone = ns::TimeZone::named("Europe/Paris");
  std::vector<un::UNNotificationTriggerPtr> triggers = {
      un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(c, true),
      std::make_shared<un::UNTimeIntervalNotificationTrigger>(90, false, ns::Date{1234.5}),
      std::make_shared<un::UNPushNotificationTrigger>(),
  };
  for (const auto& t : triggers) {
    auto back = un::UNNotificationTrigger::fromValue(t->toValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind(), t->kind());
    // Compares the two records, which cannot reveal a field that toValue leaves out; the calendar
    // check below compares the components themselves.
    EXPECT_EQ(back->toValue(), t->toValue());
  }
  auto calendar = std::dynamic_pointer_cast<const un::UNCalendarNotificationTrigger>(
      un::UNNotificationTrigger::fromValue(triggers[0]->toValue()));
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->dateComponents(), c);
  // An unknown kind gives a null trigger.
  EXPECT_FALSE(un::UNNotificationTrigger::fromValue(ns::Value{{"kind", "location"}}));
}

}  // namespace
