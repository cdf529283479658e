#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteFailure.h"
#include "platform/foundation/SqliteReadOnly.h"
#include "platform/foundation/SqliteWriteAhead.h"
#include "platform/foundation/SqliteWriterTurn.h"

#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <system_error>

namespace ns {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> gFailingWrites{false};

constexpr int kBusyTimeoutMs = 10000;

std::string standardName() {
  std::string id = Bundle::main().bundleIdentifier();
  return id.empty() ? "standard" : id;
}

fs::path preferencesDirectory() { return Device::directory() / "Preferences"; }

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Error preferencesError(std::string description, int code = 256) {
  return Error::make("NSCocoaErrorDomain", code, std::move(description));
}

// Why a name cannot be a suite, or nothing when it can.
std::optional<std::string> unusableSuiteName(const std::string& name) {
  if (name.empty()) return "a suite needs a name";
  if (name.find('\0') != std::string::npos) return "a suite name must not hold a NUL character";
  if (name.find('/') != std::string::npos) return "a suite name must not hold \"/\"";
  if (name.find("..") != std::string::npos) return "a suite name must not hold \"..\"";
  if (name == standardName()) return "\"" + name + "\" is the app's own store: its suite is \"standard\"";
  // The file is <name>.sqlite; longer than a file name can be on this system, it cannot exist.
  constexpr std::size_t kFileNameMax = 255;
  if (name.size() + std::string_view(".sqlite").size() > kFileNameMax)
    return "the suite name is too long (" + std::to_string(name.size()) + " bytes; at most " +
           std::to_string(kFileNameMax - 7) + ")";
  return std::nullopt;
}

// Opens the file read-only and reads its table's shape: a damaged file or one that is no
// preferences store fails here rather than reading as empty. Nothing when there is no file.
Result<sqlite3*> openForReading(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return preferencesError("the file " + file.string() + " cannot be reached (" + ec.message() + ")");
    return static_cast<sqlite3*>(nullptr);
  }
  // Reading the schema finds a damaged file; the table itself may still be on its way (below).
  auto db = openSqliteForReading(file, "SELECT count(*) FROM sqlite_master", SQLITE_OPEN_FULLMUTEX);
  if (!db) {
    // A full disk leaves the file as it was: not to be taken for a damaged one.
    if (db.error().code == SQLITE_FULL)
      return preferencesError("the file " + file.string() + " cannot be opened (" + db.error().localizedDescription() + ")",
                              UserDefaults::kOutOfSpaceErrorCode);
    return preferencesError("the file " + file.string() + " is damaged or not a preferences store (" +
                            db.error().localizedDescription() + ")");
  }
  sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  return *db;
}

// When a read cannot be prepared: a file another process has only begun to make (no tables yet)
// reads as empty; one holding other tables is not a preferences store.
bool isStoreBeingMade(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK) return false;
  bool empty = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 0;
  sqlite3_finalize(st);
  return empty;
}

// Removes an SQLite file and the files SQLite keeps beside it.
void removeStoreFiles(const fs::path& file) {
  std::error_code ignored;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix), ignored);
}

// Makes a new store whole or not at all: its table is laid out in a file of its own name, which is
// then linked into place, so a failure (a full disk) leaves nothing behind and no reader ever meets
// a store without its table. Another process making it at the same moment wins with its own.
Status makeStore(const fs::path& file) {
  fs::path making = file;
  making += ".making-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(making.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID",
                      nullptr, nullptr, nullptr);
  std::string why = rc == SQLITE_OK ? std::string() : sqliteFailureReason(db, rc);
  sqlite3_close(db);
  if (rc == SQLITE_OK && ::link(making.c_str(), file.c_str()) != 0 && errno != EEXIST)
    why = std::error_code(errno, std::generic_category()).message();
  removeStoreFiles(making);
  if (!why.empty()) return Error::make("SQLite", rc == SQLITE_OK ? SQLITE_CANTOPEN : rc, why);
  return Status::success();
}

