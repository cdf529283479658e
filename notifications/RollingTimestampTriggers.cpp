#include "notifications/RollingTimestampTriggers.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr std::int64_t kMsPerHour = 3'600'000;

const ns::Value* triggerMember(const ns::Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(std::string(key));
  return it == dict.end() ? nullptr : &*it;
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

bool isNonEmptyString(const ns::Value* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

// The parts of a trigger that decide its occurrences, once checked.
struct RollingSchedule {
  std::int64_t anchorMs;
  std::int64_t frequency;
  std::int64_t interval;
};

std::optional<RollingSchedule> scheduleFromTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return std::nullopt;
  auto type = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "type"), false, true);
  if (!type || *type != 0) return std::nullopt;
  auto anchor = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "timestamp"), false, false);
  if (!anchor) return std::nullopt;
  auto frequency = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "repeatFrequency"), true, true);
  if (!frequency || *frequency < RollingTimestampTriggers::Hourly || *frequency > RollingTimestampTriggers::Monthly) return std::nullopt;
  return RollingSchedule{*anchor, *frequency, RollingTimestampTriggers::rollingRepeatIntervalFromTrigger(trigger)};
}

// One step from an occurrence, in whole milliseconds. Hours are absolute time, so they are added
// exactly; longer steps go through the calendar so they keep the local time of day.
std::optional<std::int64_t> stepMs(const RollingSchedule& s, std::int64_t fromMs, const ns::Calendar& calendar) {
  if (s.frequency == RollingTimestampTriggers::Hourly) {
    auto step = checkedMul(s.interval, kMsPerHour);
    return step ? checkedAdd(fromMs, *step) : std::nullopt;
  }
  auto next = RollingTimestampTriggers::rollingDateByAddingRepeatFrequency(
      s.frequency, s.interval, ns::Date::fromMilliseconds(static_cast<double>(fromMs)), calendar);
  if (!next) return std::nullopt;
  return RollingTimestampTriggers::millisecondsFromSeconds(next->secondsSince1970);
}

// The first step later than now, reached directly where steps have a fixed length.
std::optional<std::int64_t> firstAfterDirect(const RollingSchedule& s, std::int64_t nowMs) {
  if (s.anchorMs > nowMs) return s.anchorMs;
  auto step = checkedMul(s.interval, kMsPerHour);
  if (!step) return std::nullopt;  // the first step already overflows
  // anchor <= now, so the difference is non-negative and fits.
  std::int64_t steps = (nowMs - s.anchorMs) / *step + 1;
  auto offset = checkedMul(steps, *step);
  return offset ? checkedAdd(s.anchorMs, *offset) : std::nullopt;
}

std::optional<std::int64_t> firstAfterWalking(const RollingSchedule& s, std::int64_t nowMs,
                                              const ns::Calendar& calendar) {
  std::int64_t candidate = s.anchorMs;
  while (candidate <= nowMs) {
    auto next = stepMs(s, candidate, calendar);
    if (!next || *next <= candidate) return std::nullopt;
    candidate = *next;
  }
  return candidate;
}

std::vector<std::int64_t> occurrences(const ns::Value& trigger, std::int64_t nowMs, std::int64_t maxCount,
                                      bool direct) {
  std::vector<std::int64_t> out;
  if (maxCount <= 0 || nowMs < 0) return out;
  auto schedule = scheduleFromTrigger(trigger);
  if (!schedule) return out;
  ns::Calendar calendar = ns::Calendar::current();
  auto first = direct && schedule->frequency == RollingTimestampTriggers::Hourly
                   ? firstAfterDirect(*schedule, nowMs)
                   : firstAfterWalking(*schedule, nowMs, calendar);
  if (!first) return out;
  std::int64_t current = *first;
  while (static_cast<std::int64_t>(out.size()) < maxCount) {
    if (current > nowMs) out.push_back(current);
    if (static_cast<std::int64_t>(out.size()) >= maxCount) break;
    auto next = stepMs(*schedule, current, calendar);
    if (!next || *next <= current) break;
    current = *next;
  }
  return out;
}

