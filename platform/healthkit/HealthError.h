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

// The description the store gives when a statistics query matches nothing.
inline constexpr const char* noDataDescription = "No data available for the specified predicate.";

}  // namespace hk
