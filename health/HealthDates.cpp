/*
 * Turns dates into text and back through one configured formatter; the two free functions build a
 * temporary HealthDateTexts per call, so each call reads the zone again.
 */
#include "health/HealthDates.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/Log.h"

namespace health {

HealthDateTexts::HealthDateTexts() : HealthDateTexts(ns::TimeZone::current()) {}

HealthDateTexts::HealthDateTexts(const ns::TimeZone& zone) {
  formatter_.setDateFormat(std::string(kHealthDatePattern));
  // The fixed locale keeps the user's regional settings, such as a 12-hour clock, from changing
  // what the pattern prints or accepts.
  formatter_.setLocale(ns::Locale::posix());
  formatter_.setTimeZone(zone);
}

std::optional<std::string> HealthDateTexts::text(ns::Date date) const {
  std::optional<std::string> text = formatter_.stringFromDate(date);
  if (!text) {
    ns::logf("RNVeltrum: An error occured while trying parse ISO8601 string from date (%@)",
             {std::to_string(date.secondsSince1970)});
  }
  return text;
}

std::optional<ns::Date> HealthDateTexts::date(std::string_view text) const { return formatter_.dateFromString(text); }

std::optional<ns::Date> parseISO8601DateFromString(std::string_view text) { return HealthDateTexts().date(text); }

std::optional<std::string> buildISO8601StringFromDate(ns::Date date) { return HealthDateTexts().text(date); }

}  // namespace health
