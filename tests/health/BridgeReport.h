#pragma once

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The bridge's settlement swallows a second answer and turns a dropped one into an error answer of
// its own; it reports both on the log ("<label>: a callback was called again ...", "<label> ended
// without calling its callback"). A probe gives its blocks a label no other call has and watches
// the log for lines about that label, so a method that answers twice or never fails its test.
class BridgeReport {
 public:
  explicit BridgeReport(std::string_view kind)
      : label_(std::string(kind) + "#" + std::to_string(nextNumber())),
        watch_([lines = lines_, label = label_](std::string_view line) {
          if (!line.starts_with(label)) return;
          const std::string_view rest = line.substr(label.size());
          if (!rest.starts_with(": ") && !rest.starts_with(" ended without")) return;
          std::lock_guard lock(lines->mutex);
          lines->said.emplace_back(line);
        }) {}

  const std::string& label() const { return label_; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->said;
  }

  // Success when `answers` is one and the bridge said nothing about the call.
  ::testing::AssertionResult answeredOnce(std::size_t answers) const {
    const auto said = lines();
    if (answers == 1 && said.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << answers << " answers reached the probe";
    for (const auto& line : said) failure << "; the bridge said: " << line;
    return failure;
  }

 private:
  static std::size_t nextNumber() {
    static std::atomic<std::size_t> next{1};
    return next++;
  }
  struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> said;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  std::string label_;
  ns::LogWatch watch_;
};
