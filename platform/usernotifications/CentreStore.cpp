/*
 * Keeps notification requests as JSON text in SQLite and moves them from pending to delivered as
 * they fire. Changing methods hand their work to inTransaction, which first tries to get a writing
 * connection, then begins, runs the work and commits or rolls back; reading methods query the
 * current connection directly. Before a change drops or replaces rows, it notes their attachment
 * URLs in released_. A caller collects those with takeReleasedAttachmentURLs and can ask
 * isAttachmentURLInUse which of them are still needed.
 */
#include "platform/usernotifications/CentreStore.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/SqliteFailure.h"
#include "platform/foundation/SqliteReadOnly.h"
#include "platform/foundation/SqliteWriteAhead.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <utility>

namespace un {
namespace {

// One value for every store in the process, atomic so that it can be changed while other threads
// read it.
std::atomic<int> gBusyTimeoutMs{10'000};
constexpr const char* kErrorDomain = "UNCentreStoreErrorDomain";

// IF NOT EXISTS lets each writing open run this again. A NULL next_fire marks a request that never
// fires. Beside the text key each table has a hidden rowid, which INSERT OR REPLACE assigns
// afresh: replacing the request at rowid 1 when 3 is the highest puts it at rowid 4, so it then
// counts as the latest added.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS pending(
  identifier TEXT PRIMARY KEY,
  request TEXT NOT NULL,
  next_fire REAL);
CREATE TABLE IF NOT EXISTS delivered(
  identifier TEXT PRIMARY KEY,
  request TEXT NOT NULL,
  date REAL NOT NULL);
CREATE TABLE IF NOT EXISTS meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
)sql";

// Reading finds the tables of a centre, or fails for a file that is none.
constexpr const char* kReadProbe = "SELECT 1 FROM pending, delivered, meta LIMIT 0";

// One prepared statement; values are always bound, never spliced into the SQL.
class Statement {
 public:
  // A failed prepare leaves stmt_ null; step() then answers SQLITE_ERROR, so the failure shows
  // when the statement is run.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // serialise() can be bound.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  Statement& bind(int index, std::optional<ns::Date> value) {
    if (value) {
      sqlite3_bind_double(stmt_, index, value->secondsSince1970);
    } else {
      sqlite3_bind_null(stmt_, index);
    }
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  int step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
  bool run() {
    int rc = step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  // Needed between two runs of one statement, since SQLite refuses to bind to a statement that was
  // stepped and not reset. Clearing the bindings keeps one row's values out of the next run.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int col) const {
    // The text is fetched before its byte count because the fetch may convert the value, and the
    // count must fit the converted text. SQL NULL gives a null pointer and becomes an empty
    // string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p == nullptr ? std::string() : std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  std::optional<ns::Date> date(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return ns::Date{sqlite3_column_double(stmt_, col)};
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string serialise(const ns::Value& v) {
  auto text = ns::json::serialize(v);
  return text ? *text : std::string("{}");
}

std::optional<UNNotificationRequest> parseRequest(const std::string& text) {
  auto v = ns::json::parse(text);
  if (!v) return std::nullopt;
  return UNNotificationRequest::fromValue(*v);
}

// The attachment URLs a stored request text holds, read without building the whole request.
void collectAttachmentURLs(const std::string& text, std::set<std::string>& into) {
  // A cheap test that spares most texts the JSON parse. It matches one exact spelling, so a
  // serialiser that put a space after the colon or escaped the slashes would make every attachment
  // go unnoticed. A match elsewhere in the request does no harm, as the parse below looks only at
  // content.attachments.
  if (text.find("\"url\":\"file://") == std::string::npos) return;  // no copy of a file in it
  auto v = ns::json::parse(text);
  if (!v) return;
  const ns::Value* content = ns::readObject(*v, "content");
  const ns::Value* attachments = content != nullptr ? ns::readArray(*content, "attachments") : nullptr;
  if (attachments == nullptr) return;
  for (const auto& attachment : *attachments) {
    if (auto url = ns::readString(attachment, "url")) into.insert(*url);
  }
}

}  // namespace

namespace {

// Makes a connection that may write ready for use; SQLite's reason when it cannot be.
std::optional<std::string> prepareWriter(sqlite3* db) {
  // Set first, so that the steps below wait for another process's lock instead of failing at once.
  sqlite3_busy_timeout(db, gBusyTimeoutMs.load());
  ns::keepWriteAheadFiles(db);
  // Either mode serves; the file is in write-ahead mode once any one process has put it there.
  ns::useWriteAheadLog(db, std::chrono::milliseconds(gBusyTimeoutMs.load()));
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return ns::sqliteFailureReason(db, SQLITE_ERROR);
  return std::nullopt;
}

}  // namespace

ns::Result<std::unique_ptr<CentreStore>> CentreStore::open(const std::filesystem::path& file) {
  auto failed = [&file](int code, const std::string& message) {
    return ns::Error::make(kErrorDomain, code, "Could not open the notification centre " + file.string() + ": " + message);
  };
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // SQLite usually hands back a connection even when opening fails. It carries the reason and must
  // still be closed; it is null only when memory ran out.
  if (int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr); rc != SQLITE_OK) {
    std::string message = db != nullptr ? ns::sqliteFailureReason(db, rc) : "out of memory";
    sqlite3_close(db);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return failed(1, message);
    db = nullptr;  // an existing centre may still be read (below)
  } else if (sqlite3_db_readonly(db, "main") == 1) {
    // SQLite may open a write-protected file read-only and still report success, so the connection
    // itself has to be asked. Clearing db leads to the reading path below.
    sqlite3_close(db);
    db = nullptr;
  }
  if (db == nullptr) {
    // A centre this process may not write (a read-only device) is read as it is; a change to it
    // tries to open it for writing again first.
    auto reader = ns::openSqliteForReading(file, kReadProbe, SQLITE_OPEN_FULLMUTEX);
    if (!reader) return failed(2, reader.error().localizedDescription());
    sqlite3_busy_timeout(*reader, gBusyTimeoutMs.load());
    return std::unique_ptr<CentreStore>(new CentreStore(*reader, file, false));
  }
  if (auto why = prepareWriter(db)) {
    sqlite3_close(db);
    return failed(2, *why);
  }
  // The store owns the connection from here and closes it in its destructor.
  return std::unique_ptr<CentreStore>(new CentreStore(db, file, true));
}

CentreStore::~CentreStore() { sqlite3_close(db_); }

void CentreStore::setBusyWaitForTesting(std::chrono::milliseconds wait) { gBusyTimeoutMs = static_cast<int>(wait.count()); }

void CentreStore::becomeWritable() {
  if (writable_) return;
  // The reading connection goes first: SQLite shares one index of the log per file in a process,
  // and one opened read-only would keep every later connection from writing.
  sqlite3_close(db_);
  db_ = nullptr;
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a file removed since open() is not made anew. Success takes three
  // things: the file opens, the connection is not read-only, and prepareWriter has no failure to
  // report.
  if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK &&
      sqlite3_db_readonly(db, "main") == 0 && !prepareWriter(db)) {
    db_ = db;
    writable_ = true;
    return;
  }
  // Covers both a connection that failed a later check and a null one, for which closing does
  // nothing.
  sqlite3_close(db);
  // Still not writable: read as before, and the change fails on this connection, saying why.
  auto reader = ns::openSqliteForReading(file_, kReadProbe, SQLITE_OPEN_FULLMUTEX);
  if (reader) {
    db_ = *reader;
    sqlite3_busy_timeout(db_, gBusyTimeoutMs.load());
  } else {
    // An empty in-memory database stands in so that db_ is a connection again. It has none of the
    // tables, so statements that name them fail to prepare.
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  }
}

