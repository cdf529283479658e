#pragma once

// Shared by the ICU-backed foundation types; not for use outside platform/foundation.

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

struct TimeZone::Rules {
  std::string identifier;
  std::unique_ptr<const icu::TimeZone> zone;
};

struct Calendar::State {
  std::string identifier;  // ours ("gregorian", "iso8601", "republic-of-china", ...)
  TimeZone timeZone;
  Locale locale;
  std::unique_ptr<const icu::Calendar> prototype;  // cloned for every operation
};

namespace icu_support {

std::string toUtf8(const icu::UnicodeString& text);
icu::UnicodeString fromUtf8(std::string_view text);

// The date as ICU milliseconds (whole milliseconds, floored), or nothing when it is not finite or
// lies beyond what the calendars can hold (about 300,000 years either side of 1970).
std::optional<double> toIcuMillis(Date date);
// Back from ICU milliseconds, adding the sub-millisecond part of the original date; nothing when
// the result is out of range.
std::optional<Date> fromIcuMillis(double millis, double subMillisecond = 0);
// The part of the date below whole milliseconds, in milliseconds (0 <= part < 1).
double subMillisecond(Date date);

icu::Locale icuLocale(const Locale& locale);

// The ICU calendar type for one of our calendar identifiers, or nothing when unknown.
std::optional<std::string> icuCalendarType(std::string_view identifier);
// Whether the calendar numbers its years within a 60-year cycle (the era counts the cycles).
bool hasCyclicYears(std::string_view identifier);
// Every identifier the app may name, in a fixed order.
std::vector<std::string> calendarIdentifiers();
// Our identifier for an ICU calendar type.
std::string calendarIdentifierForIcuType(std::string_view type);

// A fresh ICU calendar for the state, lenient and with our wall-clock rules.
std::unique_ptr<icu::Calendar> makeCalendar(const Calendar& calendar);

// The device's current settings, read once.
struct DeviceCurrent {
  TimeZone timeZone;
  Locale locale;
  std::string calendarIdentifier;
};
DeviceCurrent deviceCurrent();

}  // namespace icu_support
}  // namespace ns
