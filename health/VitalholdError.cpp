/*
 * Builds errors in the module's own domain and tells apart two answers callers treat differently:
 * no matching data, and a sum with no finite value. Errors with a plain sentence go through
 * makeVitalholdError, which fixes the domain.
 */
#include "health/VitalholdError.h"

#include "platform/healthkit/HealthError.h"

namespace health {

ns::Error makeVitalholdError(VitalholdErrorCode code, std::string description) {
  return ns::Error::make(kVitalholdErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

// Filled in by hand because its text belongs under a user-info key, not in the description
// makeVitalholdError takes.
ns::Error statisticsNotAuthorizedError() {
  ns::Error error;
  error.domain = kVitalholdErrorDomain;
  error.code = static_cast<std::int64_t>(VitalholdErrorCode::statisticsNotAuthorized);
  error.userInfo = ns::Value{{"Error reason", "Could not fetch statistics: Not authorized"}};
  return error;
}

ns::Error incompatibleUnitError(const hk::ObjectType& type, const hk::Unit& unit) {
  return makeVitalholdError(VitalholdErrorCode::incompatibleUnit,
                            "Unit " + unit.unitString() + " is not compatible with " + type.identifier());
}

ns::Error sumTooLargeError(const hk::Unit& unit) {
  return makeVitalholdError(VitalholdErrorCode::sumTooLarge,
                            "The sum of the samples is too large to be a number in " + unit.unitString());
}

ns::Result<double> sumInUnit(const hk::Quantity& sum, const hk::Unit& unit) {
  // A unit that does not fit is converted anyway, so the caller gets the conversion's own error; a
  // failure further down can then only concern a fitting unit.
  if (!sum.isCompatibleWithUnit(unit)) return sum.doubleValueForUnit(unit);
  ns::Result<double> value = sum.doubleValueForUnit(unit);
  if (!value) return sumTooLargeError(unit);
  return value;
}

ns::Error typeUnavailableError(std::string_view identifier) {
  return makeVitalholdError(VitalholdErrorCode::typeUnavailable,
                            std::string(identifier) + " is not available on this device");
}

bool isNoDataError(const std::optional<ns::Error>& error) {
  if (!error) return false;
  if (error->domain == hk::errorDomain && error->code == static_cast<std::int64_t>(hk::ErrorCode::noData)) return true;
  // Text alone is enough: an error with another code or domain still counts.
  return error->localizedDescription() == hk::noDataDescription;
}

}  // namespace health
