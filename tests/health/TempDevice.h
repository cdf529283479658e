#pragma once

#include "health/RCTVitalhold.h"
#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

// A fresh device directory for each test, removed afterwards.
class TempDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("moodmere-health-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    ns::Device::setDirectory(dir_);
    // The module keeps its store for the process; each test's device needs a store of its own.
    RCTVitalhold::allocWithZone()->_resetHealthStoreForTesting();
  }
  void TearDown() override {
    RCTVitalhold::allocWithZone()->_resetHealthStoreForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static void setSetting(const std::string& key, const ns::Value& value) {
    ASSERT_TRUE(ns::DeviceSettings::set(key, value).ok());
  }

  std::filesystem::path dir_;
};
