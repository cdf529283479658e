/*
 * Checks the notification centre from adding a request to its delivery, the user's response and
 * the permissions in between. Requests go into a persistent store, come due on a virtual clock
 * that the tests advance, and move to the delivered list or to a delegate. The fixture's helpers
 * turn completion handlers into return values, and settle() lets queued work finish before results
 * are read. Authorisation, the foreground state and injected faults are set first, because they
 * decide what a later add or advance does.
 */
#include "CentreFixture.h"

#include "platform/usernotifications/CentreStore.h"
#include "platform/usernotifications/UNError.h"

#include <algorithm>

namespace {

using centre_test::await;
using centre_test::CentreTest;
using centre_test::kStart;

// Keeps the order of the input, which the tests rely on when they compare whole lists. The
// overload below does the same for delivered notifications, whose identifier sits one level deeper
// in the request.
std::vector<std::string> identifiers(const std::vector<un::UNNotificationRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.identifier);
  return out;
}

std::vector<std::string> identifiers(const std::vector<un::UNNotification>& notifications) {
  std::vector<std::string> out;
  for (const auto& n : notifications) out.push_back(n.request.identifier);
  return out;
}

using CentreRequests = CentreTest;

// Adding an identifier again drops the old entry and appends the new one, so "a" moves behind "b"
// instead of keeping its place.
TEST_F(CentreRequests, AnIdentifierAddedAgainReplacesTheRequest) {
  ASSERT_FALSE(add(request("a", after(600), "first")));
  ASSERT_FALSE(add(request("b", after(900))));
  ASSERT_FALSE(add(request("a", after(1200), "second")));
  auto all = pending();
  ASSERT_EQ(identifiers(all), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(all[1].content.title, "second");
  // Requests hold their trigger by base pointer; the cast also proves that the stored trigger came
  // back as its original kind.
  auto interval = std::dynamic_pointer_cast<const un::UNTimeIntervalNotificationTrigger>(all[1].trigger);
  ASSERT_TRUE(interval);
  // The clock has not moved, so the new interval counts from the start: kStart + 1200, not the 600
  // of the replaced request.
  EXPECT_EQ(interval->nextTriggerDate()->secondsSince1970, kStart + 1200);
}

TEST_F(CentreRequests, RequestsKeepTheirWholeContent) {
  un::UNMutableNotificationContent content;
  content.title = "Title";
  content.subtitle = "Sub";
  content.body = "Body";
  content.badge = 4;
  // 0.5 has an exact binary form, so the volume can be compared for equality after its trip
  // through the store.
  content.sound = un::UNNotificationSound::criticalSoundNamed("chime.caf", 0.5f);
  content.launchImageName = "Launch";
  content.userInfo = {{"data", {{"k", 1}}}, {"flag", true}};
  content.categoryIdentifier = "reply";
  content.threadIdentifier = "thread-1";
  content.targetContentIdentifier = "target";
  content.interruptionLevel = un::UNNotificationInterruptionLevel::TimeSensitive;
  ASSERT_FALSE(add(un::UNNotificationRequest::requestWithIdentifier("full", content, after(60))));
  auto all = pending();
  ASSERT_EQ(all.size(), 1u);
  // The serialised comparison covers the fields in one go; the sound is then checked through its
  // accessors as well.
  EXPECT_EQ(all[0].content.toValue(), content.toValue());
  ASSERT_TRUE(all[0].content.sound);
  EXPECT_TRUE(all[0].content.sound->isCritical());
  EXPECT_EQ(all[0].content.sound->name(), "chime.caf");
  EXPECT_EQ(all[0].content.sound->audioVolume(), 0.5f);
}

TEST_F(CentreRequests, RemovalByIdentifiersAndOfAll) {
  // Permission is needed for the two requests without a trigger, which are delivered at once and
  // would otherwise leave nothing to remove.
  ASSERT_TRUE(authorise());
  for (const char* id : {"p1", "p2", "p3"}) ASSERT_FALSE(add(request(id, after(600))));
  for (const char* id : {"d1", "d2"}) ASSERT_FALSE(add(request(id)));
  // An identifier that matches nothing is ignored and does not stop "p2" from being removed.
  // Pending and delivered entries are separate lists with separate removal calls.
  centre().removePendingNotificationRequestsWithIdentifiers({"p2", "unknown"});
  centre().removeDeliveredNotificationsWithIdentifiers({"d1"});
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(identifiers(delivered()), (std::vector<std::string>{"d2"}));
  centre().removeAllPendingNotificationRequests();
  centre().removeAllDeliveredNotifications();
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(delivered().empty());
}

TEST_F(CentreRequests, TheCentreKeepsOneWakeForItsSoonestRequest) {
  settle();
  // Timers that exist before the test are counted here, and later checks compare against this
  // baseline instead of an absolute number.
  const std::size_t waiting = dispatch::pendingTimerCount();
  // Read once the centre's queue has got past what it was asked before.
  auto next = [this] {
    (void)pending();
    ns::Date when;
    // Gives seconds from the start of the test, or -1 when no timer is waiting.
    return dispatch::nextTimer(&when) ? when.secondsSince1970 - kStart : -1;
  };
  ASSERT_FALSE(add(request("a", after(600))));
  ASSERT_FALSE(add(request("b", after(900))));
  // With requests due at 600 and 900, the wake is set for the sooner one.
  EXPECT_EQ(next(), 600);
  // A sooner request moves the wake; a removed one takes its wake along.
  ASSERT_FALSE(add(request("c", after(300))));
  EXPECT_EQ(next(), 300);
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);
  // Removing the requests at 300 and 600 leaves "b", so the wake must move to 900. If it stayed
  // behind, the centre would wake for something that no longer exists.
  centre().removePendingNotificationRequestsWithIdentifiers({"c", "a"});
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(next(), 900);
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);
  centre().removeAllPendingNotificationRequests();
  EXPECT_TRUE(pending().empty());
  // With nothing pending the timer itself is gone, not merely idle.
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(CentreRequests, BadRequestsAreRefusedWithAnError) {
  struct Case {
    un::UNNotificationRequest request;
    long code;
  };
  // An empty identifier is refused even though the request is otherwise ordinary. A push trigger
  // is refused because such a notification comes from a server and cannot be scheduled locally.
  const std::vector<Case> cases = {
      {request(""), un::UNErrorCodeNotificationInvalidNoContent},
      {request("push", std::make_shared<un::UNPushNotificationTrigger>()), un::UNErrorCodeTriggerInvalid},
  };
  for (const auto& c : cases) {
    auto error = add(c.request);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
  }
  // A refusal must leave no trace in the store.
  EXPECT_TRUE(pending().empty());
}

