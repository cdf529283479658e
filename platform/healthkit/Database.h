#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hk::detail {

using SqlValue = std::variant<std::monostate, double, long long, std::string>;

// One prepared statement; values are always bound, never pasted into the text.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const SqlValue& value);
  Statement& bindAll(const std::vector<SqlValue>& values, int first = 1);
  // Text bound without a copy: it must stay as it is until the statement has run.
  Statement& bindText(int index, std::string_view text);
  Statement& bindOptionalText(int index, const std::optional<std::string>& text);
  // True while a row is available; an error ends the rows and is kept in error().
  bool step();
  ns::Status run();  // steps to the end
  void reset();
  const std::optional<ns::Error>& error() const { return error_; }

  bool isNull(int column) const;
  // Whether the column holds a number (an integer or a real), not text, a blob or NULL.
  bool isNumber(int column) const;
  // Whether the column holds an integer (not a real, even a whole one).
  bool isInteger(int column) const;
  double real(int column) const;
  long long integer(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::optional<ns::Error> error_;
};

// The health store's SQLite database: WAL so a second process can read while one writes, and a
// busy timeout so writers wait for each other; a writer that waits longer is answered that the store
// is busy, naming it. Where the process may not write (a
// read-only device directory) it is opened read-only: reads work, every write transaction is refused
// with readOnlyError(), which names the directory.
class Database {
 public:
  // `passing` tells a failure that passes (another process held the write lock for longer than the
  // wait, or the disk is full) from a file that cannot be a store.
  static ns::Result<std::unique_ptr<Database>> open(const std::filesystem::path& path, bool& passing);
  ~Database();

  ns::Result<Statement> prepare(std::string_view sql);
  ns::Status exec(std::string_view sql);
  // BEGIN IMMEDIATE for writers, BEGIN (deferred) for a consistent read snapshot.
  ns::Status begin(bool write);
  ns::Status commit();
  void rollback();
  bool inTransaction() const;
  // A page cache large enough that a bulk import does not spill its pages to the file again and
  // again; the small default otherwise, where reading through a large one only costs memory.
  void useLargeCache(bool large);

  ns::Error lastError(std::string_view what) const;
  bool readOnly() const { return readOnly_; }
  ns::Error readOnlyError() const;
  // An empty store in memory, for `path`, that refuses every write.
  static ns::Result<std::unique_ptr<Database>> openEmpty(const std::filesystem::path& path);
  // What a refused write answers in place of the read-only directory.
  void refuseWritesWith(ns::Error why) { refusal_ = std::move(why); }

 private:
  Database(sqlite3* db, std::filesystem::path path, bool readOnly)
      : db_(db), path_(std::move(path)), readOnly_(readOnly) {}
  static ns::Result<std::unique_ptr<Database>> openReadOnly(const std::filesystem::path& path);
  // Sets `failure` to SQLite's code when it fails.
  ns::Status prepareFile(int& failure);
  sqlite3* db_;
  std::filesystem::path path_;
  bool readOnly_;
  std::optional<ns::Error> refusal_;
};

}  // namespace hk::detail
