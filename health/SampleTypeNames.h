#pragma once

#include "health/PermissionTables.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string_view>

namespace health {

// The sample type a record-kind name stands for; any name not in the table (and "Workout")
// gives the workout type. "Walking" is steps, not distance.
ObjectTypeName quantityTypeFromName(std::string_view name);

// The clinical record type of the same name, or nothing.
std::optional<ObjectTypeName> clinicalTypeFromName(std::string_view name);

// Reverses the array in place and returns it.
ns::Value& reverseNSMutableArray(ns::Value& array);

}  // namespace health
