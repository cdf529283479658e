/*
 * Runs the notification operations of BelltideCore against a simulated notification centre and
 * clock, and compares what each one leaves behind. The calls answer through completion blocks; the
 * fixture's small helpers turn those answers into return values, so a test reads as a plain
 * sequence. Results are then checked in several places that must agree: pending requests,
 * delivered notifications, the stored records of rolling reminders and the recorded events. The
 * badge tests run once per system version, since the expected counts must be the same on both.
 */
#include "SchedulerTestSupport.h"

#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

namespace R = RollingTimestampTriggers;
using ::testing::ElementsAre;
using centre_test::kHourMs;
using centre_test::kStartMs;

ns::Value notificationWithId(const std::string& id) { return ns::Value{{"id", id}, {"title", "Write today"}}; }
// Repeat frequency 1 is daily, and the first occurrence lies 13 hours after the start time. This
// is the trigger the tests use for a rolling reminder, which has a stored record besides its
// pending requests.
ns::Value dailyTrigger() { return ns::Value{{"type", 0}, {"timestamp", kStartMs + 13 * kHourMs}, {"repeatFrequency", 1}}; }
// Repeat frequency -1 means a single occurrence, so this one makes a plain request and no rolling
// record.
ns::Value onceTrigger(std::int64_t inMs) { return ns::Value{{"type", 0}, {"timestamp", kStartMs + inMs}, {"repeatFrequency", -1}}; }

// In the helpers that return an optional error, an empty result means success. That is why the
// tests wrap them in ASSERT_FALSE when the operation should work.
class CoreOperationsTest : public schedulertest::SchedulerTest {
 protected:
  std::optional<ns::Error> display(const ns::Value& notification) {
    return run([&](auto block) { BelltideCore::displayNotification(notification, std::move(block)); });
  }
  std::optional<ns::Error> schedule(const ns::Value& notification, const ns::Value& trigger) {
    return run([&](auto block) { BelltideCore::createTriggerNotification(notification, trigger, std::move(block)); });
  }
  std::optional<ns::Error> cancelAll(std::int64_t scope) {
    return run([&](auto block) { BelltideCore::cancelAllNotifications(scope, std::move(block)); });
  }
  ns::Value triggerIds() {
    return fetch([](auto block) { BelltideCore::getTriggerNotificationIds(std::move(block)); });
  }
  ns::Value triggerListing() {
    return fetch([](auto block) { BelltideCore::getTriggerNotifications(std::move(block)); });
  }
  ns::Value displayedListing() {
    return fetch([](auto block) { BelltideCore::getDisplayedNotifications(std::move(block)); });
  }
  // The tests below use type 3 for a delivered notification and type 7 for a trigger that was
  // created.
  std::size_t eventsOfType(int type) {
    auto events = recorder_->events();
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [type](const ns::Value& e) { return e["type"] == type; }));
  }
  // A shown notification, a pending plain one and a rolling reminder.
  void scheduleOneOfEach() {
    // Permission comes first, before anything is shown or scheduled. The helper returns void
    // because the ASSERT macros leave the function with a plain return.
    authorise();
    ASSERT_FALSE(display(notificationWithId("shown")));
    ASSERT_FALSE(schedule(notificationWithId("later"), onceTrigger(2 * kHourMs)));
    ASSERT_FALSE(schedule(notificationWithId("daily"), dailyTrigger()));
  }
};

TEST_F(CoreOperationsTest, CancellingDisplayedOnlyLeavesPendingRequestsAndRollingRecords) {
  scheduleOneOfEach();
  // The rolling reminder takes up more than one pending request, so the test compares with the
  // count taken before instead of a fixed number.
  const std::size_t pendingBefore = pending().size();
  ASSERT_FALSE(cancelAll(BelltideCore::Displayed));
  settle();
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(pending().size(), pendingBefore);
  EXPECT_TRUE(R::getRollingTimestampTriggers().contains("daily"));
}

