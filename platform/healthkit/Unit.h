#pragma once

#include "platform/foundation/Result.h"

#include <array>
#include <string>
#include <string_view>

namespace hk {

enum class MetricPrefix {
  none = 0,
  pico = 1,
  nano = 2,
  micro = 3,
  milli = 4,
  centi = 5,
  deci = 6,
  deca = 7,
  hecto = 8,
  kilo = 9,
  mega = 10,
  giga = 11,
  tera = 12,
  femto = 13,
};

// A unit of measure: a factor to the base units (gram, metre, second, kelvin, count, fraction,
// international unit, sound level, volt) with an exponent per base dimension, and for plain
// temperature scales an offset. Two units convert into each other when their exponents agree.
class Unit {
 public:
  static constexpr std::size_t dimensionCount = 9;
  using Exponents = std::array<int, dimensionCount>;

  // Parses a unit text such as "kg", "count/min", "mg/dL", "mL/kg*min", "mmol<180.15588>/L",
  // "m/s^2". Everything after a top-level "/" is the denominator; parentheses group.
  static ns::Result<Unit> unitFromString(std::string_view text);

  static Unit gramUnit();
  static Unit gramUnitWithMetricPrefix(MetricPrefix prefix);
  static Unit ounceUnit();
  static Unit poundUnit();
  static Unit stoneUnit();
  static Unit moleUnitWithMolarMass(double gramsPerMole);
  static Unit moleUnitWithMetricPrefix(MetricPrefix prefix, double gramsPerMole);
  static Unit meterUnit();
  static Unit meterUnitWithMetricPrefix(MetricPrefix prefix);
  static Unit inchUnit();
  static Unit footUnit();
  static Unit mileUnit();
  static Unit literUnit();
  static Unit literUnitWithMetricPrefix(MetricPrefix prefix);
  static Unit secondUnit();
  static Unit secondUnitWithMetricPrefix(MetricPrefix prefix);
  static Unit minuteUnit();
  static Unit hourUnit();
  static Unit dayUnit();
  static Unit jouleUnit();
  static Unit kilocalorieUnit();
  static Unit calorieUnit();
  static Unit degreeCelsiusUnit();
  static Unit degreeFahrenheitUnit();
  static Unit kelvinUnit();
  static Unit millimeterOfMercuryUnit();
  static Unit countUnit();
  static Unit percentUnit();
  static Unit internationalUnit();
  static Unit decibelAWeightedSoundPressureLevelUnit();
  static Unit hertzUnit();
  static Unit voltUnit();
  static Unit wattUnit();

  Unit unitMultipliedByUnit(const Unit& other) const;
  Unit unitDividedByUnit(const Unit& other) const;
  Unit unitRaisedToPower(int power) const;
  Unit reciprocalUnit() const;

  bool isCompatible(const Unit& other) const { return exponents_ == other.exponents_; }
  const std::string& unitString() const { return text_; }
  const Exponents& exponents() const { return exponents_; }

  // Base value of a number in this unit, and back.
  double toBase(double value) const { return value * factor_ + offset_; }
  double fromBase(double base) const { return (base - offset_) / factor_; }
  // A number in this unit as a number in `to` (a compatible unit): through the base units, or,
  // where only that middle step overflows (1e308 J is 1e311 in the base), by the ratio of the two
  // factors, so that a value with a finite number in `to` gets it.
  double convert(double value, const Unit& to) const;

  // Same measure: same exponents, factor and offset (texts may differ).
  bool operator==(const Unit& other) const;

 private:
  Unit(std::string text, double factor, double offset, Exponents exponents)
      : text_(std::move(text)), factor_(factor), offset_(offset), exponents_(exponents) {}
  friend class UnitParser;

  std::string text_;
  double factor_ = 1;
  double offset_ = 0;
  Exponents exponents_{};
};

// The molar mass of blood glucose that glucose units carry, grams per mole.
inline constexpr double glucoseMolarMass = 180.15588000005408;

}  // namespace hk
