#include "health/PermissionTables.h"

#include "platform/foundation/Device.h"

#include <array>
#include <charconv>

namespace health {
namespace {

// Each name gives one type. The five running metrics exist from system 16 on.
constexpr std::array<PermissionRow, 96> kReadTable{{
    // Characteristics
    {"DateOfBirth", ObjectKind::characteristic, "HKCharacteristicTypeIdentifierDateOfBirth", 0},
    {"BiologicalSex", ObjectKind::characteristic, "HKCharacteristicTypeIdentifierBiologicalSex", 0},
    {"BloodType", ObjectKind::characteristic, "HKCharacteristicTypeIdentifierBloodType", 0},
    // Quantities named by their identifier
    {"Height", ObjectKind::quantity, "HKQuantityTypeIdentifierHeight", 0},
    {"WaistCircumference", ObjectKind::quantity, "HKQuantityTypeIdentifierWaistCircumference", 0},
    {"BodyFatPercentage", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyFatPercentage", 0},
    {"BodyMassIndex", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMassIndex", 0},
    {"LeanBodyMass", ObjectKind::quantity, "HKQuantityTypeIdentifierLeanBodyMass", 0},
    {"EnvironmentalAudioExposure", ObjectKind::quantity, "HKQuantityTypeIdentifierEnvironmentalAudioExposure", 0},
    {"HeadphoneAudioExposure", ObjectKind::quantity, "HKQuantityTypeIdentifierHeadphoneAudioExposure", 0},
    {"StepCount", ObjectKind::quantity, "HKQuantityTypeIdentifierStepCount", 0},
    {"DistanceWalkingRunning", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceWalkingRunning", 0},
    {"RunningSpeed", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningSpeed", 16},
    {"DistanceCycling", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceCycling", 0},
    {"DistanceSwimming", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceSwimming", 0},
    {"BasalEnergyBurned", ObjectKind::quantity, "HKQuantityTypeIdentifierBasalEnergyBurned", 0},
    {"ActiveEnergyBurned", ObjectKind::quantity, "HKQuantityTypeIdentifierActiveEnergyBurned", 0},
    {"FlightsClimbed", ObjectKind::quantity, "HKQuantityTypeIdentifierFlightsClimbed", 0},
    {"NikeFuel", ObjectKind::quantity, "HKQuantityTypeIdentifierNikeFuel", 0},
    {"AppleStandTime", ObjectKind::quantity, "HKQuantityTypeIdentifierAppleStandTime", 0},
    {"AppleExerciseTime", ObjectKind::quantity, "HKQuantityTypeIdentifierAppleExerciseTime", 0},
    {"RunningPower", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningPower", 16},
    {"RunningStrideLength", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningStrideLength", 16},
    {"RunningVerticalOscillation", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningVerticalOscillation", 16},
    {"RunningGroundContactTime", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningGroundContactTime", 16},
    {"BloodGlucose", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodGlucose", 0},
    {"InsulinDelivery", ObjectKind::quantity, "HKQuantityTypeIdentifierInsulinDelivery", 0},
    {"HeartRate", ObjectKind::quantity, "HKQuantityTypeIdentifierHeartRate", 0},
    {"WalkingHeartRateAverage", ObjectKind::quantity, "HKQuantityTypeIdentifierWalkingHeartRateAverage", 0},
    {"RestingHeartRate", ObjectKind::quantity, "HKQuantityTypeIdentifierRestingHeartRate", 0},
    {"BodyTemperature", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyTemperature", 0},
    {"BasalBodyTemperature", ObjectKind::quantity, "HKQuantityTypeIdentifierBasalBodyTemperature", 0},
    {"BloodPressureSystolic", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodPressureSystolic", 0},
    {"BloodPressureDiastolic", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodPressureDiastolic", 0},
    {"RespiratoryRate", ObjectKind::quantity, "HKQuantityTypeIdentifierRespiratoryRate", 0},
    {"OxygenSaturation", ObjectKind::quantity, "HKQuantityTypeIdentifierOxygenSaturation", 0},
    {"BloodAlcoholContent", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodAlcoholContent", 0},
    // Quantities under another identifier
    {"Weight", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMass", 0},
    {"BodyMass", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMass", 0},
    {"Steps", ObjectKind::quantity, "HKQuantityTypeIdentifierStepCount", 0},
    {"PeakFlow", ObjectKind::quantity, "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", 0},
    {"HeartRateVariability", ObjectKind::quantity, "HKQuantityTypeIdentifierHeartRateVariabilitySDNN", 0},
    {"Vo2Max", ObjectKind::quantity, "HKQuantityTypeIdentifierVO2Max", 0},
    // Dietary
    {"Biotin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryBiotin", 0},
    {"Caffeine", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCaffeine", 0},
    {"Calcium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCalcium", 0},
    {"Carbohydrates", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCarbohydrates", 0},
    {"Chloride", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryChloride", 0},
    {"Cholesterol", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCholesterol", 0},
    {"Copper", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCopper", 0},
    {"EnergyConsumed", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryEnergyConsumed", 0},
    {"FatMonounsaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatMonounsaturated", 0},
    {"FatPolyunsaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatPolyunsaturated", 0},
    {"FatSaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatSaturated", 0},
    {"FatTotal", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatTotal", 0},
    {"Fiber", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFiber", 0},
    {"Folate", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFolate", 0},
    {"Iodine", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryIodine", 0},
    {"Iron", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryIron", 0},
    {"Magnesium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryMagnesium", 0},
    {"Manganese", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryManganese", 0},
    {"Molybdenum", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryMolybdenum", 0},
    {"Niacin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryNiacin", 0},
    {"PantothenicAcid", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPantothenicAcid", 0},
    {"Phosphorus", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPhosphorus", 0},
    {"Potassium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPotassium", 0},
    {"Protein", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryProtein", 0},
    {"Riboflavin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryRiboflavin", 0},
    {"Selenium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySelenium", 0},
    {"Sodium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySodium", 0},
    {"Sugar", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySugar", 0},
    {"Thiamin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryThiamin", 0},
    {"VitaminA", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminA", 0},
    {"VitaminB12", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminB12", 0},
    {"VitaminB6", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminB6", 0},
    {"VitaminC", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminC", 0},
    {"VitaminD", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminD", 0},
    {"VitaminE", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminE", 0},
    {"VitaminK", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminK", 0},
    {"Zinc", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryZinc", 0},
    {"Water", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryWater", 0},
    // Other kinds
    {"HeartbeatSeries", ObjectKind::series, "HKDataTypeIdentifierHeartbeatSeries", 0},
    {"Electrocardiogram", ObjectKind::electrocardiogram, "HKDataTypeIdentifierElectrocardiogram", 0},
    {"SleepAnalysis", ObjectKind::category, "HKCategoryTypeIdentifierSleepAnalysis", 0},
    {"MindfulSession", ObjectKind::category, "HKCategoryTypeIdentifierMindfulSession", 0},
    {"Workout", ObjectKind::workout, "HKWorkoutTypeIdentifier", 0},
    {"WorkoutRoute", ObjectKind::workoutRoute, "HKWorkoutRouteTypeIdentifier", 0},
    {"ActivitySummary", ObjectKind::activitySummary, "HKActivitySummaryTypeIdentifier", 0},
    // Clinical records
    {"AllergyRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierAllergyRecord", 0},
    {"ConditionRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierConditionRecord", 0},
    {"CoverageRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierCoverageRecord", 0},
    {"ImmunizationRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierImmunizationRecord", 0},
    {"LabResultRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierLabResultRecord", 0},
    {"MedicationRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierMedicationRecord", 0},
    {"ProcedureRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierProcedureRecord", 0},
    {"VitalSignRecord", ObjectKind::clinical, "HKClinicalTypeIdentifierVitalSignRecord", 0},
}};

constexpr std::array<PermissionRow, 69> kWriteTable{{
    // Quantities named by their identifier
    {"Height", ObjectKind::quantity, "HKQuantityTypeIdentifierHeight", 0},
    {"WaistCircumference", ObjectKind::quantity, "HKQuantityTypeIdentifierWaistCircumference", 0},
    {"BodyFatPercentage", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyFatPercentage", 0},
    {"BodyMassIndex", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMassIndex", 0},
    {"LeanBodyMass", ObjectKind::quantity, "HKQuantityTypeIdentifierLeanBodyMass", 0},
    {"BodyTemperature", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyTemperature", 0},
    {"BasalBodyTemperature", ObjectKind::quantity, "HKQuantityTypeIdentifierBasalBodyTemperature", 0},
    {"StepCount", ObjectKind::quantity, "HKQuantityTypeIdentifierStepCount", 0},
    {"DistanceWalkingRunning", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceWalkingRunning", 0},
    {"RunningSpeed", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningSpeed", 16},
    {"DistanceCycling", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceCycling", 0},
    {"DistanceSwimming", ObjectKind::quantity, "HKQuantityTypeIdentifierDistanceSwimming", 0},
    {"BasalEnergyBurned", ObjectKind::quantity, "HKQuantityTypeIdentifierBasalEnergyBurned", 0},
    {"ActiveEnergyBurned", ObjectKind::quantity, "HKQuantityTypeIdentifierActiveEnergyBurned", 0},
    {"FlightsClimbed", ObjectKind::quantity, "HKQuantityTypeIdentifierFlightsClimbed", 0},
    {"RunningPower", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningPower", 16},
    {"RunningStrideLength", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningStrideLength", 16},
    {"RunningVerticalOscillation", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningVerticalOscillation", 16},
    {"RunningGroundContactTime", ObjectKind::quantity, "HKQuantityTypeIdentifierRunningGroundContactTime", 16},
    {"BloodGlucose", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodGlucose", 0},
    {"InsulinDelivery", ObjectKind::quantity, "HKQuantityTypeIdentifierInsulinDelivery", 0},
    {"BloodAlcoholContent", ObjectKind::quantity, "HKQuantityTypeIdentifierBloodAlcoholContent", 0},
    {"HeartRate", ObjectKind::quantity, "HKQuantityTypeIdentifierHeartRate", 0},
    // Quantities under another identifier
    {"Weight", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMass", 0},
    {"BodyMass", ObjectKind::quantity, "HKQuantityTypeIdentifierBodyMass", 0},
    {"Steps", ObjectKind::quantity, "HKQuantityTypeIdentifierStepCount", 0},
    {"PeakFlow", ObjectKind::quantity, "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", 0},
    // Dietary
    {"Biotin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryBiotin", 0},
    {"Caffeine", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCaffeine", 0},
    {"Calcium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCalcium", 0},
    {"Carbohydrates", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCarbohydrates", 0},
    {"Chloride", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryChloride", 0},
    {"Cholesterol", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCholesterol", 0},
    {"Copper", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryCopper", 0},
    {"EnergyConsumed", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryEnergyConsumed", 0},
    {"FatMonounsaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatMonounsaturated", 0},
    {"FatPolyunsaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatPolyunsaturated", 0},
    {"FatSaturated", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatSaturated", 0},
    {"FatTotal", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFatTotal", 0},
    {"Fiber", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFiber", 0},
    {"Folate", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryFolate", 0},
    {"Iodine", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryIodine", 0},
    {"Iron", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryIron", 0},
    {"Magnesium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryMagnesium", 0},
    {"Manganese", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryManganese", 0},
    {"Molybdenum", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryMolybdenum", 0},
    {"Niacin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryNiacin", 0},
    {"PantothenicAcid", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPantothenicAcid", 0},
    {"Phosphorus", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPhosphorus", 0},
    {"Potassium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryPotassium", 0},
    {"Protein", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryProtein", 0},
    {"Riboflavin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryRiboflavin", 0},
    {"Selenium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySelenium", 0},
    {"Sodium", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySodium", 0},
    {"Sugar", ObjectKind::quantity, "HKQuantityTypeIdentifierDietarySugar", 0},
    {"Thiamin", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryThiamin", 0},
    {"VitaminA", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminA", 0},
    {"VitaminB12", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminB12", 0},
    {"VitaminB6", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminB6", 0},
    {"VitaminC", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminC", 0},
    {"VitaminD", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminD", 0},
    {"VitaminE", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminE", 0},
    {"VitaminK", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryVitaminK", 0},
    {"Zinc", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryZinc", 0},
    {"Water", ObjectKind::quantity, "HKQuantityTypeIdentifierDietaryWater", 0},
    // Other kinds
    {"SleepAnalysis", ObjectKind::category, "HKCategoryTypeIdentifierSleepAnalysis", 0},
    {"MindfulSession", ObjectKind::category, "HKCategoryTypeIdentifierMindfulSession", 0},
    {"Workout", ObjectKind::workout, "HKWorkoutTypeIdentifier", 0},
    {"WorkoutRoute", ObjectKind::workoutRoute, "HKWorkoutRouteTypeIdentifier", 0},
}};

std::optional<ObjectTypeName> lookUp(std::span<const PermissionRow> table, std::string_view name, int osMajor) {
  for (const PermissionRow& row : table) {
    if (row.name != name) continue;
    if (row.minimumOSMajor > osMajor) return std::nullopt;
    return ObjectTypeName{row.kind, std::string(row.identifier)};
  }
  return std::nullopt;
}

std::vector<ObjectTypeName> typesOf(std::span<const PermissionRow> table, const ns::Value* names) {
  std::vector<ObjectTypeName> types;
  if (names == nullptr || !names->is_array()) return types;
  const int osMajor = deviceOSMajorVersion();
  for (const ns::Value& element : *names) {
    if (!element.is_string()) continue;
    std::optional<ObjectTypeName> type = lookUp(table, element.get_ref<const std::string&>(), osMajor);
    if (!type) continue;
    bool seen = false;
    for (const ObjectTypeName& t : types) seen = seen || t == *type;
    if (!seen) types.push_back(std::move(*type));
  }
  return types;
}

}  // namespace

std::span<const PermissionRow> readPermissionTable() { return kReadTable; }
std::span<const PermissionRow> writePermissionTable() { return kWriteTable; }

std::optional<ObjectTypeName> getReadPermFromText(std::string_view name) { return lookUp(kReadTable, name, deviceOSMajorVersion()); }
std::optional<ObjectTypeName> getWritePermFromText(std::string_view name) { return lookUp(kWriteTable, name, deviceOSMajorVersion()); }

std::vector<ObjectTypeName> getReadPermsFromOptions(const ns::Value* names) { return typesOf(kReadTable, names); }
std::vector<ObjectTypeName> getWritePermsFromOptions(const ns::Value* names) { return typesOf(kWriteTable, names); }

int deviceOSMajorVersion() {
  std::string version = ns::DeviceSettings::get("osVersion", "");
  int major = 0;
  auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  (void)end;
  // An unreadable version is taken as the oldest system the app supports.
  return error == std::errc() ? major : 15;
}

}  // namespace health
