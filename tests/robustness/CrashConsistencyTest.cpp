// A writer killed (SIGKILL) at a random moment while it writes the preferences, the rolling
// reminder records or the health store: every write it was told was durable is there, whole,
// nothing is half-written, and the store opens.
//
// CI runs a few trials per store; the long run: MOODMERE_CRASH_TRIALS=500 MOODMERE_CRASH_SEED=N.
#include "CrashWriterValues.h"

#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

// A child process writes to one store in a temporary device directory and reports its progress on
// standard output until it is killed. The parent gathers the numbers reported as durable, waits
// for the child to be gone, then opens the same directory itself and looks for each of them. Up to
// four kills hit one device in turn, and the durable numbers add up across them, so a later crash
// must not lose what an earlier run wrote.
extern char** environ;

namespace {
namespace fs = std::filesystem;

std::uint64_t crashEnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What one killed writer said before it died.
struct CrashRun {
  // Taken from the writer's lines, so "durable 300000" adds 300000.
  std::set<long long> durable;
  std::string said;
};

// Starts the writer, waits until it is writing, lets it write for `delayMs`, then kills it.
CrashRun crashWriterRun(const fs::path& device, const std::string& mode, long long first, int delayMs) {
  // An empty result has no "ready" in it, which the test treats as a writer that did not start.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> text = {CRASH_WRITER_PROGRAM, device.string(), mode, std::to_string(first)};
  std::vector<char*> argv;
  // The pointers lead into the strings of `text`, which must stay alive and unchanged until the
  // spawn returns.
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, CRASH_WRITER_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  CrashRun run;
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return run;
  }
  // Answers false alike for a timeout, an error and the end of the output.
  auto readSome = [&](int timeoutMs) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    run.said.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  // The 30 seconds apply to each read, not to the whole wait.
  while (run.said.find("ready\n") == std::string::npos && readSome(30000)) {
  }
  // The delay counts from "ready", so a slow start does not use it up. Reading goes on meanwhile,
  // because a full pipe would block the writer.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  while (std::chrono::steady_clock::now() < until) readSome(1);
  ::kill(pid, SIGKILL);
  // Once the child is reaped, its file locks are gone and it can write nothing more to the store.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // What the writer said just before the kill is still in the pipe. The loop reaches the end of
  // the output because the parent closed its own write end earlier.
  while (readSome(0)) {
  }
  ::close(pipeFds[0]);
  std::istringstream lines(run.said);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("durable ", 0) == 0) run.durable.insert(std::atoll(line.c_str() + 8));
  }
  return run;
}

