/*
 * Gives each test its own directory and makes it the device directory for as long as the object
 * lives, so it must be constructed before code that reads or writes device files.
 */
#pragma once

#include "platform/foundation/Device.h"

#include <unistd.h>

#include <filesystem>
#include <string>

// A fresh device directory for one test, removed afterwards.
class TempDevice {
 public:
  TempDevice() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wk-device-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    dir_ = made != nullptr ? made : tmpl;
    ns::Device::setDirectory(dir_);
  }
  ~TempDevice() {
    std::error_code ec;
    // The error-code overload reports failure without throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};
