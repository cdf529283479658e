#pragma once

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace ns {

// A preferences store: property-list values under string keys, kept in an SQLite file in the
// device directory, <device>/Preferences/<suite>.sqlite (write-ahead log, busy timeout), so two
// processes can use one suite at once and each read sees the other's committed writes.
//
// Every set or removal is written at once. When a write fails (the disk, a lock held too long, an
// injected fault), the change stays in this object, so reads here still see it, and synchronize()
// tries it again; synchronize() answers true only once every change has reached the file durably.
// All members are safe to call from any thread.
class UserDefaults {
 public:
  // The app's own store: named after the main bundle's identifier. Never null; when its file cannot
  // be opened, reads find nothing and synchronize() answers false. Follows Device::setDirectory().
  static std::shared_ptr<UserDefaults> standard();
  // A named suite (an app group such as "group.moodmere.shared"). Null when it cannot be opened: an
  // empty name, a name holding "/", "\0" or "..", the main bundle's identifier, or a device
  // directory where the file cannot be made.
  static std::shared_ptr<UserDefaults> suite(const std::string& name);

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& suiteName() const { return name_; }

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

  // For tests: while set, every write to any store fails as a full disk would.
  static void setFailingWritesForTesting(bool failing);

 private:
  UserDefaults(std::string name, sqlite3* db);
  static std::shared_ptr<UserDefaults> open(const std::string& name);
  bool flushLocked();
  struct Pending;

  std::string name_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Pending> pending_;
};

}  // namespace ns
