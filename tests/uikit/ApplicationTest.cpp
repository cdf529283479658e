/*
 * Checks the application object's launch, state changes, URL routing and quick actions by the
 * order in which the app sees them. The fixture hands one shared journal to the app delegate, the
 * scene delegate and the notification observers, so delegate calls and notifications land in a
 * single sequence. A test acts on the shared application, then takes the journal and compares it
 * with the expected list. Launch connects the scene, so anything that picks the scene delegate has
 * to be set before it. The window test at the end stands apart and builds its own scene.
 */
#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Constants.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/uikit/UIWindow.h"

#include <gmock/gmock.h>
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Everything the app sees, in the order it sees it: delegate calls and posted notifications.
struct Journal {
  // Each entry is either a notification's name or a short text made by a recording delegate, so
  // tests compare plain strings.
  std::vector<std::string> events;
};

class RecordingAppDelegate : public ui::UIApplicationDelegate {
 public:
  explicit RecordingAppDelegate(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  using ui::UIApplicationDelegate::application;
  // The using line above keeps the base's other overloads of this name visible, which the override
  // alone would hide.
  bool application(ui::UIApplication& app, const ns::Value&) override {
    journal_->events.push_back(std::string("didFinishLaunching state=") +
                              std::to_string(static_cast<int>(app.applicationState())));
    return launchAnswer;
  }
  // Becomes the result of launch; a test that needs a refusal sets it before launching.
  bool launchAnswer = true;

 private:
  std::shared_ptr<Journal> journal_;
};

// Turns each scene callback into one journal line. The overloads of scene differ only in their
// last parameter: connection options, URL contexts or a user activity.
class RecordingSceneDelegate : public ui::UIWindowSceneDelegate {
 public:
  explicit RecordingSceneDelegate(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void scene(const std::shared_ptr<ui::UIScene>&, const std::shared_ptr<ui::UISceneSession>& session,
             const ui::UISceneConnectionOptions& options) override {
    // URLs that come with the connection are recorded only as a count, so a launch URL shows up as
    // "urls=1" and not as an "openURL" line.
    journal_->events.push_back("willConnect " + session->configuration().name + " urls=" +
                              std::to_string(options.URLContexts.size()));
  }
  void scene(const std::shared_ptr<ui::UIScene>&, const std::vector<ui::UIOpenURLContext>& contexts) override {
    for (const auto& c : contexts) {
      // One line per context, in the order given; "-" stands for a URL whose sending app is not
      // known.
      journal_->events.push_back("openURL " + c.URL.absoluteString() + " from " + c.options.sourceApplication.value_or("-"));
    }
  }
  void scene(const std::shared_ptr<ui::UIScene>&, const ns::UserActivity& activity) override {
    journal_->events.push_back("continue " + activity.activityType);
  }
  void windowScene(const std::shared_ptr<ui::UIWindowScene>&, const ui::UIApplicationShortcutItem& item,
                   std::function<void(bool)> completion) override {
    journal_->events.push_back("shortcut " + item.type);
    // Answers at once with true, so a test can tell that the scene delegate's own answer reached
    // the caller.
    completion(true);
  }

 private:
  std::shared_ptr<Journal> journal_;
};

// Gives each test a fresh shared application, not yet launched, with the observers already in
// place so that launch itself is recorded.
class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the steps below configure the shared instance, and a reset after them
    // would discard that setup.
    ui::UIApplication::resetSharedApplication();
    for (const char* name : {ui::UIApplicationDidFinishLaunchingNotification, ui::UIApplicationDidBecomeActiveNotification,
                             ui::UIApplicationWillResignActiveNotification, ui::UIApplicationDidEnterBackgroundNotification,
                             ui::UIApplicationWillEnterForegroundNotification, ui::UIApplicationWillTerminateNotification}) {
      // Holds the journal by shared pointer rather than through the fixture. The object check also
      // requires each notification to name the current shared application as its sender.
      tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(name, [journal = journal_](const ns::Notification& n) {
        EXPECT_EQ(n.object, &app());
        journal->events.push_back(n.name);
      }));
    }
    // The class stays registered after the test: what it makes owns the journal it writes to.
    ui::registerSceneDelegateClass("TestSceneDelegate", [journal = journal_] { return std::make_shared<RecordingSceneDelegate>(journal); });
    ui::UIApplicationInfo info;
    info.bundleIdentifier = "co.norvelle.moodmere";
    // These schemes decide which URLs come back into the app; the OpeningURLs rows for both rely
    // on this list.
    info.urlSchemes = {"co.norvelle.moodmere", "fb42"};
    info.sceneDelegateClassName = "TestSceneDelegate";
    app().setInfo(info);
    delegate_ = std::make_shared<RecordingAppDelegate>(journal_);
    app().setDelegate(delegate_);
  }
  void TearDown() override {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    // Runs what is still queued on the main queue before the application is reset, so one test's
    // leftovers do not run during the next.
    dispatch::drainMain();
    ui::UIApplication::resetSharedApplication();
  }
  // Looked up on each use and not stored, since a reset in between would leave a kept reference
  // stale.
  static ui::UIApplication& app() { return ui::UIApplication::sharedApplication(); }
  // Hands over the events and leaves the journal empty, so each expectation covers only what
  // happened since the previous take.
  std::vector<std::string> take() { return std::exchange(journal_->events, {}); }

  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<RecordingAppDelegate> delegate_;
  std::vector<ns::ObserverToken> tokens_;
};