ns::Value sanitizedJSONObject(const ns::Value& value, bool* keep) {
  *keep = true;
  if (value.is_number_float()) {
    *keep = std::isfinite(value.get<double>());
    return value;
  }
  if (value.is_array()) {
    ns::Value out = ns::Value::array();
    for (const auto& element : value) {
      bool k = false;
      ns::Value copy = sanitizedJSONObject(element, &k);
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

ns::Value readStoredValue() {
  auto stored = ns::UserDefaults::standard()->objectForKey(RollingTimestampTriggers::kStoreKey);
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

std::optional<std::int64_t> RollingTimestampTriggers::rollingIntegerNumberFromObject(const ns::Value* value,
                                                                                     bool allowNegative,
                                                                                     bool allowZero) {
  if (!value || !value->is_number()) return std::nullopt;  // booleans are not numbers here
  std::int64_t result = 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    result = value->get<std::int64_t>();
  } else {
    double d = value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>()) : value->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kTwoTo63) return std::nullopt;
    if (d >= kTwoTo63) {
      result = std::numeric_limits<std::int64_t>::max();
    } else {
      result = static_cast<std::int64_t>(d);  // -2^63 <= d < 2^63: exact
    }
  }
  if (result == 0 && !allowZero) return std::nullopt;
  if (result < 0 && !allowNegative) return std::nullopt;
  return result;
}

bool RollingTimestampTriggers::isSupportedRollingRepeatFrequency(const ns::Value* value) {
  auto f = rollingIntegerNumberFromObject(value, true, true);
  return f && *f >= Hourly && *f <= Monthly;
}

bool RollingTimestampTriggers::isRollingTimestampTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return false;
  auto type = rollingIntegerNumberFromObject(triggerMember(trigger, "type"), false, true);
  if (!type || *type != 0) return false;
  if (!rollingIntegerNumberFromObject(triggerMember(trigger, "timestamp"), false, false)) return false;
  const ns::Value* frequency = triggerMember(trigger, "repeatFrequency");
  if (!frequency || frequency->is_null() || !isSupportedRollingRepeatFrequency(frequency)) return false;
  const ns::Value* interval = triggerMember(trigger, "repeatInterval");
  if (interval && !interval->is_null() && !rollingIntegerNumberFromObject(interval, false, false)) return false;
  return true;
}

std::int64_t RollingTimestampTriggers::rollingRepeatIntervalFromTrigger(const ns::Value& trigger) {
  return rollingIntegerNumberFromObject(triggerMember(trigger, "repeatInterval"), false, false).value_or(1);
}

std::optional<std::int64_t> RollingTimestampTriggers::millisecondsFromSeconds(double seconds) {
  double ms = std::round(seconds * 1000.0);  // std::round takes halves away from zero
  if (!std::isfinite(ms) || ms >= kTwoTo63 || ms < -kTwoTo63) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

std::int64_t RollingTimestampTriggers::rollingCurrentTimestampMs() {
  return millisecondsFromSeconds(ns::Clock::now().secondsSince1970).value_or(0);
}

std::optional<ns::Date> RollingTimestampTriggers::rollingDateByAddingRepeatFrequency(std::int64_t frequency,
                                                                                     std::int64_t interval,
                                                                                     ns::Date date,
                                                                                     const ns::Calendar& calendar) {
  static constexpr ns::CalendarUnit kUnits[] = {ns::CalendarUnit::hour, ns::CalendarUnit::day,
                                                ns::CalendarUnit::weekOfYear, ns::CalendarUnit::month};
  if (frequency < Hourly || frequency > Monthly) return std::nullopt;
  return calendar.dateByAddingComponents(ns::DateComponents::of(kUnits[frequency], interval), date);
}

std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger,
                                                                                           const ns::Value& nowMs,
                                                                                           std::int64_t maxCount) {
  auto now = rollingIntegerNumberFromObject(&nowMs, false, true);
  if (!now) return {};
  return occurrences(trigger, *now, maxCount, true);
}

std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger,
                                                                                           std::int64_t nowMs,
                                                                                           std::int64_t maxCount) {
  return occurrences(trigger, nowMs, maxCount, true);
}

std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesWalkingFromAnchor(
    const ns::Value& trigger, std::int64_t nowMs, std::int64_t maxCount) {
  return occurrences(trigger, nowMs, maxCount, false);
}

std::optional<std::string> RollingTimestampTriggers::rollingInternalNotificationIdForPublicId(
    const ns::Value& publicId, const ns::Value& occurrenceMs) {
  if (!isNonEmptyString(&publicId)) return std::nullopt;
  auto ms = rollingIntegerNumberFromObject(&occurrenceMs, false, false);
  if (!ms) return std::nullopt;
  return rollingInternalNotificationIdForPublicId(publicId.get<std::string>(), *ms);
}

std::optional<std::string> RollingTimestampTriggers::rollingInternalNotificationIdForPublicId(
    const std::string& publicId, std::int64_t occurrenceMs) {
  if (publicId.empty() || occurrenceMs <= 0) return std::nullopt;
  std::string encoded = ns::percent::encode(publicId);
  if (encoded.empty()) return std::nullopt;
  return std::string(kIdentifierPrefix) + encoded + "__" + std::to_string(occurrenceMs);
}

