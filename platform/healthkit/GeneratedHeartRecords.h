#pragma once

#include "platform/foundation/Clock.h"
#include "platform/healthkit/Objects.h"

#include <cstdint>
#include <vector>

namespace hk {

// Made-up heart recordings for one day of generated data: a minute of beat-to-beat times taken
// at night (one with a gap in it) and a 30-second single-lead electrocardiogram in the morning,
// both from the watch. The same seed makes the same records.
std::vector<ObjectPtr> generatedHeartRecords(ns::Date dayStart, std::uint32_t seed);

}  // namespace hk
