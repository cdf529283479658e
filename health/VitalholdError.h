#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Quantity.h"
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
  sumTooLarge = 4,
};

ns::Error makeVitalholdError(VitalholdErrorCode code, std::string description);

// What a day sum reports when the store gave it no statistics: code 0 with the single user-info
// entry "Error reason".
ns::Error statisticsNotAuthorizedError();

// A unit of another dimension than the type's (a mass for a length).
ns::Error incompatibleUnitError(const hk::ObjectType& type, const hk::Unit& unit);

// A type the device does not offer (an older system, or hidden).
ns::Error typeUnavailableError(std::string_view identifier);

// A sum of stored values that has no finite number in the unit asked (it passed the largest
// double): said as such, never answered as 0 nor left out.
ns::Error sumTooLargeError(const hk::Unit& unit);
// The sum in the unit, or sumTooLargeError.
ns::Result<double> sumInUnit(const hk::Quantity& sum, const hk::Unit& unit);

// The store's "no matching samples" answer, by its code or by its text.
bool isNoDataError(const std::optional<ns::Error>& error);

}  // namespace health
