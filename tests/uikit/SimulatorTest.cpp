#include "platform/uikit/Simulator.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>

namespace {

namespace sim = ui::simulator;

TEST(Simulator, Durations) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {{"90s", 90.0}, {"15m", 900.0}, {"2h", 7200.0}, {"1d", 86400.0}, {"1.5h", 5400.0},
                        {"0s", 0.0},   {"90", std::nullopt}, {"s", std::nullopt}, {"-1h", std::nullopt},
                        {"2w", std::nullopt}, {"1e9s", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(sim::parseDuration(c.text), c.seconds) << c.text;
}

TEST(Simulator, Moments) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0.0},
      {"2026-03-01T08:30:00Z", 1772353800.0},
      {"2026-03-01T09:30:00+01:00", 1772353800.0},
      {"2026-03-01T03:30:00-0500", 1772353800.0},
      {"2026-03-01T08:30Z", 1772353800.0},
      {"2026-03-01T08:30:00.250Z", 1772353800.25},
      {"2026-03-01", 1772323200.0},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01 08:30:00Z", std::nullopt},
      {"2026-03-01T08:30:00+1", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    auto moment = sim::parseMoment(c.text);
    ASSERT_EQ(moment.has_value(), c.seconds.has_value()) << c.text;
    if (moment) {
      EXPECT_DOUBLE_EQ(moment->secondsSince1970, *c.seconds) << c.text;
    }
  }
}

TEST(Simulator, CommandsGetTheirWordsAndFreeText) {
  // The command stays registered for the rest of the process: it owns what it records into.
  struct Heard {
    std::vector<std::string> words;
    std::string reply;
  };
  auto heard = std::make_shared<Heard>();
  const std::vector<std::string>& words = heard->words;
  const std::string& reply = heard->reply;
  sim::addCommand("reply", "reply ID ACTION [TEXT]", [heard](const sim::CommandLine& c) {
    heard->words = c.words;
    heard->reply = c.rest(2);
    return ns::Status{};
  });
  ASSERT_TRUE(sim::runCommand("  reply n1 answer  see you  at 5 \r"));
  EXPECT_EQ(words, (std::vector<std::string>{"n1", "answer", "see", "you", "at", "5"}));
  EXPECT_EQ(reply, "see you  at 5");
  EXPECT_TRUE(sim::runCommand(""));
  EXPECT_TRUE(sim::runCommand("# a comment"));
}

TEST(Simulator, BadCommandsAreErrorsNotCrashes) {
  for (const char* line : {"frobnicate", "open", "open not a url", "activity", "shortcut", "advance", "advance soon",
                           "advance 1h"}) {
    auto status = sim::runCommand(line);
    EXPECT_FALSE(status) << line;
  }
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

  EXPECT_TRUE(sim::connectionOptions({}));
  EXPECT_TRUE(sim::connectionOptions({})->URLContexts.empty());

  sim::LaunchArguments bad;
  bad.url = "not a url";
  EXPECT_FALSE(sim::connectionOptions(bad));
  sim::LaunchArguments orphan;
  orphan.activityURL = "https://x";
  EXPECT_FALSE(sim::connectionOptions(orphan));
}

}  // namespace
