/*
 * Builds the sample predicates for a date range, a calendar day and an anchored query. The last
 * two end in predicateForSamplesBetweenDates, so the strict start rule is set in one place.
 */
#include "health/Predicates.h"

#include "platform/foundation/Calendar.h"

namespace health {

hk::Predicate predicateForSamplesBetweenDates(std::optional<ns::Date> start, std::optional<ns::Date> end) {
  // With the strict start, a sample from 23:50 to 00:10 belongs to the day it began, not to both.
  return hk::Predicate::predicateForSamplesWithStartDate(start, end, hk::queryOptionStrictStartDate);
}

std::optional<hk::Predicate> predicateForSamplesOnDay(ns::Date date) {
  const ns::Calendar calendar = ns::Calendar::current();
  std::optional<ns::Date> start = calendar.startOfDayForDate(date);
  if (!start) return std::nullopt;
  std::optional<ns::Date> end = calendar.dateByAddingUnit(ns::CalendarUnit::day, 1, *start);
  if (!end) return std::nullopt;
  return predicateForSamplesBetweenDates(start, end);
}

std::optional<hk::Predicate> predicateForAnchoredQueries(std::optional<QueryAnchor> /*anchor*/,
                                                         std::optional<ns::Date> start, std::optional<ns::Date> end) {
  if (!start) return std::nullopt;
  return predicateForSamplesBetweenDates(start, end);
}

}  // namespace health
