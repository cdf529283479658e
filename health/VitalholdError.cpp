#include "health/VitalholdError.h"

#include "platform/healthkit/HealthError.h"

namespace health {

ns::Error makeVitalholdError(VitalholdErrorCode code, std::string description) {
  return ns::Error::make(kVitalholdErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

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

ns::Error typeUnavailableError(std::string_view identifier) {
  return makeVitalholdError(VitalholdErrorCode::typeUnavailable,
                            std::string(identifier) + " is not available on this device");
}

bool isNoDataError(const std::optional<ns::Error>& error) {
  if (!error) return false;
  if (error->domain == hk::errorDomain && error->code == static_cast<std::int64_t>(hk::ErrorCode::noData)) return true;
  return error->localizedDescription() == hk::noDataDescription;
}

}  // namespace health
