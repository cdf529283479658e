/*
 * Keeps the set of trigger records, keyed by public id, as JSON text under one user defaults key.
 * A read parses that text and runs it through the sanitizer, so callers get checked records.
 * Upsert and remove read the whole set, change one entry and write everything back, and a write
 * returns the result of synchronize.
 */
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

#include <utility>

namespace RollingTimestampTriggers {
namespace {

// Accepts either JSON data or a dictionary under the key. Absent, unparsable or non-object content
// becomes an empty object, so callers need no error path.
ns::Value readStoredValue() {
  auto stored = ns::UserDefaults::standard()->objectForKey(kStoreKey);
  if (!stored) return ns::Value::object();
  if (const ns::Data* data = stored->data()) {
    auto parsed = ns::json::parse(ns::stringFromData(*data));
    if (!parsed.ok() || !parsed->is_object()) return ns::Value::object();
    return std::move(parsed.value());
  }
  if (stored->dictionary()) return stored->toValue();
  return ns::Value::object();
}

}  // namespace

ns::Value getRollingTimestampTriggers() { return rollingSanitizedTimestampTriggerRecords(readStoredValue(), true); }

bool setRollingTimestampTriggers(const ns::Value& records) {
  ns::Value sanitized = rollingSanitizedTimestampTriggerRecords(records, true);
  auto defaults = ns::UserDefaults::standard();
  // Non-object input also arrives here as an empty set, so it clears the store.
  if (sanitized.empty()) {
    defaults->removeObjectForKey(kStoreKey);
  } else if (auto text = ns::json::serialize(sanitized); text.ok()) {
    defaults->setObject(kStoreKey, ns::PropertyList(ns::dataFromString(*text)));
  } else {
    defaults->removeObjectForKey(kStoreKey);
  }
  // Reminders must survive a crash right after scheduling: wait until the write is on disk.
  return defaults->synchronize();
}

bool upsertRollingTimestampTriggerRecord(const ns::Value& record, const std::string& publicId) {
  auto sanitized = rollingSanitizedTimestampTriggerRecord(record, publicId, true);
  // The sanitizer can take an id from the record itself, so an empty publicId needs its own test.
  if (!sanitized || publicId.empty()) return true;  // an invalid record changes nothing
  ns::Value records = getRollingTimestampTriggers();
  records[publicId] = std::move(*sanitized);
  return setRollingTimestampTriggers(records);
}

bool removeRollingTimestampTriggerRecordForPublicId(const std::string& publicId) {
  ns::Value records = getRollingTimestampTriggers();
  records.erase(publicId);
  return setRollingTimestampTriggers(records);
}

bool clearRollingTimestampTriggerRecords() {
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kStoreKey);
  return defaults->synchronize();
}

}  // namespace RollingTimestampTriggers