TEST_F(CentreRequests, PastTheLimitTheSoonestFiring64Stay) {
  // Added latest-firing first, so each add pushes out an earlier one.
  for (int i = 0; i < 70; ++i) ASSERT_FALSE(add(request("r" + std::to_string(i), after(10'000 - i * 10))));
  auto all = pending();
  ASSERT_EQ(all.size(), un::UNUserNotificationCenter::kPendingLimit);
  auto ids = identifiers(all);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::count(ids.begin(), ids.end(), "r" + std::to_string(i)), 0) << i;
  for (int i = 6; i < 70; ++i) EXPECT_EQ(std::count(ids.begin(), ids.end(), "r" + std::to_string(i)), 1) << i;

  // One that would fire last is accepted and dropped at once.
  EXPECT_FALSE(add(request("late", after(50'000))));
  ids = identifiers(pending());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "late"), 0);
}

using CentreDelivery = CentreTest;

TEST_F(CentreDelivery, DueRequestsAreDeliveredOnTheVirtualClock) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(add(request("once", after(120))));
  ASSERT_FALSE(add(request("every", after(60, true))));
  // One second before the first due time, to show that nothing is delivered early.
  advance(59);
  EXPECT_TRUE(delivered().empty());
  advance(1);
  auto shown = delivered();
  ASSERT_EQ(identifiers(shown), (std::vector<std::string>{"every"}));
  // The delivery carries the time at which the request fired.
  EXPECT_EQ(shown[0].date.secondsSince1970, kStart + 60);
  advance(60);
  shown = delivered();
  // Both fired at 120, "once" first as the older request; "every" replaced its earlier delivery.
  ASSERT_EQ(identifiers(shown), (std::vector<std::string>{"once", "every"}));
  EXPECT_EQ(shown[1].date.secondsSince1970, kStart + 120);
  auto left = pending();
  // A one-time request leaves the pending list when it fires, while a repeating one stays.
  ASSERT_EQ(identifiers(left), (std::vector<std::string>{"every"}));
  auto trigger = std::dynamic_pointer_cast<const un::UNTimeIntervalNotificationTrigger>(left[0].trigger);
  ASSERT_TRUE(trigger);
  // The repeating trigger is re-armed from its last firing: 120 + 60 = 180.
  EXPECT_EQ(trigger->nextTriggerDate()->secondsSince1970, kStart + 180);
}

TEST_F(CentreDelivery, ARepeatingCalendarTriggerStaysPendingForTheNextDay) {
  ASSERT_TRUE(authorise());
  ns::DateComponents nine;
  // Hour and minute are the components given, so the trigger matches nine o'clock on any day.
  nine.hour = 9;
  nine.minute = 0;
  ASSERT_FALSE(add(request("daily", un::UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(nine, true))));
  advance(2 * 86400);  // two mornings in New York
  auto shown = delivered();
  // The test starts at midnight UTC, so nine o'clock in New York falls 13 and 37 hours in, both
  // within the two days. The count is still one because the second delivery has the same
  // identifier and replaces the first.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].date.secondsSince1970, kStart + 86400 + 13 * 3600);  // 2026-06-02 09:00 EDT
  ASSERT_EQ(pending().size(), 1u);
}

TEST_F(CentreDelivery, NothingIsDeliveredUntilTheUserAllowsIt) {
  ASSERT_FALSE(add(request("now")));
  ASSERT_FALSE(add(request("every", after(60, true))));
  // The repeating request comes due here without permission. That firing is lost, but the request
  // itself stays pending.
  advance(60);
  EXPECT_TRUE(delivered().empty());
  // "now" is in neither list: a request that comes due without permission is dropped, not saved
  // for later.
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"every"}));
  ASSERT_TRUE(authorise());
  advance(60);
  // After permission is granted the next firing, at 120, is delivered; the one missed at 60 is not
  // made up for.
  EXPECT_EQ(identifiers(delivered()), (std::vector<std::string>{"every"}));
}

TEST_F(CentreDelivery, StateOutlivesTheProcessAndIsSharedWithOthers) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(add(request("kept", after(600))));
  // Without a trigger this one is delivered at once, so the store holds one row of each kind for
  // the other process to read.
  ASSERT_FALSE(add(request("shown")));
  // Another process (the device tool) opens the same file.
  auto other = un::CentreStore::open(dir_ / "Notifications" / "centre.sqlite");
  ASSERT_TRUE(other.ok());
  auto read = other.value()->pending();
  ASSERT_TRUE(read.ok());
  const auto& rows = *read;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].request.identifier, "kept");
  // The row stores the computed firing time next to the request, so a reader does not have to work
  // it out from the trigger.
  EXPECT_EQ(rows[0].nextFire->secondsSince1970, kStart + 600);
  auto shown = other.value()->delivered();
  ASSERT_TRUE(shown.ok());
  ASSERT_EQ(shown->size(), 1u);

  // ...and adds one of its own, which this process sees and delivers when due.
  ASSERT_TRUE(other.value()->addPending(request("from-tool", after(30)), ns::Date{kStart + 30}, 64));
  // Going to another device and back reopens the store from disk, as a restart would.
  ns::Device::setDirectory(dir_ / "elsewhere");
  EXPECT_TRUE(pending().empty());
  ns::Device::setDirectory(dir_);
  // The list follows the order of adding: "kept" at 600 comes before "from-tool" at 30.
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"kept", "from-tool"}));
  // Delivery of "from-tool" shows that reopening the store also schedules a wake for requests this
  // process never added.
  advance(30);
  EXPECT_EQ(identifiers(delivered()), (std::vector<std::string>{"shown", "from-tool"}));
}