class CrashConsistency : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("moodmere-crash-" + std::to_string(::getpid()) + "-" + GetParam());
    fs::remove_all(root_);
  }
  void TearDown() override {
    // The device directory is shared by the whole process, so it is pointed elsewhere before the
    // one in use is deleted.
    ns::Device::setDirectory(fs::temp_directory_path() / "moodmere-crash-none");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Checks the store of `mode` on `device` against every write answered as durable.
  void checkStore(const fs::path& device, const std::string& mode, const std::set<long long>& durable,
                  const std::string& where) {
    ns::Device::setDirectory(device);
    if (mode == "prefs") {
      auto suite = ns::UserDefaults::openSuite(crashwriter::kSuite);
      // A writer killed before its first durable write may leave no suite that opens; after one
      // such write, the suite has to open.
      if (durable.empty() && !suite.ok()) return;
      ASSERT_TRUE(suite.ok()) << where << ": " << suite.error().localizedDescription();
      auto all = (*suite)->readDictionary();
      ASSERT_TRUE(all.ok()) << where << ": " << all.error().localizedDescription();
      for (long long n : durable) EXPECT_TRUE(all->count(crashwriter::prefsKey(n))) << where << ": lost write " << n;
      for (const auto& [key, value] : *all) {
        // The number starts after the key's first six characters. The expected value is worked out
        // again from it, so writes that were never reported as durable are checked for tearing
        // too.
        const long long n = std::atoll(key.c_str() + 6);
        const std::string* text = value.string();
        EXPECT_EQ(text ? *text : std::string("?"), crashwriter::prefsValue(n)) << where << ": torn " << key;
      }
    } else if (mode == "rolling") {
      auto standard = ns::UserDefaults::standard();
      // Read directly first, so that a store that cannot be read fails with its own reason before
      // any records are compared.
      auto stored = standard->readObject(RollingTimestampTriggers::kStoreKey);
      ASSERT_TRUE(stored.ok()) << where << ": " << stored.error().localizedDescription();
      auto records = RollingTimestampTriggers::getRollingTimestampTriggers();
      for (long long n : durable) EXPECT_TRUE(records.contains(crashwriter::rollingId(n))) << where << ": lost " << n;
      for (auto it = records.begin(); it != records.end(); ++it) {
        // Each record repeats its key inside itself, which lets the two be checked against each
        // other.
        EXPECT_EQ(it.value()["notification"]["id"], it.key()) << where << ": torn record " << it.key();
      }
    } else {
      hk::HealthStore store;
      auto exported = hk::HealthArchive(store).exportJSON();
      ASSERT_TRUE(exported.ok()) << where << ": " << exported.error().localizedDescription();
      std::map<long long, int> perImport;
      std::set<long long> saved;
      for (const auto& sample : (*exported)["samples"]) {
        const double v = sample["value"].get<double>();
        if (sample["source"]["name"] != "Crash") {
          // Undoes healthSaveValue, which works as long as that adds the write's number to a fixed
          // base.
          saved.insert(static_cast<long long>(v - crashwriter::healthSaveValue(0)));
        } else {
          // Each import owns a block of 1000 values: 5000 gives 4999 / 1000 = 4, while 5001 gives
          // 5. The cast comes before the division, so the division drops the remainder.
          perImport[static_cast<long long>(v - 1) / 1000]++;
        }
      }
      if (mode == "health-import") {
        // An import cut off by the kill may be missing altogether, but if one of its samples is
        // there, all must be, whether or not it was reported as durable.
        for (const auto& [n, count] : perImport)
          EXPECT_EQ(count, crashwriter::kImportSize) << where << ": import " << n << " half there";
        for (long long n : durable) EXPECT_TRUE(perImport.count(n)) << where << ": lost import " << n;
      } else {
        for (long long n : durable) EXPECT_TRUE(saved.count(n)) << where << ": lost save " << n;
      }
    }
  }

  fs::path root_;
};

TEST_P(CrashConsistency, EveryDurableWriteSurvivesAKill) {
  const std::string mode = GetParam();
  const std::uint64_t trials = crashEnvNumber("MOODMERE_CRASH_TRIALS", 8);
  // The four mode names differ in length, so each store gets its own run of delays from one seed,
  // and the same seed repeats them.
  std::uint64_t state = crashEnvNumber("MOODMERE_CRASH_SEED", 22) * 2654435761u + mode.size();
  auto nextDelay = [&state] {
    // The multiplication wraps at 64 bits by design. The delay comes from the upper bits, as the
    // low bits of such a generator repeat quickly, and lies between 0 and 119 ms.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % 120);
  };
  std::set<long long> durable;
  fs::path device;
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    // A few kills in a row on one device, then a fresh one, so a crash while the store is made
    // is tried too.
    if (trial % 4 == 0) {
      device = root_ / ("device-" + std::to_string(trial));
      fs::create_directories(device);
      // The numbers collected so far belong to the previous device and would all count as lost on
      // the new one.
      durable.clear();
    }
    const int delay = nextDelay();
    // Trial 3 starts at 300000, so runs on the same device use separate numbers while each writes
    // fewer than 100000.
    auto run = crashWriterRun(device, mode, static_cast<long long>(trial) * 100000, delay);
    ASSERT_NE(run.said.find("ready"), std::string::npos) << "the writer did not start: " << run.said;
    ASSERT_EQ(run.said.find("error"), std::string::npos) << run.said;
    durable.insert(run.durable.begin(), run.durable.end());
    checkStore(device, mode, durable,
               mode + " trial " + std::to_string(trial) + " (killed after " + std::to_string(delay) + " ms)");
    // A failed ASSERT inside checkStore leaves only that function, so the loop has to stop here
    // itself.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashConsistency,
                         ::testing::Values("prefs", "rolling", "health-import", "health-save"),
                         [](const ::testing::TestParamInfo<std::string>& store) {
                           std::string name;
                           // GoogleTest allows only letters, digits and underscores here, so
                           // "health-import" becomes "health_import".
                           for (char c : store.param) name += c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
