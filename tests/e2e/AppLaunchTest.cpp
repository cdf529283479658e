/*
 * Runs the app as a separate program on a simulated phone and judges it by its exit status, output
 * and error text. A small JavaScript bundle prints what arrives from the native side, so a launch
 * flag or a command on standard input can be followed to a line of output. The input is a list of
 * commands, one to a line, and the app exits when it ends. Status 0 stands for a clean run, 1 for
 * a JavaScript failure and 2 for flags or commands that cannot be used.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A bundle that shows what reaches JavaScript: the launch options' URL and activity type, the
// initial URL, and every 'url' event.
const char* const kLinkBundle = R"JS(
const { AppRegistry, Linking } = require('react-native');
AppRegistry.registerComponent('Moodmere', () => (props) => {
  const launch = (props && props.launchOptions) || {};
  console.log('props url: ' + (launch.UIApplicationLaunchOptionsURLKey || 'none'));
  const activity = launch.UIApplicationLaunchOptionsUserActivityDictionaryKey;
  console.log('props activity: ' + (activity ? activity.UIApplicationLaunchOptionsUserActivityTypeKey : 'none'));
  Linking.getInitialURL().then((u) => console.log('initial url: ' + u));
  Linking.addEventListener('url', (e) => console.log('url: ' + e.url));
  return null;
});
)JS";

// Each test gets its own phone from gtest's fresh fixture object, so settings such as socialAppId
// do not carry over to the next test.
class AppLaunch : public ::testing::Test {
 protected:
  // The bundle flag goes in front of the test's own flags, so a test lists just what it is about.
  e2e::Run run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--bundle", phone_.writeFile("links.js", kLinkBundle).string()});
    return phone_.runApp(args, input);
  }
  // Compares whole lines, which keeps "url: X" apart from "props url: X" and "initial url: X".
  static long count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  }
  e2e::SimulatedPhone phone_;
};

TEST_F(AppLaunch, ThePlainLaunchGetsEmptyLaunchOptionsAndExitsWhenInputEnds) {
  auto r = run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), Contains("props url: none"));
  EXPECT_THAT(r.outLines(), Contains("props activity: none"));
  EXPECT_THAT(r.outLines(), Contains("initial url: null"));
  // All three kinds of URL line contain "url: ", so this one substring rules out an app URL in the
  // props, the initial URL and the events.
  EXPECT_THAT(r.out, Not(HasSubstr("url: co.")));
}

TEST_F(AppLaunch, ALaunchURLReachesJavaScriptInTheLaunchOptionsAndThroughLinking) {
  auto r = run({"--url", "co.norvelle.moodmere://dayComplete/complete?date=2026-03-01"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  EXPECT_THAT(lines, Contains("props url: co.norvelle.moodmere://dayComplete/complete?date=2026-03-01"));
  EXPECT_THAT(lines, Contains("initial url: co.norvelle.moodmere://dayComplete/complete?date=2026-03-01"));
  // The launch URL must also arrive as exactly one 'url' event. The props and initial lines do not
  // add to the count, as they start with other words.
  EXPECT_EQ(count(lines, "url: co.norvelle.moodmere://dayComplete/complete?date=2026-03-01"), 1) << r.out;
}

TEST_F(AppLaunch, LaterURLsReachTheUrlListenersInOrder) {
  // The second URL comes after the app was sent to the background, so the listener has to work
  // there too, not just in the foreground.
  auto r = run({}, "open co.norvelle.moodmere://one\nbackground\nopen co.norvelle.moodmere://two\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  auto one = std::find(lines.begin(), lines.end(), "url: co.norvelle.moodmere://one");
  auto two = std::find(lines.begin(), lines.end(), "url: co.norvelle.moodmere://two");
  ASSERT_NE(one, lines.end()) << r.out;
  ASSERT_NE(two, lines.end()) << r.out;
  EXPECT_LT(one, two);
}

TEST_F(AppLaunch, URLsOfOtherSchemesOpenOutsideTheApp) {
  auto r = run({}, "open https://example.com/help\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Opening outside the app: https://example.com/help"));
  // Covers the props, initial and event lines alike, since each would contain this text.
  EXPECT_THAT(r.out, Not(HasSubstr("url: https")));
}

TEST_F(AppLaunch, TheQuickActionOpensItsURL) {
  auto launched = run({"--shortcut", "co.norvelle.moodmere.removal-feedback", "--shortcut-url", "co.norvelle.moodmere://feedback"});
  EXPECT_EQ(launched.status, 0) << launched.err;
  EXPECT_THAT(launched.outLines(), Contains("url: co.norvelle.moodmere://feedback"));

  // Three actions for the running app: a known type with a URL, which must arrive; an unknown
  // type, whose URL must not; and the known type without a URL, which must not make the run fail.
  auto running = run({}, "shortcut co.norvelle.moodmere.removal-feedback co.norvelle.moodmere://feedback/later\n"
                         "shortcut co.norvelle.moodmere.other co.norvelle.moodmere://not-this\n"
                         "shortcut co.norvelle.moodmere.removal-feedback\n");
  EXPECT_EQ(running.status, 0) << running.err;
  EXPECT_THAT(running.outLines(), Contains("url: co.norvelle.moodmere://feedback/later"));
  EXPECT_THAT(running.out, Not(HasSubstr("not-this")));
}

TEST_F(AppLaunch, AURLTheSocialSDKTakesNeverReachesJavaScript) {
  // The setting makes fb1234567 a scheme the social SDK claims. The second URL in the input proves
  // that the app still delivers its own links after the SDK has taken one.
  phone_.setSetting("socialAppId", "1234567");
  auto r = run({}, "open fb1234567://authorize/#access_token=SECRET\nopen co.norvelle.moodmere://after\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("fb1234567")));
  EXPECT_THAT(r.outLines(), Contains("url: co.norvelle.moodmere://after"));
  EXPECT_THAT(r.err, HasSubstr("fb1234567://authorize/"));
  // The error log names the URL but must leave out what follows the #, because the access token is
  // there.
  EXPECT_THAT(r.err, Not(HasSubstr("SECRET")));
}

TEST_F(AppLaunch, UserActivitiesReachJavaScript) {
  // One activity comes with the launch and shows up in the props by its type; the other comes
  // while the app runs and shows up as a 'url' event.
  auto r = run({"--activity", "NSUserActivityTypeBrowsingWeb", "--activity-url", "https://moodmere.example/day/1"},
               "activity NSUserActivityTypeBrowsingWeb https://moodmere.example/day/2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.outLines(), Contains("props activity: NSUserActivityTypeBrowsingWeb"));
  EXPECT_THAT(r.outLines(), Contains("url: https://moodmere.example/day/2"));
}

// One row of the table below: name becomes part of the test's name, so it must be unique and hold
// just letters, digits or underscores; message is a piece of the expected error text.
struct FailingBundle {
  const char* name;
  const char* source;
  const char* input;
  const char* message;
};

class JavaScriptFailures : public ::testing::TestWithParam<FailingBundle> {};

TEST_P(JavaScriptFailures, GoToStandardErrorAndMakeTheExitStatusOne) {
  const auto& c = GetParam();
  e2e::SimulatedPhone phone;
  auto r = phone.runApp({"--bundle", phone.writeFile("fail.js", c.source).string()}, c.input);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.message));
}

// The rows fail at different moments: while the script loads, in a promise nobody handles, and in
// a listener that runs only once the input opens a URL. The last one's message includes the URL,
// which shows that the event had arrived.
INSTANTIATE_TEST_SUITE_P(
    Bundles, JavaScriptFailures,
    ::testing::Values(
        FailingBundle{"ThrowWhileLoading", "console.log('before'); throw new Error('load boom');", "", "load boom"},
        FailingBundle{"UnhandledRejection",
                      "const { AppRegistry } = require('react-native');"
                      "AppRegistry.registerComponent('Moodmere', () => () => { Promise.reject(new Error('nobody caught')); });",
                      "", "nobody caught"},
        FailingBundle{"ThrowInAUrlListener",
                      "const { AppRegistry, Linking } = require('react-native');"
                      "AppRegistry.registerComponent('Moodmere', () => () => {"
                      "  Linking.addEventListener('url', (e) => { throw new Error('listener boom ' + e.url); }); });",
                      "open co.norvelle.moodmere://x\n", "listener boom co.norvelle.moodmere://x"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AppClock, TimersRunOnTheVirtualClockOnlyWhenItIsAdvanced) {
  e2e::SimulatedPhone phone;
  auto bundle = phone.writeFile("timer.js", R"JS(
    const { AppRegistry } = require('react-native');
    AppRegistry.registerComponent('Moodmere', () => () => {
      console.log('start');
      setTimeout(() => console.log('fired'), 60 * 60 * 1000);
    });
  )JS");
  struct Case {
    const char* input;
    bool fires;
  };
  // The timer is set for 60 minutes. With no input the app must exit without waiting for it; 59
  // minutes falls short; 59 + 1 reaches it exactly, so advances add up; a day goes past it. Each
  // case starts the app anew from the same moment, so nothing advanced in one counts in the next.
  const Case cases[] = {{"", false}, {"advance 59m\n", false}, {"advance 59m\nadvance 1m\n", true}, {"advance 1d\n", true}};
  for (const auto& c : cases) {
    auto r = phone.runApp({"--bundle", bundle.string(), "--now", "2026-03-01T08:00:00Z"}, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = {"start"};
    if (c.fires) expected.push_back("fired");
    // Comparing the whole output also catches a timer that fires twice.
    EXPECT_EQ(r.outLines(), expected) << c.input;
  }
}

TEST(AppCommandLine, UnusableFlagsAndCommandsAreReportedWithStatusTwo) {
  e2e::SimulatedPhone phone;
  struct Case {
    std::vector<std::string> args;
    const char* input;
    const char* message;
  };
  // The first three rows are refused for their flags, the last two for a command. An advance needs
  // --now, because without it there is no virtual clock to move.
  const std::vector<Case> cases = {
      {{"--url", "not a url"}, "", "not a URL"},
      {{"--now", "tomorrow"}, "", "--now: not a moment on the device's clock: tomorrow"},
      {{"--activity-url", "https://x"}, "", "--activity-url needs --activity"},
      {{}, "dance\n", "unknown command: dance"},
      {{}, "advance 1h\n", "--now"},
  };
  for (const auto& c : cases) {
    auto r = phone.runApp(c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

TEST(AppInstall, TheShippedBundleRunsFromANewDeviceAndAgain) {
  e2e::SimulatedPhone phone;
  // The second round uses the same phone, so it starts from whatever the first one installed and
  // stored. No --bundle is given, so the app runs the bundle it ships with, which prints "launch
  // url" where the test bundle prints "props url".
  for (int run = 0; run < 2; ++run) {
    auto r = phone.runApp({"--url", "co.norvelle.moodmere://hello"}, "open co.norvelle.moodmere://again\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.outLines(), Contains("launch url: co.norvelle.moodmere://hello"));
    EXPECT_THAT(r.outLines(), Contains("url: co.norvelle.moodmere://again"));
  }
  EXPECT_TRUE(std::filesystem::exists(phone.device() / "Applications" / "Moodmere.app" / "main.jsbundle"));
}

}  // namespace
