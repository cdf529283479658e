#include "platform/healthkit/Database.h"

#include "platform/foundation/SqliteFailure.h"
#include "platform/foundation/SqliteReadOnly.h"
#include "platform/foundation/SqliteWriteAhead.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/SlotSummaries.h"
#include "platform/healthkit/TestHooks.h"

#include <sqlite3.h>

namespace hk::detail {
namespace {

// Tables: samples keyed by their change sequence number (the anchor), deletions with theirs, the
// sources, activity summaries by day, characteristics and authorisation.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO meta(key, value) VALUES ('anchor', 0);
CREATE TABLE IF NOT EXISTS sources(id INTEGER PRIMARY KEY, name TEXT NOT NULL, bundle_id TEXT NOT NULL,
  UNIQUE(name, bundle_id));
CREATE TABLE IF NOT EXISTS samples(
  anchor INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  type TEXT NOT NULL,
  start REAL NOT NULL,
  end REAL NOT NULL,
  value REAL,
  source_id INTEGER NOT NULL REFERENCES sources(id),
  version TEXT,
  device TEXT,
  user_entered INTEGER NOT NULL DEFAULT 0,
  parent TEXT,
  metadata TEXT,
  payload TEXT,
  series TEXT);
CREATE INDEX IF NOT EXISTS samples_by_start ON samples(type, start, end, value, source_id, user_entered);
CREATE INDEX IF NOT EXISTS samples_by_end ON samples(type, end);
CREATE INDEX IF NOT EXISTS samples_by_parent ON samples(parent) WHERE parent IS NOT NULL;
CREATE TABLE IF NOT EXISTS deleted(anchor INTEGER PRIMARY KEY, uuid TEXT NOT NULL, type TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS deleted_by_type ON deleted(type, anchor);
CREATE TABLE IF NOT EXISTS activity_summaries(day TEXT PRIMARY KEY, energy REAL NOT NULL, energy_goal REAL NOT NULL,
  exercise REAL NOT NULL, exercise_goal REAL NOT NULL, stand REAL NOT NULL, stand_goal REAL NOT NULL);
CREATE TABLE IF NOT EXISTS characteristics(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS authorization(type TEXT PRIMARY KEY, status INTEGER NOT NULL);
)sql";

// Kept in the file's user_version once a writer has laid the schema above out in it, so that an open
// that finds it there writes nothing. Raise it with every change to the schema.
constexpr int kSchemaVersion = 1;

// Statement journals (an insert that fires triggers in a transaction writes one) stay in memory:
// on disk they cost several small writes per row.
constexpr const char* kConnectionPragmas = "PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;";

// SQLite's allocation statistics take a process-wide lock on every allocation, and nothing here
// reads them; set before SQLite starts (a later call is refused by SQLite and changes nothing).
[[maybe_unused]] const int kHealthSqliteStatsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY; }

// Another process held the write lock for longer than the wait: a passing state, never a damaged file.
ns::Error busyError(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return makeError(ErrorCode::databaseInaccessible, "The health store " + std::string(file ? file : "") +
                                                        " is busy: another process is writing to it (" +
                                                        sqlite3_errmsg(db) + ")");
}

ns::Error sqlError(sqlite3* db, std::string_view what) {
  if (isBusy(sqlite3_errcode(db))) return busyError(db);
  return makeError(ErrorCode::databaseInaccessible,
                   "The health database could not be used (" + std::string(what) + ": " +
                       ns::sqliteFailureReason(db, SQLITE_ERROR) + ")");
}

// Failures that mean this process may not write there, as opposed to a damaged or busy file.
bool notWritable(int rc) {
  switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return true;
    default:
      return false;
  }
}

}  // namespace

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const SqlValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) sqlite3_bind_null(stmt_, index);
        if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt_, index, v);
        if constexpr (std::is_same_v<T, long long>) sqlite3_bind_int64(stmt_, index, v);
        if constexpr (std::is_same_v<T, std::string>)
          sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      },
      value);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  return *this;
}

Statement& Statement::bindOptionalText(int index, const std::optional<std::string>& text) {
  if (text) return bindText(index, *text);
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values, int first) {
  for (std::size_t i = 0; i < values.size(); ++i) bind(first + static_cast<int>(i), values[i]);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) error_ = sqlError(db_, "step");
  return false;
}

ns::Status Statement::run() {
  while (step()) {
  }
  if (error_) return *error_;
  return ns::Status::success();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  error_.reset();
}

bool Statement::isNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
bool Statement::isInteger(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_INTEGER; }
bool Statement::isNumber(int c) const {
  const int type = sqlite3_column_type(stmt_, c);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}
double Statement::real(int c) const { return sqlite3_column_double(stmt_, c); }
long long Statement::integer(int c) const { return sqlite3_column_int64(stmt_, c); }
std::string Statement::text(int c) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
}
std::optional<std::string> Statement::optionalText(int c) const {
  if (isNull(c)) return std::nullopt;
  return text(c);
}

