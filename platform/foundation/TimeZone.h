#pragma once

#include "platform/foundation/Clock.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// A time zone by IANA name ("Europe/Berlin", "Asia/Kolkata", "UTC") or fixed offset ("GMT+05:30").
// Copies are cheap and share the immutable zone rules.
class TimeZone {
 public:
  // Nothing for an unknown or empty name.
  static std::optional<TimeZone> named(std::string_view identifier);
  // A zone at a fixed offset from GMT; nothing beyond +/-18 hours.
  static std::optional<TimeZone> forSecondsFromGMT(int seconds);
  static TimeZone utc();
  // The device's zone, read from the device setting "timeZone" on every call; UTC when the setting
  // names no known zone.
  static TimeZone current();

  const std::string& identifier() const;
  // The offset from GMT in force at the date (daylight saving included). A date that is not finite
  // gives the zone's standard offset.
  int secondsFromGMT(Date date) const;
  bool isDaylightSavingTime(Date date) const;
  // The short name at the date, in English: "EST", "EDT", "GMT+5:30", "GMT".
  std::string abbreviation(Date date) const;
  // The first offset change strictly after the date, if the zone has one.
  std::optional<Date> nextDaylightSavingTimeTransitionAfterDate(Date date) const;

  bool operator==(const TimeZone& other) const;

  struct Rules;  // the zone's rules, shared by copies
  const Rules& rules() const { return *rules_; }

 private:
  explicit TimeZone(std::shared_ptr<const Rules> rules) : rules_(std::move(rules)) {}
  std::shared_ptr<const Rules> rules_;
};

}  // namespace ns
