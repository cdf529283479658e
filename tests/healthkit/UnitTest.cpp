/*
 * Tests how unit texts are parsed, compared and converted. A table of conversions feeds one
 * parameterized test, so a wrong factor fails under its own row's name, while plain tests cover
 * mismatched units, malformed texts, built units and temperature rates. Conversions go through a
 * Quantity made from a value and a parsed unit, then read back in the target unit as a result that
 * holds a number or an error.
 */
#include "platform/healthkit/Quantity.h"
#include "platform/healthkit/Unit.h"

#include "tests/support/ParamName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using hk::Quantity;
using hk::Unit;

namespace {

// A failed parse marks the test as failed but does not stop it, since ASSERT macros cannot be used
// in a function that returns a value. The count unit is returned only so that the caller has
// something to go on with.
Unit parse(const char* text) {
  auto u = Unit::unitFromString(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? *u : Unit::countUnit();
}

struct Conversion {
  const char* from;
  double value;
  const char* to;
  double expected;
};

// The row's name stands for it in test names and listings.
std::string rowName(const Conversion& c) {
  // GoogleTest needs unique names within a suite, so two rows with the same units and value would
  // clash even if they expect different results. The stream prints six significant digits, so
  // values that differ only beyond that also look alike.
  std::ostringstream text;
  text << c.from << ' ' << c.value << " to " << c.to;
  return param_name::fromText(text.str());
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Conversion.
void PrintTo(const Conversion& c, std::ostream* os) { *os << rowName(c); }

class UnitConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(UnitConversion, ConvertsBetweenCompatibleUnits) {
  const auto& c = GetParam();
  auto q = Quantity::quantityWithUnit(parse(c.from), c.value);
  auto v = q.doubleValueForUnit(parse(c.to));
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  // The tolerance is relative plus a small absolute part: for 1609.344 it is about 1.6e-6.
  EXPECT_NEAR(*v, c.expected, std::fabs(c.expected) * 1e-9 + 1e-9) << c.from << " -> " << c.to;
}

// A slash puts the whole product after it in the denominator, so mL/kg*min equals mL/(kg*min).
// That makes 60 mL/kg*min into 3600 mL per kg and hour, or 0.0036 L/(g*hr). The number in angle
// brackets is a molar mass in grams per mole: 5.5 mmol/L times 180.15588 is 990.857 mg/L, or
// 99.0857 mg/dL.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitConversion,
    ::testing::Values(Conversion{"kg", 1, "lb", 2.2046226218487757}, Conversion{"st", 1, "lb", 14},
                      Conversion{"g", 1500, "kg", 1.5}, Conversion{"mi", 1, "m", 1609.344},
                      Conversion{"ft", 1, "in", 12}, Conversion{"cm", 254, "in", 100},
                      Conversion{"hr", 1, "s", 3600}, Conversion{"d", 1, "min", 1440},
                      Conversion{"kcal", 1, "J", 4184}, Conversion{"Cal", 1, "kcal", 1},
                      Conversion{"degC", 100, "degF", 212}, Conversion{"degF", 98.6, "degC", 37},
                      Conversion{"degC", 0, "K", 273.15}, Conversion{"degF", -40, "degC", -40},
                      Conversion{"count/min", 60, "count/s", 1}, Conversion{"Hz", 1, "s^-1", 1},
                      Conversion{"mmol<180.15588000005408>/L", 5.5, "mg/dL", 99.08573400003},
                      Conversion{"mg/dL", 180.15588000005408, "mmol<180.15588000005408>/L", 10},
                      Conversion{"L/min", 1, "mL/s", 1000.0 / 60.0},
                      Conversion{"mL/kg*min", 42, "mL/(kg*min)", 42},
                      Conversion{"mL/kg*min", 60, "L/(g*hr)", 60 * 60 / 1e6},
                      Conversion{"mmHg", 1, "kPa", 0.133322387415}, Conversion{"%", 0.5, "%", 0.5},
                      Conversion{"ms", 45, "s", 0.045}, Conversion{"mcV", 1e6, "V", 1},
                      Conversion{"m/s^2", 1, "m/s\xC2\xB7s", 1}, Conversion{"W", 1, "J/s", 1}),
    [](const ::testing::TestParamInfo<Conversion>& row) { return rowName(row.param); });

TEST(Unit, IncompatibleConversionIsAnErrorValue) {
  struct Case { const char* from; const char* to; };
  for (auto c : {Case{"kg", "m"}, Case{"count", "%"}, Case{"count", "count/min"}, Case{"degC", "J"},
                 Case{"IU", "g"}, Case{"dBASPL", "count"}}) {
    auto v = Quantity::quantityWithUnit(parse(c.from), 1).doubleValueForUnit(parse(c.to));
    ASSERT_FALSE(v.ok()) << c.from << " -> " << c.to;
    EXPECT_EQ(v.error().domain, "com.apple.healthkit");
    EXPECT_EQ(v.error().code, 3);
  }
}

TEST(Unit, RejectsMalformedTexts) {
  // Besides unknown names and unfinished expressions, this covers molar masses that are missing,
  // negative or not numeric, prefixes on units that take none, and a slash with nothing before it.
  for (const char* text : {"", "furlong", "kg/", "(kg", "mol<>", "mol<-3>", "mmol<abc>/L", "m^", "m^x", "kmin",
                           "kdegC", "/s"}) {
    EXPECT_FALSE(Unit::unitFromString(text).ok()) << text;
  }
}

TEST(Unit, NamedConstructorsMatchTheirTexts) {
  struct Case { Unit unit; const char* text; };
  const Case cases[] = {
      {Unit::gramUnitWithMetricPrefix(hk::MetricPrefix::kilo), "kg"},
      {Unit::meterUnitWithMetricPrefix(hk::MetricPrefix::centi), "cm"},
      {Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()), "count/min"},
      {Unit::moleUnitWithMetricPrefix(hk::MetricPrefix::milli, hk::glucoseMolarMass).unitDividedByUnit(Unit::literUnit()),
       "mmol<180.15588000005408>/L"},
      {Unit::literUnitWithMetricPrefix(hk::MetricPrefix::milli)
           .unitDividedByUnit(Unit::gramUnitWithMetricPrefix(hk::MetricPrefix::kilo).unitMultipliedByUnit(Unit::minuteUnit())),
       "mL/kg*min"},
      {Unit::kilocalorieUnit(), "kcal"},
      {Unit::percentUnit(), "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.unit.unitString(), c.text);
    EXPECT_TRUE(c.unit == parse(c.text)) << c.text;
  }
  // Both are lengths, so equality has to compare the scale as well as the dimension.
  EXPECT_FALSE(Unit::mileUnit() == Unit::meterUnit());
}

TEST(Unit, TemperatureOffsetAppliesOnlyToPlainScales) {
  // A rate of change in degrees is a difference: no offset.
  auto perMinuteC = parse("degC/min");
  auto perMinuteK = parse("K/min");
  // Applying the Celsius offset here would turn 2 into 275.15.
  auto v = Quantity::quantityWithUnit(perMinuteC, 2).doubleValueForUnit(perMinuteK);
  ASSERT_TRUE(v.ok());
  EXPECT_DOUBLE_EQ(*v, 2);
}

}  // namespace
