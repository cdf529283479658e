/*
 * Turns typed text into moments and durations, giving nothing for text that does not fit exactly.
 * A moment is first split into range-checked fields, then counted as local seconds, moved to UTC
 * by its written offset or the device's zone, and last held against the clock's range. Durations
 * are a number with a one-letter unit, and advancing also checks that the step stays before the
 * end of that range.
 */
#include "platform/foundation/ClockText.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace ns {
namespace {

// Checks each character first because from_chars alone would take a leading minus. A number too
// large for int fails through its error code.
bool clockTextDigits(std::string_view s, int& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long clockTextDaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The month must already be 1 to 12, since it indexes the table; the caller tests it earlier in
// the same condition.
int clockTextDaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A wall-clock time of the zone as seconds since 1970; nothing when a clock change skips it.
std::optional<double> clockTextLocalToUtc(double local, const TimeZone& zone) {
  // Searches for a moment whose own offset leads back to the local time. If clocks go from +1h to
  // +2h at 01:00 UTC, local 02:30 swings between 00:30 and 01:30 UTC and never settles; the final
  // check then sees 03:30 instead of 02:30 and gives nothing.
  double utc = local - zone.secondsFromGMT(Date{local});
  for (int i = 0; i < 3; ++i) {
    double next = local - zone.secondsFromGMT(Date{utc});
    if (next == utc) break;
    utc = next;
  }
  if (utc + zone.secondsFromGMT(Date{utc}) != local) return std::nullopt;
  return utc;
}

struct ClockTextParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  // Separates a bare date from one with a written 00:00: the bare date means the start of the day,
  // while a written midnight that the zone skips gives nothing.
  bool dateOnly = true;
  std::optional<long> offsetSeconds;  // nothing: the device's zone
};

std::optional<ClockTextParts> clockTextSplit(std::string_view text) {
  ClockTextParts p;
  // The length test comes first, so the fixed positions read here and below exist.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!clockTextDigits(text.substr(0, 4), p.year) || !clockTextDigits(text.substr(5, 2), p.month) ||
      !clockTextDigits(text.substr(8, 2), p.day)) {
    return std::nullopt;
  }
  if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > clockTextDaysInMonth(p.year, p.month)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(10);
  if (rest.empty()) return p;
  p.dateOnly = false;
  if (rest.front() != 'T' || rest.size() < 6 || rest[3] != ':') return std::nullopt;
  if (!clockTextDigits(rest.substr(1, 2), p.hour) || !clockTextDigits(rest.substr(4, 2), p.minute)) return std::nullopt;
  rest.remove_prefix(6);
  if (!rest.empty() && rest.front() == ':') {
    if (rest.size() < 3 || !clockTextDigits(rest.substr(1, 2), p.second)) return std::nullopt;
    rest.remove_prefix(3);
    if (!rest.empty() && rest.front() == '.') {
      // Counts the point as well as the digits, so 1 means a point with no digits and 10 is the
      // limit of nine digits. For ".25" it is 3, and the text read is "0.25".
      std::size_t n = 1;
      while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
      if (n == 1 || n > 10) return std::nullopt;
      std::string digits = "0" + std::string(rest.substr(0, n));
      std::from_chars(digits.data(), digits.data() + digits.size(), p.fraction);
      rest.remove_prefix(n);
    }
  }
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  if (rest == "Z") {
    p.offsetSeconds = 0;
  } else if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    int oh = 0, om = 0;
    std::string_view off = rest.substr(1);
    // Takes both +05:30 and +0530. The sign covers hours and minutes together, so -05:30 is -19800
    // seconds. With no suffix at all the offset stays unset and the zone decides.
    bool ok = (off.size() == 5 && off[2] == ':' && clockTextDigits(off.substr(0, 2), oh) &&
               clockTextDigits(off.substr(3, 2), om)) ||
              (off.size() == 4 && clockTextDigits(off.substr(0, 2), oh) && clockTextDigits(off.substr(2, 2), om));
    if (!ok || oh > 23 || om > 59) return std::nullopt;
    p.offsetSeconds = (oh * 3600L + om * 60L) * (rest.front() == '-' ? -1 : 1);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  return p;
}

std::string clockTextNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

// The end is exclusive, and NaN fails both comparisons.
bool isWithinClockRange(Date date) {
  return date.secondsSince1970 >= kClockRangeStartSeconds && date.secondsSince1970 < kClockRangeEndSeconds;
}

std::optional<Date> parseClockMoment(std::string_view text) {
  auto p = clockTextSplit(text);
  if (!p) return std::nullopt;
  // The wall time counted as if it were UTC; the branches below take the offset away, so
  // 12:00+05:30 becomes 06:30 UTC.
  double local = static_cast<double>(clockTextDaysFromCivil(p->year, static_cast<unsigned>(p->month),
                                                            static_cast<unsigned>(p->day))) *
                     86400.0 +
                 p->hour * 3600.0 + p->minute * 60.0 + p->second;
  std::optional<double> utc;
  if (p->offsetSeconds) {
    utc = local - static_cast<double>(*p->offsetSeconds);
  } else if (!p->dateOnly) {
    utc = clockTextLocalToUtc(local, TimeZone::current());
  } else {
    // Midnight may be skipped by a clock change: the day starts at its first moment.
    TimeZone zone = TimeZone::current();
    auto gregorian = Calendar::named("gregorian");
    // Noon serves as a moment inside the wanted local day, because the calendar's day start is
    // asked for by moment and midnight itself may not exist.
    auto noon = clockTextLocalToUtc(local + 12 * 3600.0, zone);
    if (gregorian && noon) {
      gregorian->setTimeZone(zone);
      if (auto start = gregorian->startOfDayForDate(Date{*noon})) utc = start->secondsSince1970;
    }
    if (!utc) utc = clockTextLocalToUtc(local, zone);
  }
  if (!utc) return std::nullopt;
  // The fraction joins last, so the exact comparisons in the zone search work on whole seconds.
  Date moment{*utc + p->fraction};
  if (!isWithinClockRange(moment)) return std::nullopt;
  return moment;
}

std::optional<double> parseClockDuration(std::string_view text) {
  static constexpr std::pair<char, double> units[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
  if (text.size() < 2) return std::nullopt;
  char unit = text.back();
  std::string_view number = text.substr(0, text.size() - 1);
  // Keeps out signs, exponents and words such as "inf" that from_chars would read. A second point
  // passes here but stops the parse early, which the end-pointer test catches.
  for (char c : number) {
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  for (auto [u, factor] : units) {
    if (u == unit) {
      // A finite number can still overflow once multiplied by its unit. "1.5h" gives 5400.
      double seconds = value * factor;
      if (!std::isfinite(seconds)) return std::nullopt;
      return seconds;
    }
  }
  return std::nullopt;
}

Result<double> advanceDuration(std::string_view text, Date now) {
  std::string typed(text);
  auto seconds = parseClockDuration(text);
  if (!seconds) return Error::make("Clock", 1, "not a duration: " + typed + " (such as 90s, 15m, 2h or 1d)");
  double left = kClockRangeEndSeconds - now.secondsSince1970;
  // A step that lands exactly on the end is refused too, matching the exclusive range. With 216000
  // seconds left, the message offers 2d, rounded down from 2.5.
  if (!(*seconds < left)) {
    return Error::make("Clock", 2,
                       typed + " goes past the end of the calendar (9999-12-31); at most " +
                           clockTextNumber(std::floor(left / 86400.0)) + "d from now");
  }
  return *seconds;
}

}  // namespace ns
