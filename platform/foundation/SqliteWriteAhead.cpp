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

void keepWriteAheadFiles(sqlite3* db) {
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  // With a limit set, the last connection empties the log it keeps once all of it is in the file,
  // so the file alone holds the store, as when the log went; the log, once past 64 MB, is also cut
  // back whenever it starts over.
  sqlite3_exec(db, "PRAGMA journal_size_limit=67108864", nullptr, nullptr, nullptr);
}

}  // namespace ns
