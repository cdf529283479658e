#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateComponents.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>

namespace un {

enum class UNNotificationTriggerKind { Calendar, TimeInterval, Push };

// When a notification request is delivered. No trigger at all means at once.
class UNNotificationTrigger {
 public:
  virtual ~UNNotificationTrigger() = default;
  virtual UNNotificationTriggerKind kind() const = 0;
  bool repeats() const { return repeats_; }
  virtual ns::Value toValue() const = 0;
  // Nothing for a record of no known kind.
  static std::shared_ptr<const UNNotificationTrigger> fromValue(const ns::Value& v);

 protected:
  explicit UNNotificationTrigger(bool repeats) : repeats_(repeats) {}

 private:
  bool repeats_;
};

using UNNotificationTriggerPtr = std::shared_ptr<const UNNotificationTrigger>;

// Fires at the moments whose local fields match the components, in the device's current calendar
// and time zone (or the components' own zone when they carry one), read at each computation: a
// change of the device's zone moves the next date with it.
class UNCalendarNotificationTrigger : public UNNotificationTrigger {
 public:
  static std::shared_ptr<UNCalendarNotificationTrigger> triggerWithDateMatchingComponents(ns::DateComponents components,
                                                                                           bool repeats);
  UNNotificationTriggerKind kind() const override { return UNNotificationTriggerKind::Calendar; }
  const ns::DateComponents& dateComponents() const { return components_; }
  // The first matching moment after now; nothing when none exists (say, February 30).
  std::optional<ns::Date> nextTriggerDate() const;
  std::optional<ns::Date> nextTriggerDateAfter(ns::Date date) const;
  ns::Value toValue() const override;

  UNCalendarNotificationTrigger(ns::DateComponents components, bool repeats)
      : UNNotificationTrigger(repeats), components_(std::move(components)) {}

 private:
  ns::DateComponents components_;
};

// Fires a number of seconds after it was scheduled, and every that many seconds when it repeats.
class UNTimeIntervalNotificationTrigger : public UNNotificationTrigger {
 public:
  // Refused with UNErrorCodeTriggerInvalid (where the phone raises an exception): an interval
  // that is not a positive finite number, or one under 60 seconds that repeats.
  static ns::Result<std::shared_ptr<UNTimeIntervalNotificationTrigger>> triggerWithTimeInterval(double timeInterval,
                                                                                                bool repeats);
  UNNotificationTriggerKind kind() const override { return UNNotificationTriggerKind::TimeInterval; }
  double timeInterval() const { return interval_; }
  // Once scheduled, the moment it fires next; before, now plus the interval.
  std::optional<ns::Date> nextTriggerDate() const;
  ns::Value toValue() const override;

  // The trigger as the centre holds it, knowing when it fires next.
  std::shared_ptr<UNTimeIntervalNotificationTrigger> scheduledAt(ns::Date fireDate) const;

  UNTimeIntervalNotificationTrigger(double interval, bool repeats, std::optional<ns::Date> fireDate = std::nullopt)
      : UNNotificationTrigger(repeats), interval_(interval), fireDate_(fireDate) {}

 private:
  double interval_;
  std::optional<ns::Date> fireDate_;
};

// A remote notification's trigger; never scheduled locally.
class UNPushNotificationTrigger : public UNNotificationTrigger {
 public:
  UNPushNotificationTrigger() : UNNotificationTrigger(false) {}
  UNNotificationTriggerKind kind() const override { return UNNotificationTriggerKind::Push; }
  ns::Value toValue() const override;
};

ns::Value dateComponentsToValue(const ns::DateComponents& components);
ns::DateComponents dateComponentsFromValue(const ns::Value& v);

}  // namespace un
