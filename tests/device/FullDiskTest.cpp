// The device's stores on a file system that has no room left (a small tmpfs, filled up): what they
// hold is read by every program, and what cannot be done names the full disk.
#include "CommandRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSuite = "group.moodmere.shared";
constexpr const char* kDayKey = "moodmere.day_complete_widget.completed_date";

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("moodmere-full-disk-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(root_);
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=8m") != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    dir_ = root_ / "device";
  }
  void TearDown() override {
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  CommandRun run(const std::string& program, const std::vector<std::string>& args) const {
    std::string command = shellWord(program);
    for (const auto& a : args) command += " " + shellWord(a);
    return runCommand(command, root_.string() + "-stderr");
  }
  CommandRun tool(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--device", dir_.string()});
    return run(MOODMERE_BINARY_DIR "/device/moodmere-device", args);
  }
  CommandRun widget(const std::string& now) const {
    return run(MOODMERE_BINARY_DIR "/widget/glowtally", {"snapshot", "--device", dir_.string(), "--now", now});
  }

  // Writes until the file system refuses another byte.
  void fill() const {
    const int fd = ::open((root_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(1 << 16, 0);
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }

  std::vector<std::string> preferencesFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "Preferences")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

// Stores closed cleanly before the disk filled are read as they are: the preferences by the tool
// and by the widget, the notification centre, the health store.
TEST_F(FullDisk, EveryStoreIsReadAsStored) {
  if (!mounted_) GTEST_SKIP() << "cannot mount a small file system here: " << why_;
  ASSERT_EQ(tool({"defaults", "set", kSuite, kDayKey, "2026-03-01"}).status, 0);
  ASSERT_EQ(tool({"notifications", "allow"}).status, 0);
  const fs::path import = root_.string() + "-import.json";
  std::ofstream(import) << R"({"samples": [{"type": "HKQuantityTypeIdentifierStepCount", )"
                        << R"("start": "2026-03-01T08:00:00.000Z", "end": "2026-03-01T08:30:00.000Z", "value": 120, )"
                        << R"("unit": "count", "source": {"name": "Pedometer", "bundleId": "com.example.pedometer"}}]})";
  auto imported = tool({"health", "import", import.string()});
  fs::remove(import);
  ASSERT_EQ(imported.status, 0) << imported.err;
  fill();

  auto day = tool({"defaults", "get", kSuite, kDayKey});
  EXPECT_EQ(day.status, 0) << day.err;
  EXPECT_EQ(day.out, "2026-03-01\n");
  auto snapshot = widget("2026-03-01T10:00:00Z");
  EXPECT_EQ(snapshot.status, 0) << snapshot.err;
  EXPECT_NE(snapshot.out.find("\"completed\":true"), std::string::npos) << snapshot.out << snapshot.err;
  auto badge = tool({"notifications", "badge"});
  EXPECT_EQ(badge.status, 0) << badge.err;
  EXPECT_EQ(badge.out, "0\n");
  auto exported = tool({"health", "export"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("\"value\": 120"), std::string::npos) << exported.out.substr(0, 400) << exported.err;
  EXPECT_EQ(exported.err.find("empty store"), std::string::npos) << exported.err;

  // A write fails naming the full disk, and a suite it could not make leaves nothing behind.
  const auto before = preferencesFiles();
  auto made = tool({"defaults", "set", "group.moodmere.other", "k", "v"});
  EXPECT_NE(made.status, 0);
  EXPECT_NE(made.err.find("database or disk is full"), std::string::npos) << made.err;
  EXPECT_EQ(preferencesFiles(), before);
}

// A store whose log's index is gone (an older build deleted it on close) must make it again to be
// read, which the full disk refuses: the tool and the widget name the full disk, the widget never
// answers that the day is not complete, and the health store is never read as an empty one.
TEST_F(FullDisk, AStoreThatMustGrowToBeReadNamesTheFullDisk) {
  if (!mounted_) GTEST_SKIP() << "cannot mount a small file system here: " << why_;
  ASSERT_EQ(tool({"defaults", "set", kSuite, kDayKey, "2026-03-01"}).status, 0);
  ASSERT_EQ(tool({"health", "generate", "--days", "1"}).status, 0);
  for (const char* suffix : {"-shm", "-wal"}) {
    fs::remove(dir_ / "Preferences" / (std::string(kSuite) + ".sqlite" + suffix));
    fs::remove(dir_ / "Health" / (std::string("healthdb.sqlite") + suffix));
  }
  fill();

  auto day = tool({"defaults", "get", kSuite, kDayKey});
  EXPECT_NE(day.status, 0);
  EXPECT_NE(day.err.find("database or disk is full"), std::string::npos) << day.err;
  EXPECT_EQ(day.err.find("damaged"), std::string::npos) << day.err;
  auto snapshot = widget("2026-03-01T10:00:00Z");
  EXPECT_NE(snapshot.status, 0) << snapshot.out;
  EXPECT_EQ(snapshot.out.find("\"completed\":false"), std::string::npos) << snapshot.out;
  EXPECT_NE(snapshot.err.find("database or disk is full"), std::string::npos) << snapshot.err;
  auto exported = tool({"health", "export"});
  EXPECT_NE(exported.status, 0);
  EXPECT_NE(exported.err.find("database or disk is full"), std::string::npos) << exported.err;
  EXPECT_EQ(exported.err.find("empty store"), std::string::npos) << exported.err;
}

}  // namespace
