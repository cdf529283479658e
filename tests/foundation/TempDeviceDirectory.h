#pragma once

#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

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

  std::filesystem::path dir_;
};
