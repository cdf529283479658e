#pragma once

#include "health/HealthDates.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace health {

inline constexpr std::uint64_t kOtherWorkoutActivityType = 3000;

// Name to workout activity type: 80 names with the values 1 to 80, and "Other" (3000).
// The same object on every call.
const std::map<std::string, std::uint64_t, std::less<>>& getStringToWorkoutActivityTypeDictionary();

// The same table the other way round: activity type to name (types 1 to 80 and 3000).
const std::map<std::uint64_t, std::string>& getNumberToWorkoutNameDictionary();

// The type named under the key (exact, case-sensitive); the fallback for an absent, non-text or
// unlisted name.
std::uint64_t hkWorkoutActivityTypeFromOptions(const ns::Value& options, std::string_view key,
                                               std::uint64_t fallback);

// The name of types 1 to 80; "Other" for anything else.
std::string stringForHKWorkoutActivityType(std::int64_t type);

// A pause, lap, segment... of a workout, as the store reports it.
struct WorkoutEvent {
  std::int64_t type = 0;
  ns::Date start;
  ns::Date end;
};

// The name of a workout event type: empty for markers (4) and unknown types.
std::string_view workoutEventName(std::int64_t type);

// One {"eventTypeInt", "eventType", "startDate", "endDate"} per event, in order.
ns::Value formatWorkoutEvents(const std::vector<WorkoutEvent>& events);
// The same with the date texts of the answer being built.
ns::Value formatWorkoutEvents(const std::vector<WorkoutEvent>& events, const HealthDateTexts& dates);

}  // namespace health
