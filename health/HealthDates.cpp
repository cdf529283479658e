#include "health/HealthDates.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"

namespace health {
namespace {

// A new formatter every call, in the device's time zone of the moment.
ns::DateFormatter makeFormatter() {
  ns::DateFormatter formatter;
  formatter.setDateFormat(std::string(kHealthDatePattern));
  formatter.setLocale(ns::Locale::posix());
  formatter.setTimeZone(ns::TimeZone::current());
  return formatter;
}

}  // namespace

std::optional<ns::Date> parseISO8601DateFromString(std::string_view text) {
  return makeFormatter().dateFromString(text);
}

std::optional<std::string> buildISO8601StringFromDate(ns::Date date) {
  std::optional<std::string> text = makeFormatter().stringFromDate(date);
  if (!text) {
    ns::logf("RNVeltrum: An error occured while trying parse ISO8601 string from date (%@)",
             {std::to_string(date.secondsSince1970)});
  }
  return text;
}

}  // namespace health
