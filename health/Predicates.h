#pragma once

#include "health/AnchorText.h"
#include "platform/foundation/Clock.h"
#include "platform/healthkit/Predicate.h"

#include <optional>

// Which samples a query of the health module matches: those that start inside the range.
namespace health {

// Either end may be absent, leaving that side open.
hk::Predicate predicateForSamplesBetweenDates(std::optional<ns::Date> start, std::optional<ns::Date> end);
// The device calendar's day of the date: from its start to the same moment one calendar day later,
// so days of 23 or 25 hours keep their length. Nothing for a date the calendar cannot place.
std::optional<hk::Predicate> predicateForSamplesOnDay(ns::Date date);
// Nothing without a start; the anchor does not narrow the range.
std::optional<hk::Predicate> predicateForAnchoredQueries(std::optional<QueryAnchor> anchor,
                                                         std::optional<ns::Date> start, std::optional<ns::Date> end);

}  // namespace health
