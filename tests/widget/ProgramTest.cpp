/*
 * Runs the built glowtally binary through a shell and judges it from outside, by its exit status,
 * its output lines, the SVG it writes and its messages on standard error. The fixture's temporary
 * device links the two processes: a test writes settings or the completed day through the platform
 * library, and --device points the program at the same directory. Data therefore has to be stored
 * before the program starts, except in the reload test, where the change is meant to arrive while
 * watch is running.
 */
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "widget/Provider.h"
#include "tests/widget/ProgramRunner.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

namespace {

// The arguments reach the shell as they are, which lets tests append redirections and
// here-documents; anything the shell would split or expand has to be quoted by the caller.
ProgramRun runGlowtally(const std::string& arguments, const std::function<void(const std::string&)>& onLine = {}) {
  return runCommand(std::string(GLOWTALLY_BINARY) + " " + arguments, onLine);
}

class ProgramTest : public ::testing::Test {
 protected:
  std::string device() const { return "--device " + device_.path().string(); }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on but is
  // already marked as failed.
  void complete(const std::string& day) {
    auto shared = ns::UserDefaults::suite("group.moodmere.shared");
    ASSERT_TRUE(shared);
    shared->setString("moodmere.day_complete_widget.completed_date", day);
    // The reader is another process, so the value has to be synchronized out of this one before
    // the program looks for it.
    ASSERT_TRUE(shared->synchronize());
  }
  TempDevice device_;
};

TEST_F(ProgramTest, TimelinePrintsTheDiagnosticThenOneJsonLine) {
  ProgramRun run = runGlowtally("timeline " + device() + " --family medium --now 2024-03-05T23:59:00Z");
  // The status is the raw value from pclose; 0 means a normal exit with code 0.
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  // The diagnostic shares standard output with the JSON, so with nothing stored the JSON is the
  // second line.
  EXPECT_EQ(run.lines[0], "No key/value found for moodmere.day_complete_widget.completed_date");
  ns::Value out = ns::Value::parse(run.lines[1]);
  EXPECT_EQ(out["entries"], (ns::Value::parse(R"([{"date":"2024-03-05T23:59:00+00:00","completed":false}])")));
  // The moment is one minute before midnight, so the reload falls 60 seconds after the entry's own
  // date.
  EXPECT_EQ(out["policy"], (ns::Value{{"kind", "after"}, {"after", "2024-03-06T00:00:00+00:00"}}));
  EXPECT_EQ(out["url"], "co.norvelle.moodmere://dayComplete/complete?date=2024-03-05&source=CompleteDayRectangle");
}

TEST_F(ProgramTest, SnapshotShowsTheStoredDayAndDrawsIt) {
  complete("2024-03-05");
  std::string svg = (device_.path() / "w.svg").string();
  ProgramRun run = runGlowtally("snapshot " + device() + " --scheme dark --now 2024-03-05T08:00:00Z --svg " + svg);
  ASSERT_EQ(run.status, 0);
  // A stored value suppresses the diagnostic, which leaves the JSON as the only line.
  ASSERT_EQ(run.lines.size(), 1u);
  ns::Value out = ns::Value::parse(run.lines[0]);
  EXPECT_EQ(out["entries"][0]["completed"], true);
  // A snapshot carries no reload policy, and the output says so with null.
  EXPECT_TRUE(out["policy"].is_null());
  std::ifstream in(svg);
  std::stringstream drawn;
  drawn << in.rdbuf();
  EXPECT_NE(drawn.str().find("#254A4A"), std::string::npos);  // dark, completed
  EXPECT_NE(drawn.str().find("Day complete"), std::string::npos);
  // The image is inlined as data, so the SVG needs no file beside it.
  EXPECT_NE(drawn.str().find("data:image/svg+xml;base64,"), std::string::npos);
}

// The picture carries the fonts its texts are set in, so it looks as measured in any viewer.
TEST_F(ProgramTest, ThePictureEmbedsTheFontsItsTextsUse) {
  struct Case {
    const char* family;
    bool completed;
    std::vector<std::string> embedded;
    std::vector<std::string> absent;
  };
  // The order matters: the row that is not completed comes first, because complete() writes to the
  // device both rows share and nothing removes the value again.
  const Case cases[] = {
      {"medium", false, {"Montserrat-SemiBold"}, {"Montserrat-Bold"}},
      {"small", true, {"Montserrat-Bold"}, {"Montserrat-SemiBold"}},
  };
  // Reads the font from the bundle inside the device directory, in binary mode so that the bytes
  // match what the program encoded. It is called only after a run has succeeded.
  auto base64Of = [&](const std::string& font) {
    std::ifstream in(device_.path() / "Applications/Glowtally.appex/Fonts" / (font + ".ttf"), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return ns::base64::encode(data.str());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    if (c.completed) complete("2024-03-05");
    std::string svg = (device_.path() / "fonts.svg").string();
    ProgramRun run = runGlowtally(std::string("snapshot --family ") + c.family + " " + device() +
                                  " --now 2024-03-05T08:00:00Z --svg " + svg);
    ASSERT_EQ(run.status, 0);
    std::ifstream in(svg);
    std::stringstream drawn;
    drawn << in.rdbuf();
    for (const auto& font : c.embedded) {
      std::string data = base64Of(font);
      // A font file that cannot be read gives an empty string; the size check stops the test
      // before it searches for a data URL with nothing in it.
      ASSERT_GT(data.size(), 1000u) << font;
      EXPECT_NE(drawn.str().find("src: url(\"data:font/ttf;base64," + data + "\")"), std::string::npos) << font;
    }
    // Searching for an empty string finds it at position 0, so a font file that cannot be read
    // fails this check instead of passing as absent.
    for (const auto& font : c.absent) EXPECT_EQ(drawn.str().find(base64Of(font)), std::string::npos) << font;
    EXPECT_NE(drawn.str().find("@font-face { font-family: \"Montserrat\"; font-weight: "), std::string::npos);
    // The texts stay texts, to be read and searched.
    EXPECT_NE(drawn.str().find(c.completed ? ">Nice one! " : ">Complete today&apos;s entries</tspan>"), std::string::npos);
  }
}

TEST_F(ProgramTest, PlaceholderNeverReadsTheStore) {
  // The stored day matches --now, so a placeholder that consulted the store would report true.
  complete("2024-03-05");
  ProgramRun run = runGlowtally("placeholder " + device() + " --now 2024-03-05T08:00:00Z");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(ns::Value::parse(run.lines[0])["entries"][0]["completed"], false);
}

TEST_F(ProgramTest, UnusableFlagsExitWithStatusTwo) {
  // Each string begins a command line, and the empty one names no command. 2024-02-30 has the
  // shape of a date but is no day of the calendar. In the last case the word that follows --now is
  // the appended --device, which is no moment.
  for (const char* args : {"sometimes", "", "timeline --family huge", "timeline --now yesterday", "timeline --now 2024-02-30",
                           "timeline --scheme sepia", "timeline --colour red", "watch --count 0", "watch --count -1",
                           "watch --count many", "timeline --now"}) {
    SCOPED_TRACE(args);
    // Standard input is empty, so a watch that got past its flags would meet the end of input
    // instead of waiting for commands.
    ProgramRun run = runGlowtally(std::string(args) + " " + device() + " </dev/null 2>/dev/null");
    // WEXITSTATUS means something only after a normal exit, so a program ended by a signal has to
    // be ruled out first.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
  }
  ProgramRun help = runGlowtally("--help");
  EXPECT_EQ(help.status, 0);
}

// --now means what it means to moodmere: without a zone, the device's local time; a plain date,
// the start of that day on the device.
TEST_F(ProgramTest, NowIsReadInTheDevicesZone) {
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "Europe/Berlin").ok());
  // Three spellings of one instant: Berlin is an hour ahead of UTC on this day, so 08:00 local,
  // 07:00Z and 09:00+02:00 all name 07:00 UTC.
  for (const char* now : {"2024-03-05T08:00", "2024-03-05T07:00:00Z", "2024-03-05T09:00+02:00"}) {
    SCOPED_TRACE(now);
    ProgramRun run = runGlowtally(std::string("placeholder --now ") + now + " " + device());
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ns::Value::parse(run.lines.back())["entries"][0]["date"], "2024-03-05T08:00:00+01:00");
  }
  ProgramRun day = runGlowtally("placeholder --now 2024-03-05 " + device());
  ASSERT_EQ(day.status, 0);
  // The plain date becomes midnight in Berlin, which is 23:00 UTC on the 4th.
  EXPECT_EQ(ns::Value::parse(day.lines.back())["entries"][0]["date"], "2024-03-05T00:00:00+01:00");
}

