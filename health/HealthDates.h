#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"

#include <optional>
#include <string>
#include <string_view>

// The module's one date text, in and out: "yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ" with the
// "en_US_POSIX" locale in the device's current time zone, e.g. 2024-03-05T14:07:09.120+0100.
namespace health {

inline constexpr std::string_view kHealthDatePattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ";

// The date texts of one answer: the device's zone is read and the formatter made once, then used
// for every date of that answer (the zone cannot change within one answer; reading it means
// reading the device's settings file). May be shared between threads.
class HealthDateTexts {
 public:
  HealthDateTexts();  // in the device's current zone
  explicit HealthDateTexts(const ns::TimeZone& zone);

  // Nothing only for a date that has no text (NaN, infinite or beyond the calendar's range);
  // that failure is logged.
  std::optional<std::string> text(ns::Date date) const;
  // Strict: the whole text must match the pattern; anything else gives nothing.
  std::optional<ns::Date> date(std::string_view text) const;

 private:
  ns::DateFormatter formatter_;
};

// One date in the device's zone of the moment, for an answer that has only one or two.
std::optional<ns::Date> parseISO8601DateFromString(std::string_view text);
std::optional<std::string> buildISO8601StringFromDate(ns::Date date);

}  // namespace health
