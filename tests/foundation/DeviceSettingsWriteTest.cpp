#include "platform/foundation/Device.h"

#include "tests/foundation/TempDeviceDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class DeviceSettingsWrite : public TempDeviceDirectory {};

// The file the settings are first written to sits on a full disk: /dev/full takes the file but
// none of its bytes, as a disk without room does.
TEST_F(DeviceSettingsWrite, AWriteOnAFullDiskSaysSoAndLeavesNoFileBehind) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "Asia/Kolkata").ok());
  const fs::path temporary = dir_ / "settings.json.tmp";
  fs::create_symlink("/dev/full", temporary);

  auto written = ns::DeviceSettings::set("timeZone", "Europe/Berlin");
  ASSERT_FALSE(written.ok());
  const std::string message = written.error().localizedDescription();
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_NE(message.find(dir_.string()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << "the temporary file stays behind";

  // What was there before is untouched, and the next write goes through.
  EXPECT_EQ(ns::DeviceSettings::get("timeZone", ""), "Asia/Kolkata");
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "Europe/Berlin").ok());
  EXPECT_EQ(ns::DeviceSettings::get("timeZone", ""), "Europe/Berlin");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

}  // namespace
