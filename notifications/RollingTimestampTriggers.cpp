/*
 * Works out when a repeating timestamp trigger fires next, builds and parses the notification ids
 * for those moments, and keeps the trigger records in user defaults. A trigger in JSON form is
 * checked and reduced to an anchor, a frequency and an interval. An occurrence series then turns
 * step numbers into moments, by plain arithmetic where it can and by the calendar otherwise, and a
 * search picks the first step later than now. Records pass through the same sanitizer on the way
 * in and out of the store, so both directions apply the same rules.
 */
#include "notifications/RollingTimestampTriggers.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace {

// 2^63 is exact as a double while the largest int64 is not, so range checks compare against this
// bound before any cast.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr std::int64_t kMsPerHour = 3'600'000;

// Returns a pointer into dict, valid while dict lives and is not changed. Null means a non-object
// or a missing key; a member holding JSON null gives a non-null pointer, and callers rely on that
// difference.
const ns::Value* triggerMember(const ns::Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(std::string(key));
  return it == dict.end() ? nullptr : &*it;
}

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

bool isNonEmptyString(const ns::Value* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

// The parts of a trigger that decide its occurrences, once checked.
struct RollingSchedule {
  // Greater than zero, since the timestamp is read with zero and negatives refused.
  std::int64_t anchorMs;
  // Between Hourly and Monthly, which lets estimateSteps use it as an array index.
  std::int64_t frequency;
  // At least 1, so a step has a positive length and the estimate does not divide by zero.
  std::int64_t interval;
};

// Yields nothing unless type is 0, the timestamp is positive and the frequency is in range. The
// interval is treated more loosely than in isRollingTimestampTrigger: a repeatInterval of 0 is
// refused there but counts as 1 here.
std::optional<RollingSchedule> scheduleFromTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return std::nullopt;
  auto type = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "type"), false, true);
  if (!type || *type != 0) return std::nullopt;
  auto anchor = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "timestamp"), false, false);
  if (!anchor) return std::nullopt;
  // Zero and negatives are let through the number check so that the range test on the next line
  // alone decides.
  auto frequency = RollingTimestampTriggers::rollingIntegerNumberFromObject(triggerMember(trigger, "repeatFrequency"), true, true);
  if (!frequency || *frequency < RollingTimestampTriggers::Hourly || *frequency > RollingTimestampTriggers::Monthly) return std::nullopt;
  return RollingSchedule{*anchor, *frequency, RollingTimestampTriggers::rollingRepeatIntervalFromTrigger(trigger)};
}

constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;
constexpr std::int64_t kMonthsPerGregorianCycle = 4800;  // 400 years: month lengths repeat

// Calendars whose months are the Gregorian ones (they differ only in how they number years).
constexpr std::string_view kGregorianMonthCalendars[] = {"gregorian", "iso8601", "buddhist", "japanese",
                                                         "republic-of-china"};

// Decides between the arithmetic month path and the step-by-step one. An identifier that is not in
// the list takes the slower path through the calendar.
bool hasGregorianMonths(const ns::Calendar& calendar) {
  for (std::string_view id : kGregorianMonthCalendars) {
    if (calendar.identifier() == id) return true;
  }
  return false;
}

bool isGregorianLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of a month given as a count of months from March of year 0 modulo the 400-year cycle.
int gregorianMonthLength(std::int64_t monthIndex) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The index must not be negative and starts at January of year 0. For year 24 of the cycle,
  // February is 24 * 12 + 1 = 289, which gives year 24, month 1 and therefore 29 days.
  std::int64_t year = monthIndex / 12;
  int month = static_cast<int>(monthIndex % 12);  // 0 = January
  return month == 1 && isGregorianLeapYear(year) ? 29 : kDays[month];
}

// The proleptic Gregorian date of a day count since 1970-01-01.
struct CivilDate {
  std::int64_t year;
  int month;  // 1...12
  int day;
};

// Counts years from 1 March, so that a leap day falls at the end of a year and does not shift the
// other months. For z = 0 the shifted count is 719468: era 4, day 135080 of the era, year 369 of
// the era, day 306 of that year, which comes out as 1 January 1970.
CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  // Rounds towards minus infinity, so doe stays within 0 to 146096 for days before the era starts
  // as well.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp numbers the months from March = 0, so 10 and 11 are January and February, which belong to
  // the next civil year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Division in C++ drops the fraction towards zero, which would put a time just before 1970 on the
// wrong day. Here floorDiv(-1, kMsPerDay) is -1, not 0. The divisor must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Occurrence k of a schedule is the anchor plus k steps, each found by one calendar addition from
// the anchor, so a reminder keeps its local time of day after a clock change it happened to
// fall into. Monthly steps chain only in the day of the month: once a short month has clamped the
// day (31 January, 28 February), later months keep the clamped day.
class RollingOccurrenceSeries {
 public:
  RollingOccurrenceSeries(const RollingSchedule& schedule, ns::Calendar calendar)
      : schedule_(schedule), calendar_(std::move(calendar)) {}

