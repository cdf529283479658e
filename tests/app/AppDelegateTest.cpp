/*
 * Checks what the app delegate does at launch and with URLs, user activities, notifications,
 * orientations, the script bundle and shortcut items. The fixture's delegate runs on platform
 * blocks that write each call to a journal, and tests compare that text in order. Tests of the
 * real wiring build a second delegate and look at the SDK singletons, the log or the returned
 * masks instead. Those singletons and the device directory are shared by the whole process, so the
 * fixture resets them before each test.
 */
#include "app/AppDelegate.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/sdk/AppServices.h"
#include "platform/sdk/ScreenOrientation.h"
#include "platform/sdk/SocialSDK.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <gmock/gmock.h>
#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A platform whose every call is written to a journal; the real social SDK and reporter stay in
// place unless a test swaps them. The platform's blocks live in the delegate, which the
// application object may keep past the test: they own the journal they write to.
struct Recorder {
  // Also carries the answers the blocks give. They are read when a block runs, so a test can
  // change them after the delegate has been built.
  struct Journal {
    std::vector<std::string> calls;
    bool socialAccepts = false;
    bool linkingAnswer = false;
    // A plain pointer, because the delegate owns the blocks and the blocks own the journal: a
    // shared_ptr here would close the circle and keep all three alive.
    const app::AppDelegate* self = nullptr;
  };
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  // These three references are bound to the journal's fields, so `journal` has to be declared, and
  // thus initialised, before them.
  std::vector<std::string>& calls = journal->calls;
  bool& socialAccepts = journal->socialAccepts;
  bool& linkingAnswer = journal->linkingAnswer;

