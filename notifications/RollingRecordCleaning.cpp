/*
 * Rebuilds rolling trigger records from loosely typed JSON values, so that what comes out holds a
 * fixed set of members with checked types. The map-level cleaner passes each entry to the
 * single-record cleaner, which runs the notification and trigger through a recursive copy before
 * judging them. A record that fails a check is left out, not reported as an error. The functions
 * share no state and leave their input unchanged.
 */
#include "notifications/RollingMembers.h"
#include "notifications/RollingTimestampTriggers.h"

#include <cmath>

namespace RollingTimestampTriggers {
namespace {

ns::Value sanitizedJSONObject(const ns::Value& value, bool* keep) {
  *keep = true;
  // JSON has no NaN or infinity, so such a number is flagged for the caller to drop.
  if (value.is_number_float()) {
    *keep = std::isfinite(value.get<double>());
    return value;
  }
  if (value.is_array()) {
    ns::Value out = ns::Value::array();
    for (const auto& element : value) {
      bool k = false;
      ns::Value copy = sanitizedJSONObject(element, &k);
      // A dropped element leaves no gap: [1, NaN, 3] becomes [1, 3], so later indexes shift.
      if (k) out.push_back(std::move(copy));
    }
    return out;
  }
  if (value.is_object()) {
    ns::Value out = ns::Value::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool k = false;
      ns::Value copy = sanitizedJSONObject(it.value(), &k);
      if (k) out[it.key()] = std::move(copy);
    }
    return out;
  }
  return value;
}

}  // namespace

// Yields nothing only when the value itself is a non-finite number; one nested deeper just
// disappears from the copy.
std::optional<ns::Value> rollingJSONObjectFromObject(const ns::Value& value) {
  bool keep = false;
  ns::Value copy = sanitizedJSONObject(value, &keep);
  if (!keep) return std::nullopt;
  return copy;
}

std::optional<ns::Value> rollingSanitizedTimestampTriggerRecord(const ns::Value& record,
                                                                const std::optional<std::string>& publicId,
                                                                bool defaultMissingCreatedAt) {
  if (!record.is_object()) return std::nullopt;
  std::string id;
  // The caller's id wins over the stored one, which serves only when the argument is absent or
  // empty.
  if (publicId && !publicId->empty()) {
    id = *publicId;
  } else if (const ns::Value* stored = memberOf(record, "publicId"); isNonEmptyString(stored)) {
    id = stored->get<std::string>();
  } else {
    return std::nullopt;
  }
  const ns::Value* notificationIn = memberOf(record, "notification");
  const ns::Value* triggerIn = memberOf(record, "trigger");
  if (!notificationIn || !triggerIn) return std::nullopt;
  auto notification = rollingJSONObjectFromObject(*notificationIn);
  auto trigger = rollingJSONObjectFromObject(*triggerIn);
  if (!notification || !notification->is_object() || !trigger || !trigger->is_object()) return std::nullopt;
  // Tested on the cleaned copy, so the decision rests on the same trigger that is stored below.
  if (!isRollingTimestampTrigger(*trigger)) return std::nullopt;

  ns::Value out = ns::Value::object();
  out["publicId"] = id;
  out["notification"] = std::move(*notification);
  out["trigger"] = std::move(*trigger);
  if (auto last = rollingIntegerNumberFromObject(memberOf(record, "lastScheduledOccurrenceMs"), false, false)) {
    out["lastScheduledOccurrenceMs"] = *last;
  }
  ns::Value scheduled = ns::Value::array();
  if (const ns::Value* ids = memberOf(record, "scheduledIds"); ids && ids->is_array()) {
    for (const auto& v : *ids) {
      if (isNonEmptyString(&v)) scheduled.push_back(v);
    }
  }
  // Written even when empty, so readers of a cleaned record find an array here.
  out["scheduledIds"] = std::move(scheduled);
  if (auto created = rollingIntegerNumberFromObject(memberOf(record, "createdAtMs"), false, false)) {
    out["createdAtMs"] = *created;
  } else if (defaultMissingCreatedAt) {
    out["createdAtMs"] = rollingCurrentTimestampMs();
  }
  return out;
}

ns::Value rollingSanitizedTimestampTriggerRecords(const ns::Value& records, bool defaultMissingCreatedAt) {
  ns::Value out = ns::Value::object();
  if (!records.is_object()) return out;
  for (auto it = records.begin(); it != records.end(); ++it) {
    // An empty key would make the record cleaner fall back to the stored publicId, leaving key and
    // id different.
    if (it.key().empty()) continue;
    if (auto record = rollingSanitizedTimestampTriggerRecord(it.value(), it.key(), defaultMissingCreatedAt)) {
      out[it.key()] = std::move(*record);
    }
  }
  return out;
}

std::optional<std::int64_t> rollingLastScheduledOccurrenceMsForRecord(const ns::Value& record) {
  if (auto last = rollingIntegerNumberFromObject(memberOf(record, "lastScheduledOccurrenceMs"), false, false)) {
    return last;
  }
  // With no usable last occurrence, the trigger's own timestamp stands in for it.
  const ns::Value* trigger = memberOf(record, "trigger");
  return trigger ? rollingIntegerNumberFromObject(memberOf(*trigger, "timestamp"), false, false) : std::nullopt;
}

}  // namespace RollingTimestampTriggers