std::optional<RollingTimestampTriggers::Parts> RollingTimestampTriggers::rollingPartsFromInternalNotificationId(
    std::string_view identifier) {
  if (!isPotentialRollingInternalNotificationId(identifier)) return std::nullopt;
  std::string_view rest = identifier.substr(std::string_view(kIdentifierPrefix).size());
  std::size_t split = rest.rfind("__");
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  std::string_view encoded = rest.substr(0, split);
  std::string_view digits = rest.substr(split + 2);
  if (encoded.empty() || digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
  if (std::to_string(value) != digits) return std::nullopt;  // leading zeros
  auto publicId = ns::percent::decode(encoded);
  if (!publicId || publicId->empty()) return std::nullopt;
  return Parts{std::move(*publicId), value};
}

std::optional<std::string> RollingTimestampTriggers::rollingPublicIdFromInternalNotificationId(
    std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->publicId;
}

std::optional<std::int64_t> RollingTimestampTriggers::rollingOccurrenceMsFromInternalNotificationId(
    std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->occurrenceMs;
}

bool RollingTimestampTriggers::isRollingInternalNotificationId(std::string_view identifier) {
  return rollingPartsFromInternalNotificationId(identifier).has_value();
}

bool RollingTimestampTriggers::isPotentialRollingInternalNotificationId(std::string_view identifier) {
  return identifier.starts_with(kIdentifierPrefix);
}

std::optional<ns::Value> RollingTimestampTriggers::rollingJSONObjectFromObject(const ns::Value& value) {
  bool keep = false;
  ns::Value copy = sanitizedJSONObject(value, &keep);
  if (!keep) return std::nullopt;
  return copy;
}

std::optional<ns::Value> RollingTimestampTriggers::rollingSanitizedTimestampTriggerRecord(
    const ns::Value& record, const std::optional<std::string>& publicId, bool defaultMissingCreatedAt) {
  if (!record.is_object()) return std::nullopt;
  std::string id;
  if (publicId && !publicId->empty()) {
    id = *publicId;
  } else if (const ns::Value* stored = triggerMember(record, "publicId"); isNonEmptyString(stored)) {
    id = stored->get<std::string>();
  } else {
    return std::nullopt;
  }
  const ns::Value* notificationIn = triggerMember(record, "notification");
  const ns::Value* triggerIn = triggerMember(record, "trigger");
  if (!notificationIn || !triggerIn) return std::nullopt;
  auto notification = rollingJSONObjectFromObject(*notificationIn);
  auto trigger = rollingJSONObjectFromObject(*triggerIn);
  if (!notification || !notification->is_object() || !trigger || !trigger->is_object()) return std::nullopt;
  if (!isRollingTimestampTrigger(*trigger)) return std::nullopt;

  ns::Value out = ns::Value::object();
  out["publicId"] = id;
  out["notification"] = std::move(*notification);
  out["trigger"] = std::move(*trigger);
  if (auto last = rollingIntegerNumberFromObject(triggerMember(record, "lastScheduledOccurrenceMs"), false, false)) {
    out["lastScheduledOccurrenceMs"] = *last;
  }
  ns::Value scheduled = ns::Value::array();
  if (const ns::Value* ids = triggerMember(record, "scheduledIds"); ids && ids->is_array()) {
    for (const auto& v : *ids) {
      if (isNonEmptyString(&v)) scheduled.push_back(v);
    }
  }
  out["scheduledIds"] = std::move(scheduled);
  if (auto created = rollingIntegerNumberFromObject(triggerMember(record, "createdAtMs"), false, false)) {
    out["createdAtMs"] = *created;
  } else if (defaultMissingCreatedAt) {
    out["createdAtMs"] = rollingCurrentTimestampMs();
  }
  return out;
}

ns::Value RollingTimestampTriggers::rollingSanitizedTimestampTriggerRecords(const ns::Value& records,
                                                                            bool defaultMissingCreatedAt) {
  ns::Value out = ns::Value::object();
  if (!records.is_object()) return out;
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it.key().empty()) continue;
    if (auto record = rollingSanitizedTimestampTriggerRecord(it.value(), it.key(), defaultMissingCreatedAt)) {
      out[it.key()] = std::move(*record);
    }
  }
  return out;
}

std::optional<std::int64_t> RollingTimestampTriggers::rollingLastScheduledOccurrenceMsForRecord(
    const ns::Value& record) {
  if (auto last = rollingIntegerNumberFromObject(triggerMember(record, "lastScheduledOccurrenceMs"), false, false)) {
    return last;
  }
  const ns::Value* trigger = triggerMember(record, "trigger");
  return trigger ? rollingIntegerNumberFromObject(triggerMember(*trigger, "timestamp"), false, false) : std::nullopt;
}

ns::Value RollingTimestampTriggers::getRollingTimestampTriggers() {
  return rollingSanitizedTimestampTriggerRecords(readStoredValue(), true);
}

bool RollingTimestampTriggers::setRollingTimestampTriggers(const ns::Value& records) {
  ns::Value sanitized = rollingSanitizedTimestampTriggerRecords(records, true);
  auto defaults = ns::UserDefaults::standard();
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

bool RollingTimestampTriggers::upsertRollingTimestampTriggerRecord(const ns::Value& record,
                                                                   const std::string& publicId) {
  auto sanitized = rollingSanitizedTimestampTriggerRecord(record, publicId, true);
  if (!sanitized || publicId.empty()) return true;  // an invalid record changes nothing
  ns::Value records = getRollingTimestampTriggers();
  records[publicId] = std::move(*sanitized);
  return setRollingTimestampTriggers(records);
}

bool RollingTimestampTriggers::removeRollingTimestampTriggerRecordForPublicId(const std::string& publicId) {
  ns::Value records = getRollingTimestampTriggers();
  records.erase(publicId);
  return setRollingTimestampTriggers(records);
}

bool RollingTimestampTriggers::clearRollingTimestampTriggerRecords() {
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kStoreKey);
  return defaults->synchronize();
}
