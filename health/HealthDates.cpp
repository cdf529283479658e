#include "health/HealthDates.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace health {
namespace {

constexpr const char* kParseFailure = "RNVeltrum: An error occured while trying parse ISO8601 date from string";
constexpr const char* kBuildFailure = "RNVeltrum: An error occured while trying parse ISO8601 string from date";

// Dates further out than this have no four-digit-year text worth giving; it also keeps the
// milliseconds well inside what ICU's calendar handles.
constexpr double kLimitSeconds = 1.0e13;

struct Formatter {
  std::unique_ptr<icu::SimpleDateFormat> format;
  std::string error;
};

// A new formatter every call: the device's time zone may change between calls.
Formatter makeFormatter() {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(
      icu::StringPiece(kHealthDatePattern.data(), static_cast<int32_t>(kHealthDatePattern.size())));
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return {nullptr, u_errorName(status)};
  std::string zoneName = ns::DeviceSettings::get("timeZone", "UTC");
  format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
  format->setLenient(false);
  return {std::move(format), {}};
}

}  // namespace

std::optional<ns::Date> parseISO8601DateFromString(std::string_view text) {
  Formatter f = makeFormatter();
  if (!f.format) {
    ns::logf("%@ (%@)", {kParseFailure, f.error});
    return std::nullopt;
  }
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::ParsePosition position(0);
  UDate when = f.format->parse(input, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return ns::Date{when / 1000.0};
}

std::optional<std::string> buildISO8601StringFromDate(ns::Date date) {
  double seconds = date.secondsSince1970;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kLimitSeconds) {
    ns::logf("%@ (%@)", {kBuildFailure, "no text for this date"});
    return std::nullopt;
  }
  Formatter f = makeFormatter();
  if (!f.format) {
    ns::logf("%@ (%@)", {kBuildFailure, f.error});
    return std::nullopt;
  }
  icu::UnicodeString out;
  f.format->format(seconds * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace health
