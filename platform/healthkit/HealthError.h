#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace hk {

inline constexpr const char* errorDomain = "com.apple.healthkit";

// The health store's error codes.
enum class ErrorCode {
  healthDataUnavailable = 1,
  healthDataRestricted = 2,
  invalidArgument = 3,
  authorizationDenied = 4,
  authorizationNotDetermined = 5,
  databaseInaccessible = 6,
  userCanceled = 7,
  noData = 11,
};

ns::Error makeError(ErrorCode code, std::string description);

// A number as the store's messages show it: the shortest text that reads back as the very number
// ("-1e+308", "0.1", "150"), whatever its size.
std::string shownNumber(double value);

// The refusal of a value outside its type's range, the value shown as it was given ("-5 count",
// "150 %"): "Value -5 count is out of range for HKQuantityTypeIdentifierStepCount". Its user info
// holds outOfRangeKey, so a caller that scaled the value can name it as its own caller gave it.
inline constexpr const char* outOfRangeKey = "HKValueOutOfRange";
ns::Error valueOutOfRange(const std::string& shownValue, const std::string& typeIdentifier);

// The description the store gives when a statistics query matches nothing.
inline constexpr const char* noDataDescription = "No data available for the specified predicate.";

}  // namespace hk