  // The first occurrence later than now, or nothing when the calendar cannot reach it.
  std::optional<std::pair<std::int64_t, std::int64_t>> firstAfter(std::int64_t nowMs) {
    // The anchor itself is occurrence 0, so a trigger that has not started yet needs no search.
    if (schedule_.anchorMs > nowMs) return std::make_pair(std::int64_t{0}, schedule_.anchorMs);
    // Takes a daily trigger anchored at 09:00, asked ten days later at 12:00. The estimate is 10,
    // that occurrence is three hours old, so k moves to 11, and because occurrence 10 is not later
    // than now the answer is 11.
    std::int64_t k = estimateSteps(nowMs - schedule_.anchorMs);
    // Occurrences never go backwards: the estimate is corrected by jumps while far off, then by
    // single steps, which always settle.
    for (int round = 0;; ++round) {
      // Jumps rest on average step lengths and could swing back and forth around the target. After
      // 32 rounds the search moves one step at a time, which cannot do that.
      const bool jump = round < 32;
      auto at = occurrence(k);
      if (!at) return std::nullopt;
      if (*at <= nowMs) {
        if (k == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        // Goes one step less than estimated so as not to overshoot, but at least one so that the
        // loop advances.
        k += jump ? std::max<std::int64_t>(1, estimateSteps(nowMs - *at) - 1) : 1;
        continue;
      }
      if (k == 0) return std::make_pair(k, *at);
      // A later occurrence is the answer just when its predecessor is not later than now, so the
      // step before has to be looked at too.
      auto before = occurrence(k - 1);
      if (!before) return std::nullopt;
      if (*before <= nowMs) return std::make_pair(k, *at);
      // The min with k keeps the index from going below the anchor.
      k -= jump ? std::min(k, std::max<std::int64_t>(1, estimateSteps(*before - nowMs))) : 1;
    }
  }

  // Failed steps are remembered as well as found ones. The cache has no link to the schedule,
  // which holds because schedule_ and calendar_ do not change after construction.
  std::optional<std::int64_t> occurrence(std::int64_t k) {
    // The search asks for neighbours of what it just computed: keep the last two answers.
    for (const auto& [key, value] : recent_) {
      if (key == k) return value;
    }
    auto value = compute(k);
    recent_[1] = recent_[0];
    recent_[0] = {k, value};
    return value;
  }

 private:
  std::optional<std::int64_t> compute(std::int64_t k) {
    // The anchor is returned as given, without a trip through the calendar that could round or
    // move it.
    if (k == 0) return schedule_.anchorMs;
    // k times the interval can pass the int64 range for a huge interval. That ends the series
    // instead of wrapping round to an earlier time.
    auto steps = checkedMul(k, schedule_.interval);
    if (!steps) return std::nullopt;
    switch (schedule_.frequency) {
      // Hours are elapsed time, not wall time: step 3 with interval 2 is 21,600,000 ms after the
      // anchor, whatever the clocks do in between.
      case RollingTimestampTriggers::Hourly: {
        auto offset = checkedMul(*steps, kMsPerHour);
        return offset ? checkedAdd(schedule_.anchorMs, *offset) : std::nullopt;
      }
      case RollingTimestampTriggers::Daily:
        // The arithmetic result is used when no clock change is near. Otherwise the calendar
        // decides what a skipped or repeated local time means.
        if (auto quick = awayFromClockChanges(plainDaysWallMs(*steps, 1))) return quick;
        return added(ns::DateComponents::of(ns::CalendarUnit::day, *steps));
      case RollingTimestampTriggers::Weekly:
        if (auto quick = awayFromClockChanges(plainDaysWallMs(*steps, 7))) return quick;
        return added(ns::DateComponents::of(ns::CalendarUnit::weekOfYear, *steps));
      case RollingTimestampTriggers::Monthly:
        return monthly(k, *steps);
      default:
        return std::nullopt;
    }
  }

  // Local wall time (as milliseconds on a clock without zone) of the anchor plus whole days.
  std::optional<std::int64_t> plainDaysWallMs(std::int64_t steps, std::int64_t daysPerStep) {
    // At the limit, weekly steps add about 6 * 10^15 ms, well within int64. Larger counts go to
    // the calendar.
    if (steps > kQuickStepLimit) return std::nullopt;
    return anchorWallMs() + steps * daysPerStep * kMsPerDay;
  }

  // Computed once and kept, because each quick step starts from it. An anchor at 07:00 UTC in a
  // zone two hours ahead gives 09:00 on this clock.
  std::int64_t anchorWallMs() {
    if (!anchorWallMs_) {
      anchorWallMs_ = schedule_.anchorMs + std::int64_t{calendar_.timeZone().secondsFromGMT(anchorDate())} * 1000;
    }
    return *anchorWallMs_;
  }

  // The moment of a local wall time, found without the calendar when the zone's offset does not
  // change for a day and a half on either side (so the time is neither skipped nor repeated).
  std::optional<std::int64_t> awayFromClockChanges(std::optional<std::int64_t> wallMs) {
    // Wall times before 1970 or past the limit are left to the calendar.
    if (!wallMs || *wallMs > kQuickWallLimitMs || *wallMs < 0) return std::nullopt;
    const ns::TimeZone zone = calendar_.timeZone();
    // Only a first guess, which may be off by the difference between two offsets. With a 09:00
    // winter anchor at +1 and a summer date at +2, the guess is 08:00 UTC. The offset found there
    // is +2, so the result is 07:00 UTC, again 09:00 local.
    const std::int64_t guess = *wallMs - (anchorWallMs() - schedule_.anchorMs);  // at the anchor's offset
    const ns::Date around = ns::Date::fromMilliseconds(static_cast<double>(guess));
    // Asking from 36 hours before the guess lets one query cover both sides: the first change
    // after that point either falls inside the window or lies beyond it. No change at all also
    // counts as quiet.
    auto change = zone.nextDaylightSavingTimeTransitionAfterDate(around.adding(-kQuietSeconds));
    if (change && change->secondsSince1970 <= around.secondsSince1970 + kQuietSeconds) return std::nullopt;
    return *wallMs - std::int64_t{zone.secondsFromGMT(around)} * 1000;
  }

  // Adds the whole step to the anchor in one go, so that clock changes passed on the way leave no
  // trace. A date out of the calendar's reach, or one that does not fit in milliseconds, gives
  // nothing.
  std::optional<std::int64_t> added(const ns::DateComponents& step) {
    auto date = calendar_.dateByAddingComponents(step, anchorDate());
    if (!date) return std::nullopt;
    return RollingTimestampTriggers::millisecondsFromSeconds(date->secondsSince1970);
  }

  ns::Date anchorDate() const { return ns::Date::fromMilliseconds(static_cast<double>(schedule_.anchorMs)); }

  // A rough count for the search, which corrects it afterwards. The month entry is the mean
  // Gregorian month, 146097 days over 4800 months. If the step length overflows, the result is 0
  // and the search goes on from where it stands.
  std::int64_t estimateSteps(std::int64_t spanMs) const {
    static constexpr std::int64_t kStepMs[] = {kMsPerHour, kMsPerDay, 7 * kMsPerDay, 2'629'746'000};
    auto step = checkedMul(kStepMs[schedule_.frequency], schedule_.interval);
    return step ? spanMs / *step : 0;
  }

  // Takes both k and the month count because the clamped day depends on which months are visited,
  // not just on the last one. From 31 January with interval 2 the series visits March, May and
  // July, so the day stays 31 until September makes it 30.
  std::optional<std::int64_t> monthly(std::int64_t k, std::int64_t months) {
    if (!hasGregorianMonths(calendar_)) return monthlyInAnyCalendar(k);
    // Must come before anchorCivil_ is read below, because this call fills it.
    auto days = gregorianClampCorrection(k);
    if (!days) return std::nullopt;
    if (months <= kQuickStepLimit) {
      const CivilDate& a = *anchorCivil_;
      // Counts months from January of year 0. For 31 January 2024 plus 2 months the index is
      // 24290, which is March 2024. The plain day is 31 and the correction -2, since February
      // already cut the day to 29, so the result is 29 March.
      const std::int64_t index = a.year * 12 + (a.month - 1) + months;
      const std::int64_t year = floorDiv(index, 12);
      const int month = static_cast<int>(index - year * 12) + 1;
      // The year is brought into 0 to 399 because gregorianMonthLength needs an index that is not
      // negative.
      const int plainDay = std::min(a.day, gregorianMonthLength((((year % 400) + 400) % 400) * 12 + month - 1));
      // The floored remainder is the time since local midnight, from 0 up to but not including a
      // full day, even when the anchor's wall time is negative.
      const std::int64_t timeOfDay = anchorWallMs() - floorDiv(anchorWallMs(), kMsPerDay) * kMsPerDay;
      const std::int64_t wall = daysFromCivil(year, month, plainDay + static_cast<int>(*days)) * kMsPerDay + timeOfDay;
      if (auto quick = awayFromClockChanges(wall)) return quick;
    }
    ns::DateComponents step = ns::DateComponents::of(ns::CalendarUnit::month, months);
    step.day = *days;  // months first, then back to the clamped day, in one addition
    return added(step);
  }

  // How many days before the plain k-month day the chained one lies (0 or less).
  std::optional<std::int64_t> gregorianClampCorrection(std::int64_t k) {
    if (!anchorCivil_) {
      ns::TimeZone zone = calendar_.timeZone();
      std::int64_t wallMs = schedule_.anchorMs + std::int64_t{zone.secondsFromGMT(anchorDate())} * 1000;
      // The day has to be the local one: an anchor late in the evening UTC can already be the 31st
      // in a zone further east.
      anchorCivil_ = civilFromDays(floorDiv(wallMs, kMsPerDay));
    }
    const CivilDate& a = *anchorCivil_;
    if (a.day <= 28) return 0;  // no month is shorter
    const std::int64_t yearInCycle = ((a.year % 400) + 400) % 400;
    const std::int64_t start = yearInCycle * 12 + (a.month - 1);
    // Reducing the interval leaves the visited months the same within the cycle and keeps the
    // products below small, even for a very large interval.
    const std::int64_t stride = schedule_.interval % kMonthsPerGregorianCycle;
    // The lengths repeat every cycle, so no more than one cycle of steps needs looking at.
    const std::int64_t span = std::min<std::int64_t>(k, kMonthsPerGregorianCycle);
    int chained = a.day;
    std::int64_t index = start;
    // Stops at 28, as no later month can lower the day further. From 31 January 2024 with interval
    // 1, the first February gives 29 and the one in 2025 gives 28.
    for (std::int64_t j = 1; j <= span && chained > 28; ++j) {
      index = (index + stride) % kMonthsPerGregorianCycle;
      chained = std::min(chained, gregorianMonthLength(index));
    }
    // Finds the final month directly, because the loop may have ended long before step k.
    std::int64_t last = (start + (k % kMonthsPerGregorianCycle) * stride) % kMonthsPerGregorianCycle;
    int plain = std::min(a.day, gregorianMonthLength(last));
    return std::int64_t{chained} - plain;
  }

  // Other calendars: the month steps chained one by one on local wall time (a copy of the
  // calendar in UTC), resolved to a moment once at the end.
  std::optional<std::int64_t> monthlyInAnyCalendar(std::int64_t k) {
    if (!wall_) {
      wallCalendar_ = calendar_;
      wallCalendar_->setTimeZone(ns::TimeZone::utc());
      ns::TimeZone zone = calendar_.timeZone();
      // Shifts the anchor by its local offset, so that the UTC copy of the calendar shows the
      // local date and time. No clock change can then disturb the chained month steps.
      wall_ = anchorDate().adding(zone.secondsFromGMT(anchorDate()));
      previousWall_.reset();
      wallIndex_ = 0;
    }
    if (k == wallIndex_ - 1 && previousWall_) {
      return wallToMs(*previousWall_);
    }
    if (k < wallIndex_) {
      // Clearing wall_ makes the call below set up the walk again with index 0, so it recurses
      // once at most.
      wall_.reset();
      return monthlyInAnyCalendar(k);
    }
    while (wallIndex_ < k) {
      auto next = wallCalendar_->dateByAddingUnit(ns::CalendarUnit::month, schedule_.interval, *wall_);
      // On failure the walk stays at the last step that worked, with index and dates still
      // matching.
      if (!next) return std::nullopt;
      previousWall_ = wall_;
      wall_ = next;
      ++wallIndex_;
    }
    return wallToMs(*wall_);
  }

  // Reads the fields on the UTC copy and resolves them in the real zone, which is where clock
  // changes come in. The era is included because a year number alone can be ambiguous in calendars
  // with several eras.
  std::optional<std::int64_t> wallToMs(ns::Date wall) {
    using U = ns::CalendarUnit;
    auto fields = wallCalendar_->components({U::era, U::year, U::month, U::day, U::hour, U::minute, U::second,
                                             U::nanosecond},
                                            wall);
    if (!fields) return std::nullopt;
    auto date = calendar_.dateFromComponents(*fields);
    if (!date) return std::nullopt;
    return RollingTimestampTriggers::millisecondsFromSeconds(date->secondsSince1970);
  }

  // Steps and wall times small enough for plain arithmetic, well inside what the calendar takes.
  static constexpr std::int64_t kQuickStepLimit = 10'000'000;
  static constexpr std::int64_t kQuickWallLimitMs = 100'000'000'000'000;  // about the year 5138
  static constexpr double kQuietSeconds = 36 * 3600;

  RollingSchedule schedule_;
  ns::Calendar calendar_;
  std::optional<std::int64_t> anchorWallMs_;
  // The key -1 marks an empty slot, as step numbers start at 0.
  std::pair<std::int64_t, std::optional<std::int64_t>> recent_[2] = {{-1, std::nullopt}, {-1, std::nullopt}};
  std::optional<CivilDate> anchorCivil_;
  std::optional<ns::Calendar> wallCalendar_;
  // The local date and time of step wallIndex_, held as if it were UTC. It must go through
  // wallToMs before it is used as a moment. previousWall_ is the same for the step before.
  std::optional<ns::Date> wall_;
  std::optional<ns::Date> previousWall_;
  std::int64_t wallIndex_ = 0;
};

// Collects up to maxCount occurrences later than now, from step `first` on. A step that lands
// on an earlier occurrence (a clock change longer than the step) is passed over.
std::vector<std::int64_t> collectOccurrences(RollingOccurrenceSeries& series, std::int64_t first,
                                             std::int64_t firstMs, std::int64_t nowMs, std::int64_t maxCount) {
  std::vector<std::int64_t> out;
  std::int64_t k = first;
  // A step that cannot be computed ends the loop, and the occurrences found so far are still
  // returned.
  std::optional<std::int64_t> current = firstMs;
  std::int64_t passedOver = 0;
  while (current && static_cast<std::int64_t>(out.size()) < maxCount) {
    // Keeps the output strictly rising, so two steps that land on the same moment give one entry.
    if (*current > nowMs && (out.empty() || *current > out.back())) {
      out.push_back(*current);
    } else if (++passedOver > maxCount + 8) {
      break;
    }
    // Leaves before the increment, so k cannot overflow and no step is computed beyond the last
    // one needed.
    if (static_cast<std::int64_t>(out.size()) >= maxCount || k == std::numeric_limits<std::int64_t>::max()) break;
    current = series.occurrence(++k);
  }
  return out;
}

// Both ways of searching share the checks, the series and the collecting, and differ just in how
// the first step is found. Bad input gives an empty list. The current calendar is fetched on each
// call, and one call uses the same calendar throughout.
std::vector<std::int64_t> occurrences(const ns::Value& trigger, std::int64_t nowMs, std::int64_t maxCount,
                                      bool direct) {
  if (maxCount <= 0 || nowMs < 0) return {};
  auto schedule = scheduleFromTrigger(trigger);
  if (!schedule) return {};
  RollingOccurrenceSeries series(*schedule, ns::Calendar::current());
  if (direct) {
    auto first = series.firstAfter(nowMs);
    if (!first) return {};
    return collectOccurrences(series, first->first, first->second, nowMs, maxCount);
  }
  // The reference: every step from the anchor on, one at a time.
  std::int64_t k = 0;
  // The cost grows with the number of steps between the anchor and now, unlike the direct search.
  for (;;) {
    auto at = series.occurrence(k);
    if (!at) return {};
    if (*at > nowMs) return collectOccurrences(series, k, *at, nowMs, maxCount);
    if (k == std::numeric_limits<std::int64_t>::max()) return {};
    ++k;
  }
}

// Copies the value and leaves out NaN and infinity, which JSON cannot express. A dropped array
// element closes the gap, so [1, NaN, 2] becomes [1, 2], and a dropped member takes its key with
// it. Null, strings, booleans and integers are kept.
ns::Value sanitizedJSONObject(const ns::Value& value, bool* keep) {
  *keep = true;
  if (value.is_number_float()) {
    *keep = std::isfinite(value.get<double>());
    return value;
  }
  if (value.is_array()) {
    ns::Value out = ns::Value::array();
    for (const auto& element : value) {
      bool k = false;
      ns::Value copy = sanitizedJSONObject(element, &k);
      if (k) out.push_back(std::move(copy));
    }
    return out;
  }
  if (value.is_object()) {
    ns::Value out = ns::Value::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      bool k = false;
      ns::Value copy = sanitizedJSONObject(it.value(), &k);
      if (k) out[it.key()] = std::move(copy);
    }
    return out;
  }
  return value;
}

// Content that is missing, does not parse or is not an object reads as an empty set. The key may
// hold JSON data, as written by setRollingTimestampTriggers, or a dictionary.
ns::Value readStoredValue() {
  auto stored = ns::UserDefaults::standard()->objectForKey(RollingTimestampTriggers::kStoreKey);
  if (!stored) return ns::Value::object();
  if (const ns::Data* data = stored->data()) {
    auto parsed = ns::json::parse(ns::stringFromData(*data));
    if (!parsed.ok() || !parsed->is_object()) return ns::Value::object();
    return std::move(parsed.value());
  }
  if (stored->dictionary()) return stored->toValue();
  return ns::Value::object();
}

}  // namespace

