#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Database.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Objects.h"

#include <memory>
#include <vector>

namespace hk::detail {

// A stored sample row (the columns of kSampleColumns) made back into a record of `type`, or what
// keeps it from being one: a missing or non-finite number where the record needs one, a payload
// or metadata that is not what this store writes. Such a row was written by an older build or by
// another program; readers skip it rather than make up a value or stop.
ns::Result<std::shared_ptr<Sample>> sampleFromStoredRow(Statement& row, const ObjectType* type);

// Workout events as the store keeps them in a workout's payload.
ns::Value eventsToStoredValue(const std::vector<WorkoutEvent>& events);

}  // namespace hk::detail
