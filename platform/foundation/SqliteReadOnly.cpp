#include "platform/foundation/SqliteReadOnly.h"

#include "platform/foundation/SqliteFailure.h"
#include "platform/foundation/SqliteWriteAhead.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace ns {
namespace {

// A file URI for the path: everything but unreserved characters and "/" percent-encoded.
std::string fileUri(const std::filesystem::path& file, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?" + query;
}

// Opens and probes; SQLITE_OK and the connection, or the failure's code and reason.
int tryOpen(const std::string& name, int flags, const char* probe, sqlite3** out, std::string& why) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    keepWriteAheadFiles(db);
    rc = sqlite3_exec(db, probe, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      *out = db;
      return SQLITE_OK;
    }
  }
  why = sqliteFailureReason(db, rc);
  if (sqliteFailureIsFullDisk(db, rc)) {
    rc = SQLITE_FULL;
  } else if (db != nullptr) {
    rc = sqlite3_extended_errcode(db);
  }
  sqlite3_close(db);
  return rc;
}

}  // namespace

Result<sqlite3*> openSqliteForReading(const std::filesystem::path& file, const char* probe, int flags) {
  sqlite3* db = nullptr;
  std::string why;
  int rc = tryOpen(file.string(), SQLITE_OPEN_READONLY | flags, probe, &db, why);
  if (rc == SQLITE_OK) return db;
  int primary = rc & 0xff;
  // Only where nobody here may write: in a writable folder the failure is a log that a writer
  // left and a writable connection must recover, and an immutable reader would never see a
  // later change.
  bool folderWritable = ::access(file.parent_path().c_str(), W_OK) == 0;
  if (!folderWritable && (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN)) {
    std::string immutableWhy;
    if (tryOpen(fileUri(file, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | flags, probe, &db,
                immutableWhy) == SQLITE_OK)
      return db;
  }
  return Error::make("SQLite", rc, why);
}

}  // namespace ns
