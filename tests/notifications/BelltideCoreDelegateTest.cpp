/*
 * Checks the notification centre delegate: how it takes the delegate role, forwards to the
 * delegate it displaced, answers foreground presentations, and turns responses into events and an
 * initial notification. Notifications come in two kinds, own ones built by BelltideCore and
 * foreign ones without its user info keys, and the delegate treats them differently. The fixture
 * calls the delegate's callbacks directly and records every completion, because the system has to
 * be answered exactly once however the displaced delegate behaves. Events are read back from the
 * fixture's recorder.
 */
#include "SchedulerTestSupport.h"

#include "notifications/BelltideCoreNSNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Constants.h"

#include <gmock/gmock.h>

namespace {

using un::UNDelegateSelector;

// Keys in the extra dictionary replace the defaults. Building the content through BelltideCore
// stores the dictionary in the user info, which marks the notification as the library's own.
un::UNNotification ownNotification(const std::string& id, ns::Value extra = ns::Value::object()) {
  ns::Value dictionary{{"id", id}, {"title", "Write today"}};
  dictionary.update(extra);
  un::UNMutableNotificationContent content = BelltideCore::buildNotificationContent(dictionary, nullptr);
  return un::UNNotification{ns::Date{centre_test::kStart}, un::UNNotificationRequest{id, content, nullptr}};
}

un::UNNotification foreignNotification(const std::string& id) {
  un::UNMutableNotificationContent content;
  content.title = "From elsewhere";
  // Has no "__belltide_notification" key, and that is what makes the notification foreign.
  content.userInfo = ns::Value{{"origin", "server"}};
  return un::UNNotification{ns::Date{centre_test::kStart}, un::UNNotificationRequest{id, content, nullptr}};
}

// Another component that holds (or held) the delegate role.
class OtherDelegate : public un::UNUserNotificationCenterDelegate {
 public:
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;
  explicit OtherDelegate(bool answersPresentation, bool answersResponses = false)
      : answersPresentation_(answersPresentation), answersResponses_(answersResponses) {}

  // The two flags change what is claimed here, not what the callbacks do, so a caller that ignores
  // this answer shows up in the counters.
  bool respondsTo(UNDelegateSelector selector) const override {
    if (selector == UNDelegateSelector::WillPresentNotification) return answersPresentation_;
    if (selector == UNDelegateSelector::DidReceiveNotificationResponse) return answersResponses_;
    return false;
  }
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotification& notification,
                              std::function<void(unsigned)> completionHandler) override {
    ++presentations;
    // A component that displaced someone passes on what it does not handle, as chaining
    // delegates do; this one also answers twice.
    if (auto next = passOnTo.lock()) {
      // Hands over the completion handler as well, so from here on the next delegate owes the
      // answer and this one must return without calling it.
      next->userNotificationCenter(center, notification, completionHandler);
      return;
    }
    // Returning destroys this copy of the handler uncalled, which leaves the forwarding side to
    // notice that no answer came.
    if (dropsHandlers) return;
    completionHandler(answer);
    completionHandler(answer);
  }
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotificationResponse& response,
                              std::function<void()> completionHandler) override {
    ++responses;
    if (auto next = passOnTo.lock()) {
      next->userNotificationCenter(center, response, completionHandler);
      return;
    }
    if (dropsHandlers) return;
    completionHandler();
  }

  unsigned answer = un::UNNotificationPresentationOptionSound;
  int presentations = 0;
  int responses = 0;
  bool dropsHandlers = false;  // lets every completion handler go without calling it
  // Weak, because two delegates may point at each other and should not keep one another alive.
  std::weak_ptr<un::UNUserNotificationCenterDelegate> passOnTo;

 private:
  bool answersPresentation_;
  bool answersResponses_;
};

class CentreDelegateTest : public schedulertest::SchedulerTest {
 protected:
  static BelltideCoreUNUserNotificationCenter& delegate() { return BelltideCoreUNUserNotificationCenter::instance(); }

