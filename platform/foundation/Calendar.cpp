/*
 * Does calendar arithmetic, matching and field extraction on top of ICU. Most operations turn a
 * moment into local wall time, work on it with a calendar set to GMT, where no clock change can
 * interfere, and then resolve the result in the real zone through momentsForWall(). Splitting a
 * date into components and differencing two dates use a calendar in the real zone instead. A
 * Calendar points to a shared constant state; setters build a new state and swap the pointer, so
 * copies made earlier keep theirs. The kFields table drives the loops over units, and its order
 * affects results.
 */
#include "platform/foundation/Calendar.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace ns {
namespace {

using icu_support::fromIcuMillis;
using icu_support::toIcuMillis;

constexpr double kMsPerSecond = 1000.0;
constexpr double kMsPerMinute = 60'000.0;
constexpr double kMsPerHour = 3'600'000.0;
constexpr double kMsPerDay = 86'400'000.0;

struct FieldRow {
  CalendarUnit unit;
  UCalendarDateFields field;
  std::int32_t icuOffset;  // ICU value = ours + offset (months count from 0 in ICU)
  std::int64_t limit;      // largest magnitude accepted, well inside what ICU computes safely
  bool absolute;           // a fixed length of time rather than a wall-clock field
};

// Largest first: the order in which fields are added, set and differenced.
constexpr FieldRow kFields[] = {
    {CalendarUnit::era, UCAL_ERA, 0, 1'000, false},
    {CalendarUnit::year, UCAL_YEAR, 0, 1'000'000, false},
    {CalendarUnit::yearForWeekOfYear, UCAL_YEAR_WOY, 0, 1'000'000, false},
    {CalendarUnit::month, UCAL_MONTH, -1, 12'000'000, false},
    {CalendarUnit::weekOfYear, UCAL_WEEK_OF_YEAR, 0, 52'000'000, false},
    {CalendarUnit::weekOfMonth, UCAL_WEEK_OF_MONTH, 0, 52'000'000, false},
    {CalendarUnit::weekdayOrdinal, UCAL_DAY_OF_WEEK_IN_MONTH, 0, 52'000'000, false},
    {CalendarUnit::weekday, UCAL_DAY_OF_WEEK, 0, 365'000'000, false},
    {CalendarUnit::day, UCAL_DATE, 0, 365'000'000, false},
    {CalendarUnit::hour, UCAL_HOUR_OF_DAY, 0, 1'000'000'000, true},
    {CalendarUnit::minute, UCAL_MINUTE, 0, 1'000'000'000, true},
    {CalendarUnit::second, UCAL_SECOND, 0, 1'000'000'000, true},
};

// Gives null for a unit without a row, such as nanosecond, which is handled apart from the table.
const FieldRow* rowFor(CalendarUnit unit) {
  for (const auto& row : kFields) {
    if (row.unit == unit) return &row;
  }
  return nullptr;
}

// Zero means that the unit has no fixed length; rangeOfUnit() relies on that to choose its method.
double absoluteMs(CalendarUnit unit) {
  switch (unit) {
    case CalendarUnit::hour: return kMsPerHour;
    case CalendarUnit::minute: return kMsPerMinute;
    case CalendarUnit::second: return kMsPerSecond;
    default: return 0;
  }
}

// Stays in 0 to b for negative values too, as moments before 1970 need: floorMod(-1, 1000) is 999,
// where fmod would give -1.
double floorMod(double a, double b) { return a - std::floor(a / b) * b; }

const icu::BasicTimeZone* basicZone(const TimeZone& zone) {
  return dynamic_cast<const icu::BasicTimeZone*>(zone.rules().zone.get());
}

// Total offset from UTC at a UTC moment, daylight saving included. If ICU fails, the offset counts
// as 0.
double offsetMs(const TimeZone& zone, double utcMs) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.rules().zone->getOffset(utcMs, false, raw, dst, status);
  return U_SUCCESS(status) ? static_cast<double>(raw) + dst : 0.0;
}

// Wall time is held as the milliseconds that the same clock reading would have in UTC. At 12:00
// UTC in a zone five hours behind, the result is the value for 07:00. Never compare it with a real
// moment.
double wallMs(const TimeZone& zone, double utcMs) { return utcMs + offsetMs(zone, utcMs); }

// The moments at which the zone's clocks show a local wall time. A skipped wall time gives one
// moment, moved forward by the gap; a repeated one gives both, earliest first.
struct WallMoments {
  double first;
  double second;
  bool skipped;
};

WallMoments momentsForWall(const TimeZone& zone, double wall) {
  const icu::BasicTimeZone* basic = basicZone(zone);
  if (basic == nullptr) {
    // Without transition data, the standard offset gives a first guess at the moment, and the
    // offset in force at that guess gives the answer.
    double m = wall - offsetMs(zone, wall - zone.rules().zone->getRawOffset());
    return {m, m, false};
  }
  auto resolve = [&](UTimeZoneLocalOption option) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    basic->getOffsetFromLocal(wall, option, option, raw, dst, status);
    return wall - (U_SUCCESS(status) ? static_cast<double>(raw) + dst : 0.0);
  };
  double former = resolve(UCAL_TZ_LOCAL_FORMER);
  double latter = resolve(UCAL_TZ_LOCAL_LATTER);
  // Take clocks that jump from 2:00 to 3:00 as the offset goes from -5 to -4 hours. For 2:30, the
  // former offset gives 7:30 UTC and the latter 6:30 UTC; this reversed order occurs only in a
  // gap, and 7:30 UTC reads as 3:30. When clocks go back, the former offset gives the earlier
  // moment, so the two are already in order.
  if (former > latter) return {former, former, true};
  return {former, latter, false};
}

double momentForWall(const TimeZone& zone, double wall) { return momentsForWall(zone, wall).first; }

// The first moment of a period that starts at a local wall time: where that time is skipped, the
// period begins at the clock change itself.
double startMomentForWall(const TimeZone& zone, double wall) {
  WallMoments m = momentsForWall(zone, wall);
  if (!m.skipped) return m.first;
  const icu::BasicTimeZone* basic = basicZone(zone);
  icu::TimeZoneTransition transition;
  // If clocks jump from 23:30 to 0:30, midnight resolves to 1:00, but the new day starts at 0:30,
  // the transition. The search must include its starting point, because a jump that begins exactly
  // at midnight puts m.first on the transition itself.
  if (basic != nullptr && basic->getPreviousTransition(m.first, true, transition)) return transition.getTime();
  return m.first;
}

std::shared_ptr<const Calendar::State> buildState(std::string identifier, TimeZone zone, Locale locale,
                                                  std::optional<int> firstWeekday, std::optional<int> minimumDays) {
  // Null comes back for an unknown identifier or an ICU failure, and callers must test for it. An
  // empty firstWeekday or minimumDays leaves the locale's own value in place.
  std::optional<std::string> type = icu_support::icuCalendarType(identifier);
  if (!type) return nullptr;
  icu::Locale loc = icu_support::icuLocale(locale);
  UErrorCode status = U_ZERO_ERROR;
  loc.setKeywordValue("calendar", type->c_str(), status);
  status = U_ZERO_ERROR;
  // ICU takes ownership of the zone it is given, so it gets a clone and the TimeZone keeps its
  // own.
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(zone.rules().zone->clone(), loc, status));
  if (U_FAILURE(status) || !cal) return nullptr;
  // Lenient mode lets out-of-range fields carry over, such as day 32 into the next month. The two
  // wall-time options agree with momentsForWall(): the first of two repeated times, and a skipped
  // time moved forward by the gap.
  cal->setLenient(true);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  if (firstWeekday) cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
  if (minimumDays) cal->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*minimumDays));
  return std::make_shared<const Calendar::State>(
      Calendar::State{std::move(identifier), std::move(zone), std::move(locale), std::move(cal)});
}