TEST_F(Application, LaunchFinishesThenConnectsTheSceneThenBecomesActive) {
  // A refusal from the delegate is passed on as launch's result, yet the scene still connects and
  // the app still becomes active.
  delegate_->launchAnswer = false;
  ui::UISceneConnectionOptions options;
  options.URLContexts.push_back({*ns::URL::fromString("co.norvelle.moodmere://a"), {}});
  EXPECT_FALSE(app().launch(options));
  EXPECT_THAT(take(), ElementsAre("didFinishLaunching state=1", ui::UIApplicationDidFinishLaunchingNotification,
                                  "willConnect Default Configuration urls=1", ui::UIApplicationDidBecomeActiveNotification));
  EXPECT_EQ(app().applicationState(), ui::UIApplicationState::Active);
  ASSERT_EQ(app().connectedScenes().size(), 1u);
  EXPECT_EQ(app().connectedScenes()[0]->session()->role(), ui::UIWindowSceneSessionRoleApplication);
}

TEST_F(Application, StateChangesPostWhatThePhonePosts) {
  using S = ui::UIApplicationState;
  // One row of a walk through the states: each action starts from the state the row before it
  // left, so the order of rows matters.
  struct Step {
    void (ui::UIApplication::*action)();
    S expected;
    std::vector<std::string> posted;
  };
  // Repeating a state posts nothing. Going from active to background first posts the resign
  // notification, and coming back posts the foreground one before the active one. Resigning while
  // in the background changes nothing, and terminating posts its notice but leaves the state as it
  // was.
  const std::vector<Step> steps = {
      {&ui::UIApplication::becomeActive, S::Active, {}},
      {&ui::UIApplication::resignActive, S::Inactive, {ui::UIApplicationWillResignActiveNotification}},
      {&ui::UIApplication::resignActive, S::Inactive, {}},
      {&ui::UIApplication::becomeActive, S::Active, {ui::UIApplicationDidBecomeActiveNotification}},
      {&ui::UIApplication::enterBackground, S::Background,
       {ui::UIApplicationWillResignActiveNotification, ui::UIApplicationDidEnterBackgroundNotification}},
      {&ui::UIApplication::enterBackground, S::Background, {}},
      {&ui::UIApplication::resignActive, S::Background, {}},
      {&ui::UIApplication::becomeActive, S::Active,
       {ui::UIApplicationWillEnterForegroundNotification, ui::UIApplicationDidBecomeActiveNotification}},
      {&ui::UIApplication::terminate, S::Active, {ui::UIApplicationWillTerminateNotification}},
  };
  app().launch({});
  // Drops the launch events, so the first row is compared only with its own.
  take();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    (app().*steps[i].action)();
    EXPECT_EQ(app().applicationState(), steps[i].expected) << "step " << i;
    EXPECT_EQ(take(), steps[i].posted) << "step " << i;
  }
}

TEST_F(Application, NothingIsPostedBeforeLaunch) {
  app().becomeActive();
  app().enterBackground();
  // Even a URL with one of the app's own schemes is refused while the app has not launched.
  EXPECT_FALSE(app().openURLFromSystem(*ns::URL::fromString("co.norvelle.moodmere://x")));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(app().applicationState(), ui::UIApplicationState::Background);
}

TEST_F(Application, AUrlFromElsewhereWhileInTheBackgroundArrivesBetweenForegroundAndActive) {
  app().launch({});
  app().enterBackground();
  take();
  // The scheme is matched without regard to case, since the registered one is lower case, while
  // the delegate receives the URL text unchanged.
  EXPECT_TRUE(app().openURLFromSystem(*ns::URL::fromString("CO.NORVELLE.MOODMERE://later")));
  EXPECT_THAT(take(), ElementsAre(ui::UIApplicationWillEnterForegroundNotification, "openURL CO.NORVELLE.MOODMERE://later from -",
                                  ui::UIApplicationDidBecomeActiveNotification));
}

TEST_F(Application, ActivityAndQuickActionReachTheScene) {
  app().launch({});
  take();
  ns::UserActivity activity;
  activity.activityType = ns::NSUserActivityTypeBrowsingWeb;
  app().continueUserActivity(activity);
  auto answer = std::make_shared<std::optional<bool>>();
  app().performActionForShortcutItem({"some.type", "", ns::Value::object()}, [answer](bool ok) { *answer = ok; });
  // Both calls have reached the delegate by the time they return, with no turn of the main queue
  // in between.
  EXPECT_THAT(take(), ElementsAre("continue NSUserActivityTypeBrowsingWeb", "shortcut some.type"));
  EXPECT_EQ(*answer, true);
}

