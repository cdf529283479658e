#pragma once

#include "platform/foundation/Value.h"
#include "platform/healthkit/ObjectType.h"

#include <string_view>

namespace health {

// The sample type a record-kind name stands for; any name not in the table (and "Workout")
// gives the workout type. "Walking" is steps, not distance.
const hk::ObjectType* quantityTypeFromName(std::string_view name);

// The clinical record type of the same name, or nullptr.
const hk::ObjectType* clinicalTypeFromName(std::string_view name);

// Reverses the array in place and returns it.
ns::Value& reverseNSMutableArray(ns::Value& array);

}  // namespace health