// Opens (making when missing) the file for writing.
Result<sqlite3*> openForWriting(const fs::path& file) {
  fs::path dir = file.parent_path();
  auto failed = [&](const std::string& why) {
    return preferencesError("The preferences cannot be written in " + dir.string() + " (" + why + ")");
  };
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return failed(ec.message());
  if (!fs::exists(file, ec)) {
    if (auto made = makeStore(file); !made) return failed(made.error().localizedDescription());
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = sqliteFailureReason(db, rc);
    sqlite3_close(db);
    return failed(why);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  keepWriteAheadFiles(db);
  // A file or folder the process may not write opens read-only without a word: say so now.
  if (sqlite3_db_readonly(db, "main") == 1) {
    sqlite3_close(db);
    return failed("attempt to write a readonly database");
  }
  // WAL lets the other process read while this one writes; FULL makes each commit durable.
  bool ready = useWriteAheadLog(db, std::chrono::milliseconds(kBusyTimeoutMs)) == SQLITE_OK &&
               exec(db, "PRAGMA synchronous=FULL") &&
               exec(db,
                    "CREATE TABLE IF NOT EXISTS preferences ("
                    "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID");
  if (!ready) {
    std::string why = sqliteFailureReason(db, SQLITE_ERROR);
    sqlite3_close(db);
    return failed(why);
  }
  return db;
}

// A prepared statement that finalises itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db != nullptr) sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int step() { return sqlite3_step(stmt_); }
  std::string column(int index) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
    int n = sqlite3_column_bytes(stmt_, index);
    return p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::optional<std::int64_t> parseInteger(std::string_view s) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

std::optional<double> parseDouble(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

// The text of a real number as the platform prints one: "3" for 3.0, "0.1", "1e+300", "nan".
std::string numberText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (std::trunc(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
  return Value(d).dump();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Changes not yet in the file: key -> encoded value, or nothing for a removal.
struct UserDefaults::Pending {
  std::map<std::string, std::optional<std::string>, std::less<>> changes;
};

UserDefaults::UserDefaults(std::string name, fs::path file)
    : name_(std::move(name)),
      file_(std::move(file)),
      pending_(std::make_unique<Pending>()),
      turn_(std::make_unique<SqliteWriterTurn>(file_)) {}

UserDefaults::~UserDefaults() {
  std::lock_guard lock(mutex_);
  if (!pending_->changes.empty()) {
    logf("UserDefaults: %@ closed with %@ unwritten changes", {name_, std::to_string(pending_->changes.size())});
  }
  closeLocked();
}

void UserDefaults::closeLocked() {
  sqlite3_close(db_);
  db_ = nullptr;
  writable_ = false;
}

Error UserDefaults::readError(std::string_view why) const {
  const bool fullDisk = why == sqlite3_errstr(SQLITE_FULL);
  return preferencesError("The preferences suite " + name_ + " could not be read from " + file_.string() + " (" +
                              std::string(why) + ")",
                          fullDisk ? kOutOfSpaceErrorCode : 256);
}

Result<std::shared_ptr<UserDefaults>> UserDefaults::openStore(const std::string& name) {
  fs::path file = preferencesDirectory() / (name + ".sqlite");
  auto reader = openForReading(file);
  if (!reader) return reader.error();
  if (*reader == nullptr) {
    // No file yet: it is made at the first write. A device directory with no room for one (a plain
    // file, a missing drive) cannot hold the store at all; a read-only one reads as empty.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec && ec != std::errc::permission_denied && ec != std::errc::read_only_file_system &&
        ec != std::errc::operation_not_permitted && ec != std::errc::no_space_on_device)
      return preferencesError("the preferences cannot be made in " + file.parent_path().string() + " (" + ec.message() + ")");
  }
  std::shared_ptr<UserDefaults> defaults(new UserDefaults(name, file));
  defaults->db_ = *reader;
  return defaults;
}

Result<std::shared_ptr<UserDefaults>> UserDefaults::openSuite(const std::string& name) {
  if (name == "standard") return openStore(standardName());
  if (auto why = unusableSuiteName(name)) return preferencesError(*why);
  return openStore(name);
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static std::mutex m;
  static fs::path openedFor;
  static std::shared_ptr<UserDefaults> shared;
  std::lock_guard lock(m);
  fs::path file = preferencesDirectory() / (standardName() + ".sqlite");
  if (shared == nullptr || openedFor != file) {
    auto opened = openStore(standardName());
    if (opened) {
      shared = std::move(*opened);
    } else {
      // Never null, as on the phone: its reads fail and say why, its writes try the file again.
      logf("UserDefaults: the standard preferences cannot be opened: %@", {opened.error().localizedDescription()});
      shared = std::shared_ptr<UserDefaults>(new UserDefaults(standardName(), file));
    }
    openedFor = file;
  }
  return shared;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  auto why = unusableSuiteName(name);
  auto opened = why ? Result<std::shared_ptr<UserDefaults>>(preferencesError(*why)) : openStore(name);
  if (!opened) {
    logf("UserDefaults: cannot open preferences suite %@: %@", {name, opened.error().localizedDescription()});
    return nullptr;
  }
  return std::move(*opened);
}

Result<sqlite3*> UserDefaults::readerLocked() {
  if (db_ != nullptr) return db_;
  auto opened = openForReading(file_);
  if (!opened) {
    // A writer killed mid-write leaves a log that only a writable connection can recover.
    if (writerLocked()) return db_;
    return opened.error();
  }
  db_ = *opened;
  return db_;
}

bool UserDefaults::reopenWritableAfterFailedReadLocked(int failure) {
  if (db_ == nullptr || writable_) return false;
  // SQLITE_READONLY_RECOVERY and its kin: the log of a writer that died needs a writable
  // connection to be read.
  if ((failure & 0xff) != SQLITE_READONLY) return false;
  return writerLocked().ok();
}

Status UserDefaults::writerLocked() {
  if (db_ != nullptr && writable_) return Status::success();
  // The reading connection goes first: SQLite shares one index of the log per file in a process,
  // and one opened read-only (the folder could not be written then) would keep the writer from
  // writing. Reads open a reader again when this fails.
  closeLocked();
  auto opened = openForWriting(file_);
  if (!opened) return opened.error();
  db_ = *opened;
  writable_ = true;
  return Status::success();
}

Result<std::optional<PropertyList>> UserDefaults::readObject(std::string_view key) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> encoded;
  if (auto it = pending_->changes.find(key); it != pending_->changes.end()) {
    encoded = it->second;
  } else {
    for (bool retried = false;; retried = true) {
      auto db = readerLocked();
      if (!db) return db.error();
      if (*db == nullptr) return std::optional<PropertyList>();
      std::optional<std::string> failure;
      int failureCode = SQLITE_OK;
      {
        Statement read(*db, "SELECT value FROM preferences WHERE key = ?1");
        if (!read) {
          if (isStoreBeingMade(*db)) return std::optional<PropertyList>();
          failure = sqliteFailureReason(*db, SQLITE_ERROR);
          failureCode = sqlite3_extended_errcode(*db);
        } else {
          read.bind(1, key);
          int rc = read.step();
          if (rc == SQLITE_ROW) {
            encoded = read.column(0);
          } else if (rc != SQLITE_DONE) {
            failure = sqliteFailureReason(*db, SQLITE_ERROR);
          failureCode = sqlite3_extended_errcode(*db);
          }
        }
      }
      if (!failure) break;
      if (!retried && reopenWritableAfterFailedReadLocked(failureCode)) continue;
      return readError(*failure);
    }
  }
  if (!encoded) return std::optional<PropertyList>();
  auto value = PropertyList::decode(*encoded);
  if (!value) return std::optional<PropertyList>();  // a damaged value reads as absent; the next write replaces it
  return std::optional<PropertyList>(std::move(*value));
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) {
  auto value = readObject(key);
  if (!value) {
    logf("UserDefaults: %@", {value.error().localizedDescription()});
    return std::nullopt;
  }
  return std::move(*value);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v) return std::nullopt;
  if (const auto* s = v->string()) return *s;
  if (auto i = v->integerValue()) return std::to_string(*i);
  if (auto d = v->realValue()) return numberText(*d);
  if (auto b = v->booleanValue()) return *b ? "1" : "0";
  return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v) return false;
  if (auto b = v->booleanValue()) return *b;
  if (auto d = v->realValue()) return *d != 0 && !std::isnan(*d);
  if (const auto* s = v->string()) {
    std::string l = lower(*s);
    if (l == "true" || l == "yes") return true;
    auto i = parseInteger(l);
    return i && *i != 0;
  }
  return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (auto i = v->integerValue()) return *i;
  if (auto d = v->realValue()) return saturatingInt64(*d);
  if (auto b = v->booleanValue()) return *b ? 1 : 0;
  if (const auto* s = v->string()) {
    if (auto d = parseDouble(*s)) return saturatingInt64(*d);
  }
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (auto d = v->realValue()) return *d;
  if (auto b = v->booleanValue()) return *b ? 1 : 0;
  if (const auto* s = v->string()) return parseDouble(*s).value_or(0);
  return 0;
}