  app::AppDelegatePlatform platform() const {
    // Starting from the real platform leaves each block not replaced below at its real behaviour.
    auto p = app::AppDelegatePlatform::real();
    p.configureAppServices = [j = journal] {
      // The module name is read at the moment of the call, so the journal also shows whether
      // launch had set it by then.
      j->calls.push_back("configure moduleName=" + (j->self ? j->self->moduleName().value_or("nil") : "no delegate"));
    };
    p.becomeNotificationCenterDelegate = [j = journal](const std::shared_ptr<app::AppDelegate>& d) {
      // The trailing word compares addresses: "self" means the delegate handed over is the one
      // under test, not another with equal properties.
      j->calls.push_back("notificationCenterDelegate moduleName=" + d->moduleName().value_or("nil") +
                         " props=" + (d->initialProps() ? d->initialProps()->dump() : "nil") +
                         (d.get() == j->self ? " self" : " other"));
    };
    p.socialLaunch = [j = journal](ui::UIApplication&, const ns::Value& options) {
      j->calls.push_back("socialLaunch " + options.dump());
      return false;
    };
    p.socialOpenURL = [j = journal](ui::UIApplication&, const ns::URL& url, const ns::Value&) {
      j->calls.push_back("socialOpenURL " + url.absoluteString());
      return j->socialAccepts;
    };
    p.socialReportURL = [j = journal](const ns::URL& url) { j->calls.push_back("socialReport " + url.absoluteString()); };
    p.linkingOpenURL = [j = journal](ui::UIApplication&, const ns::URL& url, const ns::Value& options) {
      j->calls.push_back("linkingOpenURL " + url.absoluteString() + " " + options.dump());
      return j->linkingAnswer;
    };
    p.linkingContinueUserActivity = [j = journal](ui::UIApplication&, const ns::UserActivity& a, const ui::UIRestorationHandler& h) {
      // The handler's presence is noted but the handler is not called, so a test sees only that it
      // was passed on.
      j->calls.push_back("linkingContinue " + a.activityType + (h ? " with handler" : " without handler"));
      return j->linkingAnswer;
    };
    return p;
  }
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directories.
    dir_ = fs::temp_directory_path() / ("moodmere-appdelegate-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    ns::Device::setDirectory(dir_);
    ui::UIApplication::resetSharedApplication();
    sdk::AppServices::reset();
    sdk::SocialApplicationDelegate::sharedInstance().reset();
    sdk::AggregatedEventReporter::shared().reset();
    delegate_ = std::make_shared<app::AppDelegate>(recorder_.platform());
    // The blocks are made before the delegate exists, so the pointer can be filled in only now. A
    // configure call during construction would be journalled as "no delegate".
    recorder_.journal->self = delegate_.get();
  }
  void TearDown() override {
    // Blocks still waiting on the main queue run here, while the directory exists, and not in the
    // middle of the next test.
    dispatch::drainMain();
    ui::UIApplication::resetSharedApplication();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  Recorder recorder_;
  std::shared_ptr<app::AppDelegate> delegate_;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndAnswersTheBasesAnswer) {
  auto& app = ui::UIApplication::sharedApplication();
  bool answer = delegate_->application(app, ns::Value{{"k", 1}});
  EXPECT_TRUE(answer) << "the social SDK answered NO, the launch answer is the base's";
  // ElementsAre fixes both order and count. The name is nil while services are configured and
  // "Moodmere" one step later, so the delegate sets it between the two calls.
  EXPECT_THAT(recorder_.calls, ElementsAre("configure moduleName=nil",
                                           "notificationCenterDelegate moduleName=Moodmere props={} self",
                                           "socialLaunch {\"k\":1}"));
  EXPECT_EQ(delegate_->moduleName(), "Moodmere");
}

TEST_F(AppDelegateTest, TheRealLaunchConfiguresTheSDKsAndBecomesTheCentresDelegate) {
  auto& centre = un::UNUserNotificationCenter::current();
  // Cleared first, so that a delegate found after the launch can only have been put there by it.
  centre.setDelegate(nullptr);
  auto real = std::make_shared<app::AppDelegate>();
  EXPECT_TRUE(real->application(ui::UIApplication::sharedApplication(), ns::Value::object()));
  EXPECT_TRUE(sdk::AppServices::isConfigured());
  EXPECT_TRUE(sdk::SocialApplicationDelegate::sharedInstance().didLaunch());
  EXPECT_EQ(centre.delegate(), std::static_pointer_cast<un::UNUserNotificationCenterDelegate>(real));
  // The centre does not keep the delegate alive: whoever owns it does.
  real.reset();
  EXPECT_EQ(centre.delegate(), nullptr);
}

// One row of the routing table: what the two receivers answer, what the delegate must answer, and
// the exact journal that results.
struct UrlCase {
  bool socialAccepts;
  bool linkingAnswer;
  bool expected;
  std::vector<std::string> calls;
};

// The row's name stands for it in test names and listings: who takes the URL.
std::string rowName(const UrlCase& c) {
  // Social acceptance is tested first because it settles the matter whatever linkingAnswer says.
  // GoogleTest needs a distinct name for each row, and the three rows below give three different
  // ones.
  if (c.socialAccepts) return "TheSocialSDKTakesIt";
  return c.linkingAnswer ? "ReactNativeTakesIt" : "NobodyTakesIt";
}
void PrintTo(const UrlCase& c, std::ostream* os) { *os << rowName(c); }

class UrlRouting : public AppDelegateTest, public ::testing::WithParamInterface<UrlCase> {};

// When the social SDK accepts, the journal holds its open and report calls and no linking call.
// When it refuses, nothing is reported, and React Native gets the same URL and options and decides
// the answer.
TEST_P(UrlRouting, TheSocialSDKFirstThenReactNative) {
  const auto& c = GetParam();
  recorder_.socialAccepts = c.socialAccepts;
  recorder_.linkingAnswer = c.linkingAnswer;
  auto url = *ns::URL::fromString("co.norvelle.moodmere://x");
  auto answer = delegate_->application(ui::UIApplication::sharedApplication(), url,
                                       ns::Value{{"UIApplicationOpenURLOptionsSourceApplicationKey", "a"}});
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(recorder_.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UrlRouting,
    ::testing::Values(
        UrlCase{true, false, true, {"socialOpenURL co.norvelle.moodmere://x", "socialReport co.norvelle.moodmere://x"}},
        UrlCase{false, true, true,
                {"socialOpenURL co.norvelle.moodmere://x",
                 "linkingOpenURL co.norvelle.moodmere://x {\"UIApplicationOpenURLOptionsSourceApplicationKey\":\"a\"}"}},
        UrlCase{false, false, false,
                {"socialOpenURL co.norvelle.moodmere://x",
                 "linkingOpenURL co.norvelle.moodmere://x {\"UIApplicationOpenURLOptionsSourceApplicationKey\":\"a\"}"}}),
    [](const ::testing::TestParamInfo<UrlCase>& row) { return rowName(row.param); });

TEST_F(AppDelegateTest, ASocialURLIsReportedWithTheAppIdentifierAndNotLeaked) {
  // The URL below has the scheme fb4242, which is "fb" followed by the identifier stored here.
  ASSERT_TRUE(ns::DeviceSettings::set("socialAppId", "4242"));
  auto real = std::make_shared<app::AppDelegate>();
  ns::LogCapture log;
  auto url = *ns::URL::fromString("fb4242://authorize/#access_token=secret");
  EXPECT_EQ(real->application(ui::UIApplication::sharedApplication(), url, ns::Value::object()), true);
  auto& reporter = sdk::AggregatedEventReporter::shared();
  EXPECT_TRUE(reporter.isEnabled());
  EXPECT_EQ(reporter.appID(), "4242");
  // The reported URL stops after the path: the fragment, which holds the token, is cut off.
  EXPECT_THAT(reporter.recordedURLs(), ElementsAre("fb4242://authorize/"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  // With exactly one line logged, the loop above has had something to examine; an empty log would
  // have passed it unnoticed.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(AppDelegateTest, UserActivitiesGoToReactNativeWithTheirAnswer) {
  ns::UserActivity activity;
  activity.activityType = ns::NSUserActivityTypeBrowsingWeb;
  for (bool linking : {true, false}) {
    // The journal keeps growing within a test, so the second round would otherwise still see the
    // first round's entry.
    recorder_.calls.clear();
    recorder_.linkingAnswer = linking;
    auto answer = delegate_->application(ui::UIApplication::sharedApplication(), activity,
                                         [](const std::vector<std::shared_ptr<ui::UIResponder>>&) {});
    EXPECT_EQ(answer, linking);
    EXPECT_THAT(recorder_.calls, ElementsAre("linkingContinue NSUserActivityTypeBrowsingWeb with handler"));
  }
}

TEST_F(AppDelegateTest, ForegroundNotificationsArePresentedWithBadgeSoundAndAlert) {
  auto& centre = un::UNUserNotificationCenter::current();
  auto answers = std::make_shared<std::vector<unsigned>>();
  for (const char* id : {"local", "remote"}) {
    un::UNNotification n{ns::Date::fromSeconds(1000), {id, {}, nullptr}};
    // Only the second notification gets a push trigger; the first keeps its null one. Both must be
    // presented alike.
    if (std::string(id) == "remote") n.request.trigger = std::make_shared<un::UNPushNotificationTrigger>();
    delegate_->userNotificationCenter(centre, n, [answers](unsigned options) { answers->push_back(options); });
  }
  // 7 is 1 + 2 + 4, the option bits for badge, sound and alert. Two entries show that each
  // completion was called once.
  EXPECT_THAT(*answers, ElementsAre(7u, 7u));
}

// The two refusals matter as much as the acceptance: a delegate that said yes to every selector
// would fail here.
TEST_F(AppDelegateTest, ClaimsOnlyTheForegroundPresentation) {
  using un::UNDelegateSelector;
  EXPECT_TRUE(delegate_->respondsTo(UNDelegateSelector::WillPresentNotification));
  EXPECT_FALSE(delegate_->respondsTo(UNDelegateSelector::DidReceiveNotificationResponse));
  EXPECT_FALSE(delegate_->respondsTo(UNDelegateSelector::OpenSettingsForNotification));
}

TEST_F(AppDelegateTest, OrientationsAreWhatTheOrientationModuleAllows) {
  auto real = std::make_shared<app::AppDelegate>();
  auto& app = ui::UIApplication::sharedApplication();
  // The typed null picks the overload that takes a window; a bare nullptr would not name its type.
  EXPECT_EQ(real->application(app, static_cast<ui::UIWindow*>(nullptr)), ui::UIInterfaceOrientationMaskPortrait);
  sdk::ScreenOrientation::unlockAllOrientations();
  EXPECT_EQ(real->application(app, static_cast<ui::UIWindow*>(nullptr)), ui::UIInterfaceOrientationMaskAllButUpsideDown);
  // The orientation lock is global and SetUp does not reset it, so it is put back for tests that
  // follow in this process.
  sdk::ScreenOrientation::lockToPortrait();
}

TEST_F(AppDelegateTest, TheBundleURLIsTheInstalledMainBundleOrNothing) {
  // SetUp emptied the directory, so there is no bundle yet. The same delegate is asked again once
  // the file exists, which shows that the first empty answer is not remembered.
  EXPECT_FALSE(delegate_->bundleURL());
  EXPECT_FALSE(delegate_->sourceURLForBridge(nullptr));
  fs::path bundle = dir_ / "Applications" / "Moodmere.app" / "main.jsbundle";
  fs::create_directories(bundle.parent_path());
  std::ofstream(bundle) << "1;";
  EXPECT_EQ(delegate_->bundleURL(), bundle);
  EXPECT_EQ(delegate_->sourceURLForBridge(nullptr), bundle);
}

struct ShortcutCase {
  const char* type;
  ns::Value userInfo;
  bool opens;
};

// The row's name stands for it in test names and listings: the type and what its user info holds.
std::string rowName(const ShortcutCase& c) { return param_name::fromText(std::string(c.type) + " " + c.userInfo.dump()); }
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << rowName(c); }

class Shortcuts : public AppDelegateTest, public ::testing::WithParamInterface<ShortcutCase> {};

// Opening shows only as a log line, written by the time the main queue has been drained, so the
// log is read after that. The rows that must not open anything expect complete silence, not even a
// complaint about the bad URL.
TEST_P(Shortcuts, OnlyTheRemovalFeedbackActionWithAUsableURLOpensIt) {
  const auto& c = GetParam();
  ns::LogCapture log;
  delegate_->handleShortcutItem({c.type, "Feedback", c.userInfo});
  dispatch::drainMain();
  if (c.opens) {
    EXPECT_THAT(log.lines(), ElementsAre("Opening outside the app: https://example.com/why?from=app"));
  } else {
    EXPECT_TRUE(log.lines().empty());
  }
}

// Only the first row opens. Each later one changes a single thing in it: another type, the type in
// capitals (so matching is case-sensitive), then a URL that is absent, null, a number, or text
// that is no URL.
INSTANTIATE_TEST_SUITE_P(
    Items, Shortcuts,
    ::testing::Values(
        ShortcutCase{"co.norvelle.moodmere.removal-feedback", ns::Value{{"url", "https://example.com/why?from=app"}}, true},
        ShortcutCase{"co.norvelle.moodmere.other", ns::Value{{"url", "https://example.com/why?from=app"}}, false},
        ShortcutCase{"CO.NORVELLE.MOODMERE.REMOVAL-FEEDBACK", ns::Value{{"url", "https://example.com/why?from=app"}}, false},
        ShortcutCase{"co.norvelle.moodmere.removal-feedback", ns::Value::object(), false},
        ShortcutCase{"co.norvelle.moodmere.removal-feedback", ns::Value{{"url", nullptr}}, false},
        ShortcutCase{"co.norvelle.moodmere.removal-feedback", ns::Value{{"url", 42}}, false},
        ShortcutCase{"co.norvelle.moodmere.removal-feedback", ns::Value{{"url", "not a url"}}, false}),
    [](const ::testing::TestParamInfo<ShortcutCase>& row) { return rowName(row.param); });

}  // namespace
