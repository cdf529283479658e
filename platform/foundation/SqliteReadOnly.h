#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <string>

struct sqlite3;

namespace ns {

// Opens an SQLite file only to read it, even where this process may not write: a WAL file in a
// read-only folder cannot make its shared-memory index, so it is then opened as immutable (nobody
// here can change it). In a writable folder a failure is answered as it is. `probe` is run once so a damaged file or one of another shape fails here;
// the error's description is SQLite's reason and its code SQLite's (SQLITE_FULL for a full disk). `flags` adds to SQLITE_OPEN_READONLY (mutex choice).
Result<sqlite3*> openSqliteForReading(const std::filesystem::path& file, const char* probe, int flags);

}  // namespace ns
