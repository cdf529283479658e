/*
 * Checks the mapping from permission names to hk::ObjectType against one list of expected rows,
 * kPermissions. The list is walked with the system set to 16.0, where each row must resolve as its
 * flags say, and again for older or unreadable versions, where the running metrics are missing for
 * reading and writing alike. The last test moves from single names to arrays of names and covers
 * duplicates, unknown names and elements that are not text. Read and write lookups are separate
 * functions, and both return null for a name that gives no permission.
 */
#include "health/PermissionTables.h"

#include "TempDevice.h"

#include <gtest/gtest.h>

namespace {

using health::getReadPermFromText;
using health::getReadPermsFromOptions;
using health::getWritePermFromText;
using health::getWritePermsFromOptions;

// One name and what it must resolve to. The flags hold as they stand from system 16 on; for older
// systems the second test combines them with isRunningMetric. Each row is readable, so the rows
// differ only in whether the type may be written too.
struct PermissionCase {
  const char* name;
  const char* identifier;
  bool readable;
  bool writable;
};

// Two names can lead to one type: Weight and BodyMass both give HKQuantityTypeIdentifierBodyMass,
// Steps and StepCount both give HKQuantityTypeIdentifierStepCount. A name need not be the tail of
// its identifier either, as PeakFlow and HeartRateVariability show, so it cannot be derived from
// it. The names must stay unique here, because the first test compares the row counts with the
// table sizes.
const PermissionCase kPermissions[] = {
    {"Height", "HKQuantityTypeIdentifierHeight", true, true},
    {"WaistCircumference", "HKQuantityTypeIdentifierWaistCircumference", true, true},
    {"BodyFatPercentage", "HKQuantityTypeIdentifierBodyFatPercentage", true, true},
    {"BodyMassIndex", "HKQuantityTypeIdentifierBodyMassIndex", true, true},
    {"LeanBodyMass", "HKQuantityTypeIdentifierLeanBodyMass", true, true},
    {"BodyTemperature", "HKQuantityTypeIdentifierBodyTemperature", true, true},
    {"BasalBodyTemperature", "HKQuantityTypeIdentifierBasalBodyTemperature", true, true},
    {"StepCount", "HKQuantityTypeIdentifierStepCount", true, true},
    {"DistanceWalkingRunning", "HKQuantityTypeIdentifierDistanceWalkingRunning", true, true},
    {"RunningSpeed", "HKQuantityTypeIdentifierRunningSpeed", true, true},
    {"DistanceCycling", "HKQuantityTypeIdentifierDistanceCycling", true, true},
    {"DistanceSwimming", "HKQuantityTypeIdentifierDistanceSwimming", true, true},
    {"BasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned", true, true},
    {"ActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned", true, true},
    {"FlightsClimbed", "HKQuantityTypeIdentifierFlightsClimbed", true, true},
    {"RunningPower", "HKQuantityTypeIdentifierRunningPower", true, true},
    {"RunningStrideLength", "HKQuantityTypeIdentifierRunningStrideLength", true, true},
    {"RunningVerticalOscillation", "HKQuantityTypeIdentifierRunningVerticalOscillation", true, true},
    {"RunningGroundContactTime", "HKQuantityTypeIdentifierRunningGroundContactTime", true, true},
    {"BloodGlucose", "HKQuantityTypeIdentifierBloodGlucose", true, true},
    {"InsulinDelivery", "HKQuantityTypeIdentifierInsulinDelivery", true, true},
    {"BloodAlcoholContent", "HKQuantityTypeIdentifierBloodAlcoholContent", true, true},
    {"HeartRate", "HKQuantityTypeIdentifierHeartRate", true, true},
    {"EnvironmentalAudioExposure", "HKQuantityTypeIdentifierEnvironmentalAudioExposure", true, false},
    {"HeadphoneAudioExposure", "HKQuantityTypeIdentifierHeadphoneAudioExposure", true, false},
    {"NikeFuel", "HKQuantityTypeIdentifierNikeFuel", true, false},
    {"AppleStandTime", "HKQuantityTypeIdentifierAppleStandTime", true, false},
    {"AppleExerciseTime", "HKQuantityTypeIdentifierAppleExerciseTime", true, false},
    {"WalkingHeartRateAverage", "HKQuantityTypeIdentifierWalkingHeartRateAverage", true, false},
    {"RestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate", true, false},
    {"BloodPressureSystolic", "HKQuantityTypeIdentifierBloodPressureSystolic", true, false},
    {"BloodPressureDiastolic", "HKQuantityTypeIdentifierBloodPressureDiastolic", true, false},
    {"RespiratoryRate", "HKQuantityTypeIdentifierRespiratoryRate", true, false},
    {"OxygenSaturation", "HKQuantityTypeIdentifierOxygenSaturation", true, false},
    {"Weight", "HKQuantityTypeIdentifierBodyMass", true, true},
    {"BodyMass", "HKQuantityTypeIdentifierBodyMass", true, true},
    {"Steps", "HKQuantityTypeIdentifierStepCount", true, true},
    {"PeakFlow", "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", true, true},
    {"HeartRateVariability", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN", true, false},
    {"Vo2Max", "HKQuantityTypeIdentifierVO2Max", true, false},
    {"Biotin", "HKQuantityTypeIdentifierDietaryBiotin", true, true},
    {"Caffeine", "HKQuantityTypeIdentifierDietaryCaffeine", true, true},
    {"Calcium", "HKQuantityTypeIdentifierDietaryCalcium", true, true},
    {"Carbohydrates", "HKQuantityTypeIdentifierDietaryCarbohydrates", true, true},
    {"Chloride", "HKQuantityTypeIdentifierDietaryChloride", true, true},
    {"Cholesterol", "HKQuantityTypeIdentifierDietaryCholesterol", true, true},
    {"Copper", "HKQuantityTypeIdentifierDietaryCopper", true, true},
    {"EnergyConsumed", "HKQuantityTypeIdentifierDietaryEnergyConsumed", true, true},
    {"FatMonounsaturated", "HKQuantityTypeIdentifierDietaryFatMonounsaturated", true, true},
    {"FatPolyunsaturated", "HKQuantityTypeIdentifierDietaryFatPolyunsaturated", true, true},
    {"FatSaturated", "HKQuantityTypeIdentifierDietaryFatSaturated", true, true},
    {"FatTotal", "HKQuantityTypeIdentifierDietaryFatTotal", true, true},
    {"Fiber", "HKQuantityTypeIdentifierDietaryFiber", true, true},
    {"Folate", "HKQuantityTypeIdentifierDietaryFolate", true, true},
    {"Iodine", "HKQuantityTypeIdentifierDietaryIodine", true, true},
    {"Iron", "HKQuantityTypeIdentifierDietaryIron", true, true},
    {"Magnesium", "HKQuantityTypeIdentifierDietaryMagnesium", true, true},
    {"Manganese", "HKQuantityTypeIdentifierDietaryManganese", true, true},
    {"Molybdenum", "HKQuantityTypeIdentifierDietaryMolybdenum", true, true},
    {"Niacin", "HKQuantityTypeIdentifierDietaryNiacin", true, true},
    {"PantothenicAcid", "HKQuantityTypeIdentifierDietaryPantothenicAcid", true, true},
    {"Phosphorus", "HKQuantityTypeIdentifierDietaryPhosphorus", true, true},
    {"Potassium", "HKQuantityTypeIdentifierDietaryPotassium", true, true},
    {"Protein", "HKQuantityTypeIdentifierDietaryProtein", true, true},
    {"Riboflavin", "HKQuantityTypeIdentifierDietaryRiboflavin", true, true},
    {"Selenium", "HKQuantityTypeIdentifierDietarySelenium", true, true},
    {"Sodium", "HKQuantityTypeIdentifierDietarySodium", true, true},
    {"Sugar", "HKQuantityTypeIdentifierDietarySugar", true, true},
    {"Thiamin", "HKQuantityTypeIdentifierDietaryThiamin", true, true},
    {"VitaminA", "HKQuantityTypeIdentifierDietaryVitaminA", true, true},
    {"VitaminB12", "HKQuantityTypeIdentifierDietaryVitaminB12", true, true},
    {"VitaminB6", "HKQuantityTypeIdentifierDietaryVitaminB6", true, true},
    {"VitaminC", "HKQuantityTypeIdentifierDietaryVitaminC", true, true},
    {"VitaminD", "HKQuantityTypeIdentifierDietaryVitaminD", true, true},
    {"VitaminE", "HKQuantityTypeIdentifierDietaryVitaminE", true, true},
    {"VitaminK", "HKQuantityTypeIdentifierDietaryVitaminK", true, true},
    {"Zinc", "HKQuantityTypeIdentifierDietaryZinc", true, true},
    {"Water", "HKQuantityTypeIdentifierDietaryWater", true, true},
    {"DateOfBirth", "HKCharacteristicTypeIdentifierDateOfBirth", true, false},
    {"BiologicalSex", "HKCharacteristicTypeIdentifierBiologicalSex", true, false},
    {"BloodType", "HKCharacteristicTypeIdentifierBloodType", true, false},
    {"HeartbeatSeries", "HKDataTypeIdentifierHeartbeatSeries", true, false},
    {"Electrocardiogram", "HKDataTypeIdentifierElectrocardiogram", true, false},
    {"SleepAnalysis", "HKCategoryTypeIdentifierSleepAnalysis", true, true},
    {"MindfulSession", "HKCategoryTypeIdentifierMindfulSession", true, true},
    {"Workout", "HKWorkoutTypeIdentifier", true, true},
    {"WorkoutRoute", "HKWorkoutRouteTypeIdentifier", true, true},
    {"ActivitySummary", "HKActivitySummaryTypeIdentifier", true, false},
    {"AllergyRecord", "HKClinicalTypeIdentifierAllergyRecord", true, false},
    {"ConditionRecord", "HKClinicalTypeIdentifierConditionRecord", true, false},
    {"CoverageRecord", "HKClinicalTypeIdentifierCoverageRecord", true, false},
    {"ImmunizationRecord", "HKClinicalTypeIdentifierImmunizationRecord", true, false},
    {"LabResultRecord", "HKClinicalTypeIdentifierLabResultRecord", true, false},
    {"MedicationRecord", "HKClinicalTypeIdentifierMedicationRecord", true, false},
    {"ProcedureRecord", "HKClinicalTypeIdentifierProcedureRecord", true, false},
    {"VitalSignRecord", "HKClinicalTypeIdentifierVitalSignRecord", true, false},
};

// Repeats the version gate as a list of its own, apart from the code under test. A further metric
// that needs system 16 has to be added here too, or the test on older versions expects it to
// resolve.
bool isRunningMetric(std::string_view name) {
  return name == "RunningSpeed" || name == "RunningPower" || name == "RunningStrideLength" ||
         name == "RunningVerticalOscillation" || name == "RunningGroundContactTime";
}

class PermissionTables : public TempDevice {};

TEST_F(PermissionTables, EveryNameOnSystem16) {
  // The lowest version on which the running metrics must resolve, so the boundary itself is
  // covered.
  setSetting("osVersion", "16.0");
  int readable = 0;
  int writable = 0;
  for (const PermissionCase& c : kPermissions) {
    auto read = getReadPermFromText(c.name);
    auto write = getWritePermFromText(c.name);
    ASSERT_EQ(read != nullptr, c.readable) << c.name;
    ASSERT_EQ(write != nullptr, c.writable) << c.name;
    if (read) {
      EXPECT_EQ(read->identifier(), c.identifier) << c.name;
    }
    if (write) {
      // Compares pointers, so both lookups must hand back the same type object and not two with
      // equal identifiers.
      EXPECT_EQ(write, read) << c.name;
    }
    // A bool adds 0 or 1, so the sums end as the numbers of readable and of writable rows.
    readable += c.readable;
    writable += c.writable;
  }
  // The loop shows that listed names resolve; the sizes cover the other direction. An entry added
  // to either table without a row in kPermissions makes the sizes differ.
  EXPECT_EQ(health::readPermissionTable().size(), static_cast<std::size_t>(readable));
  EXPECT_EQ(health::writePermissionTable().size(), static_cast<std::size_t>(writable));
  // Matching is exact: "Steps" is known but "steps" is not, SleepAnalysis cannot be shortened, and
  // an identifier is not accepted in place of a name.
  for (const char* unlisted : {"steps", "Sleep", "", "HKQuantityTypeIdentifierStepCount"}) {
    EXPECT_FALSE(getReadPermFromText(unlisted)) << unlisted;
    EXPECT_FALSE(getWritePermFromText(unlisted)) << unlisted;
  }
}

// The version changes inside one test and the next lookups have to follow it, so the gate must be
// evaluated when a name is looked up and not stored once at the start.
TEST_F(PermissionTables, RunningMetricsNeedSystem16) {
  // 15.8.2 has three parts and still lies below 16, and text that is no version counts as an old
  // system.
  for (const char* version : {"15.1", "15.8.2", "garbage"}) {
    writeSettingByHand("osVersion", version);
    for (const PermissionCase& c : kPermissions) {
      const bool gated = isRunningMetric(c.name);
      // RunningSpeed is readable but gated, so null is expected, while Height must still give its
      // type. Checking the ungated names as well shows that the gate takes away no more than the
      // running metrics.
      EXPECT_EQ((getReadPermFromText(c.name) != nullptr), c.readable && !gated) << c.name << " on " << version;
      EXPECT_EQ((getWritePermFromText(c.name) != nullptr), c.writable && !gated) << c.name << " on " << version;
    }
  }
  setSetting("osVersion", "17.5");
  EXPECT_NE(getReadPermFromText("RunningSpeed"), nullptr);
}

// Of the ten elements three types remain. Weight gives body mass, 5 is skipped, Height is new,
// BodyMass repeats the first, then null, "nope" and the object are skipped, Steps gives step
// count, and the last two repeat earlier types. Order follows first appearance, so collecting into
// a sorted set would break this.
TEST_F(PermissionTables, TypeSetsAreDistinctInFirstAppearanceOrderAndSkipOddElements) {
  const ns::Value names = ns::Value::parse(
      R"(["Weight", 5, "Height", "BodyMass", null, "nope", {"x": 1}, "Steps", "StepCount", "Height"])");
  std::vector<const hk::ObjectType*> read = getReadPermsFromOptions(&names);
  std::vector<std::string> identifiers;
  for (const hk::ObjectType* t : read) identifiers.push_back(t->identifier());
  EXPECT_EQ(identifiers, (std::vector<std::string>{"HKQuantityTypeIdentifierBodyMass",
                                                    "HKQuantityTypeIdentifierHeight",
                                                    "HKQuantityTypeIdentifierStepCount"}));
  EXPECT_TRUE(getReadPermsFromOptions(nullptr).empty());
  // Weight alone is a valid name, but text outside an array is not read as a list of one.
  const ns::Value notAnArray = "Weight";
  EXPECT_TRUE(getWritePermsFromOptions(&notAnArray).empty());
  // Both names are readable but not writable; for writing they are dropped like unknown ones, and
  // the result is simply empty.
  const ns::Value readOnly = {"HeartRateVariability", "Vo2Max"};
  EXPECT_TRUE(getWritePermsFromOptions(&readOnly).empty());
}

}  // namespace