// A calendar like the given one that works on local wall time (no clock changes).
std::unique_ptr<icu::Calendar> wallCalendar(const Calendar& calendar) {
  std::unique_ptr<icu::Calendar> cal = icu_support::makeCalendar(calendar);
  cal->setTimeZone(*icu::TimeZone::getGMT());
  return cal;
}

std::optional<double> timeOf(icu::Calendar& cal) {
  // ICU computes the time from fields set earlier only when asked, so a failure caused by those
  // fields shows up here.
  UErrorCode status = U_ZERO_ERROR;
  double t = cal.getTime(status);
  if (U_FAILURE(status) || !std::isfinite(t)) return std::nullopt;
  return t;
}

// Every limit in kFields is below 2,147,483,647, so a value that passes can be cast to int32_t
// unchanged. Callers check before they cast.
bool fits(const FieldRow& row, std::int64_t value) { return value >= -row.limit && value <= row.limit; }

std::optional<Date> dateFromMs(double ms, double extraSeconds = 0) {
  // The base moment must convert by itself before the extra part is added to it.
  std::optional<Date> d = fromIcuMillis(ms);
  if (!d) return std::nullopt;
  return fromIcuMillis(ms, extraSeconds * 1000.0);
}

}  // namespace

std::optional<Calendar> Calendar::named(std::string_view identifier) {
  // UTC and a fixed locale keep the result independent of the device settings.
  auto state = buildState(std::string(identifier), TimeZone::utc(), *Locale::named("en_US"), std::nullopt, std::nullopt);
  if (!state) return std::nullopt;
  return Calendar(std::move(state));
}

