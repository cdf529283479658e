/*
 * Checks the two ways to work the centre by text: simulator commands run inside this process, and
 * a separate device tool started through the shell on the same folder. For the tool, a test stores
 * requests through the centre, starts the tool on dir_ and parses the JSON it prints. The two
 * sides share the files but not the clock: the test runs on virtual time and the tool on real
 * time, which decides what the tool finds due. The read-only test also makes this process let go
 * of its file before it takes the write permissions away.
 */
#include "CentreFixture.h"

#include "platform/foundation/Json.h"
#include "platform/uikit/Simulator.h"
#include "platform/usernotifications/SimulatorCommands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using centre_test::CentreTest;
using ToolsTest = CentreTest;

class ResponseRecorder : public un::UNUserNotificationCenterDelegate {
 public:
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;
  // In the order the centre reported them. The callback fills it, so a test reads it after
  // settle().
  std::vector<un::UNNotificationResponse> responses;
  bool respondsTo(un::UNDelegateSelector s) const override {
    return s == un::UNDelegateSelector::DidReceiveNotificationResponse;
  }
  void userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotificationResponse& r,
                              std::function<void()> done) override {
    responses.push_back(r);
    // Tells the centre that the response has been handled.
    done();
  }
};

TEST_F(ToolsTest, SimulatorCommandsAnswerDeliveredNotifications) {
  // Registers the tap and dismiss commands, so it has to come before the first runCommand.
  un::addSimulatorCommands();
  ASSERT_TRUE(authorise());
  // The category supplies the "reply" action that takes text. Its custom dismiss option is what
  // makes the centre report a dismissal to the delegate; without it "dismiss c" would bring no
  // response.
  centre().setNotificationCategories({un::UNNotificationCategory::categoryWithIdentifier(
      "chat", {un::UNNotificationAction::textInputActionWithIdentifier("reply", "Reply", 0)}, {}, std::nullopt,
      std::nullopt, un::UNNotificationCategoryOptionCustomDismissAction)});
  auto delegate = std::make_shared<ResponseRecorder>();
  centre().setDelegate(delegate);
  for (const char* id : {"a", "b", "c"}) {
    auto r = request(id);
    // Ties the request to the category above; without it the notification would have no "reply"
    // action.
    r.content.categoryIdentifier = "chat";
    ASSERT_FALSE(add(r));
  }
  struct Case {
    const char* line;
    bool ok;
  };
  // The lines run in this order against the same three notifications, so a later line sees what
  // earlier ones did. In "tap b reply see you  at six" the words are the command, the identifier
  // and the action, and the rest is the typed text with its double space kept.
  const std::vector<Case> cases = {
      {"tap a", true},
      {"tap b reply see you  at six", true},
      {"dismiss c", true},
      {"tap a", false},  // already answered
      {"tap", false},
      {"dismiss", false},
      {"tap b nonsense", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::simulator::runCommand(c.line).ok(), c.ok) << c.line;
  settle();
  // Three of the lines succeed, and each gives one response; the refused ones must not reach the
  // delegate.
  ASSERT_EQ(delegate->responses.size(), 3u);
  EXPECT_EQ(delegate->responses[0].actionIdentifier, un::UNNotificationDefaultActionIdentifier);
  EXPECT_EQ(delegate->responses[1].actionIdentifier, "reply");
  EXPECT_EQ(delegate->responses[1].userText, "see you  at six");
  EXPECT_EQ(delegate->responses[2].actionIdentifier, un::UNNotificationDismissActionIdentifier);
  // An answered notification leaves the list, whether it was tapped, replied to or dismissed.
  EXPECT_TRUE(delivered().empty());
}

struct ToolRun {
  // Stays -1 when the command could not be started, and is also -1 when it did not exit by itself,
  // for instance when a signal ended it.
  int status = -1;
  std::string out;
};

// Runs a shell command and keeps what it printed on standard output and its exit status.
ToolRun runShell(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  // Reached after the output has been read to its end, so the command cannot be stuck on a full
  // pipe while this waits for it to exit.
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Standard error is folded into the output, so a failed check prints the tool's complaint; a
// successful run must therefore print nothing but JSON. The arguments stay unquoted for the shell
// to split into words.
ToolRun runTool(const std::filesystem::path& device, const std::string& args) {
  return runShell(std::string(MOODMERE_BINARY_DIR) + "/device/moodmere-device --device '" + device.string() + "' " +
                  args + " 2>&1");
}

TEST_F(ToolsTest, TheDeviceToolListsWhatTheCentreHolds) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(add(request("later", after(7200), "Later")));
  ASSERT_FALSE(add(request("sooner", after(600), "Sooner")));
  ASSERT_FALSE(add(request("shown", nullptr, "Shown")));
  // The tool is another process, so pending work here is finished before it opens the same folder.
  settle();

  // The tool runs on the real clock, long after these virtual moments: what is due gets delivered
  // first, as on a phone whose app was not running.
  auto pendingRun = runTool(dir_, "notifications pending");
  ASSERT_EQ(pendingRun.status, 0) << pendingRun.out;
  auto pendingList = ns::json::parse(pendingRun.out);
  ASSERT_TRUE(pendingList.ok()) << pendingRun.out;
  EXPECT_TRUE(pendingList.value().empty());

  auto deliveredRun = runTool(dir_, "notifications delivered");
  ASSERT_EQ(deliveredRun.status, 0) << deliveredRun.out;
  auto deliveredList = ns::json::parse(deliveredRun.out);
  ASSERT_TRUE(deliveredList.ok()) << deliveredRun.out;
  std::vector<std::string> ids;
  for (const auto& n : deliveredList.value()) ids.push_back(n["identifier"].get<std::string>());
  // Ordered by the moment each was due, not by the order of adding: "shown" at 00:00, "sooner" at
  // 00:10 and "later" at 02:00.
  EXPECT_EQ(ids, (std::vector<std::string>{"shown", "sooner", "later"}));
  EXPECT_EQ(deliveredList.value()[1]["content"]["title"], "Sooner");
  // The start plus 600 seconds: a late delivery carries the date it was due, not the time the tool
  // ran.
  EXPECT_EQ(deliveredList.value()[1]["date"], "2026-06-01T00:10:00Z");

  EXPECT_NE(runTool(dir_, "notifications nonsense").status, 0);
}

TEST_F(ToolsTest, TheDeviceToolShowsPendingRequestsSoonestFirst) {
  ASSERT_TRUE(authorise());
  // Far in the real future, so that nothing is due when the tool looks.
  ns::Clock::setVirtual(ns::Date{4'000'000'000});
  // Added with the later one first, so the order of adding cannot pass for the order of firing.
  ASSERT_FALSE(add(request("later", after(7200))));
  ASSERT_FALSE(add(request("sooner", after(600))));
  auto run = runTool(dir_, "notifications pending");
  ASSERT_EQ(run.status, 0) << run.out;
  auto list = ns::json::parse(run.out);
  ASSERT_TRUE(list.ok()) << run.out;
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_EQ(list.value()[0]["identifier"], "sooner");
  // 4'000'000'000 is 07:06:40Z on that day, and 600 seconds more give 07:16:40Z.
  EXPECT_EQ(list.value()[0]["nextFireDate"], "2096-10-02T07:16:40Z");
  EXPECT_EQ(list.value()[1]["identifier"], "later");
  EXPECT_EQ(list.value()[1]["trigger"]["kind"], "timeInterval");
}

// What the tool printed on standard output and on standard error, apart.
struct SplitRun {
  int status = -1;
  std::string out;
  // Kept line by line because the read-only test counts the complaints.
  std::vector<std::string> errLines;
};

// Runs the tool as a user who may not write the device directory: as root, as nobody (root
// writes anywhere).
SplitRun runToolAsReader(const std::filesystem::path& device, const std::string& args) {
  const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // Placed beside the device folder, which cannot take a new file while it is read-only. The shell
  // opens it with this process's rights, before setpriv changes the user for the tool.
  const std::filesystem::path errFile = device.parent_path() / (device.filename().string() + "-stderr");
  std::string command = user + MOODMERE_BINARY_DIR + "/device/moodmere-device --device '" + device.string() + "' " + args +
                        " 2>'" + errFile.string() + "'";
  ToolRun ran = runShell(command);
  SplitRun run{ran.status, std::move(ran.out), {}};
  std::ifstream err(errFile);
  for (std::string line; std::getline(err, line);) run.errLines.push_back(line);
  std::error_code ignored;
  std::filesystem::remove(errFile, ignored);
  return run;
}

std::vector<std::string> identifiers(const std::string& listing) {
  std::vector<std::string> ids;
  auto list = ns::json::parse(listing);
  // Output that is no list comes back as a single entry, so the caller's comparison fails and
  // prints the text.
  if (!list || !list->is_array()) return {"not a JSON array: " + listing};
  for (const auto& n : *list) ids.push_back(n["identifier"].get<std::string>());
  // Sorted, so callers compare which requests are listed and not their order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A listing only reads: on a device it may not write, it shows what is stored, requests already
// due included, and says once that their delivery cannot be written.
TEST_F(ToolsTest, TheDeviceToolListsAReadOnlyCentreAsItIs) {
  ASSERT_TRUE(authorise());
  ASSERT_FALSE(add(request("every-minute", after(60, true), "Again")));
  ASSERT_FALSE(add(request("once", after(600), "Once")));
  ASSERT_FALSE(add(request("shown", nullptr, "Shown")));
  settle();
  // The centre of this process moves elsewhere, closing its file as an app that has quit.
  ns::Device::setDirectory(dir_ / "elsewhere");
  // The new folder takes effect at the centre's next call; this one makes it open the empty centre
  // there, whose badge is 0.
  EXPECT_EQ(centre().badgeCount(), 0);
  settle();

  namespace fs = std::filesystem;
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Collected before anything changes, and used again at the end to give the permissions back.
  std::vector<fs::path> madeReadOnly{dir_};
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) madeReadOnly.push_back(entry.path());
  for (const auto& path : madeReadOnly) fs::permissions(path, write, fs::perm_options::remove);
  // When the tool runs as another user, it needs to pass through the parent folder and to read and
  // enter this one.
  fs::permissions(dir_.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

  // The second round must match the first, which shows that listing left the stored requests as
  // they were.
  for (int listing = 0; listing < 2; ++listing) {
    SCOPED_TRACE(listing);
    auto pendingRun = runToolAsReader(dir_, "notifications pending");
    EXPECT_EQ(pendingRun.status, 0) << pendingRun.out;
    EXPECT_EQ(identifiers(pendingRun.out), (std::vector<std::string>{"every-minute", "once"}));
    auto deliveredRun = runToolAsReader(dir_, "notifications delivered");
    EXPECT_EQ(deliveredRun.status, 0) << deliveredRun.out;
    EXPECT_EQ(identifiers(deliveredRun.out), (std::vector<std::string>{"shown"}));
    for (const auto* run : {&pendingRun, &deliveredRun}) {
      // The message is built only when the check fails, so front() is reached with at least two
      // lines present.
      ASSERT_LE(run->errLines.size(), 1u) << run->errLines.front() << " and " << run->errLines.size() - 1 << " more";
      if (!run->errLines.empty()) {
        EXPECT_NE(run->errLines[0].find("readonly"), std::string::npos) << run->errLines[0];
      }
    }
  }
  // Removing the entries needs write permission on their folders, so the owner gets it back before
  // TearDown deletes them.
  for (const auto& path : madeReadOnly) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
