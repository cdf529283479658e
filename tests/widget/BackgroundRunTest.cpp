#include "platform/widgetkit/WidgetCenter.h"
#include "tests/widgetkit/TempDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// `glowtally watch &` typed into a shell: the program runs in a background process group of a
// session whose controlling terminal is a pseudo-terminal held by the test. The terminal must not
// stop it: it prints its timelines and ends after its count.
class BackgroundRun : public ::testing::Test {
 protected:
  void TearDown() override {
    if (session_ > 0) {
      ::kill(-session_, SIGKILL);
      ::waitpid(session_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Starts the session leader, which starts glowtally in a process group of its own.
  void startInBackground(const std::string& arguments) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    std::string slave = ::ptsname(master_);
    // Everything the child needs is made before the fork: it only calls the system from there on.
    std::string command = "exec " + std::string(GLOWTALLY_BINARY) + " " + arguments;
    session_ = ::fork();
    ASSERT_GE(session_, 0);
    if (session_ == 0) {
      ::setsid();
      int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (tty < 0) ::_exit(120);
      pid_t job = ::fork();
      if (job == 0) {
        ::setpgid(0, 0);  // a background job: the terminal's foreground group is the leader's
        ::signal(SIGTTIN, SIG_DFL);
        ::signal(SIGTTOU, SIG_DFL);
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
      }
      ::setpgid(job, job);
      int status = 0;
      // A job the terminal stopped would be reported here as stopped, not exited.
      if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(122);
      if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::_exit(123);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
  }

  // Reads the terminal until `count` JSON lines came out or the leader ended; the lines' count.
  int readTimelines(int count) {
    int seen = 0;
    std::string pending;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen < count && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        if (pending.front() == '{') ++seen;
        pending.erase(0, nl + 1);
      }
    }
    return seen;
  }

  int leaderStatus() {
    int status = 0;
    if (::waitpid(session_, &status, 0) != session_) return -1;
    session_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDevice device_;
  int master_ = -1;
  pid_t session_ = -1;
};

TEST_F(BackgroundRun, WatchInTheBackgroundIsNeverStoppedByTheTerminal) {
  startInBackground("watch --count 2 --device " + device_.path().string());
  ASSERT_EQ(readTimelines(1), 1);
  wk::WidgetCenter::shared().reloadAllTimelines();
  ASSERT_EQ(readTimelines(1), 1);
  EXPECT_EQ(leaderStatus(), 0);
}

TEST_F(BackgroundRun, WatchOnAVirtualClockInTheBackgroundIsNeverStoppedEither) {
  startInBackground("watch --count 2 --now 2024-03-05T08:00:00Z --device " + device_.path().string());
  ASSERT_EQ(readTimelines(1), 1);
  wk::WidgetCenter::shared().reloadAllTimelines();
  ASSERT_EQ(readTimelines(1), 1);
  EXPECT_EQ(leaderStatus(), 0);
}

}  // namespace
