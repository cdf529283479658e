// The app beside the device tool importing a large file into the health store: the app reads what
// the store held before the import, a save is told the store is busy (never that it is damaged), and
// once the import is committed the same app sees it and saves again.
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Quantity.h"
#include "platform/healthkit/Query.h"
#include "platform/healthkit/TestHooks.h"
#include "platform/healthkit/Unit.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kImportedBefore = 10000;  // records the importer has read when the app comes
constexpr int kImportedAfter = 10000;

std::string busyDateText(long long seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

// Records `first` to `first + count` of the imported file, each a step sample of a minute.
std::string busyImportRecords(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    const long long start = 1600000000LL + i * 60LL;
    if (i > 0) out += ",\n";
    out += R"({"type": "HKQuantityTypeIdentifierStepCount", "start": ")" + busyDateText(start) + R"(", "end": ")" +
           busyDateText(start + 60) + R"(", "value": 12, "unit": "count"})";
  }
  return out;
}

bool busyWriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class BusyHealthStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // an importer that dies answers the writes with an error instead
    device_ = fs::temp_directory_path() / ("moodmere-busy-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(device_);
    fs::create_directories(device_);
    ns::Device::setDirectory(device_);
    hk::testing::reset();
    // Short, so that the refused save is quick; nothing here depends on its length.
    hk::testing::setBusyWait(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    if (importer_ > 0) {
      ::kill(importer_, SIGKILL);
      ::waitpid(importer_, nullptr, 0);
    }
    if (fifo_ >= 0) ::close(fifo_);
    dispatch::waitUntilIdle(patience::kSeconds);
    hk::testing::reset();
    std::error_code ec;
    fs::remove_all(device_, ec);
  }

  static const hk::ObjectType* stepType() {
    return hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount");
  }

  template <class T>
  static T await(std::future<T>& f) {
    if (f.wait_for(patience::kDuration) != std::future_status::ready) {
      ADD_FAILURE() << "the store never answered";
      return T{};
    }
    return f.get();
  }

  static hk::OptionalError save(hk::HealthStore& store, double steps, double start) {
    auto sample = hk::QuantitySample::quantitySampleWithType(
        stepType(), hk::Quantity::quantityWithUnit(*hk::Unit::unitFromString("count"), steps), ns::Date{start},
        ns::Date{start + 3600});
    auto done = std::make_shared<std::promise<hk::OptionalError>>();
    auto f = done->get_future();
    store.saveObject(sample, [done](bool ok, hk::OptionalError e) {
      done->set_value(ok ? std::nullopt : (e ? e : hk::OptionalError(ns::Error::make("test", 0, "failed without error"))));
    });
    return await(f);
  }

  struct Steps {
    std::size_t count = 0;
    double total = 0;
    hk::OptionalError error;
  };
  static Steps read(hk::HealthStore& store) {
    auto done = std::make_shared<std::promise<Steps>>();
    auto f = done->get_future();
    store.executeQuery(std::make_shared<hk::SampleQuery>(
        stepType(), std::nullopt, 0, std::vector<hk::SortDescriptor>{},
        [done](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError e) {
          Steps out{0, 0, e};
          for (const auto& s : r.value_or(std::vector<hk::SamplePtr>{})) {
            ++out.count;
            out.total += std::dynamic_pointer_cast<const hk::QuantitySample>(s)->quantity().value();
          }
          done->set_value(out);
        }));
    return await(f);
  }

  // Starts `moodmere-device health import` on a named pipe and answers once it reads from it.
  void startImport() {
    const fs::path pipe = device_ / "import.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> text{MOODMERE_DEVICE_PROGRAM, "--device", device_.string(), "health", "import", pipe.string()};
    std::vector<char*> argv;
    for (auto& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    const std::string log = (device_ / "import.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&importer_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Opening a pipe nobody reads yet fails at once rather than blocking, so an importer that never
    // gets there fails the test instead of stalling it.
    const auto until = std::chrono::steady_clock::now() + patience::kDuration;
    while ((fifo_ = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      ASSERT_EQ(errno, ENXIO);
      ASSERT_EQ(::waitpid(importer_, nullptr, WNOHANG), 0) << importLog();
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the importer never opened its file";
      std::this_thread::yield();
    }
    ASSERT_EQ(::fcntl(fifo_, F_SETFL, ::fcntl(fifo_, F_GETFL) & ~O_NONBLOCK), 0);
  }

  // Whether another connection holds the store's write lock now.
  bool writeLockHeld() {
    sqlite3* db = nullptr;
    const fs::path file = device_ / "Health" / "healthdb.sqlite";
    bool held = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      held = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
      if (!held) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return held;
  }

  int finishImport() {
    ::close(fifo_);
    fifo_ = -1;
    int status = 0;
    ::waitpid(importer_, &status, 0);
    importer_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string importLog() const {
    std::ifstream in(device_ / "import.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path device_;
  pid_t importer_ = -1;
  int fifo_ = -1;
};

TEST_F(BusyHealthStore, TheAppReadsAndIsToldItsSaveWaitsWhileAnotherProcessImportsALargeFile) {
  {
    hk::HealthStore app;
    auto asked = std::make_shared<std::promise<bool>>();
    auto f = asked->get_future();
    app.requestAuthorizationToShareTypes({stepType()}, {stepType()}, [asked](bool ok, hk::OptionalError) { asked->set_value(ok); });
    ASSERT_TRUE(await(f));
    ASSERT_FALSE(save(app, 7533, 1700000000));
  }
  // The app's store is closed: the next one opens the file afresh, as an app started now does.
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));

  ASSERT_NO_FATAL_FAILURE(startImport());
  ASSERT_TRUE(busyWriteAll(fifo_, "{\"samples\": [\n" + busyImportRecords(0, kImportedBefore)));
  const auto until = std::chrono::steady_clock::now() + patience::kDuration;
  while (!writeLockHeld()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the importer never took the store\n" << importLog();
    ASSERT_EQ(::waitpid(importer_, nullptr, WNOHANG), 0) << importLog();
    std::this_thread::yield();
  }

  hk::HealthStore app;
  Steps before = read(app);
  EXPECT_FALSE(before.error) << before.error->localizedDescription();
  EXPECT_EQ(before.count, 1u);
  EXPECT_EQ(before.total, 7533);
  EXPECT_TRUE(app.storeStatus().ok());
  auto refused = save(app, 100, 1700100000);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->localizedDescription().find("is busy"), std::string::npos) << refused->localizedDescription();
  EXPECT_NE(refused->localizedDescription().find((device_ / "Health" / "healthdb.sqlite").string()), std::string::npos);

  ASSERT_TRUE(busyWriteAll(fifo_, busyImportRecords(kImportedBefore, kImportedAfter) + "\n]}\n"));
  ASSERT_EQ(finishImport(), 0) << importLog();
  EXPECT_FALSE(save(app, 100, 1700100000));
  Steps after = read(app);
  EXPECT_FALSE(after.error);
  EXPECT_EQ(after.count, 2u + kImportedBefore + kImportedAfter);
  EXPECT_EQ(after.total, 7533 + 100 + 12.0 * (kImportedBefore + kImportedAfter));
}

}  // namespace
