/*
 * Builds the event names by filling each template with each type name, then adds one name that
 * follows no template.
 */
#include "health/HealthEvents.h"

#include "platform/foundation/Log.h"

#include <array>

namespace health {
namespace {

constexpr std::array<std::string_view, 24> kTypeNames{{
    "ActiveEnergyBurned", "BasalEnergyBurned", "Cycling", "HeartRate", "HeartRateVariabilitySDNN",
    "RestingHeartRate", "Running", "StairClimbing", "StepCount", "Swimming", "Vo2Max", "Walking",
    "Workout", "MindfulSession", "AllergyRecord", "ConditionRecord", "CoverageRecord",
    "ImmunizationRecord", "LabResultRecord", "MedicationRecord", "ProcedureRecord", "VitalSignRecord",
    "SleepAnalysis", "InsulinDelivery",
}};

// The type name replaces %@, so the first name built is "healthKit:ActiveEnergyBurned:new".
constexpr std::array<std::string_view, 6> kTemplates{{
    "healthKit:%@:new", "healthKit:%@:failure", "healthKit:%@:enabled", "healthKit:%@:sample",
    "healthKit:%@:setup:success", "healthKit:%@:setup:failure",
}};

}  // namespace

// The span views a constant array, so it stays valid for the whole run.
std::span<const std::string_view> healthEventTypeNames() { return kTypeNames; }

std::vector<std::string> supportedEvents() {
  std::vector<std::string> names;
  // Room for 24 * 6 + 1 = 145 names, so the list does not reallocate while it is filled.
  names.reserve(kTypeNames.size() * kTemplates.size() + 1);
  for (std::string_view type : kTypeNames) {
    for (std::string_view pattern : kTemplates) names.push_back(ns::formatLine(pattern, {type}));
  }
  names.emplace_back("change:steps");
  return names;
}

}  // namespace health
