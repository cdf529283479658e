/*
 * Runs the app and the widget program as real processes that share nothing but a device directory,
 * and judges them by their exit status, printed lines and drawn image. The app is given a link
 * that marks or clears the day, and the widget program then prints its timeline as JSON, one
 * object to a line. The first fixture follows the whole circle with a watching widget process, a
 * reload and the widget's own link opened in the app. The second repeats the marking under several
 * calendars, digits and a zone ahead of UTC, at a fixed instant.
 */
#include "platform/foundation/Device.h"
#include "tests/widget/ProgramRunner.h"
#include "tests/widgetkit/TempDevice.h"
#include "widget/Provider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

namespace {

// The app and the widget as two processes on one device: the app's bundle records the day, the
// widget's host notices the reload request and shows it, and the widget's link opens the app.
class DayCompleteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "UTC").ok()); }

  // The app with the shipped bundle; its JavaScript clock reads the same zone as the device.
  ProgramRun app(const std::string& link) {
    // The link is quoted because its query contains '&', which the shell would otherwise take as
    // the end of the command. Standard input is empty and standard error is dropped, so only the
    // app's standard output is examined.
    return runCommand("TZ=UTC " + std::string(MOODMERE_BINARY) + " --device " + device_.path().string() + " --url '" +
                      link + "' </dev/null 2>/dev/null");
  }
  std::string glowtally(const std::string& arguments) {
    return std::string(GLOWTALLY_BINARY) + " " + arguments + " --device " + device_.path().string();
  }
  // Searches from the end, so with several JSON lines the newest wins. Without one the result is a
  // null value.
  static ns::Value lastJson(const ProgramRun& run) {
    for (auto it = run.lines.rbegin(); it != run.lines.rend(); ++it) {
      if (!it->empty() && (*it)[0] == '{') return ns::Value::parse(*it);
    }
    return nullptr;
  }

  TempDevice device_;
};