std::optional<std::int64_t> RollingTimestampTriggers::rollingIntegerNumberFromObject(const ns::Value* value,
                                                                                     bool allowNegative,
                                                                                     bool allowZero) {
  if (!value || !value->is_number()) return std::nullopt;  // booleans are not numbers here
  std::int64_t result = 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    result = value->get<std::int64_t>();
  } else {
    double d = value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>()) : value->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kTwoTo63) return std::nullopt;
    // An unsigned 9223372036854775807 becomes exactly 2^63 as a double, which the cast could not
    // take. It is mapped to the largest int64 instead.
    if (d >= kTwoTo63) {
      result = std::numeric_limits<std::int64_t>::max();
    } else {
      result = static_cast<std::int64_t>(d);  // -2^63 <= d < 2^63: exact
    }
  }
  if (result == 0 && !allowZero) return std::nullopt;
  if (result < 0 && !allowNegative) return std::nullopt;
  return result;
}

bool RollingTimestampTriggers::isSupportedRollingRepeatFrequency(const ns::Value* value) {
  auto f = rollingIntegerNumberFromObject(value, true, true);
  return f && *f >= Hourly && *f <= Monthly;
}

// The strict test that a record must pass before it is kept. The interval may be absent, but if
// present it has to be a positive whole number.
bool RollingTimestampTriggers::isRollingTimestampTrigger(const ns::Value& trigger) {
  if (!trigger.is_object()) return false;
  auto type = rollingIntegerNumberFromObject(triggerMember(trigger, "type"), false, true);
  if (!type || *type != 0) return false;
  if (!rollingIntegerNumberFromObject(triggerMember(trigger, "timestamp"), false, false)) return false;
  const ns::Value* frequency = triggerMember(trigger, "repeatFrequency");
  if (!frequency || frequency->is_null() || !isSupportedRollingRepeatFrequency(frequency)) return false;
  const ns::Value* interval = triggerMember(trigger, "repeatInterval");
  // Present means present: a null interval is not a positive integer either.
  if (interval && !rollingIntegerNumberFromObject(interval, false, false)) return false;
  return true;
}

