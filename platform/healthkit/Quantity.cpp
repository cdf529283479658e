#include "platform/healthkit/Quantity.h"

#include "platform/healthkit/HealthError.h"

namespace hk {

ns::Result<double> Quantity::doubleValueForUnit(const Unit& unit) const {
  if (!unit_.isCompatible(unit)) {
    return makeError(ErrorCode::invalidArgument, "Attempt to convert incompatible units: " + unit_.unitString() +
                                                     ", " + unit.unitString());
  }
  if (unit == unit_) return value_;
  return unit.fromBase(unit_.toBase(value_));
}

}  // namespace hk
