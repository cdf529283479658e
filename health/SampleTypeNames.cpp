#include "health/SampleTypeNames.h"

#include <algorithm>
#include <array>

namespace health {
namespace {

struct QuantityName {
  std::string_view name;
  std::string_view identifier;
};

constexpr std::array<QuantityName, 12> kQuantityNames{{
    {"ActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned"},
    {"BasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned"},
    {"Cycling", "HKQuantityTypeIdentifierDistanceCycling"},
    {"HeartRate", "HKQuantityTypeIdentifierHeartRate"},
    {"HeartRateVariabilitySDNN", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN"},
    {"RestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate"},
    {"Running", "HKQuantityTypeIdentifierDistanceWalkingRunning"},
    {"StairClimbing", "HKQuantityTypeIdentifierFlightsClimbed"},
    {"StepCount", "HKQuantityTypeIdentifierStepCount"},
    {"Swimming", "HKQuantityTypeIdentifierDistanceSwimming"},
    {"Vo2Max", "HKQuantityTypeIdentifierVO2Max"},
    {"Walking", "HKQuantityTypeIdentifierStepCount"},
}};

constexpr std::array<std::string_view, 8> kClinicalNames{{
    "AllergyRecord", "ConditionRecord", "ImmunizationRecord", "LabResultRecord",
    "MedicationRecord", "ProcedureRecord", "VitalSignRecord", "CoverageRecord",
}};

}  // namespace

ObjectTypeName quantityTypeFromName(std::string_view name) {
  for (const QuantityName& row : kQuantityNames) {
    if (row.name == name) return {ObjectKind::quantity, std::string(row.identifier)};
  }
  return {ObjectKind::workout, "HKWorkoutTypeIdentifier"};
}

std::optional<ObjectTypeName> clinicalTypeFromName(std::string_view name) {
  for (std::string_view row : kClinicalNames) {
    if (row == name) return ObjectTypeName{ObjectKind::clinical, "HKClinicalTypeIdentifier" + std::string(row)};
  }
  return std::nullopt;
}

ns::Value& reverseNSMutableArray(ns::Value& array) {
  if (array.is_array()) std::reverse(array.begin(), array.end());
  return array;
}

}  // namespace health
