#include "platform/foundation/CalendarRecurrence.h"

#include "platform/foundation/DateComponents.h"
#include "platform/foundation/TimeZone.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace ns {
namespace {

constexpr double kTwoTo63Ms = 9223372036854775808.0;
constexpr std::int64_t kWholeMsPerHour = 3'600'000;
constexpr std::int64_t kWholeMsPerDay = 24 * kWholeMsPerHour;
constexpr std::int64_t kMonthsPerGregorianCycle = 4800;  // 400 years: month lengths repeat

// Steps and wall times small enough for plain arithmetic, well inside what the calendar takes.
constexpr std::int64_t kQuickStepLimit = 10'000'000;
constexpr std::int64_t kQuickWallLimitMs = 100'000'000'000'000;  // about the year 5138
// How far a local time must lie from a clock change to be neither skipped nor repeated.
constexpr double kQuietSeconds = 36 * 3600;

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Calendars whose months are the Gregorian ones (they differ only in how they number years).
constexpr std::string_view kGregorianMonthCalendars[] = {"gregorian", "iso8601", "buddhist", "japanese",
                                                         "republic-of-china"};

bool hasGregorianMonths(const Calendar& calendar) {
  for (std::string_view id : kGregorianMonthCalendars) {
    if (calendar.identifier() == id) return true;
  }
  return false;
}

bool isGregorianLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of a month given as a count of months from January of year 0 modulo the 400-year cycle.
int gregorianMonthLength(std::int64_t monthIndex) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t year = monthIndex / 12;
  int month = static_cast<int>(monthIndex % 12);  // 0 = January
  return month == 1 && isGregorianLeapYear(year) ? 29 : kDays[month];
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::optional<std::int64_t> wholeMillisecondsFromSeconds(double seconds) {
  double ms = std::round(seconds * 1000.0);  // std::round takes halves away from zero
  if (!std::isfinite(ms) || ms >= kTwoTo63Ms || ms < -kTwoTo63Ms) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

// The proleptic Gregorian date of a day count since 1970-01-01.
CalendarRecurrence::CivilDate CalendarRecurrence::civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t CalendarRecurrence::daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarRecurrence::CalendarRecurrence(Calendar calendar, std::int64_t anchorMs, Step step, std::int64_t interval)
    : calendar_(std::move(calendar)), anchorMs_(anchorMs), step_(step), interval_(interval) {}

std::optional<std::pair<std::int64_t, std::int64_t>> CalendarRecurrence::firstAfter(std::int64_t nowMs) {
  if (anchorMs_ > nowMs) return std::make_pair(std::int64_t{0}, anchorMs_);
  std::int64_t k = estimateSteps(nowMs - anchorMs_);
  // Occurrences never go backwards: the estimate is corrected by jumps while far off, then by
  // single steps, which always settle.
  for (int round = 0;; ++round) {
    const bool jump = round < 32;
    auto at = occurrence(k);
    if (!at) return std::nullopt;
    if (*at <= nowMs) {
      if (k == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
      k += jump ? std::max<std::int64_t>(1, estimateSteps(nowMs - *at) - 1) : 1;
      continue;
    }
    if (k == 0) return std::make_pair(k, *at);
    auto before = occurrence(k - 1);
    if (!before) return std::nullopt;
    if (*before <= nowMs) return std::make_pair(k, *at);
    k -= jump ? std::min(k, std::max<std::int64_t>(1, estimateSteps(*before - nowMs))) : 1;
  }
}

std::optional<std::int64_t> CalendarRecurrence::occurrence(std::int64_t k) {
  if (k < 0) return std::nullopt;
  for (const auto& [key, value] : recent_) {
    if (key == k) return value;
  }
  auto value = compute(k);
  recent_[1] = recent_[0];
  recent_[0] = {k, value};
  return value;
}

std::optional<std::int64_t> CalendarRecurrence::compute(std::int64_t k) {
  if (k == 0) return anchorMs_;
  auto steps = checkedMul(k, interval_);
  if (!steps) return std::nullopt;
  switch (step_) {
    case Step::hour: {
      auto offset = checkedMul(*steps, kWholeMsPerHour);
      return offset ? checkedAdd(anchorMs_, *offset) : std::nullopt;
    }
    // Whole days on local time are one addition from the anchor, however many steps.
    case Step::day:
      if (auto quick = awayFromClockChanges(plainDaysWallMs(*steps, 1))) return quick;
      return added(DateComponents::of(CalendarUnit::day, *steps));
    case Step::week:
      if (auto quick = awayFromClockChanges(plainDaysWallMs(*steps, 7))) return quick;
      return added(DateComponents::of(CalendarUnit::weekOfYear, *steps));
    case Step::month:
      return monthly(k, *steps);
  }
  return std::nullopt;
}

// Local wall time (as milliseconds on a clock without zone) of the anchor plus whole days.
std::optional<std::int64_t> CalendarRecurrence::plainDaysWallMs(std::int64_t steps, std::int64_t daysPerStep) {
  if (steps > kQuickStepLimit) return std::nullopt;
  return anchorWallMs() + steps * daysPerStep * kWholeMsPerDay;
}

std::int64_t CalendarRecurrence::anchorWallMs() {
  if (!anchorWallMs_) {
    anchorWallMs_ = anchorMs_ + std::int64_t{calendar_.timeZone().secondsFromGMT(anchorDate())} * 1000;
  }
  return *anchorWallMs_;
}

// The moment of a local wall time, found without the calendar when the zone's offset does not
// change for a day and a half on either side (so the time is neither skipped nor repeated).
std::optional<std::int64_t> CalendarRecurrence::awayFromClockChanges(std::optional<std::int64_t> wallMs) {
  if (!wallMs || *wallMs > kQuickWallLimitMs || *wallMs < 0) return std::nullopt;
  const TimeZone zone = calendar_.timeZone();
  const std::int64_t guess = *wallMs - (anchorWallMs() - anchorMs_);  // at the anchor's offset
  const Date around = Date::fromMilliseconds(static_cast<double>(guess));
  auto change = zone.nextDaylightSavingTimeTransitionAfterDate(around.adding(-kQuietSeconds));
  if (change && change->secondsSince1970 <= around.secondsSince1970 + kQuietSeconds) return std::nullopt;
  return *wallMs - std::int64_t{zone.secondsFromGMT(around)} * 1000;
}

std::optional<std::int64_t> CalendarRecurrence::added(const DateComponents& step) {
  auto date = calendar_.dateByAddingComponents(step, anchorDate());
  if (!date) return std::nullopt;
  return wholeMillisecondsFromSeconds(date->secondsSince1970);
}

Date CalendarRecurrence::anchorDate() const { return Date::fromMilliseconds(static_cast<double>(anchorMs_)); }

std::int64_t CalendarRecurrence::estimateSteps(std::int64_t spanMs) const {
  static constexpr std::int64_t kStepMs[] = {kWholeMsPerHour, kWholeMsPerDay, 7 * kWholeMsPerDay, 2'629'746'000};
  auto step = checkedMul(kStepMs[static_cast<int>(step_)], interval_);
  return step ? spanMs / *step : 0;
}

std::optional<std::int64_t> CalendarRecurrence::monthly(std::int64_t k, std::int64_t months) {
  if (!hasGregorianMonths(calendar_)) return monthlyInAnyCalendar(k);
  auto days = gregorianClampCorrection(k);
  if (!days) return std::nullopt;
  if (months <= kQuickStepLimit) {
    const CivilDate& a = *anchorCivil_;
    const std::int64_t index = a.year * 12 + (a.month - 1) + months;
    const std::int64_t year = floorDiv(index, 12);
    const int month = static_cast<int>(index - year * 12) + 1;
    const int plainDay = std::min(a.day, gregorianMonthLength((((year % 400) + 400) % 400) * 12 + month - 1));
    const std::int64_t timeOfDay = anchorWallMs() - floorDiv(anchorWallMs(), kWholeMsPerDay) * kWholeMsPerDay;
    const std::int64_t wall =
        daysFromCivil(year, month, plainDay + static_cast<int>(*days)) * kWholeMsPerDay + timeOfDay;
    if (auto quick = awayFromClockChanges(wall)) return quick;
  }
  DateComponents step = DateComponents::of(CalendarUnit::month, months);
  step.day = *days;  // months first, then back to the clamped day, in one addition
  return added(step);
}

// How many days before the plain k-month day the chained one lies (0 or less).
std::optional<std::int64_t> CalendarRecurrence::gregorianClampCorrection(std::int64_t k) {
  if (!anchorCivil_) anchorCivil_ = civilFromDays(floorDiv(anchorWallMs(), kWholeMsPerDay));
  const CivilDate& a = *anchorCivil_;
  if (a.day <= 28) return 0;  // no month is shorter
  const std::int64_t yearInCycle = ((a.year % 400) + 400) % 400;
  const std::int64_t start = yearInCycle * 12 + (a.month - 1);
  const std::int64_t stride = interval_ % kMonthsPerGregorianCycle;
  // The lengths repeat every cycle, so no more than one cycle of steps needs looking at.
  const std::int64_t span = std::min<std::int64_t>(k, kMonthsPerGregorianCycle);
  int chained = a.day;
  std::int64_t index = start;
  for (std::int64_t j = 1; j <= span && chained > 28; ++j) {
    index = (index + stride) % kMonthsPerGregorianCycle;
    chained = std::min(chained, gregorianMonthLength(index));
  }
  std::int64_t last = (start + (k % kMonthsPerGregorianCycle) * stride) % kMonthsPerGregorianCycle;
  int plain = std::min(a.day, gregorianMonthLength(last));
  return std::int64_t{chained} - plain;
}

// Other calendars: the month steps chained one by one on local wall time (a copy of the calendar
// in UTC), resolved to a moment once at the end.
std::optional<std::int64_t> CalendarRecurrence::monthlyInAnyCalendar(std::int64_t k) {
  if (!wall_) {
    wallCalendar_ = calendar_;
    wallCalendar_->setTimeZone(TimeZone::utc());
    TimeZone zone = calendar_.timeZone();
    wall_ = anchorDate().adding(zone.secondsFromGMT(anchorDate()));
    previousWall_.reset();
    wallIndex_ = 0;
  }
  if (k == wallIndex_ - 1 && previousWall_) return wallToMs(*previousWall_);
  if (k < wallIndex_) {
    wall_.reset();
    return monthlyInAnyCalendar(k);
  }
  while (wallIndex_ < k) {
    auto next = wallCalendar_->dateByAddingUnit(CalendarUnit::month, interval_, *wall_);
    if (!next) return std::nullopt;
    previousWall_ = wall_;
    wall_ = next;
    ++wallIndex_;
  }
  return wallToMs(*wall_);
}

std::optional<std::int64_t> CalendarRecurrence::wallToMs(Date wall) {
  using U = CalendarUnit;
  auto fields =
      wallCalendar_->components({U::era, U::year, U::month, U::day, U::hour, U::minute, U::second, U::nanosecond}, wall);
  if (!fields) return std::nullopt;
  auto date = calendar_.dateFromComponents(*fields);
  if (!date) return std::nullopt;
  return wholeMillisecondsFromSeconds(date->secondsSince1970);
}

}  // namespace ns
