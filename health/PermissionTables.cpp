/*
 * Turns the permission names a caller writes, such as "Steps", into health-store types through two
 * fixed tables, one for reading and one for writing. The single-name and list functions both end
 * in lookUp, which scans the chosen table and drops a type the device's system version lacks. The
 * list functions go through typesOf, which also removes repeats and keeps the order of the names.
 * The tables are constants and the functions keep no state of their own, so calls need no order.
 * An unknown name raises no error here; it gives nullptr, or is missing from the list.
 */
#include "health/PermissionTables.h"


#include <array>
#include <algorithm>

namespace health {
namespace {

// Each name gives one type. The five running metrics exist from system 16 on.
constexpr std::array<PermissionRow, 96> kReadTable{{
    // Characteristics
    {"DateOfBirth", "HKCharacteristicTypeIdentifierDateOfBirth", 0},
    {"BiologicalSex", "HKCharacteristicTypeIdentifierBiologicalSex", 0},
    {"BloodType", "HKCharacteristicTypeIdentifierBloodType", 0},
    // Quantities named by their identifier
    {"Height", "HKQuantityTypeIdentifierHeight", 0},
    {"WaistCircumference", "HKQuantityTypeIdentifierWaistCircumference", 0},
    {"BodyFatPercentage", "HKQuantityTypeIdentifierBodyFatPercentage", 0},
    {"BodyMassIndex", "HKQuantityTypeIdentifierBodyMassIndex", 0},
    {"LeanBodyMass", "HKQuantityTypeIdentifierLeanBodyMass", 0},
    {"EnvironmentalAudioExposure", "HKQuantityTypeIdentifierEnvironmentalAudioExposure", 0},
    {"HeadphoneAudioExposure", "HKQuantityTypeIdentifierHeadphoneAudioExposure", 0},
    {"StepCount", "HKQuantityTypeIdentifierStepCount", 0},
    {"DistanceWalkingRunning", "HKQuantityTypeIdentifierDistanceWalkingRunning", 0},
    {"RunningSpeed", "HKQuantityTypeIdentifierRunningSpeed", 16},
    {"DistanceCycling", "HKQuantityTypeIdentifierDistanceCycling", 0},
    {"DistanceSwimming", "HKQuantityTypeIdentifierDistanceSwimming", 0},
    {"BasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned", 0},
    {"ActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned", 0},
    {"FlightsClimbed", "HKQuantityTypeIdentifierFlightsClimbed", 0},
    {"NikeFuel", "HKQuantityTypeIdentifierNikeFuel", 0},
    {"AppleStandTime", "HKQuantityTypeIdentifierAppleStandTime", 0},
    {"AppleExerciseTime", "HKQuantityTypeIdentifierAppleExerciseTime", 0},
    {"RunningPower", "HKQuantityTypeIdentifierRunningPower", 16},
    {"RunningStrideLength", "HKQuantityTypeIdentifierRunningStrideLength", 16},
    {"RunningVerticalOscillation", "HKQuantityTypeIdentifierRunningVerticalOscillation", 16},
    {"RunningGroundContactTime", "HKQuantityTypeIdentifierRunningGroundContactTime", 16},
    {"BloodGlucose", "HKQuantityTypeIdentifierBloodGlucose", 0},
    {"InsulinDelivery", "HKQuantityTypeIdentifierInsulinDelivery", 0},
    {"HeartRate", "HKQuantityTypeIdentifierHeartRate", 0},
    {"WalkingHeartRateAverage", "HKQuantityTypeIdentifierWalkingHeartRateAverage", 0},
    {"RestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate", 0},
    {"BodyTemperature", "HKQuantityTypeIdentifierBodyTemperature", 0},
    {"BasalBodyTemperature", "HKQuantityTypeIdentifierBasalBodyTemperature", 0},
    {"BloodPressureSystolic", "HKQuantityTypeIdentifierBloodPressureSystolic", 0},
    {"BloodPressureDiastolic", "HKQuantityTypeIdentifierBloodPressureDiastolic", 0},
    {"RespiratoryRate", "HKQuantityTypeIdentifierRespiratoryRate", 0},
    {"OxygenSaturation", "HKQuantityTypeIdentifierOxygenSaturation", 0},
    {"BloodAlcoholContent", "HKQuantityTypeIdentifierBloodAlcoholContent", 0},
    // Quantities under another identifier
    {"Weight", "HKQuantityTypeIdentifierBodyMass", 0},
    {"BodyMass", "HKQuantityTypeIdentifierBodyMass", 0},
    {"Steps", "HKQuantityTypeIdentifierStepCount", 0},
    {"PeakFlow", "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", 0},
    {"HeartRateVariability", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN", 0},
    {"Vo2Max", "HKQuantityTypeIdentifierVO2Max", 0},
    // Dietary
    {"Biotin", "HKQuantityTypeIdentifierDietaryBiotin", 0},
    {"Caffeine", "HKQuantityTypeIdentifierDietaryCaffeine", 0},
    {"Calcium", "HKQuantityTypeIdentifierDietaryCalcium", 0},
    {"Carbohydrates", "HKQuantityTypeIdentifierDietaryCarbohydrates", 0},
    {"Chloride", "HKQuantityTypeIdentifierDietaryChloride", 0},
    {"Cholesterol", "HKQuantityTypeIdentifierDietaryCholesterol", 0},
    {"Copper", "HKQuantityTypeIdentifierDietaryCopper", 0},
    {"EnergyConsumed", "HKQuantityTypeIdentifierDietaryEnergyConsumed", 0},
    {"FatMonounsaturated", "HKQuantityTypeIdentifierDietaryFatMonounsaturated", 0},
    {"FatPolyunsaturated", "HKQuantityTypeIdentifierDietaryFatPolyunsaturated", 0},
    {"FatSaturated", "HKQuantityTypeIdentifierDietaryFatSaturated", 0},
    {"FatTotal", "HKQuantityTypeIdentifierDietaryFatTotal", 0},
    {"Fiber", "HKQuantityTypeIdentifierDietaryFiber", 0},
    {"Folate", "HKQuantityTypeIdentifierDietaryFolate", 0},
    {"Iodine", "HKQuantityTypeIdentifierDietaryIodine", 0},
    {"Iron", "HKQuantityTypeIdentifierDietaryIron", 0},
    {"Magnesium", "HKQuantityTypeIdentifierDietaryMagnesium", 0},
    {"Manganese", "HKQuantityTypeIdentifierDietaryManganese", 0},
    {"Molybdenum", "HKQuantityTypeIdentifierDietaryMolybdenum", 0},
    {"Niacin", "HKQuantityTypeIdentifierDietaryNiacin", 0},
    {"PantothenicAcid", "HKQuantityTypeIdentifierDietaryPantothenicAcid", 0},
    {"Phosphorus", "HKQuantityTypeIdentifierDietaryPhosphorus", 0},
    {"Potassium", "HKQuantityTypeIdentifierDietaryPotassium", 0},
    {"Protein", "HKQuantityTypeIdentifierDietaryProtein", 0},
    {"Riboflavin", "HKQuantityTypeIdentifierDietaryRiboflavin", 0},
    {"Selenium", "HKQuantityTypeIdentifierDietarySelenium", 0},
    {"Sodium", "HKQuantityTypeIdentifierDietarySodium", 0},
    {"Sugar", "HKQuantityTypeIdentifierDietarySugar", 0},
    {"Thiamin", "HKQuantityTypeIdentifierDietaryThiamin", 0},
    {"VitaminA", "HKQuantityTypeIdentifierDietaryVitaminA", 0},
    {"VitaminB12", "HKQuantityTypeIdentifierDietaryVitaminB12", 0},
    {"VitaminB6", "HKQuantityTypeIdentifierDietaryVitaminB6", 0},
    {"VitaminC", "HKQuantityTypeIdentifierDietaryVitaminC", 0},
    {"VitaminD", "HKQuantityTypeIdentifierDietaryVitaminD", 0},
    {"VitaminE", "HKQuantityTypeIdentifierDietaryVitaminE", 0},
    {"VitaminK", "HKQuantityTypeIdentifierDietaryVitaminK", 0},
    {"Zinc", "HKQuantityTypeIdentifierDietaryZinc", 0},
    {"Water", "HKQuantityTypeIdentifierDietaryWater", 0},
    // Other kinds
    {"HeartbeatSeries", "HKDataTypeIdentifierHeartbeatSeries", 0},
    {"Electrocardiogram", "HKDataTypeIdentifierElectrocardiogram", 0},
    {"SleepAnalysis", "HKCategoryTypeIdentifierSleepAnalysis", 0},
    {"MindfulSession", "HKCategoryTypeIdentifierMindfulSession", 0},
    {"Workout", "HKWorkoutTypeIdentifier", 0},
    {"WorkoutRoute", "HKWorkoutRouteTypeIdentifier", 0},
    {"ActivitySummary", "HKActivitySummaryTypeIdentifier", 0},
    // Clinical records
    {"AllergyRecord", "HKClinicalTypeIdentifierAllergyRecord", 0},
    {"ConditionRecord", "HKClinicalTypeIdentifierConditionRecord", 0},
    {"CoverageRecord", "HKClinicalTypeIdentifierCoverageRecord", 0},
    {"ImmunizationRecord", "HKClinicalTypeIdentifierImmunizationRecord", 0},
    {"LabResultRecord", "HKClinicalTypeIdentifierLabResultRecord", 0},
    {"MedicationRecord", "HKClinicalTypeIdentifierMedicationRecord", 0},
    {"ProcedureRecord", "HKClinicalTypeIdentifierProcedureRecord", 0},
    {"VitalSignRecord", "HKClinicalTypeIdentifierVitalSignRecord", 0},
}};

// Each name here also stands in kReadTable with the same identifier and minimum version, so a row
// changed in one table needs the same change in the other. The 27 names found only there, among
// them the characteristics, RestingHeartRate, the blood pressure pair, ActivitySummary and the
// clinical records, cannot be asked for writing: lookUp finds no row for them and they drop out of
// a write list. The size must follow the rows: one row too many does not compile, while one too
// few leaves a row with an empty name at the end.
constexpr std::array<PermissionRow, 69> kWriteTable{{
    // Quantities named by their identifier
    {"Height", "HKQuantityTypeIdentifierHeight", 0},
    {"WaistCircumference", "HKQuantityTypeIdentifierWaistCircumference", 0},
    {"BodyFatPercentage", "HKQuantityTypeIdentifierBodyFatPercentage", 0},
    {"BodyMassIndex", "HKQuantityTypeIdentifierBodyMassIndex", 0},
    {"LeanBodyMass", "HKQuantityTypeIdentifierLeanBodyMass", 0},
    {"BodyTemperature", "HKQuantityTypeIdentifierBodyTemperature", 0},
    {"BasalBodyTemperature", "HKQuantityTypeIdentifierBasalBodyTemperature", 0},
    {"StepCount", "HKQuantityTypeIdentifierStepCount", 0},
    {"DistanceWalkingRunning", "HKQuantityTypeIdentifierDistanceWalkingRunning", 0},
    {"RunningSpeed", "HKQuantityTypeIdentifierRunningSpeed", 16},
    {"DistanceCycling", "HKQuantityTypeIdentifierDistanceCycling", 0},
    {"DistanceSwimming", "HKQuantityTypeIdentifierDistanceSwimming", 0},
    {"BasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned", 0},
    {"ActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned", 0},
    {"FlightsClimbed", "HKQuantityTypeIdentifierFlightsClimbed", 0},
    {"RunningPower", "HKQuantityTypeIdentifierRunningPower", 16},
    {"RunningStrideLength", "HKQuantityTypeIdentifierRunningStrideLength", 16},
    {"RunningVerticalOscillation", "HKQuantityTypeIdentifierRunningVerticalOscillation", 16},
    {"RunningGroundContactTime", "HKQuantityTypeIdentifierRunningGroundContactTime", 16},
    {"BloodGlucose", "HKQuantityTypeIdentifierBloodGlucose", 0},
    {"InsulinDelivery", "HKQuantityTypeIdentifierInsulinDelivery", 0},
    {"BloodAlcoholContent", "HKQuantityTypeIdentifierBloodAlcoholContent", 0},
    {"HeartRate", "HKQuantityTypeIdentifierHeartRate", 0},
    // Quantities under another identifier
    {"Weight", "HKQuantityTypeIdentifierBodyMass", 0},
    {"BodyMass", "HKQuantityTypeIdentifierBodyMass", 0},
    {"Steps", "HKQuantityTypeIdentifierStepCount", 0},
    {"PeakFlow", "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", 0},
    // Dietary
    {"Biotin", "HKQuantityTypeIdentifierDietaryBiotin", 0},
    {"Caffeine", "HKQuantityTypeIdentifierDietaryCaffeine", 0},
    {"Calcium", "HKQuantityTypeIdentifierDietaryCalcium", 0},
    {"Carbohydrates", "HKQuantityTypeIdentifierDietaryCarbohydrates", 0},
    {"Chloride", "HKQuantityTypeIdentifierDietaryChloride", 0},
    {"Cholesterol", "HKQuantityTypeIdentifierDietaryCholesterol", 0},
    {"Copper", "HKQuantityTypeIdentifierDietaryCopper", 0},
    {"EnergyConsumed", "HKQuantityTypeIdentifierDietaryEnergyConsumed", 0},
    {"FatMonounsaturated", "HKQuantityTypeIdentifierDietaryFatMonounsaturated", 0},
    {"FatPolyunsaturated", "HKQuantityTypeIdentifierDietaryFatPolyunsaturated", 0},
    {"FatSaturated", "HKQuantityTypeIdentifierDietaryFatSaturated", 0},
    {"FatTotal", "HKQuantityTypeIdentifierDietaryFatTotal", 0},
    {"Fiber", "HKQuantityTypeIdentifierDietaryFiber", 0},
    {"Folate", "HKQuantityTypeIdentifierDietaryFolate", 0},
    {"Iodine", "HKQuantityTypeIdentifierDietaryIodine", 0},
    {"Iron", "HKQuantityTypeIdentifierDietaryIron", 0},
    {"Magnesium", "HKQuantityTypeIdentifierDietaryMagnesium", 0},
    {"Manganese", "HKQuantityTypeIdentifierDietaryManganese", 0},
    {"Molybdenum", "HKQuantityTypeIdentifierDietaryMolybdenum", 0},
    {"Niacin", "HKQuantityTypeIdentifierDietaryNiacin", 0},
    {"PantothenicAcid", "HKQuantityTypeIdentifierDietaryPantothenicAcid", 0},
    {"Phosphorus", "HKQuantityTypeIdentifierDietaryPhosphorus", 0},
    {"Potassium", "HKQuantityTypeIdentifierDietaryPotassium", 0},
    {"Protein", "HKQuantityTypeIdentifierDietaryProtein", 0},
    {"Riboflavin", "HKQuantityTypeIdentifierDietaryRiboflavin", 0},
    {"Selenium", "HKQuantityTypeIdentifierDietarySelenium", 0},
    {"Sodium", "HKQuantityTypeIdentifierDietarySodium", 0},
    {"Sugar", "HKQuantityTypeIdentifierDietarySugar", 0},
    {"Thiamin", "HKQuantityTypeIdentifierDietaryThiamin", 0},
    {"VitaminA", "HKQuantityTypeIdentifierDietaryVitaminA", 0},
    {"VitaminB12", "HKQuantityTypeIdentifierDietaryVitaminB12", 0},
    {"VitaminB6", "HKQuantityTypeIdentifierDietaryVitaminB6", 0},
    {"VitaminC", "HKQuantityTypeIdentifierDietaryVitaminC", 0},
    {"VitaminD", "HKQuantityTypeIdentifierDietaryVitaminD", 0},
    {"VitaminE", "HKQuantityTypeIdentifierDietaryVitaminE", 0},
    {"VitaminK", "HKQuantityTypeIdentifierDietaryVitaminK", 0},
    {"Zinc", "HKQuantityTypeIdentifierDietaryZinc", 0},
    {"Water", "HKQuantityTypeIdentifierDietaryWater", 0},
    // Other kinds
    {"SleepAnalysis", "HKCategoryTypeIdentifierSleepAnalysis", 0},
    {"MindfulSession", "HKCategoryTypeIdentifierMindfulSession", 0},
    {"Workout", "HKWorkoutTypeIdentifier", 0},
    {"WorkoutRoute", "HKWorkoutRouteTypeIdentifier", 0},
}};

// Finds the type by a linear scan that stops at the first row with the name, so names must stay
// unique within a table: a second row with the same name would never be reached. The caller passes
// the system version, which lets typesOf read it once for a whole list. A nullptr does not tell an
// unknown name from a type that is too new for the device, so callers cannot report which of the
// two happened.
const hk::ObjectType* lookUp(std::span<const PermissionRow> table, std::string_view name, int osMajor) {
  for (const PermissionRow& row : table) {
    // The comparison is exact and case-sensitive: "Vo2Max" matches its row, while "VO2Max", the
    // spelling inside the identifier, matches none. Callers must use the first column, not the
    // identifier.
    if (row.name != name) continue;
    // The minimum version itself is allowed: for "RunningSpeed" with minimum 16, system 15 gives
    // 16 > 15 and nullptr, while system 16 goes on to the type. Rows with 0 pass on every real
    // version. The check comes before the identifier is used, so the store is not asked for a type
    // the system does not have.
    if (row.minimumOSMajor > osMajor) return nullptr;
    // Two names may share an identifier, as "Weight" and "BodyMass" do, and then both lead to the
    // same type. This is why typesOf has to look for repeats among the types and not among the
    // names.
    return hk::ObjectType::typeForIdentifier(row.identifier);
  }
  // Reached when the scan ends without a match, as for an empty text or a read-only name looked up
  // in the write table.
  return nullptr;
}

// Maps a list of names to types, leaving out what cannot be mapped instead of failing the whole
// list. With the read table, "Steps", "Weight", "StepCount", "Foo" gives two types: the step count
// and the body mass, since "StepCount" repeats the first and "Foo" has no row. The result can
// therefore be shorter than the input, and a type's position is not the position of its name.
// RCTVitalhold::getAuthorizationStatus builds its statuses in this order, so sorting here would
// change what its callers receive.
std::vector<const hk::ObjectType*> typesOf(std::span<const PermissionRow> table, const ns::Value* names) {
  std::vector<const hk::ObjectType*> types;
  // The pointer is tested before is_array is called on it, so a caller may pass on the result of
  // an option lookup that found nothing. A single text in place of an array also ends here:
  // "Steps" alone gives no types.
  if (names == nullptr || !names->is_array()) return types;
  // Read once before the loop, so all names of one list are judged against the same version and
  // the device is not asked again for each name.
  const int osMajor = hk::deviceOSMajorVersion();
  for (const ns::Value& element : *names) {
    // This must come before get_ref below, which asks for the element as a text. A number or null
    // among the names is passed over, and the names after it still count.
    if (!element.is_string()) continue;
    // The name is passed as a view of the element's own text, with no copy; it is used only during
    // the call, while the array is still there. The result is nullptr for an unlisted name or a
    // type the system lacks, which the next condition has to catch, or a null pointer would enter
    // the list and be handed to the store.
    const hk::ObjectType* type = lookUp(table, element.get_ref<const std::string&>(), osMajor);
    // Types live for the whole process, so the address is the type's identity.
    if (type != nullptr && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  // Holds no null pointers and no repeats. The search for repeats walks this list for each name,
  // which stays cheap because the tables bound its length: 94 distinct types for reading and 67
  // for writing, two fewer than their rows.
  return types;
}

}  // namespace

// The span views the constant table without copying it. The table lasts as long as the program and
// its texts are literals, so a caller may keep the span or a row's views. The rows include those
// whose minimum version is above the device's; the filtering happens only in lookUp.
std::span<const PermissionRow> readPermissionTable() { return kReadTable; }
std::span<const PermissionRow> writePermissionTable() { return kWriteTable; }

// Reads the system version on each call, so a caller with many names does better with the list
// function, which reads it once. The result may be nullptr and has to be tested before use.
const hk::ObjectType* getReadPermFromText(std::string_view name) { return lookUp(kReadTable, name, hk::deviceOSMajorVersion()); }
// The same name can succeed for reading and fail here: "OxygenSaturation" has a row in the read
// table only, so this gives nullptr on every system version.
const hk::ObjectType* getWritePermFromText(std::string_view name) { return lookUp(kWriteTable, name, hk::deviceOSMajorVersion()); }

// The names pointer may be null, so the result of ns::readArray can go straight in. An empty
// result does not say whether the names were absent, empty or all unknown; initializeHealthKit
// treats these alike and refuses only when the write list is empty too.
std::vector<const hk::ObjectType*> getReadPermsFromOptions(const ns::Value* names) { return typesOf(kReadTable, names); }
std::vector<const hk::ObjectType*> getWritePermsFromOptions(const ns::Value* names) { return typesOf(kWriteTable, names); }


}  // namespace health