// Falls back to 1 for a missing or invalid interval, so the result is at least 1.
std::int64_t RollingTimestampTriggers::rollingRepeatIntervalFromTrigger(const ns::Value& trigger) {
  return rollingIntegerNumberFromObject(triggerMember(trigger, "repeatInterval"), false, false).value_or(1);
}

// Halves round outwards: 0.0625 s is 62.5 ms and gives 63, and -0.0625 s gives -63. The range is
// tested before the cast, because casting a double outside int64 is undefined in C++.
std::optional<std::int64_t> RollingTimestampTriggers::millisecondsFromSeconds(double seconds) {
  double ms = std::round(seconds * 1000.0);  // std::round takes halves away from zero
  if (!std::isfinite(ms) || ms >= kTwoTo63 || ms < -kTwoTo63) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

std::int64_t RollingTimestampTriggers::rollingCurrentTimestampMs() {
  return millisecondsFromSeconds(ns::Clock::now().secondsSince1970).value_or(0);
}

// Adds one repeat to the given date itself, not to an anchor. Calling it again on its own result
// for months therefore carries a clamped day along. The range check also guards the index into
// kUnits.
std::optional<ns::Date> RollingTimestampTriggers::rollingDateByAddingRepeatFrequency(std::int64_t frequency,
                                                                                     std::int64_t interval,
                                                                                     ns::Date date,
                                                                                     const ns::Calendar& calendar) {
  static constexpr ns::CalendarUnit kUnits[] = {ns::CalendarUnit::hour, ns::CalendarUnit::day,
                                                ns::CalendarUnit::weekOfYear, ns::CalendarUnit::month};
  if (frequency < Hourly || frequency > Monthly) return std::nullopt;
  return calendar.dateByAddingComponents(ns::DateComponents::of(kUnits[frequency], interval), date);
}

std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger,
                                                                                           const ns::Value& nowMs,
                                                                                           std::int64_t maxCount) {
  // Zero is a valid now, while a negative, fractional or non-numeric one gives an empty list.
  auto now = rollingIntegerNumberFromObject(&nowMs, false, true);
  if (!now) return {};
  return occurrences(trigger, *now, maxCount, true);
}

