/*
 * Plays the parts that act on notifications from outside the app: the person with the app open or
 * closed, the push server and the switch in Settings. A test sets the foreground provider and the
 * delegate first, then adds or receives a notification, lets the queues settle, and reads the
 * captured log or the delivered list. The log shows how a notification was presented; the
 * delivered list shows whether it arrived at all.
 */
#include "CentreFixture.h"

#include "platform/foundation/Log.h"

#include <gmock/gmock.h>

namespace {

using centre_test::CentreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers every presentation with a chosen option set.
class PresentingDelegate : public un::UNUserNotificationCenterDelegate {
 public:
  explicit PresentingDelegate(unsigned options) : options_(options) {}
  // Claims the presentation question alone, so the centre has no reason to bring this delegate a
  // person's responses.
  bool respondsTo(un::UNDelegateSelector s) const override { return s == un::UNDelegateSelector::WillPresentNotification; }
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;
  void userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotification&,
                              std::function<void(unsigned)> done) override {
    // Answers before returning, so no presentation is left waiting when the test settles.
    done(options_);
  }

 private:
  unsigned options_;
};

using PresentationLine = CentreTest;

TEST_F(PresentationLine, ShowsWhatThePersonSeesAndHears) {
  struct Case {
    unsigned options;
    const char* line;
  };
  // The options are bits, and the line names each one set: 7 is 1+2+4, for badge, sound and alert,
  // while 27 is 1+2+8+16, for badge, sound, list and banner. No bits at all gives the "Not
  // presenting" line.
  const Case cases[] = {
      {7, "Presenting notification n in the foreground: badge, sound, alert"},
      {27, "Presenting notification n in the foreground: badge, sound, list, banner"},
      {un::UNNotificationPresentationOptionBanner, "Presenting notification n in the foreground: banner"},
      {0, "Not presenting notification n in the foreground"},
  };
  ASSERT_TRUE(authorise());
  un::UNUserNotificationCenter::setForegroundProvider([] { return true; });
  for (const auto& c : cases) {
    auto delegate = std::make_shared<PresentingDelegate>(c.options);
    centre().setDelegate(delegate);
    // Captured anew in each round, so that ElementsAre sees one line and not those of earlier
    // rounds.
    ns::LogCapture log;
    ASSERT_FALSE(add(request("n")));
    settle();
    EXPECT_THAT(log.lines(), ElementsAre(c.line));
  }
}

TEST_F(PresentationLine, NoLineInTheBackgroundOrWithoutADelegate) {
  ASSERT_TRUE(authorise());
  auto delegate = std::make_shared<PresentingDelegate>(7);
  // Each round lacks one condition: false has a delegate but a background app, true has a
  // foreground app but no delegate.
  for (bool foreground : {false, true}) {
    centre().setDelegate(foreground ? nullptr : delegate);
    un::UNUserNotificationCenter::setForegroundProvider([foreground] { return foreground; });
    ns::LogCapture log;
    ASSERT_FALSE(add(request("n")));
    settle();
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

using RemoteNotifications = CentreTest;

TEST_F(RemoteNotifications, ArriveWithAPushTriggerAndArePresentedInTheForeground) {
  ASSERT_TRUE(authorise());
  un::UNUserNotificationCenter::setForegroundProvider([] { return true; });
  auto delegate = std::make_shared<PresentingDelegate>(7);
  centre().setDelegate(delegate);
  un::UNNotificationContent content;
  content.title = "From the server";
  ns::LogCapture log;
  ASSERT_TRUE(centre().receiveRemoteNotification("p1", content));
  settle();
  EXPECT_THAT(log.lines(), ElementsAre("Presenting notification p1 in the foreground: badge, sound, alert"));
  auto shown = delivered();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].request.content.title, "From the server");
  // The test passed content alone, so the push trigger was attached by the centre.
  ASSERT_NE(shown[0].request.trigger, nullptr);
  EXPECT_EQ(shown[0].request.trigger->kind(), un::UNNotificationTriggerKind::Push);
}

TEST_F(RemoteNotifications, AreDroppedWhileNotAllowedAndNeedAnIdentifier) {
  // Nobody has granted permission here, yet the call returns true: the result tells that the
  // notification was well formed, not that it was shown.
  ASSERT_TRUE(centre().receiveRemoteNotification("p1", {}));
  EXPECT_TRUE(delivered().empty());
  EXPECT_FALSE(centre().receiveRemoteNotification("", {}));
}

using SettingsSwitch = CentreTest;

TEST_F(SettingsSwitch, TurnsTheAppsNotificationsOnAndOff) {
  // The switch alone grants permission; no authorisation request comes before it.
  ASSERT_TRUE(centre().setNotificationsAllowedInSettings(true));
  auto on = settings();
  EXPECT_EQ(on.authorizationStatus, un::UNAuthorizationStatus::Authorized);
  EXPECT_EQ(on.badgeSetting, un::UNNotificationSetting::Enabled);
  EXPECT_EQ(on.soundSetting, un::UNNotificationSetting::Enabled);
  EXPECT_EQ(on.alertSetting, un::UNNotificationSetting::Enabled);
  ASSERT_FALSE(add(request("on")));
  ASSERT_TRUE(centre().setNotificationsAllowedInSettings(false));
  EXPECT_EQ(settings().authorizationStatus, un::UNAuthorizationStatus::Denied);
  // Adding while denied reports no error. The request is simply missing from the delivered list
  // below, whereas "on", delivered earlier, stays there.
  ASSERT_FALSE(add(request("off")));
  std::vector<std::string> ids;
  for (const auto& n : delivered()) ids.push_back(n.request.identifier);
  EXPECT_THAT(ids, ElementsAre("on"));
}

}  // namespace