TEST_F(Application, AQuickActionWithoutAWindowSceneDelegateAnswersNo) {
  // This delegate derives from the plain scene delegate, not the window scene one, so it has no
  // handler for quick actions; the caller must still get an answer, and it is false.
  ui::registerSceneDelegateClass("PlainSceneDelegate", [] { return std::make_shared<ui::UISceneDelegate>(); });
  auto info = app().info();
  info.sceneDelegateClassName = "PlainSceneDelegate";
  // Has to precede launch, which connects the scene using the class named here.
  app().setInfo(info);
  app().launch({});
  auto answer = std::make_shared<std::optional<bool>>();
  app().performActionForShortcutItem({"t", "", ns::Value::object()}, [answer](bool ok) { *answer = ok; });
  EXPECT_EQ(*answer, false);
}

// One URL to open, with the answer its completion should get, the events the app should see and
// the log line expected.
struct OpenCase {
  const char* url;
  ns::Value options;
  bool completes;
  std::vector<std::string> reachesApp;
  const char* logLine;  // nullptr: no log line
};

// The row's name stands for it in test names and listings: the URL and the options it sets.
std::string rowName(const OpenCase& c) {
  std::string text = c.url;
  for (const auto& [option, value] : c.options.items()) text += " " + option;
  return param_name::fromText(text);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenCase.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << rowName(c); }

class OpeningURLs : public Application, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningURLs, OwnSchemesComeBackIntoTheAppOthersOpenOutside) {
  const auto& c = GetParam();
  app().launch({});
  take();
  // Starts after launch, so that only lines logged while opening the URL are compared.
  ns::LogCapture log;
  // The completion owns its answer: one that comes after a failed wait lands in live memory.
  auto answer = std::make_shared<std::optional<bool>>();
  app().openURL(*ns::URL::fromString(c.url), c.options, [answer](bool ok) {
    EXPECT_TRUE(dispatch::mainQueue()->isCurrent());
    *answer = ok;
  });
  EXPECT_TRUE(take().empty()) << "the URL must arrive later, not inside openURL";
  EXPECT_FALSE(answer->has_value());
  // An assertion and not an expectation, because the next line dereferences the answer, which
  // would be empty after a timeout.
  ASSERT_TRUE(dispatch::runMainUntil([answer] { return answer->has_value(); }, patience::kSeconds));
  EXPECT_EQ(**answer, c.completes);
  EXPECT_EQ(take(), c.reachesApp);
  if (c.logLine) {
    EXPECT_THAT(log.lines(), ElementsAre(c.logLine));
  } else {
    EXPECT_TRUE(log.lines().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpeningURLs,
    ::testing::Values(
        OpenCase{"co.norvelle.moodmere://feedback?x=1", ns::Value::object(), true,
                 {"openURL co.norvelle.moodmere://feedback?x=1 from co.norvelle.moodmere"}, nullptr},
        OpenCase{"fb42://authorize", ns::Value::object(), true, {"openURL fb42://authorize from co.norvelle.moodmere"}, nullptr},
        OpenCase{"https://example.com/form", ns::Value::object(), true, {}, "Opening outside the app: https://example.com/form"},
        OpenCase{"https://example.com/form", ns::Value{{"UIApplicationOpenURLOptionUniversalLinksOnly", true}}, false, {}, nullptr},
        OpenCase{"relative/path", ns::Value::object(), false, {}, "Cannot open a URL without a scheme: relative/path"}),
    [](const ::testing::TestParamInfo<OpenCase>& row) { return rowName(row.param); });

// Only one window of a scene is key at a time: showing the second takes that role from the first,
// while the scene goes on listing both.
TEST(Window, MakeKeyAndVisibleShowsItAndMakesItTheScenesKeyWindow) {
  auto session = std::make_shared<ui::UISceneSession>("s", ui::UISceneConfiguration{"c", ui::UIWindowSceneSessionRoleApplication, ""});
  auto scene = std::make_shared<ui::UIWindowScene>(session);
  auto first = std::make_shared<ui::UIWindow>(scene);
  auto second = std::make_shared<ui::UIWindow>(scene);
  EXPECT_TRUE(first->isHidden());
  EXPECT_FALSE(first->isKeyWindow());
  first->makeKeyAndVisible();
  EXPECT_TRUE(first->isKeyWindow());
  second->makeKeyAndVisible();
  EXPECT_FALSE(first->isKeyWindow());
  EXPECT_TRUE(second->isKeyWindow());
  EXPECT_FALSE(second->isHidden());
  EXPECT_EQ(scene->windows().size(), 2u);
  EXPECT_EQ(second->windowScene(), scene);
}

}  // namespace
