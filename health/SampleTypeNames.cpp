/*
 * Turns record-kind names into HealthKit object types by searching two fixed tables, and reverses
 * arrays in place. The lookups end differently on an unknown name: the quantity one falls back to
 * the workout type, the clinical one gives nullptr, so a misspelled quantity name cannot be told
 * from a request for workouts.
 */
#include "health/SampleTypeNames.h"

#include <algorithm>
#include <array>

namespace health {
namespace {

struct QuantityName {
  std::string_view name;
  std::string_view identifier;
};

// Two names can share an identifier, as StepCount and Walking do, so the table cannot be read
// backwards from type to name.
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

// Each entry is also the tail of its identifier: AllergyRecord becomes
// HKClinicalTypeIdentifierAllergyRecord, so the spelling must be HealthKit's own.
constexpr std::array<std::string_view, 8> kClinicalNames{{
    "AllergyRecord", "ConditionRecord", "ImmunizationRecord", "LabResultRecord",
    "MedicationRecord", "ProcedureRecord", "VitalSignRecord", "CoverageRecord",
}};

}  // namespace

const hk::ObjectType* quantityTypeFromName(std::string_view name) {
  for (const QuantityName& row : kQuantityNames) {
    if (row.name == name) return hk::ObjectType::quantityTypeForIdentifier(row.identifier);
  }
  return hk::ObjectType::workoutType();
}

const hk::ObjectType* clinicalTypeFromName(std::string_view name) {
  for (std::string_view row : kClinicalNames) {
    if (row == name) return hk::ObjectType::clinicalTypeForIdentifier("HKClinicalTypeIdentifier" + std::string(row));
  }
  return nullptr;
}

ns::Value& reverseNSMutableArray(ns::Value& array) {
  // Anything but an array comes back unchanged.
  if (array.is_array()) std::reverse(array.begin(), array.end());
  return array;
}

}  // namespace health
