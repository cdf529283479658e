/*
 * Runs notification scheduling from JavaScript through the native module on a virtual clock:
 * permission, reminders, taps, cancelling and the badge. Bundles print one line per answer or
 * event, and the tests search the output for these lines, mostly without regard to order. Commands
 * on standard input move the clock, tap notifications and open links that start later steps.
 * Several runs in one test share a phone, so what one launch leaves behind is there for the next
 * launch or for the device tool.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// A bundle that does what the diary does with notifications, printing one line per answer and
// per event. Links of the form co.norvelle.moodmere://test/STEP run the later steps.
const char* const kSchedulerBundle = R"JS(
const { AppRegistry, Linking, NativeModules, NativeEventEmitter } = require('react-native');
const B = NativeModules.BelltideApiModule;
const say = (label, value) => console.log(label + ': ' + JSON.stringify(value));
const emitter = new NativeEventEmitter(B);
['app.belltide.notification-event', 'app.belltide.notification-event-background'].forEach((name) =>
  emitter.addListener(name, (e) =>
    say('event ' + name.replace('app.belltide.', '') + ' ' + e.type,
        [e.detail.notification.id, e.detail.pressAction ? e.detail.pressAction.id : null, e.detail.input || null])));
const fail = (label) => (e) => say(label + ' failed', [e.code, e.message]);

async function start() {
  say('constants', B.getConstants());
  say('permission', (await B.requestPermission({ alert: true, badge: true, sound: true })).authorizationStatus);
  await B.setNotificationCategories([{ id: 'diary', actions: [{ id: 'reply', title: 'Reply', input: true }] }]);
  await B.displayNotification({ id: 'hello', title: 'Welcome', ios: { foregroundPresentationOptions: { alert: true } } });
  await B.createTriggerNotification({ id: 'daily', title: 'Write today', ios: { categoryId: 'diary' } },
                                    { type: 0, timestamp: Date.parse('2026-03-01T09:00:00Z'), repeatFrequency: 1 });
  await B.createTriggerNotification({ id: 'once', title: 'Just once' },
                                    { type: 0, timestamp: Date.parse('2026-03-01T10:00:00Z'), repeatFrequency: -1 });
  await B.createTriggerNotification({ id: 'bad' }, { type: 0, timestamp: 0, repeatFrequency: 9 }).catch(fail('bad trigger'));
  say('ids', await B.getTriggerNotificationIds());
  say('listed', (await B.getTriggerNotifications()).map((t) => t.notification.id));
  await B.incrementBadgeCount(2);
  await B.incrementBadgeCount(3);
  say('badge', await B.getBadgeCount());
}

async function finish() {
  say('displayed', (await B.getDisplayedNotifications()).map((n) => n.id));
  await B.cancelTriggerNotification('daily');
  say('ids after cancel', await B.getTriggerNotificationIds());
  await B.cancelDisplayedNotificationsWithIds(['daily']);
  say('displayed after cancel', (await B.getDisplayedNotifications()).map((n) => n.id));
  await B.decrementBadgeCount(9);
  say('badge after decrement', await B.getBadgeCount());
}

Linking.addEventListener('url', ({ url }) => {
  if (url.endsWith('/finish')) finish().catch(fail('finish'));
});
B.getInitialNotification().then((n) => say('initial', n ? [n.notification.id, n.pressAction.id] : null));
if (!globalThis.__coldStart) start().catch(fail('start'));
AppRegistry.registerComponent('Moodmere', () => () => null);
)JS";

class NotificationSchedulerRun : public ::testing::Test {
 protected:
  // The prefix is put in front of the script because the script reads its globals as it loads.
  // Every run made here starts at the same virtual time, 08:00 UTC, an hour before the daily
  // reminder is first due, and the extra flags follow the fixed ones.
  e2e::Run app(const std::string& bundleName, const std::string& prefix, std::vector<std::string> flags,
               const std::string& input) {
    auto bundle = phone_.writeFile(bundleName, prefix + kSchedulerBundle);
    std::vector<std::string> args{"--bundle", bundle.string(), "--now", "2026-03-01T08:00:00Z"};
    args.insert(args.end(), flags.begin(), flags.end());
    return phone_.runApp(args, input);
  }
  e2e::Run deviceTool(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", phone_.device().string()});
    return phone_.runProgram(MOODMERE_DEVICE_PROGRAM, args);
  }
  // Delivered notifications, the badge and the permission stay on this phone between the runs of
  // one test, and each test starts with a new one.
  e2e::SimulatedPhone phone_;
};

TEST_F(NotificationSchedulerRun, ADayOfRemindersOnTheVirtualClock) {
  // The daily reminder's first occurrence, delivered at 09:00 while the app is in the background.
  const std::string occurrence = "__belltide_rolling__daily__1772355600000";
  // Three hours from 08:00 pass both the daily reminder at 09:00 and the single one at 10:00 while
  // the app is in the background. The taps come after "active", and the link that runs the
  // finishing steps comes last, so those steps see the list as the taps left it.
  auto r = app("scheduler.js", "", {},
               "background\n"
               "advance 3h\n"
               "active\n"
               "tap once\n"
               "tap " + occurrence + " reply Lovely day\n"
               "open co.norvelle.moodmere://test/finish\n"
               "notifications badge\n");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_THAT(r.out, HasSubstr("constants: {\"ANDROID_API_LEVEL\":0}\n"));
  EXPECT_THAT(r.out, HasSubstr("permission: 1\n"));
  // Shown while active: reported once, by the foreground presentation, and kept in the list.
  EXPECT_THAT(r.out, HasSubstr("event notification-event 3: [\"hello\",null,null]\n"));
  EXPECT_THAT(r.err, HasSubstr("Presenting notification hello in the foreground: list, banner\n"));
  // The event carries the identifier the bundle chose, "daily", and not the longer one of the
  // single occurrence.
  EXPECT_THAT(r.out, HasSubstr("event notification-event 7: [\"daily\",null,null]\n"));
  EXPECT_THAT(r.out, HasSubstr("event notification-event 7: [\"once\",null,null]\n"));
  // An unknown frequency rejects only its own promise. The bundle catches it there, so the steps
  // after it in start() still run.
  EXPECT_THAT(r.out, HasSubstr("bad trigger failed: [\"unknown\",\"BelltideCore: Failed to parse TimestampTrigger with unknown repeatFrequency: 9\"]\n"));
  // The repeating reminder is listed once under its own identifier, however it is scheduled
  // underneath, and the rejected "bad" has left nothing behind.
  EXPECT_THAT(r.out, HasSubstr("ids: [\"daily\",\"once\"]\n"));
  EXPECT_THAT(r.out, HasSubstr("listed: [\"daily\",\"once\"]\n"));
  // The two increments, 2 and 3, are added to a badge that starts at zero.
  EXPECT_THAT(r.out, HasSubstr("badge: 5\n"));
  // The taps after the deliveries in the background.
  EXPECT_THAT(r.out, HasSubstr("event notification-event 1: [\"once\",\"default\",null]\n"));
  // The tap names the occurrence, the action and the typed text. JavaScript gets the reminder's
  // own identifier, the action "reply" from its category, and the text with its space intact.
  EXPECT_THAT(r.out, HasSubstr("event notification-event 2: [\"daily\",\"reply\",\"Lovely day\"]\n"));
  // Both tapped notifications have left the list, so only the one shown at the start remains.
  EXPECT_THAT(r.out, HasSubstr("displayed: [\"hello\"]\n"));
  // Cancelling "daily" removes its remaining occurrences, and "once" has already fired, so nothing
  // is pending.
  EXPECT_THAT(r.out, HasSubstr("ids after cancel: []\n"));
  EXPECT_THAT(r.out, HasSubstr("displayed after cancel: [\"hello\"]\n"));
  // Taking 9 from 5 stops at zero and does not give a negative count.
  EXPECT_THAT(r.out, HasSubstr("badge after decrement: 0\n"));
  EXPECT_THAT(r.out, HasSubstr("initial: null\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("failed: [\"unknown\",\"BelltideCore: Rolling")));
  // The line breaks on both sides make sure that the 0 stands alone on its line and is not the end
  // of another number.
  EXPECT_THAT(r.out, HasSubstr("\n0\n"));  // the badge listing

  // Asking the device tool shows that the badge was stored on the phone and outlives the app's
  // run.
  auto badge = deviceTool({"notifications", "badge"});
  ASSERT_EQ(badge.status, 0) << badge.err;
  EXPECT_EQ(badge.out, "0\n");
}

TEST_F(NotificationSchedulerRun, ATapOnADeliveredNotificationIsTheInitialNotificationOfAColdStart) {
  // This run exists to leave "hello" in the delivered list. It was not opened by a tap, so its
  // initial notification is null.
  auto first = app("scheduler.js", "", {}, "");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("initial: null\n"));

  // The cold start flag keeps the script from calling start() again, which would display "hello"
  // anew and mix its output with what is checked here.
  auto cold = app("cold.js", "globalThis.__coldStart = true;\n", {"--tap", "hello"}, "");
  ASSERT_EQ(cold.status, 0) << cold.err;
  // The tap that launches the app is reported in two ways, as the answer to getInitialNotification
  // and as an ordinary press event.
  EXPECT_THAT(cold.out, HasSubstr("initial: [\"hello\",\"default\"]\n"));
  EXPECT_THAT(cold.out, HasSubstr("event notification-event 1: [\"hello\",\"default\",null]\n"));

  // An identifier that is not in the delivered list is refused with status 2.
  auto unknown = app("cold.js", "globalThis.__coldStart = true;\n", {"--tap", "nothing-here"}, "");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("No delivered notification has the identifier nothing-here."));
}

TEST_F(NotificationSchedulerRun, TheShippedBundleAsksForPermissionAndKeepsOneDailyReminder) {
  auto first = phone_.runApp({"--now", "2026-03-01T08:00:00Z"}, "notifications badge\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("BelltideApiModule.requestPermission: 1\n"));
  EXPECT_THAT(first.out, HasSubstr("daily reminder: scheduled\n"));
  // The second launch is a day later on the same phone. It has to find the reminder the first one
  // made and keep it, not schedule another.
  auto second = phone_.runApp({"--now", "2026-03-02T08:00:00Z"}, "");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("daily reminder: kept\n"));
}

// Many badge changes in flight at once from JavaScript, as `Promise.all` makes them: none is lost,
// and the count stays one that setBadgeCount accepts.
TEST_F(NotificationSchedulerRun, ConcurrentBadgeChangesFromJavaScriptAreEachApplied) {
  // Each round starts from 0. Fifty increments give 50, then ten changes of +2 and ten of -1 give
  // 60. In the second batch the count cannot fall below 40, so the floor at zero plays no part and
  // the result does not depend on the order. The last steps add 1 to 2147483647, the largest
  // signed 32-bit number, and expect it to stay there.
  const char* const bundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const B = NativeModules.BelltideApiModule;
async function rounds() {
  for (let round = 0; round < 5; round++) {
    await B.setBadgeCount(0);
    await Promise.all(Array.from({ length: 50 }, () => B.incrementBadgeCount(1)));
    await Promise.all(Array.from({ length: 20 }, (_, i) => i % 2 ? B.decrementBadgeCount(1) : B.incrementBadgeCount(2)));
    console.log('round ' + round + ': ' + (await B.getBadgeCount()));
  }
  await B.setBadgeCount(2147483647);
  await B.incrementBadgeCount(1);
  const largest = await B.getBadgeCount();
  await B.setBadgeCount(largest);
  console.log('largest: ' + largest);
}
rounds().catch((e) => console.log('failed: ' + e.message));
AppRegistry.registerComponent('Moodmere', () => () => null);
)JS";
  auto r = phone_.runApp({"--bundle", phone_.writeFile("badge.js", bundle).string()}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (int round = 0; round < 5; ++round) expected.push_back("round " + std::to_string(round) + ": 60");
  expected.push_back("largest: 2147483647");
  std::vector<std::string> printed;
  for (const auto& line : r.outLines()) {
    // Lines starting with "failed" are collected too, so that a rejected promise shows up as a
    // difference in the comparison.
    if (line.rfind("round ", 0) == 0 || line.rfind("largest", 0) == 0 || line.rfind("failed", 0) == 0) printed.push_back(line);
  }
  // The whole list is compared, so a missing round, a wrong count or an extra failure line each
  // break it.
  EXPECT_EQ(printed, expected) << r.out;
  auto badge = deviceTool({"notifications", "badge"});
  ASSERT_EQ(badge.status, 0) << badge.err;
  EXPECT_EQ(badge.out, "2147483647\n");
}

}  // namespace