// The counterpart of the test above. Emptying the pending requests is not enough: the rolling
// record must go with them, as the trigger listings draw on those records too.
TEST_F(CoreOperationsTest, CancellingScheduledOnlyEmptiesPendingAndRecordsAndLeavesDelivered) {
  scheduleOneOfEach();
  ASSERT_FALSE(cancelAll(BelltideCore::Scheduled));
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(R::getRollingTimestampTriggers().empty());
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(CoreOperationsTest, CancellingOneIdRemovesOnlyThatReminder) {
  scheduleOneOfEach();
  // The scope covers displayed and scheduled notifications alike, yet only the given id may be
  // touched. The shown notification stays delivered and "later" stays scheduled.
  ASSERT_FALSE(run([](auto block) { BelltideCore::cancelNotification("daily", BelltideCore::DisplayedAndScheduled, std::move(block)); }));
  EXPECT_EQ(triggerIds(), (ns::Value{"later"}));
  EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(CoreOperationsTest, ARollingReminderIsListedOnceUnderItsPublicId) {
  scheduleOneOfEach();
  const auto requests = pending();
  // First makes sure that there is something to merge: several pending requests carry internal ids
  // that map back to "daily". The listings after it must still name the reminder once.
  EXPECT_GT(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return R::rollingPublicIdFromInternalNotificationId(r.identifier) == "daily"; }),
            1);
  ns::Value ids = triggerIds();
  std::vector<std::string> sorted = ids.get<std::vector<std::string>>();
  // The ids are sorted because their order is not part of what this test promises.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_THAT(sorted, ElementsAre("daily", "later"));

  ns::Value listing = triggerListing();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["notification"], notificationWithId("daily"));  // records come first
  // The listing returns the trigger dictionary as it was passed in, with its repeat frequency, and
  // not the dates of the single requests made from it.
  EXPECT_EQ(listing[0]["trigger"], dailyTrigger());
  EXPECT_EQ(listing[1]["notification"], notificationWithId("later"));
}

TEST_F(CoreOperationsTest, ADeliveredRollingOccurrenceShowsTheRemindersId) {
  authorise();
  ASSERT_FALSE(schedule(notificationWithId("daily"), dailyTrigger()));
  // Fourteen hours pass the first occurrence at hour 13, but not the next one a day later at hour
  // 37, so exactly one notification is delivered.
  advance(14 * 3600);
  settle();
  ns::Value listing = displayedListing();
  ASSERT_EQ(listing.size(), 1u);
  // The delivered request had an internal id. Both the outer id and the one inside the
  // notification must be the public one, or a caller could not match it with the reminder it
  // created.
  EXPECT_EQ(listing[0]["id"], "daily");
  EXPECT_EQ(listing[0]["notification"]["id"], "daily");
  EXPECT_EQ(listing[0]["trigger"], dailyTrigger());
  EXPECT_TRUE(listing[0]["date"].is_number());
}

// Scheduling under an id already in use replaces whatever was there, even when the kind of trigger
// changes. All requests of the rolling reminder and its record must disappear, leaving one request
// whose identifier is "daily" itself. Both calls succeeded, so two type 7 events are expected.
TEST_F(CoreOperationsTest, APlainTriggerUnderARollingRemindersIdReplacesTheReminder) {
  authorise();
  ASSERT_FALSE(schedule(notificationWithId("daily"), dailyTrigger()));
  ASSERT_FALSE(schedule(notificationWithId("daily"), onceTrigger(5 * kHourMs)));
  settle();
  const auto requests = pending();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].identifier, "daily");
  EXPECT_TRUE(R::getRollingTimestampTriggers().empty());
  EXPECT_EQ(triggerListing().size(), 1u);
  EXPECT_EQ(eventsOfType(7), 2u);
}