Calendar Calendar::current() {
  icu_support::DeviceCurrent device = icu_support::deviceCurrent();
  auto state = buildState(device.calendarIdentifier, device.timeZone, device.locale, std::nullopt, std::nullopt);
  // A device calendar that cannot be built is replaced by the Gregorian one, with the device's
  // zone and locale kept.
  if (!state) state = buildState("gregorian", device.timeZone, device.locale, std::nullopt, std::nullopt);
  return Calendar(std::move(state));
}

std::vector<std::string> Calendar::availableIdentifiers() { return icu_support::calendarIdentifiers(); }

const std::string& Calendar::identifier() const { return state_->identifier; }
TimeZone Calendar::timeZone() const { return state_->timeZone; }
Locale Calendar::locale() const { return state_->locale; }
int Calendar::firstWeekday() const { return static_cast<int>(state_->prototype->getFirstDayOfWeek()); }
int Calendar::minimumDaysInFirstWeek() const { return state_->prototype->getMinimalDaysInFirstWeek(); }

void Calendar::setTimeZone(const TimeZone& zone) {
  // Cloning the prototype carries over the first weekday and the minimum days, which a rebuild
  // from the locale would reset.
  std::unique_ptr<icu::Calendar> cal(state_->prototype->clone());
  cal->setTimeZone(*zone.rules().zone);
  state_ = std::make_shared<const State>(State{state_->identifier, zone, state_->locale, std::move(cal)});
}

void Calendar::setLocale(const Locale& locale) {
  // Rebuilds instead of cloning, so the first weekday and minimum days come from the new locale
  // and values set earlier are dropped. If the build fails, the calendar stays as it was.
  if (auto state = buildState(state_->identifier, state_->timeZone, locale, std::nullopt, std::nullopt)) {
    state_ = std::move(state);
  }
}

void Calendar::setFirstWeekday(int weekday) {
  // Days run from 1 for Sunday to 7 for Saturday; any other value is ignored.
  if (weekday < 1 || weekday > 7) return;
  std::unique_ptr<icu::Calendar> cal(state_->prototype->clone());
  cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
  state_ = std::make_shared<const State>(State{state_->identifier, state_->timeZone, state_->locale, std::move(cal)});
}

void Calendar::setMinimumDaysInFirstWeek(int days) {
  if (days < 1 || days > 7) return;
  std::unique_ptr<icu::Calendar> cal(state_->prototype->clone());
  cal->setMinimalDaysInFirstWeek(static_cast<uint8_t>(days));
  state_ = std::make_shared<const State>(State{state_->identifier, state_->timeZone, state_->locale, std::move(cal)});
}

std::optional<Date> Calendar::startOfDayForDate(Date date) const {
  std::optional<double> ms = toIcuMillis(date);
  if (!ms) return std::nullopt;
  // Rounds down to a whole day in wall time, since a day in UTC starts at another moment. floor()
  // also goes the right way before 1970, where truncation would land on the following midnight.
  double dayWall = std::floor(wallMs(state_->timeZone, *ms) / kMsPerDay) * kMsPerDay;
  return fromIcuMillis(startMomentForWall(state_->timeZone, dayWall));
}

