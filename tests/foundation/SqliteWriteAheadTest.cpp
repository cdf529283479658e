#include "platform/foundation/SqliteWriteAhead.h"

#include "TempDeviceDirectory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

sqlite3* openConnection(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  sqlite3_busy_timeout(db, 60'000);
  return db;
}

std::string journalMode(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  std::string mode = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
  sqlite3_finalize(st);
  return mode;
}

// Two processes making one new file: the first holds the write lock while it lays out its tables.
class NewFileMadeTwice : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    TempDeviceDirectory::SetUp();
    file_ = dir_ / "shared.sqlite";
    first_ = openConnection(file_);
    second_ = openConnection(file_);
    ASSERT_EQ(sqlite3_exec(first_, "BEGIN IMMEDIATE; CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(second_);
    sqlite3_close(first_);
    TempDeviceDirectory::TearDown();
  }
  std::filesystem::path file_;
  sqlite3* first_ = nullptr;
  sqlite3* second_ = nullptr;
};

TEST_F(NewFileMadeTwice, TheSecondProcessWaitsForTheFirstRatherThanFailing) {
  // SQLite itself answers busy at once here, for all the busy time-out.
  ASSERT_EQ(sqlite3_exec(second_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) & 0xff, SQLITE_BUSY);

  std::atomic<int> tries{0};
  sqlite3_trace_v2(second_, SQLITE_TRACE_STMT, [](unsigned, void* count, void*, void*) {
    ++*static_cast<std::atomic<int>*>(count);
    return 0;
  }, &tries);
  std::atomic<bool> done{false};
  int answer = -1;
  std::thread changing([&] {
    answer = ns::useWriteAheadLog(second_, 60s);
    done = true;
  });
  // The first process ends its write only once the second has been refused and tried again.
  while (tries < 2 && !done) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(sqlite3_exec(first_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  changing.join();
  sqlite3_trace_v2(second_, 0, nullptr, nullptr);
  EXPECT_EQ(answer, SQLITE_OK) << sqlite3_errmsg(second_);
  EXPECT_EQ(journalMode(second_), "wal");
  // The first sees the mode the file now has once it reads it.
  EXPECT_EQ(sqlite3_exec(first_, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(journalMode(first_), "wal");
}

TEST_F(NewFileMadeTwice, AWriterHoldingTheLockPastTheWaitIsAnsweredBusy) {
  EXPECT_EQ(ns::useWriteAheadLog(second_, 20ms) & 0xff, SQLITE_BUSY);
  EXPECT_EQ(sqlite3_exec(first_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ns::useWriteAheadLog(second_, 0ms), SQLITE_OK);
}

}  // namespace
