#pragma once

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The bridge's settlement swallows a second answer and turns a dropped one into an error answer of
// its own; it reports both on the log ("<label>: a callback was called again ...", "<label> ended
// without calling its callback"). JavaScript, or a test's sink, sees one answer either way, so
// these lines are the only sign of the fault.
namespace bridge_report {

inline bool isReport(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kReports = {
      "a callback was called again after the call was answered",
      "ended without calling its callback",
      "the promise was resolved again after it was settled",
      "the promise was rejected again after it was settled",
      "ended without settling its promise",
  };
  for (auto report : kReports) {
    if (line.find(report) != std::string_view::npos) return true;
  }
  return false;
}

// The report lines among a program's log (its standard error).
inline std::vector<std::string> reportsIn(const std::string& log) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (isReport(line)) found.push_back(line);
  }
  return found;
}

}  // namespace bridge_report

// A probe gives its blocks a label no other call has and watches the log for lines about that
// label, so a method that answers twice or never fails its test.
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

// Every report the bridge makes while it lives, whatever the call: the net under a fixture, for
// the calls a test makes without a probe of their own.
class AnyBridgeReport {
 public:
  AnyBridgeReport()
      : watch_([lines = lines_](std::string_view line) {
          if (!bridge_report::isReport(line)) return;
          std::lock_guard lock(lines->mutex);
          lines->said.emplace_back(line);
        }) {}

  // Success when the bridge reported no call answered twice or never.
  ::testing::AssertionResult silent() const {
    std::lock_guard lock(lines_->mutex);
    if (lines_->said.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the bridge reported calls answered twice or never:";
    for (const auto& line : lines_->said) failure << "\n  " << line;
    return failure;
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> said;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  ns::LogWatch watch_;
};