std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(const ns::Value& trigger,
                                                                                           std::int64_t nowMs,
                                                                                           std::int64_t maxCount) {
  return occurrences(trigger, nowMs, maxCount, true);
}

// Takes the same input as the direct search but visits the steps one by one from the anchor, so
// the two can be compared.
std::vector<std::int64_t> RollingTimestampTriggers::rollingTimestampOccurrencesWalkingFromAnchor(
    const ns::Value& trigger, std::int64_t nowMs, std::int64_t maxCount) {
  return occurrences(trigger, nowMs, maxCount, false);
}

std::optional<std::string> RollingTimestampTriggers::rollingInternalNotificationIdForPublicId(
    const ns::Value& publicId, const ns::Value& occurrenceMs) {
  if (!isNonEmptyString(&publicId)) return std::nullopt;
  auto ms = rollingIntegerNumberFromObject(&occurrenceMs, false, false);
  if (!ms) return std::nullopt;
  return rollingInternalNotificationIdForPublicId(publicId.get<std::string>(), *ms);
}

std::optional<std::string> RollingTimestampTriggers::rollingInternalNotificationIdForPublicId(
    const std::string& publicId, std::int64_t occurrenceMs) {
  if (publicId.empty() || occurrenceMs <= 0) return std::nullopt;
  // The id has the form prefix, encoded public id, two underscores, milliseconds. With public id
  // "a" and 1000 the part after the prefix is "a__1000".
  std::string encoded = ns::percent::encode(publicId);
  if (encoded.empty()) return std::nullopt;
  return std::string(kIdentifierPrefix) + encoded + "__" + std::to_string(occurrenceMs);
}

