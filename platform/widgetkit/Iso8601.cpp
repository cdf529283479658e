/*
 * Writes a moment as local date and time with its UTC offset, in the zone the device settings
 * name. The offset is added to the seconds first; the sum is then split into whole days and a
 * second of the day, and the days into year, month and day with integer arithmetic.
 */
#include "platform/foundation/Device.h"
#include "platform/widgetkit/Timeline.h"

#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace wk {
namespace {

std::unique_ptr<icu::TimeZone> deviceZone() {
  std::string id = ns::DeviceSettings::get("timeZone", "UTC");
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

}  // namespace

std::string iso8601(ns::Date date) {
  double seconds = date.secondsSince1970;
  if (!std::isfinite(seconds)) seconds = 0;
  auto zone = deviceZone();
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  zone->getOffset(seconds * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) raw = dst = 0;
  int offsetMinutes = (raw + dst) / 60000;
  // Days from the civil date algorithm, so no host time zone or libc range limit is involved.
  double local = std::floor(seconds) + offsetMinutes * 60.0;
  // Rounding down matters before 1970: in UTC, -1 second gives day -1 and second 86399, not day 0
  // and a negative second.
  auto days = static_cast<long long>(std::floor(local / 86400.0));
  auto secondOfDay = static_cast<long long>(local - static_cast<double>(days) * 86400.0);
  // Years here begin in March, so the leap day comes last. Day 0 gives era 4, yoe 369, doy 306 and
  // mp 10, which is January 1 of 1969 until the step for m <= 2 makes it 1970.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char text[160];
  char sign = offsetMinutes < 0 ? '-' : '+';
  int off = std::abs(offsetMinutes);
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld%c%02d:%02d", y, m, d, secondOfDay / 3600,
                secondOfDay / 60 % 60, secondOfDay % 60, sign, off / 60, off % 60);
  return text;
}

}  // namespace wk