// Records the delegate calls and answers presentations with a chosen option set.
class RecordingDelegate : public un::UNUserNotificationCenterDelegate {
 public:
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;
  // Answer given to each presentation question, set by a test before it adds the request.
  unsigned presentWith = un::UNNotificationPresentationOptionBanner | un::UNNotificationPresentationOptionList;
  bool answersPresentation = true;
  std::vector<std::string> calls;
  std::vector<un::UNNotificationResponse> responses;

  // Stands in for a delegate that lacks the presentation method: with answersPresentation off,
  // that one selector is denied and the others are still reported as available.
  bool respondsTo(un::UNDelegateSelector s) const override {
    return s != un::UNDelegateSelector::WillPresentNotification || answersPresentation;
  }
  void userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotification& n,
                              std::function<void(unsigned)> done) override {
    // The thread is written into the entry, so comparing strings also checks that the call came on
    // the main thread.
    calls.push_back(std::string(dispatch::isMainThread() ? "main " : "off-main ") + "present " + n.request.identifier);
    done(presentWith);
    done(0);  // a second answer changes nothing
  }
  void userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotificationResponse& r,
                              std::function<void()> done) override {
    calls.push_back(std::string(dispatch::isMainThread() ? "main " : "off-main ") + "response " +
                    r.notification.request.identifier + " " + r.actionIdentifier);
    // Kept whole, because the log entry has no room for the typed text or the notification's
    // content.
    responses.push_back(r);
    done();
  }
  void userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotification* n) override {
    // A null notification means that settings were opened in general and not from a particular
    // notification.
    calls.push_back(std::string("settings ") + (n != nullptr ? n->request.identifier : "none"));
  }
};

