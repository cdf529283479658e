#pragma once

#include <chrono>

struct sqlite3;

namespace ns {

// Puts the file `db` names in write-ahead mode (a file already in it is left as it is) and answers
// SQLite's result code. Two processes making one new file at once both change its mode: SQLite
// answers the one that loses busy at once, without its busy handler (it holds the read lock the
// other is waiting on), so the change is tried again until `wait` has passed.
int useWriteAheadLog(sqlite3* db, std::chrono::milliseconds wait);

// Keeps the log (emptied) and its shared-memory index when `db` closes as the file's last
// connection. The next open then finds the index at its full size: made again, it must grow, which
// a full disk refuses, and the store could not even be read.
void keepWriteAheadFiles(sqlite3* db);

}  // namespace ns
