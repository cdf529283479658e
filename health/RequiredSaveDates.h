#pragma once

#include "health/OptionReaders.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <string_view>

namespace health {

inline constexpr std::string_view kSaveDatesRequired = "startDate and endDate are required in options";

// Start and end of a save over a range: the start is required, the end is now when absent, both
// must parse (else kSaveDatesRequired), and an end before the start is refused ("endDate must not
// be before startDate"): the store would keep a sample that runs backwards.
ns::Result<SaveDates> requiredSaveDates(const ns::Value& options);
// The same with the end required too (a workout has no "now" to end at).
ns::Result<SaveDates> requiredStartAndEndDates(const ns::Value& options);

}  // namespace health
