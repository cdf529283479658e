#include "platform/healthkit/Quantity.h"

#include "platform/healthkit/HealthError.h"

#include <cmath>

namespace hk {

ns::Result<double> Quantity::doubleValueForUnit(const Unit& unit) const {
  if (!unit_.isCompatible(unit)) {
    return makeError(ErrorCode::invalidArgument, "Attempt to convert incompatible units: " + unit_.unitString() +
                                                     ", " + unit.unitString());
  }
  const double value = unit == unit_ ? value_ : unit_.convert(value_, unit);
  // A sum past the largest double, or a value that overflows in a smaller unit, has no number to
  // answer with.
  if (!std::isfinite(value)) {
    return makeError(ErrorCode::invalidArgument, "The quantity has no finite value in " + unit.unitString());
  }
  return value;
}

}  // namespace hk
