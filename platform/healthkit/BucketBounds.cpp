#include "platform/healthkit/BucketBounds.h"

#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthError.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>

namespace hk::detail {

struct BucketBounds::Calendar {
  std::unique_ptr<icu::Calendar> calendar;
};

namespace {

constexpr long long kMaxSteps = 4'000'000;  // beyond any date the store keeps, in days

std::shared_ptr<BucketBounds::Calendar> deviceCalendar() {
  std::string zone = ns::DeviceSettings::get("timeZone", "UTC");
  std::string kind = ns::DeviceSettings::get("calendar", "gregorian");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  icu::Locale locale(("en_US@calendar=" + kind).c_str());
  auto out = std::make_shared<BucketBounds::Calendar>();
  out->calendar.reset(icu::Calendar::createInstance(tz.release(), locale, status));
  if (U_FAILURE(status) || !out->calendar) return nullptr;
  return out;
}

}  // namespace

ns::Result<BucketBounds> BucketBounds::make(ns::Date anchor, const IntervalComponents& i) {
  auto invalid = [] { return makeError(ErrorCode::invalidArgument, "The statistics interval must be positive"); };
  for (long long v : {i.year, i.month, i.day, i.hour, i.minute, i.second})
    if (v < 0 || v > kMaxSteps) return invalid();
  if (i.year == 0 && i.month == 0 && i.day == 0 && i.hour == 0 && i.minute == 0 && i.second == 0) return invalid();
  if (!std::isfinite(anchor.secondsSince1970)) return makeError(ErrorCode::invalidArgument, "The anchor date is invalid");
  std::shared_ptr<Calendar> calendar;
  if (i.year || i.month || i.day) {
    calendar = deviceCalendar();
    if (!calendar) return makeError(ErrorCode::invalidArgument, "The device calendar is not available");
  }
  return BucketBounds(anchor, i, std::move(calendar));
}

BucketBounds::BucketBounds(ns::Date anchor, const IntervalComponents& i, std::shared_ptr<Calendar> calendar)
    : anchor_(anchor),
      interval_(i),
      fixedSeconds_(static_cast<double>(i.hour) * 3600 + static_cast<double>(i.minute) * 60 + static_cast<double>(i.second)),
      approximateLength_(fixedSeconds_ + static_cast<double>(i.day) * 86400 + static_cast<double>(i.month) * 2629746 +
                         static_cast<double>(i.year) * 31556952),
      calendar_(std::move(calendar)) {}

ns::Date BucketBounds::start(long long k) const {
  double t = anchor_.secondsSince1970;
  if (calendar_) {
    icu::Calendar& cal = *calendar_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(t * 1000.0, status);
    auto add = [&](UCalendarDateFields field, long long per) {
      if (per == 0) return;
      long long steps = std::clamp<long long>(k * per, -kMaxSteps * 12, kMaxSteps * 12);
      cal.add(field, static_cast<int32_t>(steps), status);
    };
    add(UCAL_YEAR, interval_.year);
    add(UCAL_MONTH, interval_.month);
    add(UCAL_DATE, interval_.day);
    double ms = cal.getTime(status);
    if (U_SUCCESS(status)) t = ms / 1000.0;
  }
  return ns::Date{t + static_cast<double>(k) * fixedSeconds_};
}

long long BucketBounds::indexOf(ns::Date t) const {
  double estimate = std::floor((t.secondsSince1970 - anchor_.secondsSince1970) / approximateLength_);
  long long k = static_cast<long long>(std::clamp(estimate, -1e15, 1e15));
  // The estimate is close; month and year lengths, daylight-saving days and rounding move it a
  // few steps at most.
  while (start(k) > t) --k;
  while (start(k + 1) <= t) ++k;
  return k;
}

}  // namespace hk::detail
