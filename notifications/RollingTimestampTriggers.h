#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data the rolling scheduler stands on: which triggers roll (RollingTriggerRules.cpp), their
// occurrences (RollingOccurrences.cpp), the identifier of each occurrence request
// (RollingOccurrenceIds.cpp), the cleaning of records (RollingRecordCleaning.cpp) and the record
// store in the standard preferences (RollingRecordStore.cpp). Stateless; every function answers
// nothing, false or an empty value on bad input.
namespace RollingTimestampTriggers {

inline constexpr const char* kStoreKey = "app.belltide.core.rollingTimestampTriggers.v1";
inline constexpr const char* kIdentifierPrefix = "__belltide_rolling__";
inline constexpr const char* kPublicIdKey = "belltide_rolling_public_id";
inline constexpr const char* kOccurrenceMsKey = "belltide_rolling_occurrence_ms";
inline constexpr const char* kInternalIdKey = "belltide_rolling_internal_id";

enum RepeatFrequency : std::int64_t { None = -1, Hourly = 0, Daily = 1, Weekly = 2, Monthly = 3 };

inline std::int64_t rollingPendingBudget() { return 60; }
inline std::int64_t rollingTargetPerTrigger() { return 32; }

// ---- which triggers roll

// A number (not a boolean) that is finite, whole and of magnitude at most 2^63 (which reads as the
// largest 64-bit integer); zero and negatives only where allowed.
std::optional<std::int64_t> rollingIntegerNumberFromObject(const ns::Value* value, bool allowNegative, bool allowZero);
bool isSupportedRollingRepeatFrequency(const ns::Value* value);
bool isRollingTimestampTrigger(const ns::Value& trigger);
std::int64_t rollingRepeatIntervalFromTrigger(const ns::Value& trigger);

// Seconds to milliseconds, halves away from zero; nothing when the result does not fit.
std::optional<std::int64_t> millisecondsFromSeconds(double seconds);
std::int64_t rollingCurrentTimestampMs();

// ---- occurrences

// One step of the frequency in the calendar; nothing for a frequency outside 0...3 or a step the
// calendar cannot take.
std::optional<ns::Date> rollingDateByAddingRepeatFrequency(std::int64_t frequency, std::int64_t interval, ns::Date date,
                                                           const ns::Calendar& calendar);
// Occurrences later than now, ascending, at most maxCount, in the device's current calendar
// (ns::CalendarRecurrence: local time of day kept across clock changes; a monthly day once clamped
// by a short month stays clamped); the first one after now is reached directly, however old the
// anchor.
std::vector<std::int64_t> rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger, const ns::Value& nowMs,
                                                                 std::int64_t maxCount);
std::vector<std::int64_t> rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger, std::int64_t nowMs,
                                                                 std::int64_t maxCount);

// ---- occurrence request identifiers

std::optional<std::string> rollingInternalNotificationIdForPublicId(const ns::Value& publicId,
                                                                    const ns::Value& occurrenceMs);
std::optional<std::string> rollingInternalNotificationIdForPublicId(const std::string& publicId,
                                                                    std::int64_t occurrenceMs);
struct Parts {
  std::string publicId;
  std::int64_t occurrenceMs = 0;
  bool operator==(const Parts&) const = default;
};
std::optional<Parts> rollingPartsFromInternalNotificationId(std::string_view identifier);
std::optional<std::string> rollingPublicIdFromInternalNotificationId(std::string_view identifier);
std::optional<std::int64_t> rollingOccurrenceMsFromInternalNotificationId(std::string_view identifier);
bool isRollingInternalNotificationId(std::string_view identifier);
// Any text with the prefix, read or not.
bool isPotentialRollingInternalNotificationId(std::string_view identifier);

// ---- record cleaning

// A deep copy without the values JSON cannot hold (non-finite numbers); nothing for such a value.
std::optional<ns::Value> rollingJSONObjectFromObject(const ns::Value& value);
std::optional<ns::Value> rollingSanitizedTimestampTriggerRecord(const ns::Value& record,
                                                                const std::optional<std::string>& publicId,
                                                                bool defaultMissingCreatedAt);
ns::Value rollingSanitizedTimestampTriggerRecords(const ns::Value& records, bool defaultMissingCreatedAt);
std::optional<std::int64_t> rollingLastScheduledOccurrenceMsForRecord(const ns::Value& record);

// ---- the record store

// An object public id -> record, sanitised; a missing, damaged or unreadable entry reads as empty.
ns::Value getRollingTimestampTriggers();
// Writes the sanitised records (or removes the entry when none is left) and makes the write
// durable; false when it did not reach the disk.
bool setRollingTimestampTriggers(const ns::Value& records);
bool upsertRollingTimestampTriggerRecord(const ns::Value& record, const std::string& publicId);
bool removeRollingTimestampTriggerRecordForPublicId(const std::string& publicId);
bool clearRollingTimestampTriggerRecords();

}  // namespace RollingTimestampTriggers
