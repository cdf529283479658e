/*
 * Drives the app with push and state commands on standard input and checks which notifications it
 * presents, which it keeps and what it says about the rest. Permission is set beforehand by the
 * device tool on the same device directory, because the bundle used here does not ask for it.
 * Presentations and refusals are read from standard error, while the delivered list and the help
 * text come from standard output.
 */
#include "SimulatedPhone.h"

#include "platform/foundation/Value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kQuietBundle = R"JS(
const { AppRegistry } = require('react-native');
AppRegistry.registerComponent('Moodmere', () => () => null);
)JS";

class ForegroundNotifications : public ::testing::Test {
 protected:
  // The device option comes first, so that the tool changes the same phone the app runs on.
  e2e::Run deviceTool(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", phone_.device().string()});
    return phone_.runProgram(MOODMERE_DEVICE_PROGRAM, args);
  }
  e2e::Run app(const std::string& input) {
    return phone_.runApp({"--bundle", phone_.writeFile("quiet.js", kQuietBundle).string(), "--now", "2026-03-01T08:00:00Z"},
                         input);
  }
  // The identifiers in a `notifications delivered` listing printed by the app.
  static std::set<std::string> deliveredIn(const e2e::Run& run) {
    // A set is enough because the tests ask which notifications are kept, not in which order. A
    // run that prints no listing gives an empty set.
    std::set<std::string> ids;
    for (const auto& line : run.outLines()) {
      // Parsing is told not to throw, since the output also holds lines that are not JSON. Such a
      // line gives a value that is not an array and is skipped.
      auto listing = ns::Value::parse(line, nullptr, false);
      if (!listing.is_array()) continue;
      for (const auto& n : listing) ids.insert(n.value("identifier", ""));
    }
    return ids;
  }
  e2e::SimulatedPhone phone_;
};

TEST_F(ForegroundNotifications, ArePresentedWithBadgeSoundAndAlertOnlyWhileTheAppIsActive) {
  ASSERT_EQ(deviceTool({"notifications", "allow"}).status, 0);
  // The second push arrives between "background" and "active", so it is the one that must not be
  // presented.
  auto r = app(
      "push front Good morning\n"
      "background\n"
      "push away While you were out\n"
      "active\n"
      "push back Welcome back\n"
      "notifications delivered\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Presenting notification front in the foreground: badge, sound, alert\n"));
  EXPECT_THAT(r.err, HasSubstr("Presenting notification back in the foreground: badge, sound, alert\n"));
  // This short text rules out both a presentation of "away" and a message that it is not shown.
  EXPECT_THAT(r.err, Not(HasSubstr("notification away")));
  // Presented with alert, the foreground ones stay in the list like the one that came meanwhile.
  EXPECT_EQ(deliveredIn(r), (std::set<std::string>{"front", "away", "back"})) << r.out;
}

TEST_F(ForegroundNotifications, NothingIsPresentedOrKeptWhileTheUserHasThemTurnedOff) {
  // Denied is a different state from never asked: both keep the push out of the list, but each has
  // its own message.
  ASSERT_EQ(deviceTool({"notifications", "deny"}).status, 0);
  auto r = app("push front Good morning\nnotifications delivered\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Presenting notification")));
  EXPECT_TRUE(deliveredIn(r).empty()) << r.out;
  EXPECT_THAT(r.err, HasSubstr("Push notification front is not shown: notifications are turned off for the app"));
}

// A fresh device whose app never asked: the push is not shown, and the run says why.
TEST_F(ForegroundNotifications, APushTheAppNeverAskedForSaysWhyItIsNotShown) {
  // No device tool call comes first, so the permission is still undecided, and the quiet bundle
  // leaves it so.
  auto r = app("push front Good morning\nnotifications delivered\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(deliveredIn(r).empty()) << r.out;
  EXPECT_THAT(r.err, HasSubstr("Push notification front is not shown: the app has not asked for permission to show "
                               "notifications (moodmere-device notifications allow turns them on)"));
}

TEST_F(ForegroundNotifications, APushTheUserAllowsSaysNothingOfThatKind) {
  ASSERT_EQ(deviceTool({"notifications", "allow"}).status, 0);
  // This guards against the explanation being printed for a push that is in fact shown.
  auto r = app("push front Good morning\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("is not shown")));
}

// --help lists every command standard input takes, those of the notification centre too.
TEST_F(ForegroundNotifications, HelpListsEveryCommand) {
  auto r = phone_.runApp({"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each usage text is looked for separately, so a failure names the command that is missing from
  // the help.
  for (const char* usage : {"open URL", "activity TYPE [URL]", "shortcut TYPE [URL]", "advance DURATION", "push ID [TITLE]",
                            "tap ID [ACTION [TEXT]]", "dismiss ID", "notifications pending|delivered", "quit"}) {
    EXPECT_THAT(r.out, HasSubstr(usage));
  }
}

TEST_F(ForegroundNotifications, APushWithoutAnIdentifierIsAUsageError) {
  auto r = app("push\n");
  // Status 2 marks a command that could not be used as written, and the usage text tells the
  // caller its form.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("usage: push ID [TITLE]"));
}

}  // namespace