std::optional<ns::Data> UserDefaults::dataForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v || v->data() == nullptr) return std::nullopt;
  return *v->data();
}

std::optional<PropertyList::Array> UserDefaults::arrayForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v || v->array() == nullptr) return std::nullopt;
  return *v->array();
}

std::optional<PropertyList::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) {
  auto v = objectForKey(key);
  if (!v || v->dictionary() == nullptr) return std::nullopt;
  return *v->dictionary();
}

Result<PropertyList::Dictionary> UserDefaults::readDictionary() {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::optional<std::string>, std::less<>> encoded;
  for (bool retried = false;; retried = true) {
    encoded.clear();
    auto db = readerLocked();
    if (!db) return db.error();
    if (*db == nullptr) break;
    std::optional<std::string> failure;
      int failureCode = SQLITE_OK;
    {
      Statement read(*db, "SELECT key, value FROM preferences");
      if (!read && !isStoreBeingMade(*db)) {
        failure = sqliteFailureReason(*db, SQLITE_ERROR);
          failureCode = sqlite3_extended_errcode(*db);
      } else {
        int rc = read ? SQLITE_ROW : SQLITE_DONE;
        while (read && (rc = read.step()) == SQLITE_ROW) encoded[read.column(0)] = read.column(1);
        // A fault partway is an error, never the end of the data.
        if (rc != SQLITE_DONE) failure = sqliteFailureReason(*db, SQLITE_ERROR);
          failureCode = sqlite3_extended_errcode(*db);
      }
    }
    if (!failure) break;
    if (!retried && reopenWritableAfterFailedReadLocked(failureCode)) continue;
    return readError(*failure);
  }
  for (const auto& [k, v] : pending_->changes) encoded[k] = v;
  PropertyList::Dictionary out;
  for (const auto& [k, v] : encoded) {
    if (!v) continue;
    if (auto value = PropertyList::decode(*v)) out.emplace(k, std::move(*value));
  }
  return out;
}

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() {
  auto all = readDictionary();
  if (all) return std::move(*all);
  logf("UserDefaults: %@", {all.error().localizedDescription()});
  // What this object still holds is known without the file.
  PropertyList::Dictionary out;
  std::lock_guard lock(mutex_);
  for (const auto& [k, v] : pending_->changes) {
    if (!v) continue;
    if (auto value = PropertyList::decode(*v)) out.emplace(k, std::move(*value));
  }
  return out;
}

