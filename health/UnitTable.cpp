#include "health/UnitTable.h"

#include <array>

namespace health {
namespace {

// Unit texts in the health store's own notation (metric prefixes, "/" and "*" for compounds;
// "mmol<180.15588000005408>/L" carries the molar mass of blood glucose).
constexpr std::array<UnitName, 25> kUnits{{
    {"gram", "g"},
    {"kg", "kg"},
    {"stone", "st"},
    {"pound", "lb"},
    {"meter", "m"},
    {"cm", "cm"},
    {"inch", "in"},
    {"mile", "mi"},
    {"foot", "ft"},
    {"second", "s"},
    {"minute", "min"},
    {"hour", "hr"},
    {"day", "d"},
    {"joule", "J"},
    {"calorie", "cal"},
    {"count", "count"},
    {"percent", "%"},
    {"bpm", "count/min"},
    {"fahrenheit", "degF"},
    {"celsius", "degC"},
    {"mmhg", "mmHg"},
    {"mmolPerL", "mmol<180.15588000005408>/L"},
    {"literPerMinute", "L/min"},
    {"mgPerdL", "mg/dL"},
    {"mlPerKgMin", "mL/kg*min"},
}};

}  // namespace

std::span<const UnitName> unitNames() { return kUnits; }

std::optional<std::string> hkUnitFromOptions(const ns::Value& options, std::string_view key,
                                             std::optional<std::string> fallback) {
  std::optional<std::string> name = ns::readString(options, key);
  if (!name) return fallback;
  for (const UnitName& row : kUnits) {
    if (row.name == *name) return std::string(row.unitText);
  }
  return fallback;
}

}  // namespace health
