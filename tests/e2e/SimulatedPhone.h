#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// What one run of a program printed and how it ended.
struct Run {
  int status = -1;  // exit status; -1 when it did not end by itself
  std::string out;
  std::string err;
  std::vector<std::string> outLines() const;
};

// A fresh device directory for the built programs, removed afterwards.
class SimulatedPhone {
 public:
  SimulatedPhone();
  ~SimulatedPhone();
  SimulatedPhone(const SimulatedPhone&) = delete;
  SimulatedPhone& operator=(const SimulatedPhone&) = delete;

  const std::filesystem::path& device() const { return device_; }
  // Writes a file in the phone's scratch folder (outside the device) and answers its path.
  std::filesystem::path writeFile(const std::string& name, const std::string& contents) const;
  void setSetting(const std::string& key, const std::string& value) const;

  // Runs `moodmere --device <device> args...` with `input` on standard input. A run whose log
  // says the bridge saw a call answered twice or never fails the test.
  Run runApp(const std::vector<std::string>& args, const std::string& input = "") const;
  // Runs any program with the given arguments (no device flag added).
  Run runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") const;

  // How long a run may take before it is killed and reported with status -1 (90 s unless set).
  void setRunBound(std::chrono::seconds bound) { runBound_ = bound; }

 private:
  std::chrono::seconds runBound_{90};
  std::filesystem::path root_;
  std::filesystem::path device_;
};

}  // namespace e2e