ns::Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path, bool& passing) {
  passing = false;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    ns::Error e = makeError(ErrorCode::databaseInaccessible,
                            std::string("The health database could not be opened: ") +
                                (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_close(db);
    if (notWritable(rc))
      if (auto reader = openReadOnly(path)) return reader;
    return e;
  }
  sqlite3_busy_timeout(db, static_cast<int>(testing::busyWait().count()));
  ns::keepWriteAheadFiles(db);
  std::unique_ptr<Database> out(new Database(db, path, false));
  int failure = SQLITE_OK;
  ns::Status ready = sqlite3_db_readonly(db, "main") == 1 ? ns::Status(out->readOnlyError()) : out->prepareFile(failure);
  if (ready) {
    // Without its summaries the store still answers, only more slowly: not a reason to refuse it.
    if (auto s = prepareSlotSummaries(*out); !s)
      ns::logf("HealthStore: the slot summaries could not be prepared: %@", {s.error().localizedDescription()});
    return out;
  }
  // A full disk passes too: the store is kept as it is, and the next call opens it again.
  passing = isBusy(failure) || ns::sqliteFailureIsFullDisk(db, failure);
  if (passing) return ready.error();
  // A store this process may not write (a read-only device directory) is still read as it is.
  bool readOnly = sqlite3_db_readonly(db, "main") == 1 || notWritable(failure);
  out.reset();
  if (readOnly)
    if (auto reader = openReadOnly(path)) return reader;
  return ready.error();
}

ns::Result<std::unique_ptr<Database>> Database::openReadOnly(const std::filesystem::path& path) {
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  if (!exists) return openEmpty(path);
  // The file must be a health store: its shape is read now rather than on the first query.
  auto db = ns::openSqliteForReading(path, "SELECT anchor FROM samples LIMIT 0; SELECT key FROM meta LIMIT 0",
                                     SQLITE_OPEN_NOMUTEX);
  if (!db) {
    return makeError(ErrorCode::databaseInaccessible,
                     "The health database could not be opened: " + db.error().localizedDescription());
  }
  return std::unique_ptr<Database>(new Database(*db, path, true));
}

// Without a file there is nothing to read: an empty store in memory that refuses every write.
ns::Result<std::unique_ptr<Database>> Database::openEmpty(const std::filesystem::path& path) {
  {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return makeError(ErrorCode::databaseInaccessible, "The health database could not be opened in memory");
    }
    std::unique_ptr<Database> out(new Database(db, path, true));
    if (auto s = out->exec(kSchema); !s) return s.error();
    if (auto s = out->exec(kSlotSummarySchema); !s) return s.error();
    if (auto s = out->exec(kHourSummarySchema); !s) return s.error();
    if (auto s = out->exec("PRAGMA query_only=1"); !s) return s.error();
    return out;
  }
}

ns::Error Database::readOnlyError() const {
  if (refusal_) return *refusal_;
  return makeError(ErrorCode::databaseInaccessible, "The health database cannot be written: the device directory " +
                                                        path_.parent_path().parent_path().string() +
                                                        " (" + path_.parent_path().string() + ") is read-only");
}

Database::~Database() { sqlite3_close(db_); }

ns::Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return sqlError(db_, "prepare");
  return Statement(db_, stmt);
}

// Writes only what the file lacks: a store already in WAL mode with its schema in place is opened
// without the write lock, so it is read while another process holds that lock for a long import.
ns::Status Database::prepareFile(int& failure) {
  // Kept before a rollback puts its own result in its place.
  auto failed = [&](ns::Error e) -> ns::Status {
    failure = sqlite3_errcode(db_);
    return e;
  };
  if (auto s = exec(kConnectionPragmas); !s) return failed(s.error());
  auto mode = prepare("PRAGMA journal_mode");
  if (!mode) return failed(mode.error());
  bool wal = mode->step() && mode->text(0) == "wal";
  if (mode->error()) return failed(*mode->error());
  mode->reset();
  if (!wal)
    if (ns::useWriteAheadLog(db_, testing::busyWait()) != SQLITE_OK) return failed(sqlError(db_, "journal mode"));
  auto version = prepare("PRAGMA user_version");
  if (!version) return failed(version.error());
  long long stored = version->step() ? version->integer(0) : 0;
  if (version->error()) return failed(*version->error());
  version->reset();
  if (stored == kSchemaVersion) return ns::Status::success();
  if (auto s = begin(true); !s) return failed(s.error());
  ns::Status laid = exec(kSchema);
  if (laid) laid = exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  if (laid) laid = commit();
  if (laid) return laid;
  ns::Status out = failed(laid.error());
  rollback();
  return out;
}

ns::Status Database::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    if (isBusy(sqlite3_errcode(db_))) {
      sqlite3_free(message);
      return busyError(db_);
    }
    std::string why = ns::sqliteFailureIsFullDisk(db_, SQLITE_ERROR) ? ns::sqliteFailureReason(db_, SQLITE_ERROR)
                      : message                                      ? message
                                                                     : "unknown";
    sqlite3_free(message);
    return makeError(ErrorCode::databaseInaccessible, "The health database could not be used (" + why + ")");
  }
  return ns::Status::success();
}

ns::Status Database::begin(bool write) {
  if (write && readOnly_) return readOnlyError();
  return exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}
ns::Status Database::commit() { return exec("COMMIT"); }
void Database::rollback() { (void)exec("ROLLBACK"); }
bool Database::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Database::useLargeCache(bool large) {
  // 40 MB, or SQLite's own 2 MB.
  (void)exec(large ? "PRAGMA cache_size=-40000" : "PRAGMA cache_size=-2000");
}

ns::Error Database::lastError(std::string_view what) const { return sqlError(db_, what); }

}  // namespace hk::detail