std::optional<RollingTimestampTriggers::Parts> RollingTimestampTriggers::rollingPartsFromInternalNotificationId(
    std::string_view identifier) {
  if (!isPotentialRollingInternalNotificationId(identifier)) return std::nullopt;
  std::string_view rest = identifier.substr(std::string_view(kIdentifierPrefix).size());
  // Searches from the end, since the digits hold no underscore and an encoded id might.
  // "a__b__1000" splits into "a__b" and "1000".
  std::size_t split = rest.rfind("__");
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  std::string_view encoded = rest.substr(0, split);
  std::string_view digits = rest.substr(split + 2);
  if (encoded.empty() || digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for int64 is reported through ec, and 0 is refused because no id is built
  // for it.
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
  // Comparing with the printed number leaves one accepted spelling per occurrence: "1000" passes
  // and "01000" does not.
  if (std::to_string(value) != digits) return std::nullopt;  // leading zeros
  auto publicId = ns::percent::decode(encoded);
  if (!publicId || publicId->empty()) return std::nullopt;
  return Parts{std::move(*publicId), value};
}

std::optional<std::string> RollingTimestampTriggers::rollingPublicIdFromInternalNotificationId(
    std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->publicId;
}

std::optional<std::int64_t> RollingTimestampTriggers::rollingOccurrenceMsFromInternalNotificationId(
    std::string_view identifier) {
  auto parts = rollingPartsFromInternalNotificationId(identifier);
  if (!parts) return std::nullopt;
  return parts->occurrenceMs;
}

// Runs the full parse, so a matching prefix with a malformed rest gives false.
// isPotentialRollingInternalNotificationId looks at the prefix alone and is the cheaper first
// test.
bool RollingTimestampTriggers::isRollingInternalNotificationId(std::string_view identifier) {
  return rollingPartsFromInternalNotificationId(identifier).has_value();
}

bool RollingTimestampTriggers::isPotentialRollingInternalNotificationId(std::string_view identifier) {
  return identifier.starts_with(kIdentifierPrefix);
}

// Yields nothing just when the value itself is a non-finite number. Inside a container such
// numbers are dropped and the container is still returned.
std::optional<ns::Value> RollingTimestampTriggers::rollingJSONObjectFromObject(const ns::Value& value) {
  bool keep = false;
  ns::Value copy = sanitizedJSONObject(value, &keep);
  if (!keep) return std::nullopt;
  return copy;
}

// Builds a new record from the members it knows, so any others are left behind. The notification
// and the trigger are required and their absence rejects the record, while the remaining members
// are dropped or defaulted when invalid.
std::optional<ns::Value> RollingTimestampTriggers::rollingSanitizedTimestampTriggerRecord(
    const ns::Value& record, const std::optional<std::string>& publicId, bool defaultMissingCreatedAt) {
  if (!record.is_object()) return std::nullopt;
  std::string id;
  // A non-empty publicId argument wins over the one in the record, which keeps the stored id equal
  // to its key in the set.
  if (publicId && !publicId->empty()) {
    id = *publicId;
  } else if (const ns::Value* stored = triggerMember(record, "publicId"); isNonEmptyString(stored)) {
    id = stored->get<std::string>();
  } else {
    return std::nullopt;
  }
  const ns::Value* notificationIn = triggerMember(record, "notification");
  const ns::Value* triggerIn = triggerMember(record, "trigger");
  if (!notificationIn || !triggerIn) return std::nullopt;
  auto notification = rollingJSONObjectFromObject(*notificationIn);
  auto trigger = rollingJSONObjectFromObject(*triggerIn);
  if (!notification || !notification->is_object() || !trigger || !trigger->is_object()) return std::nullopt;
  // Tests the cleaned copy, which is the one that gets stored. A non-finite repeatInterval is
  // already gone by now and so counts as absent.
  if (!isRollingTimestampTrigger(*trigger)) return std::nullopt;

  ns::Value out = ns::Value::object();
  out["publicId"] = id;
  out["notification"] = std::move(*notification);
  out["trigger"] = std::move(*trigger);
  if (auto last = rollingIntegerNumberFromObject(triggerMember(record, "lastScheduledOccurrenceMs"), false, false)) {
    out["lastScheduledOccurrenceMs"] = *last;
  }
  ns::Value scheduled = ns::Value::array();
  if (const ns::Value* ids = triggerMember(record, "scheduledIds"); ids && ids->is_array()) {
    for (const auto& v : *ids) {
      if (isNonEmptyString(&v)) scheduled.push_back(v);
    }
  }
  out["scheduledIds"] = std::move(scheduled);
  if (auto created = rollingIntegerNumberFromObject(triggerMember(record, "createdAtMs"), false, false)) {
    out["createdAtMs"] = *created;
  } else if (defaultMissingCreatedAt) {
    // A record read without createdAtMs gets the time of that read, which lasts only if the set is
    // then written back.
    out["createdAtMs"] = rollingCurrentTimestampMs();
  }
  return out;
}

// Drops entries with an empty key or an invalid record and keeps the rest, so one bad entry does
// not lose the set. Input that is not an object gives an empty one.
ns::Value RollingTimestampTriggers::rollingSanitizedTimestampTriggerRecords(const ns::Value& records,
                                                                            bool defaultMissingCreatedAt) {
  ns::Value out = ns::Value::object();
  if (!records.is_object()) return out;
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it.key().empty()) continue;
    if (auto record = rollingSanitizedTimestampTriggerRecord(it.value(), it.key(), defaultMissingCreatedAt)) {
      out[it.key()] = std::move(*record);
    }
  }
  return out;
}

