#pragma once

#include "platform/foundation/Clock.h"
#include "platform/healthkit/Objects.h"

#include <cstdint>
#include <vector>

namespace hk {

// Made-up activity for one day of generated data: the day's activity summary, on every other day
// a short mindful session in the morning, and on workout days an outdoor walk, run or ride in the
// early evening from the watch, with a pause, laps and the route it took. The same seed makes the
// same records.
struct GeneratedActivityDay {
  std::vector<ObjectPtr> records;  // a workout always comes before its route
  ActivitySummary summary;
};

// The summary holds what has happened by `now`: on the day under way only the part before now
// (nothing at its midnight), and a workout only once it has ended. Random values are drawn alike
// whatever `now` is, so a seed makes the same whole days.
GeneratedActivityDay generatedActivityDay(ns::Date dayStart, DayComponents day, bool withWorkout, bool withMindfulness,
                                          std::uint32_t seed, ns::Date now);

}  // namespace hk
