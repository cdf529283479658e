#include "health/MethodTable.h"

#include <array>

namespace health {
namespace {

// Export order is the order of the module's method list.
constexpr std::array<MethodRow, 91> kMethods{{
    {"isAvailable", "isHealthKitAvailable:", MethodShape::callbackOnly},
    {"initHealthKit", "initializeHealthKit:callback:", MethodShape::optionsCallback},
    {"getBiologicalSex", "characteristic_getBiologicalSex:callback:", MethodShape::optionsCallback},
    {"getBloodType", "characteristic_getBloodType:callback:", MethodShape::optionsCallback},
    {"getDateOfBirth", "characteristic_getDateOfBirth:callback:", MethodShape::optionsCallback},
    {"getLatestWeight", "body_getLatestWeight:callback:", MethodShape::optionsCallback},
    {"getWeightSamples", "body_getWeightSamples:callback:", MethodShape::optionsCallback},
    {"saveWeight", "body_saveWeight:callback:", MethodShape::optionsCallback},
    {"getLatestHeight", "body_getLatestHeight:callback:", MethodShape::optionsCallback},
    {"getHeightSamples", "body_getHeightSamples:callback:", MethodShape::optionsCallback},
    {"saveHeight", "body_saveHeight:callback:", MethodShape::optionsCallback},
    {"getLatestWaistCircumference", "body_getLatestWaistCircumference:callback:", MethodShape::optionsCallback},
    {"getWaistCircumferenceSamples", "body_getWaistCircumferenceSamples:callback:", MethodShape::optionsCallback},
    {"saveWaistCircumference", "body_saveWaistCircumference:callback:", MethodShape::optionsCallback},
    {"getLatestPeakFlow", "body_getLatestPeakFlow:callback:", MethodShape::optionsCallback},
    {"getPeakFlowSamples", "body_getPeakFlowSamples:callback:", MethodShape::optionsCallback},
    {"savePeakFlow", "body_savePeakFlow:callback:", MethodShape::optionsCallback},
    {"getLatestBmi", "body_getLatestBodyMassIndex:callback:", MethodShape::optionsCallback},
    {"getBmiSamples", "body_getBodyMassIndexSamples:callback:", MethodShape::optionsCallback},
    {"saveBmi", "body_saveBodyMassIndex:callback:", MethodShape::optionsCallback},
    {"getLatestBodyFatPercentage", "body_getLatestBodyFatPercentage:callback:", MethodShape::optionsCallback},
    {"getBodyFatPercentageSamples", "body_getBodyFatPercentageSamples:callback:", MethodShape::optionsCallback},
    {"saveBodyFatPercentage", "body_saveBodyFatPercentage:callback:", MethodShape::optionsCallback},
    {"saveBodyTemperature", "body_saveBodyTemperature:callback:", MethodShape::optionsCallback},
    {"getLatestLeanBodyMass", "body_getLatestLeanBodyMass:callback:", MethodShape::optionsCallback},
    {"getLeanBodyMassSamples", "body_getLeanBodyMassSamples:callback:", MethodShape::optionsCallback},
    {"saveLeanBodyMass", "body_saveLeanBodyMass:callback:", MethodShape::optionsCallback},
    {"getStepCount", "fitness_getStepCountOnDay:callback:", MethodShape::optionsCallback},
    {"getSamples", "fitness_getSamples:callback:", MethodShape::optionsCallback},
    {"getAnchoredWorkouts", "workout_getAnchoredQuery:callback:", MethodShape::optionsCallback},
    {"getWorkoutRouteSamples", "workout_getRoute:callback:", MethodShape::optionsCallback},
    {"getDailyStepCountSamples", "fitness_getDailyStepSamples:callback:", MethodShape::optionsCallback},
    {"saveSteps", "fitness_saveSteps:callback:", MethodShape::optionsCallback},
    {"saveWalkingRunningDistance", "fitness_saveWalkingRunningDistance:callback:", MethodShape::optionsCallback},
    {"getDistanceWalkingRunning", "fitness_getDistanceWalkingRunningOnDay:callback:", MethodShape::optionsCallback},
    {"getDailyDistanceWalkingRunningSamples", "fitness_getDailyDistanceWalkingRunningSamples:callback:", MethodShape::optionsCallback},
    {"getDistanceCycling", "fitness_getDistanceCyclingOnDay:callback:", MethodShape::optionsCallback},
    {"getDailyDistanceCyclingSamples", "fitness_getDailyDistanceCyclingSamples:callback:", MethodShape::optionsCallback},
    {"getDistanceSwimming", "fitness_getDistanceSwimmingOnDay:callback:", MethodShape::optionsCallback},
    {"getDailyDistanceSwimmingSamples", "fitness_getDailyDistanceSwimmingSamples:callback:", MethodShape::optionsCallback},
    {"getFlightsClimbed", "fitness_getFlightsClimbedOnDay:callback:", MethodShape::optionsCallback},
    {"getDailyFlightsClimbedSamples", "fitness_getDailyFlightsClimbedSamples:callback:", MethodShape::optionsCallback},
    {"getEnergyConsumedSamples", "dietary_getEnergyConsumedSamples:callback:", MethodShape::optionsCallback},
    {"getProteinSamples", "dietary_getProteinSamples:callback:", MethodShape::optionsCallback},
    {"getFiberSamples", "dietary_getFiberSamples:callback:", MethodShape::optionsCallback},
    {"getTotalFatSamples", "dietary_getTotalFatSamples:callback:", MethodShape::optionsCallback},
    {"saveFood", "saveFood:callback:", MethodShape::optionsCallback},
    {"saveWater", "saveWater:callback:", MethodShape::optionsCallback},
    {"getWater", "getWater:callback:", MethodShape::optionsCallback},
    {"saveHeartRateSample", "vitals_saveHeartRateSample:callback:", MethodShape::optionsCallback},
    {"getWaterSamples", "getWaterSamples:callback:", MethodShape::optionsCallback},
    {"getHeartRateSamples", "vitals_getHeartRateSamples:callback:", MethodShape::optionsCallback},
    {"getRestingHeartRate", "vitals_getRestingHeartRate:callback:", MethodShape::optionsCallback},
    {"getWalkingHeartRateAverage", "vitals_getWalkingHeartRateAverage:callback:", MethodShape::optionsCallback},
    {"getActiveEnergyBurned", "activity_getActiveEnergyBurned:callback:", MethodShape::optionsCallback},
    {"getBasalEnergyBurned", "activity_getBasalEnergyBurned:callback:", MethodShape::optionsCallback},
    {"getAppleExerciseTime", "activity_getAppleExerciseTime:callback:", MethodShape::optionsCallback},
    {"getAppleStandTime", "activity_getAppleStandTime:callback:", MethodShape::optionsCallback},
    {"getVo2MaxSamples", "vitals_getVo2MaxSamples:callback:", MethodShape::optionsCallback},
    {"getBodyTemperatureSamples", "vitals_getBodyTemperatureSamples:callback:", MethodShape::optionsCallback},
    {"getBloodPressureSamples", "vitals_getBloodPressureSamples:callback:", MethodShape::optionsCallback},
    {"getRespiratoryRateSamples", "vitals_getRespiratoryRateSamples:callback:", MethodShape::optionsCallback},
    {"getHeartRateVariabilitySamples", "vitals_getHeartRateVariabilitySamples:callback:", MethodShape::optionsCallback},
    {"getHeartbeatSeriesSamples", "vitals_getHeartbeatSeriesSamples:callback:", MethodShape::optionsCallback},
    {"getRestingHeartRateSamples", "vitals_getRestingHeartRateSamples:callback:", MethodShape::optionsCallback},
    {"getOxygenSaturationSamples", "vitals_getOxygenSaturationSamples:callback:", MethodShape::optionsCallback},
    {"getElectrocardiogramSamples", "vitals_getElectrocardiogramSamples:callback:", MethodShape::optionsCallback},
    {"getBloodGlucoseSamples", "results_getBloodGlucoseSamples:callback:", MethodShape::optionsCallback},
    {"getCarbohydratesSamples", "results_getCarbohydratesSamples:callback:", MethodShape::optionsCallback},
    {"getInsulinDeliverySamples", "results_getInsulinDeliverySamples:callback:", MethodShape::optionsCallback},
    {"saveInsulinDeliverySample", "results_saveInsulinDeliverySample:callback:", MethodShape::optionsCallback},
    {"deleteInsulinDeliverySample", "results_deleteInsulinDeliverySample:callback:", MethodShape::identifierCallback},
    {"saveCarbohydratesSample", "results_saveCarbohydratesSample:callback:", MethodShape::optionsCallback},
    {"deleteCarbohydratesSample", "results_deleteCarbohydratesSample:callback:", MethodShape::identifierCallback},
    {"saveBloodGlucoseSample", "results_saveBloodGlucoseSample:callback:", MethodShape::optionsCallback},
    {"deleteBloodGlucoseSample", "results_deleteBloodGlucoseSample:callback:", MethodShape::identifierCallback},
    {"getSleepSamples", "sleep_getSleepSamples:callback:", MethodShape::optionsCallback},
    {"getInfo", "getModuleInfo:callback:", MethodShape::optionsCallback},
    {"getMindfulSession", "mindfulness_getMindfulSession:callback:", MethodShape::optionsCallback},
    {"saveMindfulSession", "mindfulness_saveMindfulSession:callback:", MethodShape::optionsCallback},
    {"saveWorkout", "workout_save:callback:", MethodShape::optionsCallback},
    {"getAuthStatus", "getAuthorizationStatus:callback:", MethodShape::optionsCallback},
    {"getLatestBloodAlcoholContent", "labTests_getLatestBloodAlcoholContent:callback:", MethodShape::optionsCallback},
    {"getBloodAlcoholContentSamples", "labTests_getBloodAlcoholContentSamples:callback:", MethodShape::optionsCallback},
    {"saveBloodAlcoholContent", "labTests_saveBloodAlcoholContent:callback:", MethodShape::optionsCallback},
    {"getEnvironmentalAudioExposure", "hearing_getEnvironmentalAudioExposure:callback:", MethodShape::optionsCallback},
    {"getHeadphoneAudioExposure", "hearing_getHeadphoneAudioExposure:callback:", MethodShape::optionsCallback},
    {"getActivitySummary", "summary_getActivitySummary:callback:", MethodShape::optionsCallback},
    {"getClinicalRecords", "clinicalRecords_getClinicalRecords:callback:", MethodShape::optionsCallback},
    {"readBucketedQuantity", "readBucketedQuantity:options:resolve:reject:", MethodShape::promise},
    {"readBucketedSleep", "readBucketedSleep:resolve:reject:", MethodShape::promise},
}};

}  // namespace

std::span<const MethodRow> methodTable() { return kMethods; }

const MethodRow* findMethodRow(std::string_view jsName) {
  for (const MethodRow& row : kMethods) {
    if (row.jsName == jsName) return &row;
  }
  return nullptr;
}

std::string signatureText(const MethodRow& row) {
  std::string name(row.jsName);
  switch (row.shape) {
    case MethodShape::callbackOnly:
      return name + ":(RCTResponseSenderBlock)callback";
    case MethodShape::identifierCallback:
      return name + ":(NSString *)oid callback:(RCTResponseSenderBlock)callback";
    case MethodShape::promise:
      if (row.jsName == "readBucketedQuantity") {
        return "readBucketedQuantity:recordType options:(NSDictionary)options "
               "resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject";
      }
      return name + ":options resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject";
    case MethodShape::optionsCallback:
      break;
  }
  return name + ":(NSDictionary *)input callback:(RCTResponseSenderBlock)callback";
}

}  // namespace health