TEST_F(DayCompleteEndToEnd, MarkingTheDayInTheAppCompletesTheWidgetAndItsLinkOpensTheApp) {
  // Declared before the future of the watching process: that future waits for its thread when
  // destroyed, so the promise is still alive whenever the callback uses it.
  std::promise<void> firstTimeline;
  auto watching = std::async(std::launch::async, [&] {
    bool told = false;
    return runCommand(glowtally("watch --count 2") + " </dev/null", [&](const std::string& line) {
      // The watch prints two timelines but a promise can be set only once; a second set_value
      // would throw, so the flag lets only the first through.
      if (!told && !line.empty() && line[0] == '{') {
        told = true;
        firstTimeline.set_value();
      }
    });
  });
  // The day may be marked only after the first timeline is out. Marked earlier, it could already
  // show as complete there, and the change from false to true checked below would be lost.
  ASSERT_EQ(firstTimeline.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  std::string today = glowtally::dayText(ns::Clock::now());
  ProgramRun marked = app("co.norvelle.moodmere://dayComplete/mark");
  EXPECT_EQ(marked.status, 0);
  EXPECT_TRUE(marked.printed("RNSharedWidget.setData " + today + ": null"));

  // The watch ends by itself after its second timeline, which the app's reload request has to
  // bring about. The time limit turns a missing reload into a failed check before get() is called.
  ASSERT_EQ(watching.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ProgramRun watched = watching.get();
  ASSERT_EQ(watched.status, 0);
  std::vector<ns::Value> timelines;
  for (const auto& line : watched.lines) {
    if (!line.empty() && line[0] == '{') timelines.push_back(ns::Value::parse(line));
  }
  ASSERT_EQ(timelines.size(), 2u);
  EXPECT_EQ(timelines[0]["entries"][0]["completed"], false);
  EXPECT_EQ(timelines[1]["entries"][0]["completed"], true);

  // The drawing goes into the temporary device directory, beside the data it was made from.
  std::string svg = (device_.path() / "medium.svg").string();
  ProgramRun shown = runCommand(glowtally("snapshot --family medium --svg " + svg));
  ns::Value snapshot = lastJson(shown);
  EXPECT_EQ(snapshot["entries"][0]["completed"], true);
  std::string link = snapshot["url"].get<std::string>();
  EXPECT_EQ(link, "co.norvelle.moodmere://dayComplete/complete?date=" + today + "&source=CompleteDayRectangle");
  std::ifstream in(svg);
  std::stringstream drawn;
  drawn << in.rdbuf();
  EXPECT_NE(drawn.str().find("Day complete, nice!"), std::string::npos);

  // A tap: the system opens the widget's link, which reaches the app's JavaScript.
  ProgramRun opened = app(link);
  EXPECT_EQ(opened.status, 0);
  EXPECT_TRUE(opened.printed("launch url: " + link));

  ProgramRun cleared = app("co.norvelle.moodmere://dayComplete/clear");
  EXPECT_TRUE(cleared.printed("RNSharedWidget.removeData: null"));
  // A new process reads the state from the device, so this shows that the removal was stored and
  // not just answered.
  EXPECT_EQ(lastJson(runCommand(glowtally("timeline")))["entries"][0]["completed"], false);
}

}  // namespace

namespace {

// The day the app marks is the day the widget looks for, whatever calendar, digits and zone the
// phone is set to: the widget then shows the day complete.
struct PhoneSetting {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  const char* locale;
  const char* calendar;
  const char* marked;  // what the app stores for 2024-03-05T20:00:00Z in Tokyo (already the 6th)
};

// Found by the test framework through the type's namespace; without it a failure would print the
// struct's raw bytes.
void PrintTo(const PhoneSetting& setting, std::ostream* out) { *out << setting.name; }

class DayCompleteInEveryCalendar : public ::testing::TestWithParam<PhoneSetting> {
 protected:
  void SetUp() override {
    // Every setting is in place before either program starts, since both take them from the device
    // directory.
    for (auto [key, value] : {std::pair{"timeZone", "Asia/Tokyo"}, std::pair{"locale", GetParam().locale},
                              std::pair{"calendar", GetParam().calendar}}) {
      ASSERT_TRUE(ns::DeviceSettings::set(key, value).ok()) << key;
    }
  }
  std::string onDevice(const char* program, const std::string& arguments) {
    // Both programs get the same instant: 20:00 UTC plus nine hours is 05:00 on the 6th in Tokyo,
    // so a day worked out in UTC would be the 5th and fail.
    return std::string(program) + " --device " + device_.path().string() + " --now 2024-03-05T20:00:00Z " + arguments;
  }
  TempDevice device_;
};

TEST_P(DayCompleteInEveryCalendar, MarkingTheDayCompletesTheWidget) {
  ProgramRun marked = runCommand(onDevice(MOODMERE_BINARY, "--url co.norvelle.moodmere://dayComplete/mark </dev/null 2>/dev/null"));
  EXPECT_EQ(marked.status, 0);
  EXPECT_TRUE(marked.printed(std::string("RNSharedWidget.setData ") + GetParam().marked + ": null"));
  ProgramRun shown = runCommand(onDevice(GLOWTALLY_BINARY, "timeline"));
  ASSERT_EQ(shown.status, 0);
  // Guards the back() calls that follow, which need at least one line.
  ASSERT_FALSE(shown.lines.empty());
  ns::Value timeline = ns::Value::parse(shown.lines.back());
  EXPECT_EQ(timeline["entries"][0]["completed"], true) << shown.lines.back();
}

// The Buddhist year is the Gregorian one plus 543, so 2024 gives 2567. The Japanese calendar
// counts within the era, where 2024 is year 6, padded to four digits.
INSTANTIATE_TEST_SUITE_P(
    Phones, DayCompleteInEveryCalendar,
    ::testing::Values(PhoneSetting{"Gregorian", "en_US", "gregorian", "2024-03-06"},
                      PhoneSetting{"Buddhist", "en_US", "buddhist", "2567-03-06"},
                      PhoneSetting{"ThaiBuddhist", "th_TH", "buddhist", "2567-03-06"},
                      PhoneSetting{"ArabicDigits", "ar_EG", "gregorian", "\u0662\u0660\u0662\u0664-\u0660\u0663-\u0660\u0666"},
                      PhoneSetting{"ArabicBuddhist", "ar_EG", "buddhist", "\u0662\u0665\u0666\u0667-\u0660\u0663-\u0660\u0666"},
                      PhoneSetting{"JapaneseEra", "ja_JP", "japanese", "0006-03-06"}),
    [](const ::testing::TestParamInfo<PhoneSetting>& setting) { return std::string(setting.param.name); });

}  // namespace
