#pragma once

#include <string>

struct sqlite3;

namespace ns {

// Whether the last failure on `db` (or `code`, where there is no connection) came from a disk
// without room. SQLite names that "database or disk is full" only where a write ran out of room;
// growing the shared-memory index of a write-ahead log fails on a full disk as an I/O error.
bool sqliteFailureIsFullDisk(sqlite3* db, int code);
// SQLite's reason for that failure, a full disk always named as one.
std::string sqliteFailureReason(sqlite3* db, int code);

}  // namespace ns
