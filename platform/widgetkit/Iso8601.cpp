#include "platform/foundation/Device.h"
#include "platform/widgetkit/Timeline.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>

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
  auto days = static_cast<long long>(std::floor(local / 86400.0));
  auto secondOfDay = static_cast<long long>(local - static_cast<double>(days) * 86400.0);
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

std::optional<ns::Date> parseIso8601(std::string_view text) {
  static const std::regex pattern(
      R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$)");
  std::cmatch m;
  if (!std::regex_match(text.begin(), text.end(), m, pattern)) return std::nullopt;
  auto num = [&](int i) { return std::stoi(m[i].str()); };
  int year = num(1), month = num(2), day = num(3), hour = num(4), minute = num(5);
  int second = m[6].matched ? num(6) : 0;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  double fraction = m[7].matched ? std::stod("0." + m[7].str()) : 0;

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZone> zone;
  if (m[8].matched) {
    std::string z = m[8].str();
    int offset = 0;
    if (z != "Z") {
      std::string digits;
      for (char c : z.substr(1)) {
        if (c != ':') digits += c;
      }
      offset = (std::stoi(digits.substr(0, 2)) * 60 + std::stoi(digits.substr(2, 2))) * (z[0] == '-' ? -1 : 1);
    }
    zone.reset(icu::TimeZone::getGMT()->clone());
    zone->setRawOffset(offset * 60000);
  } else {
    zone = deviceZone();
  }
  icu::GregorianCalendar calendar(zone.release(), status);
  if (U_FAILURE(status)) return std::nullopt;
  calendar.setLenient(false);
  calendar.clear();
  calendar.set(year, month - 1, day, hour, minute, second);
  UDate millis = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return ns::Date{millis / 1000.0 + fraction};
}

}  // namespace wk
