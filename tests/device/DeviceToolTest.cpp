#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out;
};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class DeviceToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("moodmere-device-tool-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
    ns::Device::setDirectory(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs the program with --device and the arguments; standard error is left out of `out`.
  ToolRun run(const std::vector<std::string>& args, const std::string& environment = {}) const {
    std::string command = environment + " " + quoted(MOODMERE_BINARY_DIR "/device/moodmere-device");
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on `" " + quoted(a)`.
    if (environment.empty()) {
      command += " --device ";
      command += quoted(dir_.string());
    }
    for (const auto& a : args) {
      command += ' ';
      command += quoted(a);
    }
    command += " 2>/dev/null";
    ToolRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  fs::path dir_;
};

TEST_F(DeviceToolTest, SettingsAreReadAndWrittenInTheDeviceDirectory) {
  EXPECT_EQ(run({"settings", "get", "timeZone"}).out, "UTC\n");
  EXPECT_EQ(run({"settings", "set", "timeZone", "Asia/Kolkata"}).status, 0);
  EXPECT_EQ(run({"settings", "set", "healthDataAvailable", "false"}).status, 0);
  EXPECT_EQ(run({"settings", "set", "note", "true story"}).status, 0);

  ns::Value all = ns::DeviceSettings::all();
  EXPECT_EQ(all["timeZone"], "Asia/Kolkata");
  EXPECT_EQ(all["healthDataAvailable"], false);
  EXPECT_EQ(all["note"], "true story");
  EXPECT_EQ(ns::Value::parse(run({"settings", "list"}).out), all);

  EXPECT_EQ(run({"settings", "remove", "timeZone"}).status, 0);
  EXPECT_EQ(run({"settings", "get", "timeZone"}).out, "UTC\n");
  EXPECT_NE(run({"settings", "get", "noSuchSetting"}).status, 0);
  EXPECT_NE(run({"settings", "frobnicate"}).status, 0);
  EXPECT_NE(run({}).status, 0);
}

TEST_F(DeviceToolTest, DeviceDirectoryComesFromTheEnvironmentWithoutTheFlag) {
  EXPECT_EQ(run({"settings", "set", "locale", "de_DE"}, "MOODMERE_DEVICE=" + quoted(dir_.string())).status, 0);
  EXPECT_EQ(ns::DeviceSettings::get("locale"), "de_DE");
}

TEST_F(DeviceToolTest, DefaultsAreDumpedAndRead) {
  {
    auto group = ns::UserDefaults::suite("group.moodmere.shared");
    ASSERT_NE(group, nullptr);
    group->setString("moodmere.day_complete_widget.completed_date", "2026-12-17");
    group->setInteger("count", 3);
    group->setObject("blob", ns::PropertyList(ns::Data{0xFF}));
    ASSERT_TRUE(group->synchronize());
    auto standard = ns::UserDefaults::standard();
    standard->setObject("app.belltide.core.rollingTimestampTriggers.v1", ns::PropertyList(ns::dataFromString("{}")));
    ASSERT_TRUE(standard->synchronize());
  }
  auto dump = run({"defaults", "dump", "group.moodmere.shared"});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(ns::Value::parse(dump.out),
            ns::Value::parse(R"({"blob":"/w==","count":3,"moodmere.day_complete_widget.completed_date":"2026-12-17"})"));
  EXPECT_EQ(ns::Value::parse(run({"defaults", "dump", "standard"}).out),
            ns::Value::parse(R"({"app.belltide.core.rollingTimestampTriggers.v1":"e30="})"));

  EXPECT_EQ(run({"defaults", "get", "group.moodmere.shared", "moodmere.day_complete_widget.completed_date"}).out,
            "2026-12-17\n");
  EXPECT_EQ(run({"defaults", "get", "group.moodmere.shared", "count"}).out, "3\n");
  EXPECT_NE(run({"defaults", "get", "group.moodmere.shared", "missing"}).status, 0);
  EXPECT_NE(run({"defaults", "dump", "../outside"}).status, 0);

  EXPECT_EQ(run({"defaults", "set", "group.moodmere.shared", "k", "v"}).status, 0);
  EXPECT_EQ(ns::UserDefaults::suite("group.moodmere.shared")->stringForKey("k"), "v");
  EXPECT_EQ(run({"defaults", "remove", "group.moodmere.shared", "k"}).status, 0);
  EXPECT_FALSE(ns::UserDefaults::suite("group.moodmere.shared")->objectForKey("k").has_value());
}

}  // namespace