  // Presents a notification in the foreground; the options the system was given, each call.
  std::vector<unsigned> present(const un::UNNotification& notification) {
    // Shared with the handler so that a late call still has somewhere to write. The copy returned
    // holds just the answers given before the callback returned, so the tests require an answer by
    // then.
    auto answers = std::make_shared<std::vector<unsigned>>();
    delegate().userNotificationCenter(centre(), notification, [answers](unsigned options) { answers->push_back(options); });
    return *answers;
  }
  // Returns how often the completion handler ran: 1 is right, 0 would leave the system waiting and
  // 2 would answer it twice.
  int respond(const un::UNNotification& notification, const std::string& action,
              std::optional<std::string> text = std::nullopt) {
    auto calls = std::make_shared<int>(0);
    delegate().userNotificationCenter(centre(), un::UNNotificationResponse{notification, action, std::move(text)},
                                      [calls] { ++*calls; });
    return *calls;
  }
  // Every call is a new request, and an answer uses up the stored notification, so calling it
  // twice in a test is not neutral.
  ns::Value initialNotificationAnswer() {
    return fetch([](auto block) { BelltideCore::getInitialNotification(std::move(block)); });
  }
};

struct PresentationCase {
  // Becomes part of the test's name, so it must be unique and made of characters that are valid
  // there.
  const char* name;
  ns::Value options;  // "ios" -> "foregroundPresentationOptions", null for none
  unsigned expected;
};

class ForegroundPresentation : public CentreDelegateTest, public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(ForegroundPresentation, FollowsTheNotificationsOwnOptionsAndReportsTheDelivery) {
  // Null leaves out the "ios" key altogether, which is a different input from an empty options
  // object.
  ns::Value extra = GetParam().options.is_null()
                        ? ns::Value::object()
                        : ns::Value{{"ios", {{"foregroundPresentationOptions", GetParam().options}}}};
  // Comparing with a one-element list checks the options and also that the system was answered
  // once.
  EXPECT_EQ(present(ownNotification("n1", extra)), std::vector<unsigned>{GetParam().expected});
  auto events = recorder_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], 3);
  EXPECT_EQ(events[0]["detail"]["notification"]["id"], "n1");
}