using CentreDelegate = CentreTest;

TEST_F(CentreDelegate, ForegroundDeliveriesAskTheDelegateHowToPresent) {
  struct Case {
    const char* what;
    bool foreground;
    bool answers;
    unsigned options;
    bool asked;
    bool kept;
  };
  // What is kept depends on the answer in the foreground: list or alert leaves the notification in
  // the delivered list, while banner alone or 0 does not. In the background the delegate is not
  // consulted and the notification is kept, even with options of 0. A foreground delegate without
  // the method is treated like an answer of 0.
  const std::vector<Case> cases = {
      {"background: not asked, kept", false, true, 0, false, true},
      {"banner and list", true, true, un::UNNotificationPresentationOptionBanner | un::UNNotificationPresentationOptionList,
       true, true},
      {"alert alone is listed", true, true, un::UNNotificationPresentationOptionAlert, true, true},
      {"banner only is not listed", true, true, un::UNNotificationPresentationOptionBanner, true, false},
      {"not presented", true, true, 0, true, false},
      {"delegate without the method", true, false, 0, false, false},
  };
  ASSERT_TRUE(authorise());
  for (const auto& c : cases) {
    // The centre does not keep the delegate alive, so this pointer has to last until the end of
    // the round. A new one per row also starts with an empty log.
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->presentWith = c.options;
    delegate->answersPresentation = c.answers;
    centre().setDelegate(delegate);
    bool foreground = c.foreground;
    // The flag is captured by value, because the provider stays installed after this round's local
    // variable is gone.
    un::UNUserNotificationCenter::setForegroundProvider([foreground] { return foreground; });
    // Clears what the previous row left, so that the count below belongs to this row alone.
    centre().removeAllDeliveredNotifications();
    ASSERT_FALSE(add(request("n")));
    // The delegate is called asynchronously; without this the log could be read too soon.
    settle();
    std::vector<std::string> expected;
    if (c.asked) expected.push_back("main present n");
    EXPECT_EQ(delegate->calls, expected) << c.what;
    EXPECT_EQ(delivered().size(), c.kept ? 1u : 0u) << c.what;
  }
}

TEST_F(CentreDelegate, TheDelegateIsHeldWeakly) {
  auto delegate = std::make_shared<RecordingDelegate>();
  centre().setDelegate(delegate);
  EXPECT_EQ(centre().delegate(), delegate);
  std::weak_ptr<RecordingDelegate> watch = delegate;
  delegate.reset();
  // Expiry right after the reset proves that the centre holds no owning reference.
  EXPECT_TRUE(watch.expired());
  // A vanished delegate reads as null, so a caller gets no dangling pointer.
  EXPECT_EQ(centre().delegate(), nullptr);
}