// The reason is matched as part of the error's description, so a row needs to hold only the
// telling piece of it.
struct RefusedTriggerCase {
  const char* name;
  ns::Value trigger;
  const char* reason;
};
// GoogleTest shows a parameter in the test's name: the row's own name, not its bytes.
void PrintTo(const RefusedTriggerCase& row, std::ostream* os) { *os << row.name; }

class RefusedTriggers : public CoreOperationsTest, public ::testing::WithParamInterface<RefusedTriggerCase> {};

// A trigger that cannot be converted must fail before anything happens: the caller gets the
// reason, no request is pending and no type 7 event is sent.
TEST_P(RefusedTriggers, AreRejectedWithTheConversionsReasonAndScheduleNothing) {
  authorise();
  auto error = schedule(notificationWithId("n1"), GetParam().trigger);
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(error->localizedDescription(), ::testing::HasSubstr(GetParam().reason));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(eventsOfType(7), 0u);
}

// The last argument takes the test name from the row, for example
// Conversions/RefusedTriggers.AreRejectedWithTheConversionsReasonAndScheduleNothing/TypeTwo.
// GoogleTest accepts only letters, digits and underscores there, which is why the row names have
// no spaces. The "hours" row shows that unit names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Conversions, RefusedTriggers,
    ::testing::Values(
        RefusedTriggerCase{"TypeTwo", {{"type", 2}}, "Failed to parse trigger with unknown trigger type: 2"},
        RefusedTriggerCase{"RepeatFrequencyFive",
                           {{"type", 0}, {"timestamp", kStartMs + kHourMs}, {"repeatFrequency", 5}},
                           "unknown repeatFrequency: 5"},
        RefusedTriggerCase{"LowerCaseTimeUnit", {{"type", 1}, {"interval", 2}, {"timeUnit", "hours"}}, "unknown timeUnit: hours"},
        RefusedTriggerCase{"NoTimeUnit", {{"type", 1}, {"interval", 2}}, "unknown timeUnit"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct MissingIdCase {
  const char* name;
  ns::Value notification;
};
void PrintTo(const MissingIdCase& row, std::ostream* os) { *os << row.name; }

class MissingIds : public CoreOperationsTest, public ::testing::WithParamInterface<MissingIdCase> {};

// The same bad notification goes through both entry points. After the two refusals neither the
// pending nor the delivered list may have gained an entry.
TEST_P(MissingIds, AreRefusedOnDisplayAndPlainTriggers) {
  authorise();
  EXPECT_TRUE(display(GetParam().notification).has_value());
  EXPECT_TRUE(schedule(GetParam().notification, onceTrigger(kHourMs)).has_value());
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(delivered().empty());
}

// Three ways to lack a usable id: no key, an empty string, and a number, which is not converted to
// text.
INSTANTIATE_TEST_SUITE_P(Notifications, MissingIds,
                         ::testing::Values(MissingIdCase{"NoId", {{"title", "t"}}},
                                           MissingIdCase{"EmptyId", {{"id", ""}}},
                                           MissingIdCase{"NumberId", {{"id", 7}}}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CoreOperationsTest, DisplayingInTheBackgroundReportsTheDeliveryOnce) {
  authorise();
  ASSERT_FALSE(display(notificationWithId("n1")));
  EXPECT_EQ(eventsOfType(3), 1u);
}

// In the foreground the delivery event comes from the presentation of the notification. The
// display call must not add one of its own, so the count stays at one, just as in the background
// test.
TEST_F(CoreOperationsTest, DisplayingInTheForegroundReportsTheDeliveryOnceThroughThePresentation) {
  authorise();
  ui::UIApplication::sharedApplication().launch({});
  // Makes the centre treat the app as being in the foreground. It has to be set before the
  // notification is displayed.
  un::UNUserNotificationCenter::setForegroundProvider([] { return true; });
  ASSERT_FALSE(display(notificationWithId("n1")));
  settle();
  EXPECT_EQ(eventsOfType(3), 1u);
}

// Writes categories and reads them back. Not all fields return as they were given: the string
// "true" does not count as true and reads as 0, allowAnnouncement reads as false, and intent 1
// comes back as 25 while 15 stays 15. Entries that lack a needed key are skipped with a log line,
// and the rest of the list is still stored.
TEST_F(CoreOperationsTest, CategoriesRoundTripWithTheirActionKinds) {
  ns::LogCapture log;
  ns::Value categories = ns::Value::array(
      {{{"id", "diary"},
        {"allowInCarPlay", true},
        {"hiddenPreviewsShowTitle", "true"},
        {"summaryFormat", "%u entries"},
        {"allowAnnouncement", true},
        {"intentIdentifiers", ns::Value::array({1, 15})},
        {"actions", ns::Value::array({{{"id", "plain"}, {"title", "Open"}, {"foreground", true}},
                                      {{"id", "no-input"}, {"title", "Later"}, {"input", false}},
                                      {{"id", "reply"}, {"title", "Reply"}, {"input", true}},
                                      {{"id", "note"}, {"title", "Note"}, {"input", {{"buttonText", "Save"}, {"placeholderText", "..."}}}},
                                      {{"id", "untitled"}}})}},
       {{"title", "no id"}}});
  ASSERT_FALSE(run([&](auto block) { BelltideCore::setNotificationCategories(categories, std::move(block)); }));
  ns::Value read = fetch([](auto block) { BelltideCore::getNotificationCategories(std::move(block)); });
  ASSERT_EQ(read.size(), 1u);
  const ns::Value& diary = read[0];
  EXPECT_EQ(diary["allowInCarPlay"], 1);
  EXPECT_EQ(diary["hiddenPreviewsShowTitle"], 0);
  EXPECT_EQ(diary["allowAnnouncement"], false);
  EXPECT_EQ(diary["summaryFormat"], "%u entries");
  EXPECT_EQ(diary["intentIdentifiers"], (ns::Value{25, 15}));
  // Five actions went in and "untitled" was dropped, so the indexes below follow the order of the
  // remaining four.
  ASSERT_EQ(diary["actions"].size(), 4u);
  // An action without an input key reads back like one with input set to false. An input given as
  // a dictionary keeps its two texts.
  EXPECT_EQ(diary["actions"][0]["input"], false);
  EXPECT_EQ(diary["actions"][0]["foreground"], 1);
  EXPECT_EQ(diary["actions"][1]["input"], false);
  EXPECT_EQ(diary["actions"][2]["input"], true);
  EXPECT_EQ(diary["actions"][3]["input"], (ns::Value{{"buttonText", "Save"}, {"placeholderText", "..."}}));
  EXPECT_EQ(log.lines().size(), 2u);  // one for the action without a title, one for the category without an id

  // Setting categories replaces the whole list, so an empty array clears it.
  ASSERT_FALSE(run([](auto block) { BelltideCore::setNotificationCategories(ns::Value::array(), std::move(block)); }));
  EXPECT_TRUE(fetch([](auto block) { BelltideCore::getNotificationCategories(std::move(block)); }).empty());
}

// A refusal by the user is a normal answer. The block receives the settings with status 0, at the
// top level and again under "ios".
TEST_F(CoreOperationsTest, ARefusedPermissionIsAnsweredWithTheSettingsNotAnError) {
  ASSERT_TRUE(ns::DeviceSettings::set("notificationAuthorization", "deny"));
  ns::Value refused = fetch([](auto block) { BelltideCore::requestPermission(ns::Value{{"alert", true}}, std::move(block)); });
  EXPECT_EQ(refused["authorizationStatus"], 0);
  EXPECT_EQ(refused["ios"]["authorizationStatus"], 0);
}

// The alert is requested with the string "true" and the badge with the Boolean. Only the badge
// ends up enabled, although the permission as a whole is granted.
TEST_F(CoreOperationsTest, OnlyTheValueTrueAsksForAFeature) {
  ns::Value granted = fetch([](auto block) {
    BelltideCore::requestPermission(ns::Value{{"alert", "true"}, {"badge", true}}, std::move(block));
  });
  EXPECT_EQ(granted["authorizationStatus"], 1);
  EXPECT_EQ(granted["ios"]["alert"], 0);
  EXPECT_EQ(granted["ios"]["badge"], 1);
  EXPECT_EQ(granted["ios"]["showPreviews"], 1);
}

struct BadgeCase {
  const char* name;
  const char* osVersion;
};
void PrintTo(const BadgeCase& row, std::ostream* os) { *os << row.name; }

class BadgeSteps : public CoreOperationsTest, public ::testing::WithParamInterface<BadgeCase> {
 protected:
  void SetUp() override {
    CoreOperationsTest::SetUp();
    // The version is set before any badge call, so a whole test runs on one system.
    ASSERT_TRUE(ns::DeviceSettings::set("osVersion", GetParam().osVersion));
  }
  // Reads the count directly after the call, so it relies on the answer arriving before
  // getBadgeCount returns. If it did not, the result would be -100, which no test expects. The
  // shared pointer keeps the number alive for a block that runs later.
  std::int64_t badge() {
    auto count = std::make_shared<std::int64_t>(-100);
    BelltideCore::getBadgeCount([count](std::optional<ns::Error> error, std::int64_t n) {
      EXPECT_FALSE(error);
      *count = n;
    });
    return *count;
  }
};

TEST_P(BadgeSteps, IncrementsNeverLoseOneAndDecrementsStopAtZero) {
  auto first = std::make_shared<ErrorAnswer>();
  auto second = std::make_shared<ErrorAnswer>();
  // Both increments are started before either answer is awaited. If each one read the old count 0,
  // the badge would end at 2 or 3 instead of 5.
  BelltideCore::incrementBadgeCount(2, into(first));
  BelltideCore::incrementBadgeCount(3, into(second));
  EXPECT_FALSE(wait(first));
  EXPECT_FALSE(wait(second));
  EXPECT_EQ(badge(), 5);
  EXPECT_EQ(centre().badgeCount(), 5);

  // Five minus seven would be negative, so the count stops at 0.
  ASSERT_FALSE(run([](auto block) { BelltideCore::decrementBadgeCount(7, std::move(block)); }));
  EXPECT_EQ(badge(), 0);
  EXPECT_EQ(centre().badgeCount(), 0);

  ASSERT_FALSE(run([](auto block) { BelltideCore::setBadgeCount(4, std::move(block)); }));
  ASSERT_FALSE(run([](auto block) { BelltideCore::decrementBadgeCount(1, std::move(block)); }));
  EXPECT_EQ(badge(), 3);
  ASSERT_FALSE(run([](auto block) { BelltideCore::setBadgeCount(0, std::move(block)); }));
  EXPECT_EQ(badge(), 0);
}

// Many changes in flight at once, from several threads, as JavaScript's promises and the main
// queue produce them: each one lands once, whatever the order the queues run them in.
TEST_P(BadgeSteps, ConcurrentChangesAreEachAppliedOnce) {
  // Shared by all the blocks of a round, which may run on different threads, so both counters are
  // changed under the mutex. The shared pointer keeps them alive until the last block is gone.
  struct Answers {
    std::mutex mutex;
    int calls = 0;
    int errors = 0;
  };
  constexpr int kThreads = 5;
  constexpr int kIncrementsPerThread = 10;
  constexpr int kDecrementsPerThread = 6;
  // All decrements together take away 30, so even if they ran first the count would not fall below
  // 70. Stopping at zero would make the result depend on the order, and this start value rules
  // that out.
  constexpr std::int64_t kFirstBadge = 100;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_FALSE(run([](auto block) { BelltideCore::setBadgeCount(kFirstBadge, std::move(block)); }));
    auto answers = std::make_shared<Answers>();
    auto count = [answers](std::optional<ns::Error> error) {
      std::lock_guard lock(answers->mutex);
      ++answers->calls;
      if (error) ++answers->errors;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([count] {
        for (int i = 0; i < kIncrementsPerThread; ++i) {
          BelltideCore::incrementBadgeCount(3, count);
          // The first six of the ten passes also take one away, so both kinds of change are mixed
          // within each thread.
          if (i < kDecrementsPerThread) BelltideCore::decrementBadgeCount(1, count);
        }
      });
    }
    // After the joins all changes have been issued, but not necessarily applied. The wait below
    // for 80 answers, 5 threads times 16 calls, covers that.
    for (auto& thread : threads) thread.join();
    constexpr int kCalls = kThreads * (kIncrementsPerThread + kDecrementsPerThread);
    ASSERT_TRUE(dispatch::runMainUntil([answers] {
      std::lock_guard lock(answers->mutex);
      return answers->calls == kCalls;
    }));
    settle();
    EXPECT_EQ(answers->errors, 0);
    // 100 + 5 * (3 * 10 - 6) = 220. A lost change or one applied twice would give another number.
    const std::int64_t expected = kFirstBadge + kThreads * (3 * kIncrementsPerThread - kDecrementsPerThread);
    EXPECT_EQ(badge(), expected);
    EXPECT_EQ(centre().badgeCount(), expected);
  }
}

// The badge holds what JavaScript may set: a step past either end stops there.
TEST_P(BadgeSteps, TheCountStaysWithinWhatTheModuleAccepts) {
  constexpr std::int64_t kLargest = BelltideCore::kBadgeCountMax;
  // The smallest 32-bit value. Its negation does not fit in 32 bits, so the steps have to be
  // worked out in a wider type.
  constexpr std::int64_t kStepMin = -2147483648LL;
  struct Case {
    const char* name;
    std::int64_t start;
    bool increment;
    std::int64_t step;
    std::int64_t expected;
  };
  // Each row sets its own start value, so the rows do not depend on each other. A negative step
  // turns the direction round: decrementing by the smallest step goes up and stops at kLargest,
  // incrementing by it goes down and stops at 0. In the last row a plain 64-bit addition would
  // overflow, so the limit must be applied without forming that sum.
  const Case cases[] = {
      {"one past the largest", kLargest, true, 1, kLargest},
      {"largest step onto the largest", kLargest, true, kLargest, kLargest},
      {"decrement by the smallest step", kLargest - 5, false, kStepMin, kLargest},
      {"increment by the smallest step", 5, true, kStepMin, 0},
      {"largest step below zero", 5, false, kLargest, 0},
      {"up to the largest exactly", kLargest - 1, true, 1, kLargest},
      {"a step that no module passes", kLargest, true, std::numeric_limits<std::int64_t>::max(), kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(run([&c](auto block) { BelltideCore::setBadgeCount(c.start, std::move(block)); }));
    ASSERT_FALSE(run([&c](auto block) {
      if (c.increment) {
        BelltideCore::incrementBadgeCount(c.step, std::move(block));
      } else {
        BelltideCore::decrementBadgeCount(c.step, std::move(block));
      }
    }));
    EXPECT_EQ(badge(), c.expected);
    EXPECT_EQ(centre().badgeCount(), c.expected);
  }
  // Setting a count beyond the limit is answered without an error and the badge reads kLargest.
  ASSERT_FALSE(run([](auto block) { BelltideCore::setBadgeCount(kLargest + 1, std::move(block)); }));
  EXPECT_EQ(badge(), kLargest);
}

// Every BadgeSteps test runs on both versions. The row names tell which way the badge is expected
// to be set there.
INSTANTIATE_TEST_SUITE_P(Systems, BadgeSteps,
                         ::testing::Values(BadgeCase{"ThroughTheCentre", "17.5"}, BadgeCase{"ThroughTheApplication", "15.4"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