// The expected value is a sum of bits: badge and sound make 3, list is 8 and banner 16. "alert"
// alone stands for banner and list, 16 + 8 = 24, but with "list" set as well just 8 remains. All
// four give 3 + 8 + 16 = 27. An option counts if it is the boolean true; the text "true" and the
// number 1 do not.
INSTANTIATE_TEST_SUITE_P(
    Options, ForegroundPresentation,
    ::testing::Values(PresentationCase{"NothingSet", nullptr, 0},
                      PresentationCase{"EmptyOptions", ns::Value::object(), 0},
                      PresentationCase{"AlertIsBannerAndList", {{"alert", true}}, 24},
                      PresentationCase{"AlertWithListIsListOnly", {{"alert", true}, {"list", true}}, 8},
                      PresentationCase{"BannerOnly", {{"banner", true}}, 16},
                      PresentationCase{"BadgeAndSound", {{"badge", true}, {"sound", true}}, 3},
                      PresentationCase{"AllOfThem", {{"badge", true}, {"sound", true}, {"banner", true}, {"list", true}}, 27},
                      PresentationCase{"TextIsNotTrue", {{"alert", "true"}, {"badge", 1}}, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CentreDelegateTest, TakesTheRoleAndKeepsTheDisplacedDelegate) {
  auto appDelegate = std::make_shared<OtherDelegate>(true);
  // Has to be in place before the role is taken, since taking it is what records the current
  // delegate as displaced.
  centre().setDelegate(appDelegate);
  delegate().rechainUserNotificationCenterDelegate();
  EXPECT_EQ(centre().delegate().get(), &delegate());
  EXPECT_EQ(delegate().originalDelegate(), appDelegate);
  // The displaced delegate claims presentation but not responses, and this gives the single bit 1.
  EXPECT_EQ(delegate().originalDelegateSelectorFlags(), 1u);

  // Re-asserting while it holds the role keeps the displaced delegate.
  delegate().rechainUserNotificationCenterDelegate();
  // Storing whichever delegate is current would now store the object itself and lose the
  // application's delegate.
  EXPECT_EQ(delegate().originalDelegate(), appDelegate);
}

TEST_F(CentreDelegateTest, AForeignNotificationIsPresentedAsTheDisplacedDelegateAnswersOnce) {
  auto appDelegate = std::make_shared<OtherDelegate>(true);
  centre().setDelegate(appDelegate);
  delegate().rechainUserNotificationCenterDelegate();
  // The displaced delegate calls its handler twice, and one call may get through to the system.
  EXPECT_EQ(present(foreignNotification("push-1")), std::vector<unsigned>{un::UNNotificationPresentationOptionSound});
  EXPECT_EQ(appDelegate->presentations, 1);
  EXPECT_TRUE(recorder_->events().empty());
}

TEST_F(CentreDelegateTest, ADisplacedDelegateThatDropsTheHandlerStillLetsTheSystemHearOnce) {
  auto appDelegate = std::make_shared<OtherDelegate>(true, true);
  appDelegate->dropsHandlers = true;
  centre().setDelegate(appDelegate);
  delegate().rechainUserNotificationCenterDelegate();
  // Dropped unanswered, the presentation is "not at all", and the same notification is forwarded
  // again next time (nothing is left marked as on its way).
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(present(foreignNotification("push-1")), std::vector<unsigned>{un::UNNotificationPresentationOptionNone});
    EXPECT_EQ(appDelegate->presentations, round);
    // Responses follow the same rule: the dropped handler is still completed, once in each round.
    EXPECT_EQ(respond(foreignNotification("push-2"), un::UNNotificationDefaultActionIdentifier), 1);
    EXPECT_EQ(appDelegate->responses, round);
  }
  // The response was forwarded, so it is not handled here as well, even though the other side
  // dropped it.
  EXPECT_TRUE(recorder_->events().empty());
}

TEST_F(CentreDelegateTest, AForeignNotificationWithoutADisplacedPresenterGetsTheFullPresentation) {
  auto quiet = std::make_shared<OtherDelegate>(false);
  centre().setDelegate(quiet);
  delegate().rechainUserNotificationCenterDelegate();
  // 27 is badge, sound, banner and list together. The displaced delegate does not claim
  // presentation, so it must not be called at all.
  EXPECT_EQ(present(foreignNotification("push-1")), std::vector<unsigned>{27});
  EXPECT_EQ(quiet->presentations, 0);
}

TEST_F(CentreDelegateTest, ForwardingNeverLoopsBackThroughAComponentThatDisplacedItAndWasDisplacedInTurn) {
  delegate().rechainUserNotificationCenterDelegate();
  // Another component takes the role and chains to this delegate ...
  auto other = std::make_shared<OtherDelegate>(true, true);
  // Closes the circle: this delegate will forward to the other one, which passes everything
  // straight back.
  other->passOnTo = BelltideCoreUNUserNotificationCenter::sharedInstance();
  centre().setDelegate(other);
  // ... and the next activation takes it back, keeping the other one as the displaced delegate.
  BelltideCoreNSNotificationCenter::load();
  ns::NotificationCenter::defaultCenter().post(ui::UIApplicationDidBecomeActiveNotification);
  // The activation is handled through dispatch queues, so the role can be checked once they are
  // idle.
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  ASSERT_EQ(centre().delegate().get(), &delegate());
  ASSERT_EQ(delegate().originalDelegate(), other);

  // The notification goes to the other delegate and comes back while it is still on its way. It
  // must then be answered here with the full 27 instead of being forwarded again, which would
  // recurse without end.
  EXPECT_EQ(present(foreignNotification("push-1")), std::vector<unsigned>{27});
  EXPECT_EQ(other->presentations, 1);
  EXPECT_EQ(respond(foreignNotification("push-2"), un::UNNotificationDefaultActionIdentifier), 1);
  EXPECT_EQ(other->responses, 1);
  // Handled here in the end, as a remote notification.
  auto events = recorder_->events();
  // The presentation adds no event, so the one recorded belongs to the response.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["detail"]["notification"]["id"], "push-2");
}

TEST_F(CentreDelegateTest, APressBeforeJavaScriptAsksIsTheInitialNotificationOnce) {
  // Without this mark a request for the initial notification stays open, and the question below
  // would get no answer.
  delegate().markInitialNotificationGathered();
  EXPECT_EQ(respond(ownNotification("n1"), un::UNNotificationDefaultActionIdentifier), 1);
  ns::Value first = initialNotificationAnswer();
  EXPECT_EQ(first["notification"]["id"], "n1");
  EXPECT_EQ(first["pressAction"], (ns::Value{{"id", "default"}}));
  // The first answer used up the stored press, so asking again gives null.
  EXPECT_TRUE(initialNotificationAnswer().is_null());
}

TEST_F(CentreDelegateTest, AskingBeforeLaunchHasFinishedIsAnsweredByTheLaunch) {
  BelltideCoreNSNotificationCenter::load();
  auto answer = std::make_shared<ResultAnswer>();
  BelltideCore::getInitialNotification(into(answer));
  ASSERT_TRUE(dispatch::waitUntilIdle(10));
  // The queues are idle and there is still no answer, so the request is being held rather than
  // merely running late.
  EXPECT_EQ(answer->calls, 0);
  ui::UIApplication::sharedApplication().launch({}, [this] {
    EXPECT_EQ(respond(ownNotification("tapped"), un::UNNotificationDefaultActionIdentifier), 1);
  });
  // The launch notification answered before the tap came: nothing had been pressed yet.
  EXPECT_TRUE(wait(answer).is_null());
  // The tap missed the first request but is kept for the next one.
  EXPECT_EQ(initialNotificationAnswer()["notification"]["id"], "tapped");
}

TEST_F(CentreDelegateTest, ALaterRequestAnswersTheUnansweredEarlierOneWithNull) {
  auto earlier = std::make_shared<ResultAnswer>();
  BelltideCore::getInitialNotification(into(earlier));
  auto later = std::make_shared<ResultAnswer>();
  BelltideCore::getInitialNotification(into(later));
  EXPECT_TRUE(wait(earlier).is_null());
  // One request can be open at a time: the later one takes the place of the earlier, which gets
  // null so that its caller is not left waiting.
  EXPECT_EQ(later->calls, 0);
  delegate().markInitialNotificationGathered();
  // With the mark set, this call settles the open request; nothing was pressed, so the answer is
  // null.
  delegate().getInitialNotification();
  EXPECT_TRUE(wait(later).is_null());
}

TEST_F(CentreDelegateTest, ADismissalSendsTypeZeroAndLeavesTheInitialNotification) {
  delegate().markInitialNotificationGathered();
  respond(ownNotification("pressed"), un::UNNotificationDefaultActionIdentifier);
  respond(ownNotification("dismissed"), un::UNNotificationDismissActionIdentifier);
  auto events = recorder_->events();
  ASSERT_EQ(events.size(), 2u);
  // The whole event is compared, so a dismissal must not carry a press action.
  EXPECT_EQ(events[1], (ns::Value{{"type", 0}, {"detail", {{"notification", {{"id", "dismissed"}, {"title", "Write today"}}}}}}));
  // The dismissal came later but must not replace the stored press.
  EXPECT_EQ(initialNotificationAnswer()["notification"]["id"], "pressed");
}

TEST_F(CentreDelegateTest, AnActionWithTypedTextIsAnActionPress) {
  respond(ownNotification("n1"), "reply", "Lovely day");
  auto events = recorder_->events();
  ASSERT_EQ(events.size(), 1u);
  // An action other than the default one sends type 2 with that action's identifier, and the typed
  // text goes under "input".
  EXPECT_EQ(events[0]["type"], 2);
  EXPECT_EQ(events[0]["detail"]["pressAction"], (ns::Value{{"id", "reply"}}));
  EXPECT_EQ(events[0]["detail"]["input"], "Lovely day");
}

TEST_F(CentreDelegateTest, ARemoteNotificationIsPressedWithTheConvertedRequestAndItsOwnId) {
  delegate().markInitialNotificationGathered();
  EXPECT_EQ(respond(foreignNotification("push-7"), un::UNNotificationDefaultActionIdentifier), 1);
  auto events = recorder_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], 1);
  // A foreign notification has no stored dictionary, so one is made from the request: its user
  // info becomes "data" and the request's identifier becomes the id.
  EXPECT_EQ(events[0]["detail"]["notification"]["data"], (ns::Value{{"origin", "server"}}));
  EXPECT_EQ(delegate().notificationOpenedAppID(), "push-7");
  EXPECT_EQ(initialNotificationAnswer()["notification"]["id"], "push-7");
}

TEST_F(CentreDelegateTest, WithRemoteHandlingOffARemoteResponseOnlyCompletes) {
  ASSERT_FALSE(run([](auto block) {
    BelltideCore::setNotificationConfig(ns::Value{{"ios", {{"handleRemoteNotifications", false}}}}, std::move(block));
  }));
  // Turning remote handling off drops the event that this same notification caused in the test
  // above, but the system must still get its completion.
  EXPECT_EQ(respond(foreignNotification("push-7"), un::UNNotificationDefaultActionIdentifier), 1);
  EXPECT_TRUE(recorder_->events().empty());
}

}  // namespace
