/*
 * Classifies a failed SQLite call as a full disk or not and words its reason.
 */
#include "platform/foundation/SqliteFailure.h"

#include <sqlite3.h>

#include <cerrno>

namespace ns {

bool sqliteFailureIsFullDisk(sqlite3* db, int code) {
  // The low byte of an extended code is its primary code: 4874 & 0xff gives 10, SQLITE_IOERR.
  const int primary = (db != nullptr ? sqlite3_extended_errcode(db) : code) & 0xff;
  if (primary == SQLITE_FULL) return true;
  if (db == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return false;
  const int system = sqlite3_system_errno(db);
  return system == ENOSPC || system == EDQUOT;
}

std::string sqliteFailureReason(sqlite3* db, int code) {
  if (sqliteFailureIsFullDisk(db, code)) return sqlite3_errstr(SQLITE_FULL);
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

}  // namespace ns
