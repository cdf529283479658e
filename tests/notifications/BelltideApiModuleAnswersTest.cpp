/*
 * Calls methods of the module with well-formed arguments and checks that each call resolves, with
 * a single answer. Every row of the table names a method and its arguments; the one test body
 * creates a module, makes the call through the binding and waits for it to settle. A new method
 * that reaches the core is covered by adding a row.
 */
#include "SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using centre_test::kStartMs;

// Only the id varies, so a failing row points to the method or its trigger and not to the content.
ns::Value wellFormedReminder(const char* id) { return ns::Value{{"id", id}, {"title", "Diary"}, {"body", "How was today?"}}; }

// One well-formed call of a method that reaches the core: the path a working app takes.
struct SuccessCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  const char* method;
  std::vector<ns::Value> arguments;
};
// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const SuccessCase& row, std::ostream* os) { *os << row.name; }

class SuccessPaths : public schedulertest::SchedulerTest, public ::testing::WithParamInterface<SuccessCase> {};

// The settlement lets only the first answer reach JavaScript, so a second one is seen only in the
// bridge's report; `settled` reads it.
TEST_P(SuccessPaths, ResolveExactlyOnce) {
  authorise();
  auto module = BelltideApiModule::create();
  auto answer = settled(schedulertest::callBinding(module, GetParam().method, GetParam().arguments));
  // On a rejection the message shows the value it was rejected with.
  EXPECT_TRUE(answer.resolved) << answer.value.dump();
}

// Each row makes a single call, so the cancelling rows name ids that they have not created:
// cancelling something absent must still resolve. In the trigger rows, type 0 goes with a
// timestamp and type 1 with an interval and its unit. The method may repeat between rows, as
// createTriggerNotification does, but the name may not.
INSTANTIATE_TEST_SUITE_P(
    CoreMethods, SuccessPaths,
    ::testing::Values(
        SuccessCase{"Display", "displayNotification", {wellFormedReminder("now")}},
        SuccessCase{"TriggerAtAMoment", "createTriggerNotification",
                    {wellFormedReminder("once"), ns::Value{{"type", 0}, {"timestamp", kStartMs + centre_test::kHourMs}}}},
        SuccessCase{"TriggerAfterAnInterval", "createTriggerNotification",
                    {wellFormedReminder("interval"), ns::Value{{"type", 1}, {"interval", 2}, {"timeUnit", "HOURS"}}}},
        SuccessCase{"DailyTrigger", "createTriggerNotification",
                    {wellFormedReminder("daily"),
                     ns::Value{{"type", 0}, {"timestamp", kStartMs + 13 * centre_test::kHourMs}, {"repeatFrequency", 1}}}},
        SuccessCase{"RequestPermission", "requestPermission", {ns::Value{{"alert", true}, {"badge", true}}}},
        SuccessCase{"GetSettings", "getNotificationSettings", {}},
        SuccessCase{"ListDisplayed", "getDisplayedNotifications", {}},
        SuccessCase{"ListTriggers", "getTriggerNotifications", {}},
        SuccessCase{"ListTriggerIds", "getTriggerNotificationIds", {}},
        SuccessCase{"CancelOne", "cancelNotification", {"once"}},
        SuccessCase{"CancelOneDisplayed", "cancelDisplayedNotification", {"now"}},
        SuccessCase{"CancelOneTrigger", "cancelTriggerNotification", {"daily"}},
        SuccessCase{"CancelByIds", "cancelAllNotificationsWithIds", {ns::Value::array({"a", "b"}), 0, nullptr}},
        SuccessCase{"CancelDisplayedByIds", "cancelDisplayedNotificationsWithIds", {ns::Value::array({"a"})}},
        SuccessCase{"CancelTriggersByIds", "cancelTriggerNotificationsWithIds", {ns::Value::array({"a"})}},
        SuccessCase{"CancelAll", "cancelAllNotifications", {}},
        SuccessCase{"CancelDisplayed", "cancelDisplayedNotifications", {}},
        SuccessCase{"CancelTriggers", "cancelTriggerNotifications", {}},
        SuccessCase{"SetCategories", "setNotificationCategories",
                    {ns::Value::array({ns::Value{{"id", "entry"},
                                                 {"actions", ns::Value::array({ns::Value{{"id", "write"}, {"title", "Write"}}})}}})}},
        SuccessCase{"GetCategories", "getNotificationCategories", {}},
        SuccessCase{"SetBadge", "setBadgeCount", {4}},
        SuccessCase{"GetBadge", "getBadgeCount", {}},
        SuccessCase{"IncrementBadge", "incrementBadgeCount", {1}},
        SuccessCase{"DecrementBadge", "decrementBadgeCount", {1}},
        SuccessCase{"SetConfig", "setNotificationConfig", {ns::Value{{"ios", {{"handleRemoteNotifications", true}}}}}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