TEST_F(CentreDelegate, UserResponsesReachTheDelegateOnTheMainQueue) {
  ASSERT_TRUE(authorise());
  // The two categories differ in what matters for dismissal: "reply" asks to hear about it through
  // its option, "quiet" does not. "reply" also has one plain action and one that takes text, for
  // the rows that mix up the two.
  centre().setNotificationCategories({
      un::UNNotificationCategory::categoryWithIdentifier(
          "reply",
          {un::UNNotificationAction::actionWithIdentifier("snooze", "Snooze", 0),
           un::UNNotificationAction::textInputActionWithIdentifier("answer", "Answer", 0, "Send", "Say something")},
          {}, std::nullopt, std::nullopt, un::UNNotificationCategoryOptionCustomDismissAction),
      un::UNNotificationCategory::categoryWithIdentifier("quiet", {}, {}, std::nullopt, std::nullopt, 0),
  });
  struct Case {
    const char* what;
    std::string category;
    std::string action;
    std::optional<std::string> text;
    bool accepted;
    std::optional<std::string> heardText;  // "-" when the delegate hears nothing
  };
  // heardText has three meanings: no value is a response without text, "" is a text action
  // answered with nothing, and "-" is silence. Dismissing "quiet" is accepted yet silent, because
  // its category did not ask to be told. An unknown action, or text for an action that takes none,
  // is refused.
  const std::vector<Case> cases = {
      {"tap", "reply", un::UNNotificationDefaultActionIdentifier, std::nullopt, true, std::nullopt},
      {"custom action", "reply", "snooze", std::nullopt, true, std::nullopt},
      {"typed reply", "reply", "answer", "on my way", true, "on my way"},
      {"text action without text", "reply", "answer", std::nullopt, true, ""},
      {"dismiss asked for", "reply", un::UNNotificationDismissActionIdentifier, std::nullopt, true, std::nullopt},
      {"dismiss not asked for", "quiet", un::UNNotificationDismissActionIdentifier, std::nullopt, true, "-"},
      {"unknown action", "reply", "explode", std::nullopt, false, "-"},
      {"text for a plain action", "reply", "snooze", "hello", false, "-"},
  };
  for (const auto& c : cases) {
    auto delegate = std::make_shared<RecordingDelegate>();
    centre().setDelegate(delegate);
    auto r = request("n");
    // The category is set on the request because it decides which actions are valid for the
    // notification.
    r.content.categoryIdentifier = c.category;
    ASSERT_FALSE(add(r));
    // The status tells at once whether the response was acceptable; the delegate hears of it
    // later, after settle().
    auto status = centre().respondToNotification("n", c.action, c.text);
    EXPECT_EQ(status.ok(), c.accepted) << c.what;
    settle();
    bool heard = c.heardText != std::optional<std::string>("-");
    // Stops the test on a wrong count before the lines below index the first entry.
    ASSERT_EQ(delegate->responses.size(), heard ? 1u : 0u) << c.what;
    if (heard) {
      EXPECT_EQ(delegate->calls[0], "main response n " + c.action) << c.what;
      EXPECT_EQ(delegate->responses[0].userText, c.heardText) << c.what;
      EXPECT_EQ(delegate->responses[0].notification.request.content.categoryIdentifier, c.category);
    }
    // An accepted response removes the notification even if the delegate heard nothing, whereas a
    // refused one leaves it in place. The next round's add replaces that leftover, as both use the
    // identifier "n".
    EXPECT_EQ(delivered().size(), c.accepted ? 0u : 1u) << c.what;
  }
  // There must be a delivered notification to respond to.
  EXPECT_FALSE(centre().respondToNotification("never-delivered", un::UNNotificationDefaultActionIdentifier).ok());
}

