#pragma once

#include "platform/foundation/Device.h"
#include "platform/healthkit/TestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

// A fresh device directory per test, removed afterwards; test hooks reset on both sides.
class TempDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("hk-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    ns::Device::setDirectory(dir_);
    hk::testing::reset();
  }
  void TearDown() override {
    hk::testing::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};
