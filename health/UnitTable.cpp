/*
 * Finds the HealthKit unit for a name given in the options by searching a fixed table. Each row
 * holds a function rather than a unit, so a unit is built only when its name matches.
 */
#include "health/UnitTable.h"

#include <array>

namespace health {
namespace {

using hk::MetricPrefix;
using hk::Unit;

// The lambdas capture nothing, since only then do they convert to the plain function pointer in
// UnitName. The array size must match the number of rows: too few rows would leave entries with a
// null `make`.
constexpr std::array<UnitName, 25> kUnits{{
    {"gram", &Unit::gramUnit},
    {"kg", [] { return Unit::gramUnitWithMetricPrefix(MetricPrefix::kilo); }},
    {"stone", &Unit::stoneUnit},
    {"pound", &Unit::poundUnit},
    {"meter", &Unit::meterUnit},
    {"cm", [] { return Unit::meterUnitWithMetricPrefix(MetricPrefix::centi); }},
    {"inch", &Unit::inchUnit},
    {"mile", &Unit::mileUnit},
    {"foot", &Unit::footUnit},
    {"second", &Unit::secondUnit},
    {"minute", &Unit::minuteUnit},
    {"hour", &Unit::hourUnit},
    {"day", &Unit::dayUnit},
    {"joule", &Unit::jouleUnit},
    {"calorie", &Unit::calorieUnit},
    {"count", &Unit::countUnit},
    {"percent", &Unit::percentUnit},
    {"bpm", [] { return Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()); }},
    {"fahrenheit", &Unit::degreeFahrenheitUnit},
    {"celsius", &Unit::degreeCelsiusUnit},
    {"mmhg", &Unit::millimeterOfMercuryUnit},
    {"mmolPerL",
     [] {
       // Moles convert to mass only through a molar mass, and this one is for glucose, so the unit
       // does not suit other substances.
       return Unit::moleUnitWithMetricPrefix(MetricPrefix::milli, hk::glucoseMolarMass)
           .unitDividedByUnit(Unit::literUnit());
     }},
    {"literPerMinute", [] { return Unit::literUnit().unitDividedByUnit(Unit::minuteUnit()); }},
    {"mgPerdL", [] { return Unit::unitFromString("mg/dL").value(); }},
    {"mlPerKgMin",
     [] {
       // Kilogram and minute are multiplied first so that both end up in the divisor: mL/(kg·min).
       return Unit::literUnitWithMetricPrefix(MetricPrefix::milli)
           .unitDividedByUnit(Unit::gramUnitWithMetricPrefix(MetricPrefix::kilo).unitMultipliedByUnit(Unit::minuteUnit()));
     }},
}};

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run.
std::span<const UnitName> unitNames() { return kUnits; }

std::optional<hk::Unit> hkUnitFromOptions(const ns::Value& options, std::string_view key,
                                          std::optional<hk::Unit> fallback) {
  std::optional<std::string> name = ns::readString(options, key);
  if (!name) return fallback;
  for (const UnitName& row : kUnits) {
    if (row.name == *name) return row.make();
  }
  return fallback;
}

}  // namespace health