std::optional<Date> Calendar::dateByAddingUnit(CalendarUnit unit, std::int64_t value, Date date, bool wrap) const {
  DateComponents step = DateComponents::of(unit, value);
  return dateByAddingComponents(step, date, wrap);
}

std::optional<Date> Calendar::dateByAddingComponents(const DateComponents& components, Date date, bool wrap) const {
  // Days and larger units move the clock reading, while hours and smaller move real time. If
  // clocks spring forward an hour overnight, noon plus one day is noon, 23 hours later, but noon
  // plus 24 hours is 13:00. Given both kinds, the wall-clock part is resolved first and the
  // lengths are counted from there.
  std::optional<double> ms = toIcuMillis(date);
  if (!ms) return std::nullopt;
  const double sub = icu_support::subMillisecond(date);
  const TimeZone& zone = state_->timeZone;
  double moment = *ms;

  // Wall-clock fields first, on local time, then resolved once in the zone.
  bool anyWallField = false;
  std::unique_ptr<icu::Calendar> wall = wallCalendar(*this);
  UErrorCode status = U_ZERO_ERROR;
  wall->setTime(wallMs(zone, moment), status);
  for (const auto& row : kFields) {
    std::optional<std::int64_t> v = components.value(row.unit);
    if (!v || row.absolute) continue;
    if (!fits(row, *v)) return std::nullopt;
    anyWallField = true;
    if (wrap) {
      // Rolling leaves larger fields alone: December rolled by one month is January of the same
      // year.
      wall->roll(row.field, static_cast<int32_t>(*v), status);
    } else {
      // ICU shortens a day that the target month lacks, so order matters. In a common year, 30
      // January plus a month is 28 February, and a day more is 1 March; adding the day first would
      // end on 28 February.
      wall->add(row.field, static_cast<int32_t>(*v), status);
    }
  }
  if (U_FAILURE(status)) return std::nullopt;
  // With no wall-clock field the original moment must stand. Resolving its wall time again would
  // turn the second pass through a repeated hour into the first.
  if (anyWallField) {
    std::optional<double> w = timeOf(*wall);
    if (!w) return std::nullopt;
    moment = momentForWall(zone, *w);
  }

  // Hours and smaller are lengths of time; wrapping rolls them within the next larger unit.
  std::unique_ptr<icu::Calendar> real = wrap ? icu_support::makeCalendar(*this) : nullptr;
  // Rolling needs the real zone and starts from the moment already reached by the larger fields.
  // Rolling 23:10 by two hours gives 1:10 on the same day.
  if (real) real->setTime(moment, status);
  for (const auto& row : kFields) {
    std::optional<std::int64_t> v = components.value(row.unit);
    if (!v || !row.absolute) continue;
    if (!fits(row, *v)) return std::nullopt;
    if (real) {
      real->roll(row.field, static_cast<int32_t>(*v), status);
    } else {
      moment += static_cast<double>(*v) * absoluteMs(row.unit);
    }
  }
  if (real) {
    std::optional<double> t = timeOf(*real);
    if (!t || U_FAILURE(status)) return std::nullopt;
    moment = *t;
  }
  // Nanoseconds are added as a plain length even when wrapping, after the fraction of a
  // millisecond that ICU's time did not carry has been put back.
  double nanoseconds = components.nanosecond ? static_cast<double>(*components.nanosecond) : 0.0;
  return dateFromMs(moment + sub, nanoseconds / 1e9);
}

