/*
 * Decides when notifications fire and converts triggers to and from plain records. A record's
 * "kind" text picks the trigger type on the way back in, and each type's toValue writes that same
 * text. Calendar triggers search for a date each time they are asked, while interval triggers
 * count from now until they are given a fixed fire date. Limits on intervals are applied in the
 * factory method, not in the constructors that reading a record uses.
 */
#include "platform/usernotifications/UNNotificationTrigger.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"
#include "platform/usernotifications/UNError.h"

#include <array>
#include <cmath>

namespace un {
namespace {

struct ComponentField {
  const char* key;
  ns::CalendarUnit unit;
};

// Both conversions walk this table, so a unit added here is written and read alike, and a unit
// left out would be lost when a trigger is stored.
constexpr std::array<ComponentField, 13> kFields{{
    {"era", ns::CalendarUnit::era},
    {"year", ns::CalendarUnit::year},
    {"month", ns::CalendarUnit::month},
    {"day", ns::CalendarUnit::day},
    {"hour", ns::CalendarUnit::hour},
    {"minute", ns::CalendarUnit::minute},
    {"second", ns::CalendarUnit::second},
    {"nanosecond", ns::CalendarUnit::nanosecond},
    {"weekday", ns::CalendarUnit::weekday},
    {"weekdayOrdinal", ns::CalendarUnit::weekdayOrdinal},
    {"weekOfMonth", ns::CalendarUnit::weekOfMonth},
    {"weekOfYear", ns::CalendarUnit::weekOfYear},
    {"yearForWeekOfYear", ns::CalendarUnit::yearForWeekOfYear},
}};

constexpr double kMinimumRepeatingInterval = 60;

}  // namespace

ns::Value dateComponentsToValue(const ns::DateComponents& components) {
  ns::Value v = ns::Value::object();
  for (const auto& f : kFields) {
    // Only components that are set are written, which keeps an unset hour distinct from hour 0
    // when the record is read back.
    if (auto value = components.value(f.unit)) v[f.key] = *value;
  }
  if (components.isLeapMonth) v["isLeapMonth"] = *components.isLeapMonth;
  if (components.timeZone) v["timeZone"] = components.timeZone->identifier();
  return v;
}

ns::DateComponents dateComponentsFromValue(const ns::Value& v) {
  ns::DateComponents c;
  for (const auto& f : kFields) {
    if (auto n = ns::readNumber(v, f.key)) c.setValue(f.unit, ns::saturatingInt64(*n));
  }
  c.isLeapMonth = ns::readBool(v, "isLeapMonth");
  if (auto zone = ns::readString(v, "timeZone")) c.timeZone = ns::TimeZone::named(*zone);
  return c;
}

UNNotificationTriggerPtr UNNotificationTrigger::fromValue(const ns::Value& v) {
  auto kind = ns::readString(v, "kind");
  bool repeats = ns::readBool(v, "repeats").value_or(false);
  if (kind == "calendar") {
    const ns::Value* c = ns::readObject(v, "dateComponents");
    // A calendar record without components still yields a trigger, one with no field to match.
    return std::make_shared<UNCalendarNotificationTrigger>(
        c != nullptr ? dateComponentsFromValue(*c) : ns::DateComponents{}, repeats);
  }
  if (kind == "timeInterval") {
    auto interval = ns::readNumber(v, "timeInterval");
    // An interval has no sensible default, so a record lacking the number gives no trigger at all.
    if (!interval) return nullptr;
    std::optional<ns::Date> fire;
    if (auto f = ns::readNumber(v, "fireDate")) fire = ns::Date{*f};
    // The constructor is used rather than triggerWithTimeInterval, so a stored interval is taken
    // as it is and its fire date survives.
    return std::make_shared<UNTimeIntervalNotificationTrigger>(*interval, repeats, fire);
  }
  if (kind == "push") return std::make_shared<UNPushNotificationTrigger>();
  return nullptr;
}

std::shared_ptr<UNCalendarNotificationTrigger> UNCalendarNotificationTrigger::triggerWithDateMatchingComponents(
    ns::DateComponents components, bool repeats) {
  return std::make_shared<UNCalendarNotificationTrigger>(std::move(components), repeats);
}

std::optional<ns::Date> UNCalendarNotificationTrigger::nextTriggerDate() const {
  return nextTriggerDateAfter(ns::Clock::now());
}

std::optional<ns::Date> UNCalendarNotificationTrigger::nextTriggerDateAfter(ns::Date date) const {
  ns::Calendar calendar = ns::Calendar::current();
  // The components' own zone is moved onto the calendar and then cleared from the copy, so the
  // search matches only date fields, read in that zone. components_ itself keeps the zone for the
  // next call and for toValue.
  if (components_.timeZone) calendar.setTimeZone(*components_.timeZone);
  ns::DateComponents matching = components_;
  matching.timeZone.reset();
  return calendar.nextDateAfterDate(date, matching);
}

ns::Value UNCalendarNotificationTrigger::toValue() const {
  return ns::Value{{"kind", "calendar"}, {"repeats", repeats()}, {"dateComponents", dateComponentsToValue(components_)}};
}

ns::Result<std::shared_ptr<UNTimeIntervalNotificationTrigger>> UNTimeIntervalNotificationTrigger::triggerWithTimeInterval(
    double timeInterval, bool repeats) {
  // The finite test is what stops NaN, since NaN <= 0 is false.
  if (!std::isfinite(timeInterval) || timeInterval <= 0) {
    return makeUNError(UNErrorCodeTriggerInvalid, "time interval must be greater than 0");
  }
  // An interval of 30 seconds is accepted for a single delivery but refused when repeating;
  // exactly 60 is accepted for both.
  if (repeats && timeInterval < kMinimumRepeatingInterval) {
    return makeUNError(UNErrorCodeTriggerInvalid, "time interval must be at least 60 if repeating");
  }
  return std::make_shared<UNTimeIntervalNotificationTrigger>(timeInterval, repeats);
}

std::optional<ns::Date> UNTimeIntervalNotificationTrigger::nextTriggerDate() const {
  // Without a fixed date the answer moves with the clock: asked twice ten seconds apart, a
  // 60-second trigger gives two dates ten seconds apart.
  if (fireDate_) return fireDate_;
  return ns::Clock::now().adding(interval_);
}

std::shared_ptr<UNTimeIntervalNotificationTrigger> UNTimeIntervalNotificationTrigger::scheduledAt(ns::Date fireDate) const {
  // Makes a new trigger instead of changing this one, because requests share triggers through
  // pointers to const.
  return std::make_shared<UNTimeIntervalNotificationTrigger>(interval_, repeats(), fireDate);
}

ns::Value UNTimeIntervalNotificationTrigger::toValue() const {
  ns::Value v{{"kind", "timeInterval"}, {"repeats", repeats()}, {"timeInterval", interval_}};
  if (fireDate_) v["fireDate"] = fireDate_->secondsSince1970;
  return v;
}

ns::Value UNPushNotificationTrigger::toValue() const { return ns::Value{{"kind", "push"}, {"repeats", false}}; }

}  // namespace un