void UserDefaults::setObject(std::string_view key, const PropertyList& value) {
  auto encoded = value.encode();
  if (!encoded) {
    logf("UserDefaults: value for key %@ not stored: %@", {key, encoded.error().localizedDescription()});
    return;
  }
  std::lock_guard lock(mutex_);
  pending_->changes.insert_or_assign(std::string(key), std::move(*encoded));
  if (auto s = flushLocked(); !s) logf("UserDefaults: %@", {s.error().localizedDescription()});
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  pending_->changes.insert_or_assign(std::string(key), std::nullopt);
  if (auto s = flushLocked(); !s) logf("UserDefaults: %@", {s.error().localizedDescription()});
}

bool UserDefaults::synchronize() { return writePending().ok(); }

Status UserDefaults::writePending() {
  std::lock_guard lock(mutex_);
  return flushLocked();
}

Status UserDefaults::flushLocked() {
  if (pending_->changes.empty()) return Status::success();
  auto failed = [&](std::string why) {
    return preferencesError("The preferences cannot be written in " + file_.parent_path().string() + " (" + why + ")");
  };
  if (gFailingWrites.load()) return failed("writes fail for this test");
  if (auto s = writerLocked(); !s) return s;
  if (turn_->beginImmediate(db_, std::chrono::milliseconds(kBusyTimeoutMs)) != SQLITE_OK)
    return failed(sqliteFailureReason(db_, SQLITE_ERROR));
  std::string why;
  for (const auto& [key, value] : pending_->changes) {
    Statement write(db_, value ? "INSERT INTO preferences (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"
                               : "DELETE FROM preferences WHERE key = ?1");
    if (!write) {
      why = sqliteFailureReason(db_, SQLITE_ERROR);
      break;
    }
    write.bind(1, key);
    if (value) write.bind(2, *value);
    if (write.step() != SQLITE_DONE) {
      why = sqliteFailureReason(db_, SQLITE_ERROR);
      break;
    }
  }
  if (why.empty() && exec(db_, "COMMIT")) {
    pending_->changes.clear();
    return Status::success();
  }
  if (why.empty()) why = sqliteFailureReason(db_, SQLITE_ERROR);
  exec(db_, "ROLLBACK");
  return failed(why);
}

void UserDefaults::setFailingWritesForTesting(bool failing) { gFailingWrites = failing; }

}  // namespace ns
