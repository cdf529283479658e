// Another writer holding the store's write lock longer than the store waits: reads go on, a write
// answers that the store is busy, and once the lock is free the same store works again.
#include "StoreFixture.h"

#include "platform/dispatch/Queue.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/TestHooks.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A second connection to the store's file that takes the write lock and keeps it until released.
class LockHolder {
 public:
  LockHolder(const fs::path& file, const char* hold) {
    fs::create_directories(file.parent_path());
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file;
      return;
    }
    char* message = nullptr;
    if (sqlite3_exec(db_, hold, nullptr, nullptr, &message) != SQLITE_OK) ADD_FAILURE() << message;
    sqlite3_free(message);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

class BusyStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Short, so that each refused write is quick; nothing here depends on its length.
    hk::testing::setBusyWait(std::chrono::milliseconds(50));
  }

  fs::path file() const { return dir_ / "Health" / "healthdb.sqlite"; }

  // A store opened afresh, as by an app that starts now.
  void reopen() {
    store_.reset();
    dispatch::waitUntilIdle(patience::kSeconds);
    store_ = std::make_unique<hk::HealthStore>();
  }

  std::shared_ptr<hk::QuantitySample> steps(double count, double start) {
    return sample("StepCount", count, "count", start, start + 3600);
  }

  void expectBusy(const hk::OptionalError& error) {
    ASSERT_TRUE(error.has_value()) << "answered as done";
    EXPECT_EQ(error->code, static_cast<std::int64_t>(hk::ErrorCode::databaseInaccessible));
    EXPECT_NE(error->localizedDescription().find("The health store " + file().string() + " is busy"), std::string::npos)
        << error->localizedDescription();
  }

  static std::vector<double> values(const SampleAnswer& answer) {
    std::vector<double> out;
    for (const auto& s : answer.results.value_or(std::vector<hk::SamplePtr>{}))
      out.push_back(std::dynamic_pointer_cast<const hk::QuantitySample>(s)->quantity().value());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(BusyStoreTest, AnAppStartingWhileAnotherWriterHoldsTheStoreReadsItAndIsToldItsSaveWaitsForThem) {
  authorize({quantity("StepCount")}, {quantity("StepCount")});
  ASSERT_FALSE(save(steps(7533, 1700000000)));
  reopen();

  LockHolder other(file(), "BEGIN IMMEDIATE; INSERT INTO sources(name, bundle_id) VALUES ('Importer', 'com.other')");
  auto read = query(quantity("StepCount"));
  EXPECT_FALSE(read.error) << read.error->localizedDescription();
  EXPECT_EQ(values(read), std::vector<double>{7533});
  EXPECT_TRUE(store_->storeStatus().ok());
  expectBusy(save(steps(100, 1700100000)));
  // The user was asked before: asking again needs no write.
  authorize({quantity("StepCount")}, {quantity("StepCount")});

  other.release();
  EXPECT_FALSE(save(steps(100, 1700100000)));
  EXPECT_EQ(values(query(quantity("StepCount"))), (std::vector<double>{100, 7533}));
}

TEST_F(BusyStoreTest, AStoreHeldBeforeItWasLaidOutIsBusyNotEmptyAndOpensOnceFree) {
  // A file still being made by another writer: not even readable until it lets go.
  LockHolder other(file(), "BEGIN EXCLUSIVE; CREATE TABLE other_tool(x)");
  auto read = query(quantity("StepCount"));
  EXPECT_FALSE(read.results.has_value());
  expectBusy(read.error);
  expectBusy(save(steps(100, 1700000000)));
  auto status = store_->storeStatus();
  ASSERT_FALSE(status.ok());
  expectBusy(status.error());

  other.release();
  EXPECT_TRUE(store_->storeStatus().ok());
  authorize({quantity("StepCount")}, {quantity("StepCount")});
  EXPECT_FALSE(save(steps(100, 1700000000)));
  EXPECT_EQ(values(query(quantity("StepCount"))), std::vector<double>{100});
}

}  // namespace
