/*
 * Converts between instants and timestamps such as 2000-03-01T00:00:00Z, with its own calendar
 * arithmetic in both directions. Reading goes through one strict parser that walks the text left
 * to right, checks the field ranges and only then computes seconds since 1970; the two public
 * readers differ only in how they treat a fraction. Writing shifts the instant by the zone's
 * offset, splits it into day and time of day, and formats those.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/IcuSupport.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace ns {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. For 2000-03-01, era is 5 and yoe, doy and doe are all 0, giving 5 * 146097
  // - 719468 = 11017.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  // Integer division truncates toward zero, so negative day counts are shifted first to round down
  // and keep doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads fixed-width decimal fields from the text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  // A failed read may already have moved the position, so the caller has to give up on the text at
  // the first false.
  bool digits(int count, int& out) {
    if (pos_ + static_cast<size_t>(count) > text_.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      char c = text_[pos_++];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  }
  // Leaves the position alone on a mismatch, which lets callers probe for an optional character.
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  std::optional<char> peek() const { return pos_ < text_.size() ? std::optional<char>(text_[pos_]) : std::nullopt; }
  bool atEnd() const { return pos_ == text_.size(); }
  // One or more digits after a decimal point, as a fraction of a second: the double nearest to
  // them, so that a text written with enough digits reads back as exactly the instant it was.
  bool fraction(double& out) {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    if (pos_ == start) return false;
    std::string digits = "0.";
    digits.append(text_.substr(start, pos_ - start));
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec == std::errc::result_out_of_range) out = 0;  // below the smallest double: nothing
    return end == digits.data() + digits.size();
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

enum class Fraction { required, refused, optional };

std::optional<Date> parseInternet(std::string_view text, Fraction fractionRule) {
  Reader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') || !r.digits(2, day) ||
      !r.literal('T') || !r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':') ||
      !r.digits(2, second)) {
    return std::nullopt;
  }
  double fraction = 0;
  if (r.literal('.')) {
    // With Fraction::optional the point may be absent, but once present it needs at least one
    // digit after it.
    if (fractionRule == Fraction::refused || !r.fraction(fraction)) return std::nullopt;
  } else if (fractionRule == Fraction::required) {
    return std::nullopt;
  }
  int offsetSeconds = 0;
  if (r.literal('Z')) {
    offsetSeconds = 0;
  } else {
    std::optional<char> sign = r.peek();
    if (!sign || (*sign != '+' && *sign != '-')) return std::nullopt;
    r.literal(*sign);
    int oh = 0, om = 0;
    if (!r.digits(2, oh)) return std::nullopt;
    r.literal(':');  // "+01:00" and "+0100" alike
    if (!r.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted below:
    // 12:00:00+01:00 gives 3600 and becomes 11:00:00 UTC.
    offsetSeconds = (*sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  if (!r.atEnd()) return std::nullopt;
  // The month is tested before daysInMonth uses it as an array index. A second of 60 is refused,
  // so leap seconds do not parse.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Whole seconds stay exact in a double for four-digit years, so rounding happens only when the
  // fraction is added last.
  double seconds = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offsetSeconds;
  return Date{seconds + fraction};
}

}  // namespace

std::optional<std::string> ISO8601DateFormatter::stringFromDate(Date date) const {
  std::optional<double> ms = icu_support::toIcuMillis(date);
  if (!ms) return std::nullopt;
  const int offset = timeZone.secondsFromGMT(date);
  const double localMs = *ms + offset * 1000.0;
  // Rounding down keeps the time of day non-negative before 1970: in UTC, -1 ms gives day -1 and
  // 86399999 ms, which is 1969-12-31T23:59:59.999.
  const auto days = static_cast<std::int64_t>(std::floor(localMs / 86'400'000.0));
  const auto msOfDay = static_cast<std::int64_t>(localMs - static_cast<double>(days) * 86'400'000.0);
  Civil c = civilFromDays(days);
  // The layout has exactly four year digits, the same number the parser reads.
  if (c.year < 0 || c.year > 9999) return std::nullopt;
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(c.year), c.month,
                        c.day, static_cast<int>(msOfDay / 3'600'000), static_cast<int>(msOfDay / 60'000 % 60),
                        static_cast<int>(msOfDay / 1000 % 60));
  std::string out(buffer, static_cast<size_t>(n));
  if (withFractionalSeconds) {
    std::snprintf(buffer, sizeof buffer, ".%03d", static_cast<int>(msOfDay % 1000));
    out += buffer;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    // The sign is printed separately, so the fields come from the magnitude: -12600 gives 3 and
    // 30, written -03:30.
    int a = offset < 0 ? -offset : offset;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buffer;
  }
  return out;
}

std::optional<Date> ISO8601DateFormatter::dateFromString(std::string_view text) const {
  return parseInternet(text, withFractionalSeconds ? Fraction::required : Fraction::refused);
}

std::optional<Date> ISO8601DateFormatter::parseAny(std::string_view text) {
  return parseInternet(text, Fraction::optional);
}

}  // namespace ns
