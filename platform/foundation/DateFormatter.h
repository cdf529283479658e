#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

// Formats and parses dates with a Unicode date pattern ("yyyy-MM-dd'T'HH:mm:ss.SSSZ").
// What is not set follows the device at the time of each call: its locale, calendar and time zone.
// A locale set without a calendar brings its own calendar. Parsing is strict: the whole text must
// match the pattern and name a real date ("2024-02-30" fails).
// One formatter may be used from several threads.
class DateFormatter {
 public:
  DateFormatter();
  ~DateFormatter();
  DateFormatter(const DateFormatter& other);
  DateFormatter& operator=(const DateFormatter& other);

  std::string dateFormat() const;
  void setDateFormat(std::string pattern);
  std::optional<Locale> locale() const;  // nothing: the device's at each call
  void setLocale(std::optional<Locale> locale);
  std::optional<TimeZone> timeZone() const;
  void setTimeZone(std::optional<TimeZone> zone);
  std::optional<Calendar> calendar() const;
  void setCalendar(std::optional<Calendar> calendar);

  // Nothing for a date that is not finite or out of range, or a pattern ICU refuses.
  std::optional<std::string> stringFromDate(Date date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  struct Cache;
  // The ICU formatter for the settings in force now, rebuilt when they change; mutex_ held.
  Cache& prepare() const;

  std::string dateFormat_;
  std::optional<Locale> locale_;
  std::optional<TimeZone> timeZone_;
  std::optional<Calendar> calendar_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Cache> cache_;
};

// Internet date-time texts (RFC 3339): "2024-03-05T08:00:00.000Z", "2024-03-05T09:00:00+01:00".
class ISO8601DateFormatter {
 public:
  // Whether texts carry a fractional second: when true, parsing requires one ("...:00.5Z") and
  // formatting writes milliseconds; when false, parsing refuses one.
  bool withFractionalSeconds = true;
  // The zone dates are written in; UTC writes "Z".
  TimeZone timeZone = TimeZone::utc();

  std::optional<std::string> stringFromDate(Date date) const;
  std::optional<Date> dateFromString(std::string_view text) const;

  // Either form, with or without a fractional second (for command-line flags and import files).
  static std::optional<Date> parseAny(std::string_view text);
};

}  // namespace ns
