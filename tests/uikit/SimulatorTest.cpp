/*
 * Exercises the simulator's text command line and the translation of launch arguments into scene
 * connection options. A command registered through addCommand is reached by its first word in
 * runCommand, receives the parsed words, and contributes its usage text to commandUsages. Failures
 * come back as false statuses or empty results, so the tests check refusals without catching
 * exceptions.
 */
#include "platform/uikit/Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

namespace sim = ui::simulator;

TEST(Simulator, CommandsGetTheirWordsAndFreeText) {
  std::vector<std::string> words;
  std::string reply;
  // words splits on runs of blanks, while rest(2) skips "n1" and "answer" and returns the
  // remaining text as typed. The double space in "see you  at 5" therefore survives, but the
  // blanks and carriage return at the end of the line do not.
  sim::addCommand("reply", "reply ID ACTION [TEXT]", [&](const sim::CommandLine& c) {
    words = c.words;
    reply = c.rest(2);
    return ns::Status{};
  });
  ASSERT_TRUE(sim::runCommand("  reply n1 answer  see you  at 5 \r"));
  EXPECT_EQ(words, (std::vector<std::string>{"n1", "answer", "see", "you", "at", "5"}));
  EXPECT_EQ(reply, "see you  at 5");
  // Blank lines and # lines succeed although they name no command.
  EXPECT_TRUE(sim::runCommand(""));
  EXPECT_TRUE(sim::runCommand("# a comment"));
}

TEST(Simulator, BadCommandsAreErrorsNotCrashes) {
  // The rows cover an unknown name, missing arguments and arguments that do not parse.
  for (const char* line : {"frobnicate", "open", "open not a url", "activity", "shortcut", "advance", "advance soon",
                           "advance 1h"}) {
    auto status = sim::runCommand(line);
    EXPECT_FALSE(status) << line;
  }
}

TEST(Simulator, EveryCommandIsListedWithItsUsage) {
  sim::addCommand("wave", "wave HAND", [](const sim::CommandLine&) { return ns::Status{}; });
  auto usages = sim::commandUsages();
  for (const char* usage : {"open URL", "advance DURATION", "wave HAND"}) {
    EXPECT_NE(std::find(usages.begin(), usages.end(), usage), usages.end()) << usage;
  }
  // "quit" stays last even after "wave" has been registered.
  EXPECT_EQ(usages.back(), "quit");
}

TEST(Simulator, LaunchFlagsBecomeConnectionOptions) {
  sim::LaunchArguments args;
  args.url = "co.norvelle.moodmere://launch";
  args.activityType = "NSUserActivityTypeBrowsingWeb";
  args.activityURL = "https://moodmere.example/day";
  args.shortcutType = "co.norvelle.moodmere.removal-feedback";
  args.shortcutURL = "https://example.com/feedback";
  auto options = sim::connectionOptions(args);
  ASSERT_TRUE(options);
  ASSERT_EQ(options->URLContexts.size(), 1u);
  EXPECT_EQ(options->URLContexts[0].URL.absoluteString(), "co.norvelle.moodmere://launch");
  EXPECT_FALSE(options->URLContexts[0].options.sourceApplication);
  ASSERT_EQ(options->userActivities.size(), 1u);
  EXPECT_EQ(options->userActivities[0].webpageURL->absoluteString(), "https://moodmere.example/day");
  ASSERT_TRUE(options->shortcutItem);
  EXPECT_EQ(options->shortcutItem->userInfo, (ns::Value{{"url", "https://example.com/feedback"}}));

  // Empty arguments are a valid launch with nothing to hand over, unlike the malformed ones below.
  EXPECT_TRUE(sim::connectionOptions({}));
  EXPECT_TRUE(sim::connectionOptions({})->URLContexts.empty());

  sim::LaunchArguments bad;
  bad.url = "not a url";
  EXPECT_FALSE(sim::connectionOptions(bad));
  sim::LaunchArguments orphan;
  // An activity URL needs an activity type to belong to; alone it fails the whole conversion.
  orphan.activityURL = "https://x";
  EXPECT_FALSE(sim::connectionOptions(orphan));
}

}  // namespace