// With a virtual clock, watch takes the commands moodmere teaches: "advance 1d" is a day.
TEST_F(ProgramTest, WatchAdvancesByTheDurationsMoodmereTeaches) {
  // The here-document is the program's standard input; the quoted 'EOF' keeps the shell from
  // expanding anything in it. The clock starts at 08:00 on the 5th, and "advance 1d" carries it
  // past midnight to 08:00 on the 6th.
  ProgramRun run = runGlowtally("watch --count 2 --now 2024-03-05T08:00:00Z " + device() +
                                " 2>/dev/null <<'EOF'\nadvance 1d\nquit\nEOF");
  ASSERT_EQ(run.status, 0);
  std::vector<ns::Value> timelines;
  for (const auto& line : run.lines) {
    // With nothing stored, diagnostics are printed among the timelines, so only lines that open a
    // JSON object are parsed.
    if (!line.empty() && line[0] == '{') timelines.push_back(ns::Value::parse(line));
  }
  ASSERT_EQ(timelines.size(), 2u);
  // The second is the one the policy asked for at midnight, on the way through the day.
  EXPECT_EQ(timelines[1]["entries"][0]["date"], "2024-03-06T00:00:00+00:00");
}

TEST_F(ProgramTest, WatchRefusesLinesItCannotUse) {
  // popen hands back standard output only, so the messages go through a file on the device.
  std::string errors = (device_.path() / "errors.txt").string();
  ProgramRun run = runGlowtally("watch --now 2024-03-05T08:00:00Z " + device() + " 2>" + errors +
                                " <<'EOF'\nadvance soon\nfrobnicate\nadvance 99999999999999999999d\nquit\nEOF");
  ASSERT_TRUE(WIFEXITED(run.status));
  // A bad line does not end the watch: all three are reported, "quit" is still reached, and the
  // refusals show in the exit status.
  EXPECT_EQ(WEXITSTATUS(run.status), 2);
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("glowtally: advance: not a duration: soon"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("glowtally: unknown command: frobnicate"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("goes past the end of the calendar"), std::string::npos) << text.str();
}

TEST_F(ProgramTest, WatchRebuildsTheTimelineWhenTheAppAsksForIt) {
  // Passes the moment of the first timeline from the thread reading the output to the test's
  // thread. It is declared before `watching`, whose destructor waits for that thread, so the
  // promise outlives its user.
  std::promise<void> firstTimeline;
  // runGlowtally blocks until the program ends, so it needs its own thread while the test plays
  // the app.
  auto watching = std::async(std::launch::async, [&] {
    bool told = false;
    return runGlowtally("watch --count 2 " + device() + " </dev/null", [&](const std::string& line) {
      // A promise can be fulfilled only once; a second set_value would throw when the second
      // timeline arrives.
      if (!told && !line.empty() && line[0] == '{') {
        told = true;
        firstTimeline.set_value();
      }
    });
  });
  // Once the first timeline is out, the app records today as complete and asks for a reload.
  ASSERT_EQ(firstTimeline.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The day is stored before the reload is requested; the other way round, the second timeline
  // could be built from the old store. Without --now the program follows the real clock, so
  // today's date is the one to store.
  complete(glowtally::dayText(ns::Clock::now()));
  wk::WidgetCenter::shared().reloadAllTimelines();
  ASSERT_EQ(watching.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ProgramRun run = watching.get();
  ASSERT_EQ(run.status, 0);
  std::vector<ns::Value> timelines;
  for (const auto& line : run.lines) {
    if (!line.empty() && line[0] == '{') timelines.push_back(ns::Value::parse(line));
  }
  // Standard input ended at once, yet two timelines came: end of input does not stop the watch,
  // while --count 2 does.
  ASSERT_EQ(timelines.size(), 2u);
  EXPECT_EQ(timelines[0]["entries"][0]["completed"], false);
  EXPECT_EQ(timelines[1]["entries"][0]["completed"], true);
}

}  // namespace