std::optional<DateComponents> Calendar::components(CalendarUnits units, Date date) const {
  std::optional<double> ms = toIcuMillis(date);
  if (!ms) return std::nullopt;
  std::unique_ptr<icu::Calendar> cal = icu_support::makeCalendar(*this);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(*ms, status);
  DateComponents out;
  for (const auto& row : kFields) {
    if (!units.contains(row.unit)) continue;
    // ICU calls do nothing once status holds a failure, so the single check before the return
    // covers every get().
    int32_t v = cal->get(row.field, status);
    // ICU's January is 0 and the row's offset is -1, so 0 - (-1) gives month 1.
    out.setValue(row.unit, static_cast<std::int64_t>(v) - row.icuOffset);
  }
  // ICU counts week-based years on the proleptic Gregorian scale; other calendars number them
  // like their own years (a Buddhist week-based year is 2567, not 2024).
  if (out.yearForWeekOfYear && state_->identifier != "gregorian" && state_->identifier != "iso8601") {
    *out.yearForWeekOfYear += cal->get(UCAL_YEAR, status) - cal->get(UCAL_EXTENDED_YEAR, status);
  }
  if (out.month) out.isLeapMonth = cal->get(UCAL_IS_LEAP_MONTH, status) != 0;
  if (units.contains(CalendarUnit::nanosecond)) {
    int32_t millis = cal->get(UCAL_MILLISECOND, status);
    auto nanos = static_cast<std::int64_t>(millis) * 1'000'000 +
                 std::llround(icu_support::subMillisecond(date) * 1e6);
    // Rounding can reach a full second: 999 ms plus 0.9999999 ms rounds to 1,000,000,000. The cap
    // keeps the field within its second.
    out.nanosecond = std::min<std::int64_t>(nanos, 999'999'999);
  }
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<DateComponents> Calendar::componentsInTimeZone(const TimeZone& zone, Date date) const {
  // Changing the zone on a copy swaps only the copy's state pointer, so this calendar is
  // untouched.
  Calendar inZone = *this;
  inZone.setTimeZone(zone);
  std::optional<DateComponents> out = inZone.components(
      {CalendarUnit::era, CalendarUnit::year, CalendarUnit::month, CalendarUnit::day, CalendarUnit::hour,
       CalendarUnit::minute, CalendarUnit::second, CalendarUnit::nanosecond, CalendarUnit::weekday,
       CalendarUnit::weekdayOrdinal, CalendarUnit::weekOfMonth, CalendarUnit::weekOfYear,
       CalendarUnit::yearForWeekOfYear},
      date);
  if (out) {
    // Stored with the fields so that dateFromComponents() reads them back in the same zone.
    out->timeZone = zone;
    out->calendar = state_->identifier;
  }
  return out;
}

std::optional<std::int64_t> Calendar::component(CalendarUnit unit, Date date) const {
  std::optional<DateComponents> c = components(unit, date);
  if (!c) return std::nullopt;
  return c->value(unit);
}

std::optional<DateComponents> Calendar::components(CalendarUnits units, Date from, Date to) const {
  std::optional<double> fromMs = toIcuMillis(from);
  std::optional<double> toMs = toIcuMillis(to);
  if (!fromMs || !toMs) return std::nullopt;
  std::unique_ptr<icu::Calendar> cal = icu_support::makeCalendar(*this);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(*fromMs, status);
  DateComponents out;
  for (const auto& row : kFields) {
    // A step of one weekday is one day, and weekday comes before day in kFields, so differencing
    // it would use up the days that belong to the day field.
    if (!units.contains(row.unit) || row.unit == CalendarUnit::weekday) continue;
    // fieldDifference() also moves the calendar forward by the amount it returns, so each unit
    // counts only what the larger ones left. From 1 January to 15 March is 2 months, then 14 days.
    // If the end lies before the start, the values are negative.
    int32_t diff = cal->fieldDifference(*toMs, row.field, status);
    out.setValue(row.unit, diff);
  }
  if (U_FAILURE(status)) return std::nullopt;
  if (units.contains(CalendarUnit::nanosecond)) {
    std::optional<double> reached = timeOf(*cal);
    if (!reached) return std::nullopt;
    // The calendar now stands where the counted units led, so this is the remainder, with the
    // sub-millisecond parts of both dates brought back in.
    double restMs = (*toMs - *reached) + (icu_support::subMillisecond(to) - icu_support::subMillisecond(from));
    out.nanosecond = std::llround(restMs * 1e6);
  }
  return out;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& components) const {
  std::unique_ptr<icu::Calendar> wall = wallCalendar(*this);
  wall->clear();
  // clear() leaves every field unset; year 1 is supplied when neither kind of year is given.
  if (!components.year && !components.yearForWeekOfYear) wall->set(UCAL_YEAR, 1);
  for (const auto& row : kFields) {
    std::optional<std::int64_t> v = components.value(row.unit);
    if (!v) continue;
    if (!fits(row, *v)) return std::nullopt;
    // When fields disagree, ICU favours those set last. As kFields has day after the week fields
    // and weekday, a given day of the month decides over them.
    wall->set(row.field, static_cast<int32_t>(*v + row.icuOffset));
  }
  if (components.isLeapMonth) wall->set(UCAL_IS_LEAP_MONTH, *components.isLeapMonth ? 1 : 0);
  std::optional<double> w = timeOf(*wall);
  if (!w || !std::isfinite(*w) || std::fabs(*w) > 1e17) return std::nullopt;
  // A zone carried by the components takes precedence over the calendar's own. A wall time skipped
  // in that zone moves forward, and a repeated one means its first pass.
  const TimeZone& zone = components.timeZone ? *components.timeZone : state_->timeZone;
  double nanoseconds = components.nanosecond ? static_cast<double>(*components.nanosecond) : 0.0;
  return dateFromMs(momentForWall(zone, *w), nanoseconds / 1e9);
}

namespace {

struct MatchRange {
  CalendarUnit unit;
  std::int64_t min;
  std::int64_t max;
};

// Values a matching field can take at all; anything else can never match.
constexpr MatchRange kMatchRanges[] = {
    {CalendarUnit::era, 0, 1'000},
    {CalendarUnit::year, -1'000'000, 1'000'000},
    {CalendarUnit::yearForWeekOfYear, -1'000'000, 1'000'000},
    {CalendarUnit::month, 1, 13},
    {CalendarUnit::day, 1, 31},
    {CalendarUnit::hour, 0, 23},
    {CalendarUnit::minute, 0, 59},
    {CalendarUnit::second, 0, 59},
    {CalendarUnit::nanosecond, 0, 999'999'999},
    {CalendarUnit::weekday, 1, 7},
    {CalendarUnit::weekdayOrdinal, -6, 6},
    {CalendarUnit::weekOfMonth, 0, 6},
    {CalendarUnit::weekOfYear, 1, 53},
};

// Fields tested one day at a time by dayMatches(). Each must have a row in kFields, because the
// result of rowFor() is used there without a null check. Era, year and month are left to the
// search loop.
constexpr CalendarUnit kDayFields[] = {CalendarUnit::day,         CalendarUnit::weekday,
                                       CalendarUnit::weekdayOrdinal, CalendarUnit::weekOfMonth,
                                       CalendarUnit::weekOfYear,  CalendarUnit::yearForWeekOfYear};

// Days and month jumps to look through: a 29 February on a given weekday can be 40 years away
// (about 1,600 steps with month skipping); a field combination that never occurs gives up here.
constexpr int kMaxSearchSteps = 10'000;

std::vector<int> choices(const std::optional<std::int64_t>& given, bool free, int count) {
  // With only minute 30 given, hours are 0 to 23, minutes {30} and seconds {0}: the next half past
  // of any hour. With only hour 9, minutes and seconds are {0}, so 9:00:00 is meant.
  if (given) return {static_cast<int>(*given)};
  if (!free) return {0};
  std::vector<int> all(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
  return all;
}

}  // namespace

std::optional<Date> Calendar::nextDateAfterDate(Date date, const DateComponents& matching) const {
  std::optional<double> ms = toIcuMillis(date);
  if (!ms || matching.units().empty()) return std::nullopt;
  // Refuses values that could never match before they are cast or searched for. Without this, hour
  // 24 would silently become midnight of the next day.
  for (const auto& range : kMatchRanges) {
    std::optional<std::int64_t> v = matching.value(range.unit);
    if (v && (*v < range.min || *v > range.max)) return std::nullopt;
  }
  const TimeZone& zone = state_->timeZone;
  const double fraction = matching.nanosecond ? static_cast<double>(*matching.nanosecond) / 1e9 : 0.0;

  // Time fields above the smallest given one run free; those below it are 0.
  const bool minuteOrSecond = matching.minute || matching.second;
  const std::vector<int> hours = choices(matching.hour, minuteOrSecond, 24);
  const std::vector<int> minutes = choices(matching.minute, matching.second.has_value(), 60);
  const std::vector<int> seconds = choices(matching.second, false, 60);

  // Earliest match on one day that is strictly after the given date, or nothing. It tries all
  // combinations, because loop order is not time order: when 1:00 to 2:00 runs twice, a date just
  // after the first 1:30 meets the second 1:30 before the first 1:31.
  auto bestOnDay = [&](double dayWall) -> std::optional<Date> {
    std::optional<Date> best;
    for (int h : hours) {
      for (int m : minutes) {
        for (int s : seconds) {
          double w = dayWall + h * kMsPerHour + m * kMsPerMinute + s * kMsPerSecond;
          WallMoments moments = momentsForWall(zone, w);
          for (double moment : {moments.first, moments.second}) {
            Date candidate{moment / 1000.0 + fraction};
            if (candidate > date && (!best || candidate < *best)) best = candidate;
          }
        }
      }
    }
    return best;
  };

  std::unique_ptr<icu::Calendar> cal = wallCalendar(*this);
  UErrorCode status = U_ZERO_ERROR;
  auto field = [&](UCalendarDateFields f) { return static_cast<std::int64_t>(cal->get(f, status)); };
  auto dayMatches = [&]() {
    for (CalendarUnit unit : kDayFields) {
      std::optional<std::int64_t> want = matching.value(unit);
      if (want && field(rowFor(unit)->field) != *want) return false;
    }
    return true;
  };

  // A year of a 60-year cycle, given without its cycle, comes round again in the next one.
  const bool cyclicYear = matching.year && !matching.era && icu_support::hasCyclicYears(state_->identifier);
  // A year outside the cycle would never equal the calendar's year field, and the search would run
  // to its step limit.
  if (cyclicYear && (*matching.year < 1 || *matching.year > cal->getMaximum(UCAL_YEAR))) return std::nullopt;
  auto monthMatches = [&]() {
    if (matching.month && field(UCAL_MONTH) + 1 != *matching.month) return false;
    return !matching.isLeapMonth || (field(UCAL_IS_LEAP_MONTH) != 0) == *matching.isLeapMonth;
  };

  // Starts at midnight of the date's own day, so a later time on that same day can still match.
  cal->setTime(std::floor(wallMs(zone, *ms) / kMsPerDay) * kMsPerDay, status);
  std::optional<Date> found;
  // Each pass settles the largest mismatch first, then restarts the checks through continue,
  // because a jump can change every field. Only a day that agrees in era, year and month reaches
  // the day test.
  for (int step = 0; step < kMaxSearchSteps && U_SUCCESS(status); ++step) {
    if (matching.era && field(UCAL_ERA) != *matching.era) {
      if (field(UCAL_ERA) > *matching.era) break;
      cal->add(UCAL_DATE, 1, status);
      continue;
    }
    if (matching.year && field(UCAL_YEAR) != *matching.year) {
      const std::int64_t era = field(UCAL_ERA);
      if (field(UCAL_YEAR) > *matching.year) {
        // A year already passed ends the search, unless it recurs in a cycle. At year 40 of a
        // cycle, a wanted year 5 is looked for in the next one, so the era goes up by one.
        if (!cyclicYear) break;
        cal->set(UCAL_ERA, static_cast<int32_t>(era + 1));
      }
      cal->set(UCAL_YEAR, static_cast<int32_t>(*matching.year));
      // Goes to the first day of the first, non-leap month, so that no day of the wanted year is
      // skipped and nothing of the old position carries over.
      cal->set(UCAL_MONTH, 0);
      cal->set(UCAL_IS_LEAP_MONTH, 0);
      cal->set(UCAL_DATE, 1);
      continue;
    }
    if (!monthMatches()) {
      cal->add(UCAL_MONTH, 1, status);
      // The Chinese calendar's month addition is resolved only when asked for: a field set before
      // that would be laid on the month it left.
      cal->setTime(cal->getTime(status), status);
      // Back to the first, since the month addition kept the old day and earlier days of the new
      // month could match.
      cal->set(UCAL_DATE, 1);
      continue;
    }
    if (dayMatches()) {
      // A day can match while all its times are at or before the given date. Then found stays
      // empty and the search goes on.
      std::optional<double> dayWall = timeOf(*cal);
      if (!dayWall) break;
      std::optional<Date> best = bestOnDay(*dayWall);
      // A candidate moved forward out of a skipped hour may lie beyond the next day's first
      // match, so one found day is compared with the next.
      if (found) {
        if (best && *best < *found) found = best;
        break;
      }
      found = best;
    } else if (found) {
      break;
    }
    cal->add(UCAL_DATE, 1, status);
  }
  // The conversion serves only as a range check; the returned date keeps its nanosecond fraction.
  if (!found || !fromIcuMillis(found->secondsSince1970 * 1000.0)) return std::nullopt;
  return found;
}

std::optional<Date> Calendar::dateBySettingHour(int hour, int minute, int second, Date date) const {
  // Out-of-range values are refused rather than carried into the next hour or day.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  std::optional<double> ms = toIcuMillis(date);
  if (!ms) return std::nullopt;
  double dayWall = std::floor(wallMs(state_->timeZone, *ms) / kMsPerDay) * kMsPerDay;
  double w = dayWall + hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond;
  // If the time is skipped on that day, the result moves forward by the gap; if it occurs twice,
  // the first is given.
  return fromIcuMillis(momentForWall(state_->timeZone, w));
}

std::optional<DateInterval> Calendar::rangeOfUnit(CalendarUnit unit, Date date) const {
  std::optional<double> ms = toIcuMillis(date);
  if (!ms) return std::nullopt;
  const TimeZone& zone = state_->timeZone;
  const double wall = wallMs(zone, *ms);
  if (double size = absoluteMs(unit); size > 0) {
    // Subtracts the part of the unit that has elapsed on the wall clock from the real moment. In a
    // zone 5:30 ahead, 10:10 UTC reads 15:40, so the hour began 40 minutes earlier, at 9:30 UTC.
    // Working back from the moment also keeps a repeated hour in its own pass.
    double start = *ms - floorMod(wall, size);
    return DateInterval{Date{start / 1000.0}, size / 1000.0};
  }
  const double dayWall = std::floor(wall / kMsPerDay) * kMsPerDay;
  double startWall = dayWall;
  // One day is the default span; the day and weekday cases use it unchanged.
  double endWall = dayWall + kMsPerDay;
  std::unique_ptr<icu::Calendar> cal = wallCalendar(*this);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(dayWall, status);
  switch (unit) {
    case CalendarUnit::day:
      break;
    case CalendarUnit::month:
    case CalendarUnit::year: {
      cal->set(unit == CalendarUnit::month ? UCAL_DATE : UCAL_DAY_OF_YEAR, 1);
      // The start must be read before add() moves the calendar on. As it stands on the first day
      // of the period, adding a month or year meets no missing day and lands on the next start.
      std::optional<double> s = timeOf(*cal);
      cal->add(unit == CalendarUnit::month ? UCAL_MONTH : UCAL_YEAR, 1, status);
      std::optional<double> e = timeOf(*cal);
      if (!s || !e || U_FAILURE(status)) return std::nullopt;
      startWall = *s;
      endWall = *e;
      break;
    }
    case CalendarUnit::weekOfYear:
    case CalendarUnit::weekOfMonth:
    case CalendarUnit::weekday: {
      int32_t weekday = cal->get(UCAL_DAY_OF_WEEK, status);
      // Days since the week began. With weeks from Monday (2), a Sunday (1) gives (1 - 2 + 7) % 7
      // = 6. Adding 7 keeps the result from going negative.
      int back = (weekday - firstWeekday() + 7) % 7;
      if (unit != CalendarUnit::weekday) {
        // Both week units give the same full seven days, even where the week crosses a month or
        // year boundary.
        startWall = dayWall - back * kMsPerDay;
        endWall = startWall + 7 * kMsPerDay;
      }
      break;
    }
    default:
      return std::nullopt;
  }
  if (U_FAILURE(status)) return std::nullopt;
  double start = startMomentForWall(zone, startWall);
  // Each end is resolved by itself, so the length is real time: a day on which clocks spring
  // forward an hour lasts 82,800 seconds, not 86,400.
  double end = startMomentForWall(zone, endWall);
  return DateInterval{Date{start / 1000.0}, (end - start) / 1000.0};
}

bool Calendar::isDate(Date a, CalendarUnit sameUnit, Date b) const {
  std::optional<DateInterval> range = rangeOfUnit(sameUnit, a);
  // The range excludes its end, so midnight belongs to the new day only. A unit for which
  // rangeOfUnit() gives nothing, such as era, makes the answer false.
  return range && b >= range->start && b < range->end();
}

}  // namespace ns
