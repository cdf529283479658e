#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// A fresh device directory for each test, removed afterwards.
class TempDeviceDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("moodmere-foundation-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    ns::Device::setDirectory(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // As a person editing settings.json by hand would: no check of the value, so readers' fallbacks
  // for values the tool refuses can still be tried.
  static void writeSettingByHand(const std::string& key, const ns::Value& value) {
    std::filesystem::path file = ns::Device::directory() / "settings.json";
    ns::Value settings = ns::Value::object();
    if (std::ifstream in(file); in) settings = ns::Value::parse(in, nullptr, false);
    if (!settings.is_object()) settings = ns::Value::object();
    settings[key] = value;
    std::ofstream(file, std::ios::trunc) << settings.dump(2);
  }

  // What the device's caches directory holds (nothing when it does not exist yet).
  static std::vector<std::filesystem::path> cachedFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ns::cachesDirectory(), ec)) files.push_back(entry.path());
    return files;
  }

  std::filesystem::path dir_;
};
