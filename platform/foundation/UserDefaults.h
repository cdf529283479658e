#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace ns {

class SqliteWriterTurn;

// A preferences store: property-list values under string keys, kept in an SQLite file in the
// device directory, <device>/Preferences/<suite>.sqlite (write-ahead log, busy timeout), so two
// processes can use one suite at once and each read sees the other's committed writes.
//
// Reading never writes: the file is read through a read-only connection, so a read-only device
// directory reads as it is; a suite without a file reads as empty. The file is made, and the
// connection made writable, at the first write.
//
// Every set or removal is written at once. When a write fails (the disk, a read-only directory, a
// lock held too long, an injected fault), the change stays in this object, so reads here still see
// it, and synchronize() tries it again; synchronize() answers true only once every change has reached
// the file durably. A read that fails (a damaged file) is an error in readObject() and
// readDictionary(); the convenience readers log it and answer as for a missing value.
// All members are safe to call from any thread.
class UserDefaults {
 public:
  // The code of an error that comes from a disk without room (NSFileWriteOutOfSpaceError): a
  // passing state, not a store that is gone or damaged.
  static constexpr int kOutOfSpaceErrorCode = 640;

  // The app's own store: named after the main bundle's identifier. Never null; when its file cannot
  // be read, reads log why and find nothing. Follows Device::setDirectory().
  static std::shared_ptr<UserDefaults> standard();
  // A named suite (an app group such as "group.moodmere.shared"). Null when it cannot be opened
  // (the reason is logged): see openSuite().
  static std::shared_ptr<UserDefaults> suite(const std::string& name);
  // A suite by name, "standard" being the app's own store, or why it cannot be opened: an empty
  // name, one holding "/", "\0" or "..", the app's own identifier (its store is "standard"), a name
  // too long for a file name, a file that is damaged or not a preferences store, or a disk too full
  // to open it (named as such: the file is not damaged).
  static ns::Result<std::shared_ptr<UserDefaults>> openSuite(const std::string& name);

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& suiteName() const { return name_; }

  // The value under key (nothing when there is none), or why the file could not be read.
  ns::Result<std::optional<PropertyList>> readObject(std::string_view key);
  // Every key and its value, or why the file could not be read.
  ns::Result<PropertyList::Dictionary> readDictionary();

  std::optional<PropertyList> objectForKey(std::string_view key);
  // A string, or the text of a number; nothing for other kinds.
  std::optional<std::string> stringForKey(std::string_view key);
  // A boolean; a number other than zero; a string "true"/"yes" (any case) or a whole number other
  // than zero. False otherwise.
  bool boolForKey(std::string_view key);
  // A number (reals truncated, saturating), a boolean as 0/1, or a string holding a number; else 0.
  std::int64_t integerForKey(std::string_view key);
  double doubleForKey(std::string_view key);
  std::optional<ns::Data> dataForKey(std::string_view key);
  std::optional<PropertyList::Array> arrayForKey(std::string_view key);
  std::optional<PropertyList::Dictionary> dictionaryForKey(std::string_view key);
  // Every key of the store and its value.
  PropertyList::Dictionary dictionaryRepresentation();

  void setObject(std::string_view key, const PropertyList& value);
  void setString(std::string_view key, std::string value) { setObject(key, PropertyList(std::move(value))); }
  void setBool(std::string_view key, bool value) { setObject(key, PropertyList::boolean(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, PropertyList::integer(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, PropertyList::real(value)); }
  void removeObjectForKey(std::string_view key);

  // Writes what is still waiting; true once every change is durable in the file.
  bool synchronize();
  // As synchronize(), saying why a write failed (the message names the preferences directory).
  ns::Status writePending();

  // For tests: while set, every write to any store fails as a full disk would.
  static void setFailingWritesForTesting(bool failing);

 private:
  UserDefaults(std::string name, std::filesystem::path file);
  static ns::Result<std::shared_ptr<UserDefaults>> openStore(const std::string& name);
  ns::Status flushLocked();
  // The connection for reading (read-only unless already writable); null when there is no file yet.
  ns::Result<sqlite3*> readerLocked();
  // After a read failed on the read-only connection for want of write access (a log left by a
  // writer that died), switches to a writable one; true when the read is worth trying again.
  bool reopenWritableAfterFailedReadLocked(int failure);
  ns::Status writerLocked();
  void closeLocked();
  ns::Error readError(std::string_view why) const;
  struct Pending;

  std::string name_;
  std::filesystem::path file_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool writable_ = false;
  std::unique_ptr<Pending> pending_;
  std::unique_ptr<SqliteWriterTurn> turn_;
};

}  // namespace ns
