#pragma once

#include <chrono>
#include <filesystem>

struct sqlite3;

namespace ns {

// Gives the writers of one SQLite file their turns in the order they came, across processes.
// SQLite's busy handler only polls: a process that commits and begins again at once can take the
// write lock back before a waiting one ever looks, for as long as it keeps writing. Here a writer
// that waits holds the turn (a lock on "<file>-turn") until SQLite's lock is its own, so whoever
// just wrote waits behind it. Where the turn file cannot be had (a read-only folder), writers fall
// back on SQLite's wait alone.
class SqliteWriterTurn {
 public:
  explicit SqliteWriterTurn(std::filesystem::path file);
  ~SqliteWriterTurn();
  SqliteWriterTurn(const SqliteWriterTurn&) = delete;
  SqliteWriterTurn& operator=(const SqliteWriterTurn&) = delete;

  // "BEGIN IMMEDIATE" on `db` within `wait` in all, taking the turn first; SQLite's result code.
  // The connection's busy time-out is `wait` afterwards.
  int beginImmediate(sqlite3* db, std::chrono::milliseconds wait);

  // The file that holds the turn of a store.
  static std::filesystem::path turnFile(const std::filesystem::path& file);

 private:
  bool takeTurn(std::chrono::steady_clock::time_point until);

  std::filesystem::path turnFile_;
  int fd_ = -1;
};

}  // namespace ns
