#pragma once

#include "platform/foundation/Result.h"
#include "platform/healthkit/Unit.h"

#include <utility>

namespace hk {

// An amount in a unit. Reading it in an incompatible unit, or in one where it is no finite number
// (a sum that overflowed, 1e308 miles in metres), is an error value.
class Quantity {
 public:
  static Quantity quantityWithUnit(const Unit& unit, double value) { return Quantity(unit, value); }

  bool isCompatibleWithUnit(const Unit& unit) const { return unit_.isCompatible(unit); }
  ns::Result<double> doubleValueForUnit(const Unit& unit) const;
  const Unit& unit() const { return unit_; }
  double value() const { return value_; }

 private:
  Quantity(Unit unit, double value) : unit_(std::move(unit)), value_(value) {}
  Unit unit_;
  double value_;
};

}  // namespace hk
