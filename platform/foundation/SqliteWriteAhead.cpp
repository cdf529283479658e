#include "platform/foundation/SqliteWriteAhead.h"

#include <sqlite3.h>

namespace ns {

int useWriteAheadLog(sqlite3* db, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int pause = 1;; pause = pause < 64 ? pause * 2 : pause) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return rc;
    sqlite3_sleep(pause);
  }
}

}  // namespace ns
