/*
 * Checks how health types are looked up by identifier and what a type then answers about units,
 * category values and correlation members. A lookup gives a pointer to a shared type object, or
 * null when the identifier is unknown, belongs to another kind, or is unavailable on the device's
 * system version. That version is a device setting which the tests change midway, and both later
 * lookups and type pointers already held follow it. A test hook can hide a type as well, until it
 * is reset.
 */
#include "platform/healthkit/ObjectType.h"

#include "TempDevice.h"

namespace {

using hk::ObjectType;

class ObjectTypeTest : public TempDeviceTest {};

TEST_F(ObjectTypeTest, QuantityTypesCarryStyleAndDimension) {
  // The compatible unit shares the type's dimension, and the incompatible one is often a near
  // miss.
  struct Case { const char* id; hk::AggregationStyle style; const char* compatible; const char* incompatible; };
  // Heart rate accepts count/s because it is a count over time, while a bare count lacks the time.
  // VO2Max likewise refuses mL/kg, which lacks the division by minutes. A percentage is not a
  // count either, as the oxygen saturation row shows.
  const Case cases[] = {
      {"HKQuantityTypeIdentifierStepCount", hk::AggregationStyle::cumulative, "count", "count/min"},
      {"HKQuantityTypeIdentifierHeartRate", hk::AggregationStyle::discrete, "count/s", "count"},
      {"HKQuantityTypeIdentifierBodyMass", hk::AggregationStyle::discrete, "lb", "m"},
      {"HKQuantityTypeIdentifierBloodGlucose", hk::AggregationStyle::discrete, "mmol<180.15588000005408>/L", "g"},
      {"HKQuantityTypeIdentifierDietaryEnergyConsumed", hk::AggregationStyle::cumulative, "J", "g"},
      {"HKQuantityTypeIdentifierBodyTemperature", hk::AggregationStyle::discrete, "degF", "count"},
      {"HKQuantityTypeIdentifierVO2Max", hk::AggregationStyle::discrete, "mL/(kg*min)", "mL/kg"},
      {"HKQuantityTypeIdentifierOxygenSaturation", hk::AggregationStyle::discrete, "%", "count"},
      {"HKQuantityTypeIdentifierInsulinDelivery", hk::AggregationStyle::cumulative, "IU", "g"},
      {"HKQuantityTypeIdentifierEnvironmentalAudioExposure", hk::AggregationStyle::discrete, "dBASPL", "count"},
  };
  for (const auto& c : cases) {
    const ObjectType* t = ObjectType::quantityTypeForIdentifier(c.id);
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_EQ(t->aggregationStyle(), c.style) << c.id;
    // The parsed unit is dereferenced unchecked, so both strings of a row must be valid units, the
    // incompatible one included.
    EXPECT_TRUE(t->isCompatibleWithUnit(*hk::Unit::unitFromString(c.compatible))) << c.id;
    EXPECT_FALSE(t->isCompatibleWithUnit(*hk::Unit::unitFromString(c.incompatible))) << c.id;
    // Compares addresses, not contents: a repeated lookup must give the same object, which is what
    // lets types be compared by pointer, as the next test does.
    EXPECT_EQ(t, ObjectType::quantityTypeForIdentifier(c.id)) << "types are unique";
  }
}

TEST_F(ObjectTypeTest, LookupIsByKind) {
  // The identifier exists, as the next line shows, but under another kind, so the quantity lookup
  // answers null just as it does for an unknown one.
  EXPECT_EQ(ObjectType::quantityTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis"), nullptr);
  EXPECT_NE(ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis"), nullptr);
  EXPECT_EQ(ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierNope"), nullptr);
  EXPECT_NE(ObjectType::seriesTypeForIdentifier("HKDataTypeIdentifierHeartbeatSeries"), nullptr);
  // Workout routes count as a series type, and this lookup must reach the same object as the
  // dedicated accessor.
  EXPECT_EQ(ObjectType::seriesTypeForIdentifier("HKWorkoutRouteTypeIdentifier"), ObjectType::workoutRouteType());
  EXPECT_NE(ObjectType::clinicalTypeForIdentifier("HKClinicalTypeIdentifierAllergyRecord"), nullptr);
  EXPECT_EQ(ObjectType::typeForIdentifier("HKWorkoutTypeIdentifier"), ObjectType::workoutType());
}

TEST_F(ObjectTypeTest, RunningMetricsNeedSystemSixteen) {
  const char* id = "HKQuantityTypeIdentifierRunningSpeed";
  ASSERT_TRUE(ns::DeviceSettings::set("osVersion", "15.4").ok());
  EXPECT_EQ(ObjectType::quantityTypeForIdentifier(id), nullptr);
  // Step count is still found on 15.4, which shows that the older version hides the newer type and
  // not the whole table.
  EXPECT_NE(ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount"), nullptr);
  ASSERT_TRUE(ns::DeviceSettings::set("osVersion", "16.0").ok());
  EXPECT_NE(ObjectType::quantityTypeForIdentifier(id), nullptr);
}

TEST_F(ObjectTypeTest, TestHookHidesAType) {
  hk::testing::hideType("HKQuantityTypeIdentifierStepCount");
  EXPECT_EQ(ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount"), nullptr);
  // Hiding lasts until this call; without it the last lookup would still give null.
  hk::testing::reset();
  EXPECT_NE(ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount"), nullptr);
}

TEST_F(ObjectTypeTest, CategoryValuesFollowTheSystemVersion) {
  // Both pointers are fetched once and kept, so the checks after the version change show that the
  // allowed values are worked out at the time of the call.
  const ObjectType* sleep = ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  const ObjectType* mindful = ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierMindfulSession");
  ASSERT_TRUE(sleep && mindful);
  // Tests both edges of the range: 5 is the last value accepted and 6 the first refused, with -1
  // below it. On 15.1 the upper edge moves down, so 2 passes and 3 does not.
  EXPECT_TRUE(sleep->allowsCategoryValue(5));
  EXPECT_FALSE(sleep->allowsCategoryValue(6));
  EXPECT_FALSE(sleep->allowsCategoryValue(-1));
  EXPECT_TRUE(mindful->allowsCategoryValue(0));
  EXPECT_FALSE(mindful->allowsCategoryValue(1));
  ASSERT_TRUE(ns::DeviceSettings::set("osVersion", "15.1").ok());
  EXPECT_TRUE(sleep->allowsCategoryValue(2));
  EXPECT_FALSE(sleep->allowsCategoryValue(3));
}

TEST_F(ObjectTypeTest, CorrelationsAcceptTheirMembers) {
  const ObjectType* bp = ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierBloodPressure");
  const ObjectType* food = ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierFood");
  // The result is dereferenced at once below, so the identifiers passed in must be quantity types
  // the current device offers.
  auto q = [](const char* id) { return ObjectType::quantityTypeForIdentifier(id); };
  EXPECT_TRUE(bp->allowsMemberType(*q("HKQuantityTypeIdentifierBloodPressureSystolic")));
  EXPECT_FALSE(bp->allowsMemberType(*q("HKQuantityTypeIdentifierHeartRate")));
  EXPECT_TRUE(food->allowsMemberType(*q("HKQuantityTypeIdentifierDietaryProtein")));
  // Blood pressure accepted this same type above, so membership depends on the correlation and not
  // on the member alone.
  EXPECT_FALSE(food->allowsMemberType(*q("HKQuantityTypeIdentifierBloodPressureSystolic")));
}

}  // namespace
