#pragma once

#include "platform/foundation/Calendar.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ns {

// Seconds to whole milliseconds, halves away from zero; nothing when the result does not fit.
std::optional<std::int64_t> wholeMillisecondsFromSeconds(double seconds);

// Moments that repeat by a fixed step from an anchor, in a calendar: occurrence k is the anchor's
// local wall-clock time stepped k times, each step from the last, then turned into a moment by the
// calendar's wall-clock rules (Calendar.h). So days and weeks keep the anchor's local time of day,
// and a reminder that fell into a clock change keeps its time afterwards; a day of the month once
// clamped by a short month stays clamped (31 January, 28 February, 28 March). Hours are lengths of
// time. Moments are whole milliseconds since 1970.
//
// Occurrence k is reached directly, in about the same time for any k: Gregorian months by plain
// arithmetic, and days, weeks and months away from clock changes without asking the zone more than
// once; elsewhere the calendar does the work.
class CalendarRecurrence {
 public:
  enum class Step { hour, day, week, month };

  CalendarRecurrence(Calendar calendar, std::int64_t anchorMs, Step step, std::int64_t interval);

  // Occurrence k (0 is the anchor); nothing for a negative k, or when the calendar cannot reach it
  // or it does not fit in 64 bits.
  std::optional<std::int64_t> occurrence(std::int64_t k);
  // The first occurrence later than the moment, with its index; nothing when the calendar cannot
  // reach it.
  std::optional<std::pair<std::int64_t, std::int64_t>> firstAfter(std::int64_t ms);

 private:
  struct CivilDate {
    std::int64_t year;
    int month;  // 1...12
    int day;
  };
  static CivilDate civilFromDays(std::int64_t daysSince1970);
  static std::int64_t daysFromCivil(std::int64_t year, int month, int day);

  std::optional<std::int64_t> compute(std::int64_t k);
  std::optional<std::int64_t> plainDaysWallMs(std::int64_t steps, std::int64_t daysPerStep);
  std::int64_t anchorWallMs();
  std::optional<std::int64_t> awayFromClockChanges(std::optional<std::int64_t> wallMs);
  std::optional<std::int64_t> added(const DateComponents& step);
  Date anchorDate() const;
  std::int64_t estimateSteps(std::int64_t spanMs) const;
  std::optional<std::int64_t> monthly(std::int64_t k, std::int64_t months);
  std::optional<std::int64_t> gregorianClampCorrection(std::int64_t k);
  std::optional<std::int64_t> monthlyInAnyCalendar(std::int64_t k);
  std::optional<std::int64_t> wallToMs(Date wall);

  Calendar calendar_;
  std::int64_t anchorMs_;
  Step step_;
  std::int64_t interval_;
  std::optional<std::int64_t> anchorWallMs_;
  // The search asks for neighbours of what it just computed: the last two answers are kept.
  std::pair<std::int64_t, std::optional<std::int64_t>> recent_[2] = {{-1, std::nullopt}, {-1, std::nullopt}};
  std::optional<CivilDate> anchorCivil_;
  std::optional<Calendar> wallCalendar_;
  std::optional<Date> wall_;
  std::optional<Date> previousWall_;
  std::int64_t wallIndex_ = 0;
};

}  // namespace ns