TEST_F(CentreDelegate, OpenSettingsOnlyWhenTheAppOffersThem) {
  auto delegate = std::make_shared<RecordingDelegate>();
  centre().setDelegate(delegate);
  ASSERT_TRUE(authorise());
  // Ordinary permission is not enough: the app has to declare that it offers its own settings.
  EXPECT_FALSE(centre().openSettings().ok());
  // Asking again with the extra option, after permission was already given, is what makes the
  // settings available.
  ASSERT_TRUE(authorise(un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionProvidesAppNotificationSettings));
  ASSERT_FALSE(add(request("n")));
  EXPECT_TRUE(centre().openSettings().ok());
  EXPECT_TRUE(centre().openSettings("n").ok());
  settle();
  // Both calls reach the delegate in order, the first without a notification and the second with
  // the one named.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"settings none", "settings n"}));
}

using CentreAuthorisation = CentreTest;

TEST_F(CentreAuthorisation, TheSimulatedUserAnswersOnceAndSettingsFollow) {
  using S = un::UNNotificationSetting;
  auto before = settings();
  EXPECT_EQ(before.authorizationStatus, un::UNAuthorizationStatus::NotDetermined);
  // Before the user has been asked, a setting reads as not supported, which differs from the
  // disabled state after a refusal.
  EXPECT_EQ(before.alertSetting, S::NotSupported);

  struct Case {
    const char* answer;
    unsigned options;
    bool granted;
    un::UNAuthorizationStatus status;
    S alert, badge, sound, notificationCenter;
  };
  // Being authorised enables what was requested and no more, so the badge stays disabled in the
  // first row. In the last row the simulated user would refuse, but provisional permission is
  // granted regardless: it enables the notification centre and leaves alerts, badges and sounds
  // off.
  const std::vector<Case> cases = {
      {"allow", un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionSound, true,
       un::UNAuthorizationStatus::Authorized, S::Enabled, S::Disabled, S::Enabled, S::Enabled},
      {"deny", un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionBadge, false,
       un::UNAuthorizationStatus::Denied, S::Disabled, S::Disabled, S::Disabled, S::Disabled},
      {"deny", un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionProvisional, true,
       un::UNAuthorizationStatus::Provisional, S::Disabled, S::Disabled, S::Disabled, S::Enabled},
  };
  for (const auto& c : cases) {
    // A separate directory per row starts with no decision recorded. The options are part of the
    // path because "deny" occurs twice, and the second row would otherwise inherit the first one's
    // refusal.
    ns::Device::setDirectory(dir_ / c.answer / std::to_string(c.options));
    ASSERT_TRUE(ns::DeviceSettings::set("notificationAuthorization", c.answer));
    EXPECT_EQ(authorise(c.options), c.granted) << c.answer;
    auto s = settings();
    EXPECT_EQ(s.authorizationStatus, c.status) << c.answer;
    EXPECT_EQ(s.alertSetting, c.alert) << c.answer;
    EXPECT_EQ(s.badgeSetting, c.badge) << c.answer;
    EXPECT_EQ(s.soundSetting, c.sound) << c.answer;
    EXPECT_EQ(s.notificationCenterSetting, c.notificationCenter) << c.answer;
  }
  // Once refused, changing the simulated user's mind does not ask again.
  ns::Device::setDirectory(dir_ / "deny" / std::to_string(un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionBadge));
  ASSERT_TRUE(ns::DeviceSettings::set("notificationAuthorization", "allow"));
  EXPECT_FALSE(authorise());
}

using CentreBadge = CentreTest;

TEST_F(CentreBadge, TheBadgeIsTheApplicationObjectsNumber) {
  auto& app = ui::UIApplication::sharedApplication();
  // The count is written through the centre and read from the application object, so both must
  // refer to one number.
  ASSERT_FALSE(await<std::optional<ns::Error>>([](auto done) { centre().setBadgeCount(7, std::move(done)); }));
  EXPECT_EQ(app.applicationIconBadgeNumber(), 7);
  ASSERT_FALSE(await<std::optional<ns::Error>>([](auto done) { centre().setBadgeCount(-3, std::move(done)); }));
  // A negative count is stored as zero and is not reported as an error.
  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);

  // A delivered notification carrying a badge sets it when badges are allowed.
  ASSERT_TRUE(authorise(un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionBadge));
  auto r = request("badged");
  r.content.badge = 3;
  ASSERT_FALSE(add(r));
  // The badge changes as part of delivery, so it is read after queued work has finished.
  settle();
  EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
}

