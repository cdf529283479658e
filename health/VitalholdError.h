#pragma once

#include "platform/foundation/Error.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Unit.h"

#include <optional>
#include <string>

// The errors the health module makes itself (domain "Vitalhold"), and how it recognises the
// store's "no data" answer.
namespace health {

inline constexpr const char* kVitalholdErrorDomain = "Vitalhold";

enum class VitalholdErrorCode {
  statisticsNotAuthorized = 0,
  invalidOptions = 1,
  incompatibleUnit = 2,
  typeUnavailable = 3,
};

ns::Error makeVitalholdError(VitalholdErrorCode code, std::string description);

// What a day sum reports when the store gave it no statistics: code 0 with the single user-info
// entry "Error reason".
ns::Error statisticsNotAuthorizedError();

// A unit of another dimension than the type's (a mass for a length).
ns::Error incompatibleUnitError(const hk::ObjectType& type, const hk::Unit& unit);

// A type the device does not offer (an older system, or hidden).
ns::Error typeUnavailableError(std::string_view identifier);

// The store's "no matching samples" answer, by its code or by its text.
bool isNoDataError(const std::optional<ns::Error>& error);

}  // namespace health
