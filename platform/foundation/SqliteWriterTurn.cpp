#include "platform/foundation/SqliteWriterTurn.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ns {

SqliteWriterTurn::SqliteWriterTurn(std::filesystem::path file) : turnFile_(turnFile(file)) {}

SqliteWriterTurn::~SqliteWriterTurn() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path SqliteWriterTurn::turnFile(const std::filesystem::path& file) {
  std::filesystem::path turn = file;
  turn += "-turn";
  return turn;
}

// The turn is an flock of the turn file: held per open file, so two connections of one process
// take turns as two processes do, and a process that dies lets go of it. Nobody else locks or
// closes this file, so its descriptor is free of SQLite's POSIX locks.
bool SqliteWriterTurn::takeTurn(std::chrono::steady_clock::time_point until) {
  if (fd_ < 0) {
    fd_ = ::open(turnFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fd_ = ::open(turnFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
  }
  for (int pause = 1;; pause = std::min(pause * 2, 8)) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    sqlite3_sleep(pause);
  }
}

int SqliteWriterTurn::beginImmediate(sqlite3* db, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  const bool turn = takeTurn(until);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  sqlite3_busy_timeout(db, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)));
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db, static_cast<int>(wait.count()));
  if (turn) ::flock(fd_, LOCK_UN);
  return rc;
}

}  // namespace ns
