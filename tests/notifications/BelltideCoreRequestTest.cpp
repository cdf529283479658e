/*
 * Checks how notification content and requests are turned into the dictionaries that callers see,
 * and back. Content on its own keeps all its user data, while a request filters that data and, for
 * a push trigger, reports selected push fields separately. The last test goes the whole way round,
 * from a dictionary to built content and back to a dictionary.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"

#include <gtest/gtest.h>

namespace {

// The user data mixes one key of the app, "mood", with four that belong to push delivery. The
// tests rely on this mix to see which keys are kept, dropped or reported.
un::UNNotificationContent sampleContent() {
  un::UNNotificationContent content;
  content.title = "Walk";
  content.subtitle = "";
  content.body = "Time to log";
  content.badge = 2;
  content.categoryIdentifier = "log";
  content.threadIdentifier = "daily";
  content.targetContentIdentifier = "entry-1";
  content.sound = un::UNNotificationSound::defaultSound();
  content.userInfo = {{"mood", "calm"},
                      {"aps", {{"mutable-content", 1}, {"content-available", 1}}},
                      {"gcm.message_id", "m1"},
                      {"google.c.sender.id", "s1"},
                      {"fcm_options", {{"image", "x"}}}};
  return content;
}

}  // namespace

TEST(BelltideCoreRequest, ContentKeepsTheWholeUserInfoAndLeavesOutSounds) {
  // The whole object is compared, so an extra key such as the sound would fail the test. Texts
  // that are empty or were not set, like the subtitle and the launch image, appear as empty
  // strings and are not left out.
  const ns::Value expected = {
      {"title", "Walk"},
      {"subtitle", ""},
      {"body", "Time to log"},
      {"data", sampleContent().userInfo},
      {"ios",
       {{"badgeCount", 2}, {"categoryId", "log"}, {"launchImageName", ""}, {"threadId", "daily"}, {"targetContentId", "entry-1"}}},
  };
  EXPECT_EQ(BelltideCoreUtil::parseUNNotificationContent(sampleContent()), expected);
}

TEST(BelltideCoreRequest, RequestsFilterTheirDataAndReportPushFields) {
  // The same for all rows: the push keys are removed whatever the trigger is, even if there is no
  // trigger.
  const ns::Value filtered = {{"mood", "calm"}};
  struct Case {
    un::UNNotificationTriggerPtr trigger;
    ns::Value userInfo;
    std::optional<ns::Value> remote;
  };
  // Only a push trigger adds "remote". With no known push fields it is an empty object, which
  // still tells the caller that the notification was pushed. An "aps" value that is not a
  // dictionary is passed over, and the message id beside it is still read.
  const std::vector<Case> cases = {
      {nullptr, sampleContent().userInfo, std::nullopt},
      {std::make_shared<un::UNTimeIntervalNotificationTrigger>(60, false), sampleContent().userInfo, std::nullopt},
      {std::make_shared<un::UNPushNotificationTrigger>(), sampleContent().userInfo,
       ns::Value{{"messageId", "m1"}, {"senderId", "s1"}, {"mutableContent", 1}, {"contentAvailable", 1}}},
      {std::make_shared<un::UNPushNotificationTrigger>(), {{"mood", "calm"}, {"aps", {{"alert", "hi"}}}},
       ns::Value::object()},
      {std::make_shared<un::UNPushNotificationTrigger>(), {{"mood", "calm"}, {"aps", "odd"}, {"gcm.message_id", "m2"}},
       ns::Value{{"messageId", "m2"}}},
  };
  for (const Case& c : cases) {
    un::UNNotificationContent content = sampleContent();
    content.userInfo = c.userInfo;
    auto notification = BelltideCoreUtil::parseUNNotificationRequest(
        un::UNNotificationRequest::requestWithIdentifier("r1", content, c.trigger));
    SCOPED_TRACE(notification.dump());
    EXPECT_EQ(notification["id"], "r1");
    EXPECT_EQ(notification["data"], filtered);
    // Presence is checked on its own, because an empty "remote" and a missing one mean different
    // things.
    EXPECT_EQ(notification.contains("remote"), c.remote.has_value());
    if (c.remote) {
      EXPECT_EQ(notification["remote"], *c.remote);
    }
  }
}

TEST(BelltideCoreRequest, BuiltContentReadsBackAsTheNotification) {
  const ns::Value notification = {{"title", "Walk"},
                                   {"subtitle", "Evening"},
                                   {"body", "Time to log"},
                                   {"data", {{"mood", "calm"}}},
                                   {"ios",
                                    {{"badgeCount", 3},
                                     {"categoryId", "log"},
                                     {"launchImageName", "Splash"},
                                     {"threadId", "daily"},
                                     {"targetContentId", "entry-1"}}}};
  auto content = BelltideCore::buildNotificationContent(notification, nullptr);
  auto back = BelltideCoreUtil::parseUNNotificationRequest(un::UNNotificationRequest::requestWithIdentifier("n1", content, nullptr));
  ns::Value expected = notification;
  expected["id"] = "n1";
  // Built content carries a copy of its source notification in the user data, and that key passes
  // the request filter. The copy comes from the unchanged constant, so it has neither the id added
  // above nor a copy of itself.
  expected["data"]["__belltide_notification"] = notification;
  EXPECT_EQ(back, expected);
}
