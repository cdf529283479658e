#pragma once

// A reference for repeating moments, found with ICU alone and one step at a time, to check the
// calendar's own arithmetic (and whatever stands on it) against: nothing here uses
// platform/foundation's calendar.

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recurrence_reference {

enum class Unit { hour, day, week, month, year };

// Occurrence k is the anchor's local wall-clock time stepped k times, each step from the last, in
// a calendar of the given type kept in GMT (so no clock change touches the stepping), then placed
// in the zone: a local time the clocks skip moves forward by the gap, one they show twice is taken
// the first time. Hours are steps of real time.
class Walk {
 public:
  Walk(const std::string& zone, const std::string& calendarType, std::int64_t anchorMs, Unit unit,
       std::int32_t interval)
      : unit_(unit), interval_(interval), current_(anchorMs) {
    UErrorCode status = U_ZERO_ERROR;
    zone_.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    const icu::Locale locale(("en_US@calendar=" + calendarType).c_str());
    wall_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
    fields_ = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), status);
    placed_ = std::make_unique<icu::GregorianCalendar>(*zone_, status);
    placed_->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);   // the offset before the gap: later by its length
    placed_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    zone_->getOffset(static_cast<UDate>(anchorMs), false, raw, dst, status);
    wall_->setTime(static_cast<UDate>(anchorMs) + raw + dst, status);
    ok_ = U_SUCCESS(status);
  }

  bool ok() const { return ok_; }
  std::int64_t current() const { return current_; }

  // Takes one step; false when ICU refused it.
  bool step() {
    UErrorCode status = U_ZERO_ERROR;
    if (unit_ == Unit::hour) {
      placed_->setTime(static_cast<UDate>(current_), status);
      placed_->add(UCAL_HOUR, interval_, status);
      const UDate moment = placed_->getTime(status);
      if (U_FAILURE(status)) return false;
      current_ = static_cast<std::int64_t>(moment);
      return true;
    }
    static constexpr UCalendarDateFields kFields[] = {UCAL_HOUR_OF_DAY, UCAL_DATE, UCAL_WEEK_OF_YEAR, UCAL_MONTH,
                                                      UCAL_YEAR};
    wall_->add(kFields[static_cast<int>(unit_)], interval_, status);
    const UDate wall = wall_->getTime(status);
    fields_->setTime(wall, status);
    placed_->clear();
    placed_->set(UCAL_ERA, fields_->get(UCAL_ERA, status));
    placed_->set(UCAL_YEAR, fields_->get(UCAL_YEAR, status));
    placed_->set(UCAL_MONTH, fields_->get(UCAL_MONTH, status));
    placed_->set(UCAL_DATE, fields_->get(UCAL_DATE, status));
    placed_->set(UCAL_HOUR_OF_DAY, fields_->get(UCAL_HOUR_OF_DAY, status));
    placed_->set(UCAL_MINUTE, fields_->get(UCAL_MINUTE, status));
    placed_->set(UCAL_SECOND, fields_->get(UCAL_SECOND, status));
    placed_->set(UCAL_MILLISECOND, fields_->get(UCAL_MILLISECOND, status));
    const UDate moment = placed_->getTime(status);
    if (U_FAILURE(status)) return false;
    current_ = static_cast<std::int64_t>(moment);
    return true;
  }

 private:
  Unit unit_;
  std::int32_t interval_;
  std::int64_t current_;
  bool ok_ = false;
  std::unique_ptr<icu::TimeZone> zone_;
  std::unique_ptr<icu::Calendar> wall_;
  std::unique_ptr<icu::GregorianCalendar> fields_;
  std::unique_ptr<icu::GregorianCalendar> placed_;
};

// The occurrences from the anchor on, up to and including the first `beyond` later than `untilMs`.
inline std::vector<std::int64_t> occurrencesThrough(Walk& walk, std::int64_t untilMs, int beyond) {
  std::vector<std::int64_t> out{walk.current()};
  int later = walk.current() > untilMs ? 1 : 0;
  while (later < beyond && walk.step()) {
    out.push_back(walk.current());
    if (walk.current() > untilMs) ++later;
  }
  return out;
}

}  // namespace recurrence_reference