// Without a recorded last occurrence the anchor's timestamp stands in, so a record that has not
// been scheduled yet still gives a starting point. Nothing is returned when neither is a positive
// whole number.
std::optional<std::int64_t> RollingTimestampTriggers::rollingLastScheduledOccurrenceMsForRecord(
    const ns::Value& record) {
  if (auto last = rollingIntegerNumberFromObject(triggerMember(record, "lastScheduledOccurrenceMs"), false, false)) {
    return last;
  }
  const ns::Value* trigger = triggerMember(record, "trigger");
  return trigger ? rollingIntegerNumberFromObject(triggerMember(*trigger, "timestamp"), false, false) : std::nullopt;
}

ns::Value RollingTimestampTriggers::getRollingTimestampTriggers() {
  return rollingSanitizedTimestampTriggerRecords(readStoredValue(), true);
}

// Replaces the whole stored set. Invalid records are left out, and when nothing remains, or the
// text cannot be made, the key is removed so that the previous set does not linger.
bool RollingTimestampTriggers::setRollingTimestampTriggers(const ns::Value& records) {
  ns::Value sanitized = rollingSanitizedTimestampTriggerRecords(records, true);
  auto defaults = ns::UserDefaults::standard();
  if (sanitized.empty()) {
    defaults->removeObjectForKey(kStoreKey);
  } else if (auto text = ns::json::serialize(sanitized); text.ok()) {
    defaults->setObject(kStoreKey, ns::PropertyList(ns::dataFromString(*text)));
  } else {
    defaults->removeObjectForKey(kStoreKey);
  }
  // Reminders must survive a crash right after scheduling: wait until the write is on disk.
  return defaults->synchronize();
}

bool RollingTimestampTriggers::upsertRollingTimestampTriggerRecord(const ns::Value& record,
                                                                   const std::string& publicId) {
  auto sanitized = rollingSanitizedTimestampTriggerRecord(record, publicId, true);
  // Returning true here means that nothing failed, not that the record was stored.
  if (!sanitized || publicId.empty()) return true;  // an invalid record changes nothing
  ns::Value records = getRollingTimestampTriggers();
  records[publicId] = std::move(*sanitized);
  return setRollingTimestampTriggers(records);
}

bool RollingTimestampTriggers::removeRollingTimestampTriggerRecordForPublicId(const std::string& publicId) {
  ns::Value records = getRollingTimestampTriggers();
  // An id that is not in the set leaves the records as they are, yet the set is still written
  // again.
  records.erase(publicId);
  return setRollingTimestampTriggers(records);
}

// Removes the key without reading it first, so it works whatever the stored content is.
bool RollingTimestampTriggers::clearRollingTimestampTriggerRecords() {
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kStoreKey);
  return defaults->synchronize();
}
