#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

namespace ns {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> gFailingWrites{false};

constexpr int kBusyTimeoutMs = 10000;

bool isSafeSuiteName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name.find("..") == std::string::npos;
}

std::string standardName() {
  std::string id = Bundle::main().bundleIdentifier();
  return id.empty() ? "standard" : id;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Opens (making when missing) the suite's file; nullptr when that cannot be done.
sqlite3* openFile(const std::string& name) {
  std::error_code ec;
  fs::path dir = Device::directory() / "Preferences";
  fs::create_directories(dir, ec);
  if (ec) return nullptr;
  fs::path file = dir / (name + ".sqlite");
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // WAL lets the other process read while this one writes; FULL makes each commit durable.
  bool ready = exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
               exec(db,
                    "CREATE TABLE IF NOT EXISTS preferences ("
                    "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID");
  if (!ready) {
    sqlite3_close(db);
    return nullptr;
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

UserDefaults::UserDefaults(std::string name, sqlite3* db)
    : name_(std::move(name)), db_(db), pending_(std::make_unique<Pending>()) {}

UserDefaults::~UserDefaults() {
  {
    std::lock_guard lock(mutex_);
    if (!pending_->changes.empty()) {
      logf("UserDefaults: %@ closed with %@ unwritten changes", {name_, std::to_string(pending_->changes.size())});
    }
  }
  sqlite3_close(db_);
}

std::shared_ptr<UserDefaults> UserDefaults::open(const std::string& name) {
  sqlite3* db = openFile(name);
  if (db == nullptr) return nullptr;
  return std::shared_ptr<UserDefaults>(new UserDefaults(name, db));
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  static std::mutex m;
  static fs::path openedFor;
  static std::shared_ptr<UserDefaults> shared;
  std::lock_guard lock(m);
  fs::path dir = Device::directory() / standardName();
  if (shared == nullptr || openedFor != dir) {
    std::string name = standardName();
    shared = open(name);
    if (shared == nullptr) {
      logf("UserDefaults: could not open the standard preferences %@", {name});
      shared = std::shared_ptr<UserDefaults>(new UserDefaults(name, nullptr));
    }
    openedFor = dir;
  }
  return shared;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  if (!isSafeSuiteName(name) || name == standardName()) return nullptr;
  return open(name);
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> encoded;
  if (auto it = pending_->changes.find(key); it != pending_->changes.end()) {
    encoded = it->second;
  } else {
    Statement read(db_, "SELECT value FROM preferences WHERE key = ?1");
    if (!read) return std::nullopt;
    read.bind(1, key);
    if (read.step() == SQLITE_ROW) encoded = read.column(0);
  }
  if (!encoded) return std::nullopt;
  auto value = PropertyList::decode(*encoded);
  if (!value) return std::nullopt;  // a damaged value reads as absent; the next write replaces it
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

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::optional<std::string>, std::less<>> encoded;
  Statement read(db_, "SELECT key, value FROM preferences");
  if (read) {
    while (read.step() == SQLITE_ROW) encoded[read.column(0)] = read.column(1);
  }
  for (const auto& [k, v] : pending_->changes) encoded[k] = v;
  PropertyList::Dictionary out;
  for (const auto& [k, v] : encoded) {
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
  flushLocked();
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  pending_->changes.insert_or_assign(std::string(key), std::nullopt);
  flushLocked();
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  return flushLocked();
}

bool UserDefaults::flushLocked() {
  if (pending_->changes.empty()) return true;
  if (db_ == nullptr || gFailingWrites.load()) return false;
  if (!exec(db_, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  for (const auto& [key, value] : pending_->changes) {
    Statement write(db_, value ? "INSERT INTO preferences (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value"
                               : "DELETE FROM preferences WHERE key = ?1");
    if (!write) {
      ok = false;
      break;
    }
    write.bind(1, key);
    if (value) write.bind(2, *value);
    if (write.step() != SQLITE_DONE) {
      ok = false;
      break;
    }
  }
  if (ok && exec(db_, "COMMIT")) {
    pending_->changes.clear();
    return true;
  }
  exec(db_, "ROLLBACK");
  return false;
}

void UserDefaults::setFailingWritesForTesting(bool failing) { gFailingWrites = failing; }

}  // namespace ns