TEST_F(CentreBadge, CategoriesAreReplacedAsAWholeAndKeptByIdentifier) {
  // Builds a category from two strings, so an expected value can be constructed afresh and
  // compared with ==. The other fields are filled in too, which lets the comparison notice if one
  // of them were lost.
  auto category = [](std::string id, std::string action) {
    return un::UNNotificationCategory::categoryWithIdentifier(
        std::move(id), {un::UNNotificationAction::actionWithIdentifier(std::move(action), "Title", un::UNNotificationActionOptionForeground)},
        {"INSendMessageIntent"}, "hidden", "%u more", un::UNNotificationCategoryOptionAllowInCarPlay);
  };
  centre().setNotificationCategories({category("a", "x"), category("b", "y"), category("a", "z")});
  auto got = await<std::vector<un::UNNotificationCategory>>(
      [](auto done) { centre().getNotificationCategoriesWithCompletionHandler(std::move(done)); });
  // Three go in and two come out: identifiers are unique, and the later "a" with action "z" wins
  // over the earlier one with "x".
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], category("a", "z"));
  EXPECT_EQ(got[1], category("b", "y"));
  // An empty set clears the earlier categories, since a call replaces the set and does not merge
  // into it.
  centre().setNotificationCategories({});
  EXPECT_TRUE(await<std::vector<un::UNNotificationCategory>>(
                  [](auto done) { centre().getNotificationCategoriesWithCompletionHandler(std::move(done)); })
                  .empty());
}

using CentreFaults = CentreTest;

TEST_F(CentreFaults, AddsFailByIdentifierOrByCount) {
  centre().faults().failAddForIdentifier("cursed", ns::Error::make("TestDomain", 1, "cursed"));
  // The count includes adds that fail. "one" is the first, "cursed" the second, and so "three" is
  // the third and gets this error.
  centre().faults().failNthAdd(3, ns::Error::make("TestDomain", 3, "third"));
  std::vector<std::pair<std::string, std::optional<long>>> outcomes;
  // "cursed" comes twice to show that a fault by identifier stays in force, while the fault by
  // count strikes once and lets "four" through.
  for (const char* id : {"one", "cursed", "three", "four", "cursed"}) {
    auto error = add(request(id, after(600)));
    outcomes.emplace_back(id, error ? std::optional<long>(error->code) : std::nullopt);
  }
  EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, std::optional<long>>>{
                          {"one", std::nullopt}, {"cursed", 1}, {"three", 3}, {"four", std::nullopt}, {"cursed", 1}}));
  // An injected failure stores nothing, so a reported error and the pending list agree.
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"one", "four"}));
}

TEST_F(CentreFaults, CompletionsCanBeDelayedOrWithheld) {
  // A withheld completion may outlive the test: it counts into memory it owns.
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The delay runs on the virtual clock, so the completion waits for advance() and settle() alone
  // does not release it.
  centre().faults().delayCompletions(30);
  centre().addNotificationRequest(request("slow", after(600)), [answered](auto) { ++*answered; });
  settle();
  EXPECT_EQ(*answered, 0);
  advance(30);
  EXPECT_EQ(*answered, 1);

  centre().faults().delayCompletions(0);
  centre().faults().withholdCompletions(true);
  centre().addNotificationRequest(request("lost", after(7200)), [answered](auto) { ++*answered; });
  settle();
  // Brings the clock to 3,630 seconds: past "slow" at 600, but short of "lost" at 7,200, which
  // must still be pending at the end.
  advance(3600);
  // The counter still holds the one answer from "slow", so no amount of waiting brought a withheld
  // completion.
  EXPECT_EQ(*answered, 1);
  centre().faults().withholdCompletions(false);
  // "slow" has fired; "lost" was stored all the same.
  EXPECT_EQ(identifiers(pending()), (std::vector<std::string>{"lost"}));
}

}  // namespace