ns::Error CentreStore::error(const std::string& what) const {
  return ns::Error::make(kErrorDomain, 3, what + ": " + ns::sqliteFailureReason(db_, SQLITE_ERROR));
}

ns::Status CentreStore::inTransaction(const std::function<ns::Status()>& work) {
  // Comes before anything else because it may replace db_; a statement prepared earlier would
  // belong to the closed connection. For the same reason each piece of work prepares its own
  // statements. Work must not call another changing method, as SQLite does not nest transactions.
  becomeWritable();
  if (turn_.beginImmediate(db_, std::chrono::milliseconds(gBusyTimeoutMs.load())) != SQLITE_OK) {
    return error("Could not start a transaction");
  }
  ns::Status status = work();
  if (status.ok() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return status;
  // The error is built before the rollback, while the connection still holds the reason the commit
  // failed. A failure from the work itself is passed on unchanged.
  ns::Status failure = status.ok() ? ns::Status(error("Could not commit")) : status;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return failure;
}

ns::Status CentreStore::addPending(const UNNotificationRequest& request, std::optional<ns::Date> nextFire,
                                   std::size_t limit) {
  return inTransaction([&]() -> ns::Status {
    // Has to run before the replacement, which deletes the old row and with it the only record of
    // its attachments.
    noteReleasedRows("SELECT request FROM pending WHERE identifier = ?", &request.identifier);
    Statement put(db_, "INSERT OR REPLACE INTO pending(identifier, request, next_fire) VALUES(?, ?, ?)");
    if (!put.bind(1, request.identifier).bind(2, serialise(request.toValue())).bind(3, nextFire).run()) {
      return error("Could not add the request");
    }
    const auto keep = static_cast<std::int64_t>(limit);
    // Must select the same rows as the DELETE below. "next_fire IS NULL" is 0 for dated rows and 1
    // for the others, which puts requests that never fire last; LIMIT -1 means no upper bound.
    // With a limit of 2 and next_fire values 30, NULL, 10 and 20, the order is 10, 20, 30, NULL,
    // and the last two go. The request just added can be among those dropped, and the call still
    // succeeds.
    noteReleasedRows("SELECT request FROM pending ORDER BY next_fire IS NULL, next_fire, rowid LIMIT -1 OFFSET ?",
                     nullptr, &keep);
    Statement trim(db_,
                   "DELETE FROM pending WHERE identifier IN (SELECT identifier FROM pending "
                   "ORDER BY next_fire IS NULL, next_fire, rowid LIMIT -1 OFFSET ?)");
    if (!trim.bind(1, static_cast<std::int64_t>(limit)).run()) return error("Could not trim the pending requests");
    return {};
  });
}

ns::Status CentreStore::deliverNow(const UNNotificationRequest& request, ns::Date date, bool keep) {
  return inTransaction([&]() -> ns::Status {
    noteReleasedRows("SELECT request FROM pending WHERE identifier = ?", &request.identifier);
    Statement drop(db_, "DELETE FROM pending WHERE identifier = ?");
    if (!drop.bind(1, request.identifier).run()) return error("Could not replace the pending request");
    // Without keep, an earlier delivered notification of this identifier stays as it is; just the
    // pending row goes.
    if (!keep) {
      noteReleasedAttachments(request);  // never stored
      return {};
    }
    noteReleasedRows("SELECT request FROM delivered WHERE identifier = ?", &request.identifier);
    Statement put(db_, "INSERT OR REPLACE INTO delivered(identifier, request, date) VALUES(?, ?, ?)");
    if (!put.bind(1, request.identifier).bind(2, serialise(request.toValue())).bind(3, date.secondsSince1970).run()) {
      return error("Could not record the delivery");
    }
    return {};
  });
}

ns::Result<std::vector<UNNotification>> CentreStore::takeDue(ns::Date now, bool keep, const NextFire& nextAfter) {
  std::vector<UNNotification> out;
  ns::Status status = inTransaction([&]() -> ns::Status {
    out.clear();
    Statement due(db_,
                  "SELECT identifier, request, next_fire FROM pending WHERE next_fire IS NOT NULL AND next_fire <= ? "
                  "ORDER BY next_fire, rowid");
    due.bind(1, now.secondsSince1970);
    struct Row {
      std::string identifier;
      std::string text;
      ns::Date fire;
    };
    // All due rows are read before any is changed, so the updates and deletes below cannot disturb
    // the query that finds them.
    std::vector<Row> rows;
    while (due.step() == SQLITE_ROW) rows.push_back({due.text(0), due.text(1), *due.date(2)});

    Statement reschedule(db_, "UPDATE pending SET next_fire = ? WHERE identifier = ?");
    Statement drop(db_, "DELETE FROM pending WHERE identifier = ?");
    Statement put(db_, "INSERT OR REPLACE INTO delivered(identifier, request, date) VALUES(?, ?, ?)");
    for (const Row& row : rows) {
      auto request = parseRequest(row.text);
      std::optional<ns::Date> next;
      // next stays empty for an unreadable request, one without a trigger and one that does not
      // repeat, and also when nextAfter has no further date. An empty next deletes the pending
      // row.
      if (request && request->trigger && request->trigger->repeats()) next = nextAfter(*request, row.fire, now);
      bool ok = next ? reschedule.bind(1, next).bind(2, row.identifier).run() : drop.bind(1, row.identifier).run();
      reschedule.reset();
      drop.reset();
      if (!ok) return error("Could not update a delivered request");
      if (!request) continue;  // a row no build of ours wrote: dropped
      // This is the one case where a readable request leaves the store altogether: a repeating one
      // stays pending, and with keep the text moves to the delivered table.
      if (!keep && !next) collectAttachmentURLs(row.text, released_);
      if (keep) {
        noteReleasedRows("SELECT request FROM delivered WHERE identifier = ?", &row.identifier);
        // The delivery is dated by its scheduled time, not by now: a request due at 5 and taken at
        // 8 is recorded with 5. The stored text is copied unchanged.
        if (!put.bind(1, row.identifier).bind(2, row.text).bind(3, row.fire.secondsSince1970).run()) {
          return error("Could not record the delivery");
        }
        put.reset();
      }
      out.push_back(UNNotification{row.fire, *request});
    }
    return {};
  });
  // The notifications are handed out only after the commit. If that fails, the rows are still
  // pending and due, so a later call can take them again.
  if (!status) return status.error();
  return out;
}

ns::Status CentreStore::refireNotYetDue(ns::Date now, const Refire& refire) {
  return inTransaction([&]() -> ns::Status {
    // A comparison with NULL is not true in SQL, so requests that never fire are left out. Those
    // due at exactly now are left out too and belong to takeDue.
    Statement rows(db_, "SELECT identifier, request FROM pending WHERE next_fire > ?");
    rows.bind(1, now.secondsSince1970);
    std::vector<std::pair<std::string, std::string>> found;
    while (rows.step() == SQLITE_ROW) found.emplace_back(rows.text(0), rows.text(1));
    Statement update(db_, "UPDATE pending SET next_fire = ? WHERE identifier = ?");
    for (const auto& [identifier, text] : found) {
      auto request = parseRequest(text);
      if (!request) continue;
      auto next = refire(*request);
      // No answer keeps the stored date; writing NULL instead would stop the request from firing.
      if (!next) continue;
      if (!update.bind(1, next).bind(2, identifier).run()) return error("Could not reschedule a request");
      update.reset();
    }
    return {};
  });
}

ns::Result<std::vector<PendingRow>> CentreStore::pending() const {
  std::vector<PendingRow> out;
  Statement all(db_, "SELECT request, next_fire FROM pending ORDER BY rowid");
  int rc = SQLITE_ROW;
  while ((rc = all.step()) == SQLITE_ROW) {
    // A row whose text cannot be parsed is skipped without failing the call.
    if (auto r = parseRequest(all.text(0))) out.push_back({*r, all.date(1)});
  }
  // The loop also ends on a read error, and only SQLITE_DONE proves that the last row was reached.
  // Without this check a partial list would pass for a whole one.
  if (rc != SQLITE_DONE) return error("Could not read the pending requests");
  return out;
}

ns::Result<std::vector<UNNotification>> CentreStore::delivered() const {
  std::vector<UNNotification> out;
  Statement all(db_, "SELECT request, date FROM delivered ORDER BY date, rowid");
  int rc = SQLITE_ROW;
  while ((rc = all.step()) == SQLITE_ROW) {
    if (auto r = parseRequest(all.text(0))) out.push_back({*all.date(1), *r});
  }
  if (rc != SQLITE_DONE) return error("Could not read the delivered notifications");
  return out;
}

std::optional<UNNotification> CentreStore::deliveredNotification(const std::string& identifier) const {
  Statement one(db_, "SELECT request, date FROM delivered WHERE identifier = ?");
  one.bind(1, identifier);
  // No row and a failed read look the same to the caller, as does a stored text that cannot be
  // parsed.
  if (one.step() != SQLITE_ROW) return std::nullopt;
  auto r = parseRequest(one.text(0));
  if (!r) return std::nullopt;
  return UNNotification{*one.date(1), *r};
}

std::optional<ns::Date> CentreStore::earliestFire() const {
  // MIN passes over NULLs and gives one row even for an empty table. That row holds NULL when no
  // request has a date, which date() turns into no value.
  Statement first(db_, "SELECT MIN(next_fire) FROM pending");
  if (first.step() != SQLITE_ROW) return std::nullopt;
  return first.date(0);
}

ns::Status CentreStore::removePending(const std::vector<std::string>& identifiers) {
  return inTransaction([&]() -> ns::Status {
    Statement drop(db_, "DELETE FROM pending WHERE identifier = ?");
    // One transaction covers the whole list, so a failure partway undoes the earlier removals. An
    // identifier with no row deletes nothing and is no error.
    for (const auto& id : identifiers) {
      noteReleasedRows("SELECT request FROM pending WHERE identifier = ?", &id);
      if (!drop.bind(1, id).run()) return error("Could not remove a pending request");
      drop.reset();
    }
    return {};
  });
}

ns::Status CentreStore::removeAllPending() {
  return inTransaction([&]() -> ns::Status {
    noteReleasedRows("SELECT request FROM pending");
    Statement drop(db_, "DELETE FROM pending");
    return drop.run() ? ns::Status() : ns::Status(error("Could not remove the pending requests"));
  });
}

ns::Status CentreStore::removeDelivered(const std::vector<std::string>& identifiers) {
  return inTransaction([&]() -> ns::Status {
    Statement drop(db_, "DELETE FROM delivered WHERE identifier = ?");
    for (const auto& id : identifiers) {
      noteReleasedRows("SELECT request FROM delivered WHERE identifier = ?", &id);
      if (!drop.bind(1, id).run()) return error("Could not remove a delivered notification");
      drop.reset();
    }
    return {};
  });
}

ns::Status CentreStore::removeDeliveredAt(const std::string& identifier, ns::Date date) {
  return inTransaction([&]() -> ns::Status {
    noteReleasedRows("SELECT request FROM delivered WHERE identifier = ?", &identifier);
    // The date is compared for exact equality, so callers must pass the delivered date unrounded.
    // If a newer delivery has replaced the row, nothing matches and the call still succeeds.
    Statement drop(db_, "DELETE FROM delivered WHERE identifier = ? AND date = ?");
    return drop.bind(1, identifier).bind(2, date.secondsSince1970).run()
               ? ns::Status()
               : ns::Status(error("Could not remove a delivered notification"));
  });
}

ns::Status CentreStore::removeAllDelivered() {
  return inTransaction([&]() -> ns::Status {
    noteReleasedRows("SELECT request FROM delivered");
    Statement drop(db_, "DELETE FROM delivered");
    return drop.run() ? ns::Status() : ns::Status(error("Could not remove the delivered notifications"));
  });
}

std::vector<UNNotificationCategory> CentreStore::categories() const {
  std::vector<UNNotificationCategory> out;
  auto text = meta("categories");
  if (!text) return out;
  auto v = ns::json::parse(*text);
  // A missing, unreadable or non-array setting counts as no categories, and a single bad item is
  // skipped below without losing the others.
  if (!v || !v->is_array()) return out;
  for (const auto& item : *v) {
    if (auto c = UNNotificationCategory::fromValue(item)) out.push_back(*c);
  }
  return out;
}

ns::Status CentreStore::setCategories(const std::vector<UNNotificationCategory>& categories) {
  ns::Value list = ns::Value::array();
  for (const auto& c : categories) list.push_back(c.toValue());
  // The whole list is one setting, so this replaces all the stored categories rather than adding
  // to them.
  return setMeta("categories", serialise(list));
}

std::optional<std::string> CentreStore::meta(const std::string& key) const {
  auto read = readMeta(key);
  // Turns a read failure into "no setting"; use readMeta where the two must be told apart.
  return read ? *read : std::nullopt;
}

ns::Result<std::optional<std::string>> CentreStore::readMeta(const std::string& key) const {
  Statement get(db_, "SELECT value FROM meta WHERE key = ?");
  get.bind(1, key);
  const int rc = get.step();
  if (rc == SQLITE_ROW) return std::optional<std::string>(get.text(0));
  if (rc != SQLITE_DONE) return error("Could not read a setting");
  return std::optional<std::string>();
}

ns::Status CentreStore::setMeta(const std::string& key, const std::string& value) {
  return inTransaction([&]() -> ns::Status {
    Statement put(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    return put.bind(1, key).bind(2, value).run() ? ns::Status() : ns::Status(error("Could not store a setting"));
  });
}

ns::Result<std::string> CentreStore::changeMeta(const std::string& key, const MetaChange& change) {
  std::string written;
  ns::Status status = inTransaction([&]() -> ns::Status {
    Statement get(db_, "SELECT value FROM meta WHERE key = ?");
    get.bind(1, key);
    std::optional<std::string> stored;
    if (int rc = get.step(); rc == SQLITE_ROW) {
      stored = get.text(0);
    } else if (rc != SQLITE_DONE) {
      return error("Could not read a setting");
    }
    // Runs inside the transaction, so it sees the latest stored text. If two processes each add
    // one to a stored "3", the second reads "4" and writes "5"; with separate reads and writes
    // both could write "4". It receives no value when the key is absent.
    written = change(stored);
    Statement put(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    return put.bind(1, key).bind(2, written).run() ? ns::Status() : ns::Status(error("Could not store a setting"));
  });
  if (!status) return status.error();
  return written;
}

void CentreStore::noteReleasedRows(const char* sql, const std::string* identifier, const std::int64_t* offset) {
  Statement rows(db_, sql);
  // Both arguments bind to the first parameter, so a caller gives at most one of them, to match
  // its query's single placeholder.
  if (identifier != nullptr) rows.bind(1, *identifier);
  if (offset != nullptr) rows.bind(1, *offset);
  while (rows.step() == SQLITE_ROW) collectAttachmentURLs(rows.text(0), released_);
}

void CentreStore::noteReleasedAttachments(const UNNotificationRequest& request) {
  for (const auto& attachment : request.content.attachments) released_.insert(attachment.URL());
}

// Empties the set as it answers, so each noted URL is handed out once. These are candidates only:
// a rollback does not take notes back, and another row may share the attachment.
std::set<std::string> CentreStore::takeReleasedAttachmentURLs() { return std::exchange(released_, {}); }

bool CentreStore::isAttachmentURLInUse(const std::string& url) const {
  // Scans both tables, since one attachment can belong to a pending repeating request and to its
  // last delivery at once. URLs are compared as exact strings.
  for (const char* sql : {"SELECT request FROM pending", "SELECT request FROM delivered"}) {
    Statement rows(db_, sql);
    while (rows.step() == SQLITE_ROW) {
      std::set<std::string> urls;
      collectAttachmentURLs(rows.text(0), urls);
      if (urls.count(url) != 0) return true;
    }
  }
  return false;
}

}  // namespace un
