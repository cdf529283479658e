/*
 * Gives each test a temporary folder tree that stands for one phone and runs built programs
 * against it as child processes. runApp puts the device flag in front of the arguments and hands
 * over to runProgram, which ties the three standard streams to files in the root folder and waits
 * under a time limit. Settings live in a JSON file inside the device folder, so setSetting has to
 * come before the run meant to see them.
 */
#include "SimulatedPhone.h"

#include "platform/foundation/Value.h"
#include "tests/support/BridgeReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;
namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shared by folder names and stream file names, so two phones in one process never get the same
// root.
std::atomic<int> counter{0};

}  // namespace

std::vector<std::string> Run::outLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

SimulatedPhone::SimulatedPhone() {
  root_ = fs::temp_directory_path() / ("moodmere-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // A process id can come round again, so a folder left under the same name is cleared first.
  fs::remove_all(root_);
  device_ = root_ / "device";
  fs::create_directories(device_);
}

SimulatedPhone::~SimulatedPhone() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path SimulatedPhone::writeFile(const std::string& name, const std::string& contents) const {
  fs::path p = root_ / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
  return p;
}

void SimulatedPhone::setSetting(const std::string& key, const std::string& value) const {
  fs::path file = device_ / "settings.json";
  ns::Value settings = ns::Value::object();
  if (fs::exists(file)) settings = ns::Value::parse(readFile(file), nullptr, false);
  // Text that is not a JSON object is dropped and the settings start empty; otherwise the other
  // keys survive the rewrite.
  if (!settings.is_object()) settings = ns::Value::object();
  settings[key] = value;
  std::ofstream(file, std::ios::trunc) << settings.dump(2);
}

Run SimulatedPhone::runApp(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> all = {"--device", device_.string()};
  all.insert(all.end(), args.begin(), args.end());
  Run run = runProgram(MOODMERE_PROGRAM, all, input);
  // JavaScript sees one answer whether a method answered once, twice or never; only the bridge's
  // log lines tell, so every run of the app fails its test on them.
  const auto reports = bridge_report::reportsIn(run.err);
  if (!reports.empty()) ADD_FAILURE() << "the bridge reported calls answered twice or never:\n" << ::testing::PrintToString(reports);
  return run;
}

Run SimulatedPhone::runProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input) const {
  int n = counter++;
  fs::path in = writeFile("stdin-" + std::to_string(n), input);
  fs::path out = root_ / ("stdout-" + std::to_string(n));
  fs::path err = root_ / ("stderr-" + std::to_string(n));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argvText, which must not change from here until the spawn.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  Run run;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "could not start " + program;
    return run;
  }
  // Bounded: a program that never ends is killed and reported with status -1.
  auto deadline = std::chrono::steady_clock::now() + runBound_;
  int wstatus = 0;
  for (;;) {
    // WNOHANG answers 0 while the child still runs, so the loop can check the deadline between
    // naps of 5 ms.
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      wstatus = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal of its own also keeps status -1.
  if (wstatus != -1 && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

}  // namespace e2e
