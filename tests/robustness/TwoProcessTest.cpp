// Two processes on one device: the app's side writing the completed day while the widget's side
// reads it and `moodmere-device defaults set` writes in between; the health store read while
// another process imports; two apps changing the badge at once.
//
// CI runs 1,000 day writes; the full count: MOODMERE_TWO_PROCESS_OPS=30000. A failing check ends
// the test with its processes waited for and its device folder removed (the threads join).
#include "CrashWriterValues.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

struct TwoProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end and answers its status, standard output and standard error.
TwoProcessRun twoProcessRun(std::vector<std::string> text) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  char errName[] = "/tmp/moodmere-two-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  if (errFd < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return {};
  }
  ::unlink(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  TwoProcessRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  if (spawned == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  ::lseek(errFd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(errFd, buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<std::size_t>(n));
  ::close(errFd);
  return run;
}

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = fs::temp_directory_path() / ("moodmere-two-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(device_);
    fs::create_directories(device_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(device_, ec);
  }
  fs::path device_;
};

TEST_F(TwoProcesses, TheWidgetReadsEveryCompletedDayWholeAndInOrder) {
  const char* env = std::getenv("MOODMERE_TWO_PROCESS_OPS");
  const long long ops = env && *env ? std::atoll(env) : 1000;
  const std::string dir = device_.string();
  TwoProcessRun writer, reader;
  std::jthread reading([&] { reader = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "day-read", "0", std::to_string(ops)}); });
  std::jthread writing([&] { writer = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "day-write", "0", std::to_string(ops)}); });
  // The reader waits for the last day: once the writer has ended without it (or the test ends
  // early), the reader is told to stop, so every thread joins.
  const fs::path stopReading = device_ / "stop-reading";
  auto endWriter = [&] {
    if (writing.joinable()) writing.join();
    if (writer.status != 0) std::ofstream{stopReading};
  };
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } ending{endWriter};
  // The device tool writes the same suite in between, each write getting its turn within its wait
  // however busy the app keeps the suite.
  int toolWrites = 0;
  for (; toolWrites < 20; ++toolWrites) {
    auto set = twoProcessRun({MOODMERE_DEVICE_PROGRAM, "--device", dir, "defaults", "set", crashwriter::kSuite,
                              "note", "note " + std::to_string(toolWrites)});
    ASSERT_EQ(set.status, 0) << set.err;
  }
  endWriter();
  reading.join();
  EXPECT_EQ(writer.status, 0) << writer.out;
  EXPECT_EQ(writer.out, "wrote " + std::to_string(ops) + "\n");
  EXPECT_EQ(reader.status, 0) << reader.out;
  EXPECT_EQ(reader.out.rfind("read ", 0), 0u) << reader.out;

  auto day = twoProcessRun({MOODMERE_DEVICE_PROGRAM, "--device", dir, "defaults", "get", crashwriter::kSuite, crashwriter::kDayKey});
  EXPECT_EQ(day.out, crashwriter::dayText(ops - 1) + "\n");
  auto note = twoProcessRun({MOODMERE_DEVICE_PROGRAM, "--device", dir, "defaults", "get", crashwriter::kSuite, "note"});
  EXPECT_EQ(note.out, "note " + std::to_string(toolWrites - 1) + "\n");
  // The widget itself reads the same day.
  auto widget = twoProcessRun({GLOWTALLY_PROGRAM, "snapshot", "--device", dir, "--now", crashwriter::dayText(ops - 1)});
  EXPECT_EQ(widget.status, 0);
  EXPECT_NE(widget.out.find("\"completed\":true"), std::string::npos) << widget.out;
}

TEST_F(TwoProcesses, AReaderSeesEachHealthImportWholeOrNotAtAll) {
  const std::string dir = device_.string();
  TwoProcessRun writer;
  // The importer makes 40 imports while the reader reads the store 40 times.
  std::jthread importing([&] {
    writer = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "health-import-count", "0", "40"});
  });
  auto reader = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "health-read", "0", "40"});
  importing.join();
  EXPECT_EQ(writer.status, 0) << writer.out;
  EXPECT_EQ(reader.status, 0) << reader.out;
  EXPECT_EQ(reader.out, "read 40\n");
  auto exported = twoProcessRun({MOODMERE_DEVICE_PROGRAM, "--device", dir, "health", "export"});
  EXPECT_EQ(exported.status, 0);
  std::size_t samples = 0;
  for (std::size_t at = 0; (at = exported.out.find("HKQuantityTypeIdentifierStepCount", at)) != std::string::npos; ++at) ++samples;
  EXPECT_EQ(samples, static_cast<std::size_t>(40 * crashwriter::kImportSize));
}

// Two apps on one device each ask for 200 increments at once: every one counts, whichever
// process's read and write come between the other's.
TEST_F(TwoProcesses, BadgeIncrementsOfTwoAppsAllCount) {
  const std::string dir = device_.string();
  TwoProcessRun first, second;
  {
    std::jthread one([&] { first = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "badge-increment", "200"}); });
    std::jthread two([&] { second = twoProcessRun({CRASH_WRITER_PROGRAM, dir, "badge-increment", "200"}); });
  }
  EXPECT_EQ(first.out, "incremented 200\n") << first.err;
  EXPECT_EQ(second.out, "incremented 200\n") << second.err;
  auto badge = twoProcessRun({MOODMERE_DEVICE_PROGRAM, "--device", dir, "notifications", "badge"});
  EXPECT_EQ(badge.status, 0) << badge.err;
  EXPECT_EQ(badge.out, "400\n");
}

}  // namespace
