/*
 * Maps each JavaScript method name to its signature text, the RCTVitalhold member function it runs
 * and the choice of who makes the health store. A compile-time check refuses a repeated name, so a
 * lookup by name has one possible answer. From a row, signatureText joins the text, while
 * invokerFor recovers the exact type of the member pointer and wraps it in a forwarder. When the
 * bridge calls that forwarder, the converted arguments pass through it to the implementation,
 * after the store is made if the row asks for it. The table is constant and no state changes here.
 */
#include "health/MethodTable.h"

#include "health/RCTVitalhold.h"
#include "platform/react/MethodAdapter.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace health {
namespace {

// Each parameter text starts with a colon because the name is joined directly in front of it, and
// that colon ends the name. The text and the member pointer are separate columns of a row, so
// change them together: this text belongs with a function that takes the callback alone.
constexpr std::string_view kCallbackOnly = ":(RCTResponseSenderBlock)callback";
constexpr std::string_view kOptions = ":(NSDictionary *)input callback:(RCTResponseSenderBlock)callback";
// The first argument is a string here, yet the variant has no separate alternative for it:
// OptionsImplementation takes it as an ns::Value, the same as a dictionary.
constexpr std::string_view kIdentifier = ":(NSString *)oid callback:(RCTResponseSenderBlock)callback";
// The two literals are joined by the compiler, and the space that ends the first keeps "resolve"
// and "reject:" apart. recordType has no type in parentheses, which in Objective-C means id, so it
// may be any object.
constexpr std::string_view kRecordTypeAndOptionsPromise =
    ":recordType options:(NSDictionary)options resolve:(RCTPromiseResolveBlock)resolve "
    "reject:(RCTPromiseRejectBlock)reject";
// The promise form without a record type: three arguments, matching OptionsPromiseImplementation,
// where the text above has four. Here options is the untyped argument.
constexpr std::string_view kOptionsPromise =
    ":options resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject";

// These short names keep each row on one line or two. The choice matters: a function marked
// byImplementation is called with no store made beforehand, so one that relies on a ready store
// must be marked byForwarder.
constexpr StoreMaking byForwarder = StoreMaking::byForwarder;
constexpr StoreMaking byImplementation = StoreMaking::byImplementation;

// Export order is the order of the module's method list.
constexpr std::array<MethodRow, 91> kMethods{{
    {"isAvailable", kCallbackOnly, &RCTVitalhold::isHealthKitAvailable, byImplementation},
    {"initHealthKit", kOptions, &RCTVitalhold::initializeHealthKit, byImplementation},
    {"getBiologicalSex", kOptions, &RCTVitalhold::characteristic_getBiologicalSex, byForwarder},
    {"getBloodType", kOptions, &RCTVitalhold::characteristic_getBloodType, byForwarder},
    {"getDateOfBirth", kOptions, &RCTVitalhold::characteristic_getDateOfBirth, byForwarder},
    {"getLatestWeight", kOptions, &RCTVitalhold::body_getLatestWeight, byForwarder},
    {"getWeightSamples", kOptions, &RCTVitalhold::body_getWeightSamples, byForwarder},
    {"saveWeight", kOptions, &RCTVitalhold::body_saveWeight, byForwarder},
    {"getLatestHeight", kOptions, &RCTVitalhold::body_getLatestHeight, byForwarder},
    {"getHeightSamples", kOptions, &RCTVitalhold::body_getHeightSamples, byForwarder},
    {"saveHeight", kOptions, &RCTVitalhold::body_saveHeight, byForwarder},
    {"getLatestWaistCircumference", kOptions, &RCTVitalhold::body_getLatestWaistCircumference, byForwarder},
    {"getWaistCircumferenceSamples", kOptions, &RCTVitalhold::body_getWaistCircumferenceSamples, byForwarder},
    {"saveWaistCircumference", kOptions, &RCTVitalhold::body_saveWaistCircumference, byForwarder},
    {"getLatestPeakFlow", kOptions, &RCTVitalhold::body_getLatestPeakFlow, byForwarder},
    {"getPeakFlowSamples", kOptions, &RCTVitalhold::body_getPeakFlowSamples, byForwarder},
    {"savePeakFlow", kOptions, &RCTVitalhold::body_savePeakFlow, byForwarder},
    {"getLatestBmi", kOptions, &RCTVitalhold::body_getLatestBodyMassIndex, byForwarder},
    {"getBmiSamples", kOptions, &RCTVitalhold::body_getBodyMassIndexSamples, byForwarder},
    {"saveBmi", kOptions, &RCTVitalhold::body_saveBodyMassIndex, byForwarder},
    {"getLatestBodyFatPercentage", kOptions, &RCTVitalhold::body_getLatestBodyFatPercentage, byForwarder},
    {"getBodyFatPercentageSamples", kOptions, &RCTVitalhold::body_getBodyFatPercentageSamples, byForwarder},
    {"saveBodyFatPercentage", kOptions, &RCTVitalhold::body_saveBodyFatPercentage, byForwarder},
    {"saveBodyTemperature", kOptions, &RCTVitalhold::body_saveBodyTemperature, byForwarder},
    {"getLatestLeanBodyMass", kOptions, &RCTVitalhold::body_getLatestLeanBodyMass, byForwarder},
    {"getLeanBodyMassSamples", kOptions, &RCTVitalhold::body_getLeanBodyMassSamples, byForwarder},
    {"saveLeanBodyMass", kOptions, &RCTVitalhold::body_saveLeanBodyMass, byForwarder},
    {"getStepCount", kOptions, &RCTVitalhold::fitness_getStepCountOnDay, byForwarder},
    {"getSamples", kOptions, &RCTVitalhold::fitness_getSamples, byForwarder},
    {"getAnchoredWorkouts", kOptions, &RCTVitalhold::workout_getAnchoredQuery, byForwarder},
    {"getWorkoutRouteSamples", kOptions, &RCTVitalhold::workout_getRoute, byForwarder},
    {"getDailyStepCountSamples", kOptions, &RCTVitalhold::fitness_getDailyStepSamples, byForwarder},
    {"saveSteps", kOptions, &RCTVitalhold::fitness_saveSteps, byForwarder},
    {"saveWalkingRunningDistance", kOptions, &RCTVitalhold::fitness_saveWalkingRunningDistance, byForwarder},
    {"getDistanceWalkingRunning", kOptions, &RCTVitalhold::fitness_getDistanceWalkingRunningOnDay, byForwarder},
    {"getDailyDistanceWalkingRunningSamples", kOptions,
     &RCTVitalhold::fitness_getDailyDistanceWalkingRunningSamples, byForwarder},
    {"getDistanceCycling", kOptions, &RCTVitalhold::fitness_getDistanceCyclingOnDay, byForwarder},
    {"getDailyDistanceCyclingSamples", kOptions, &RCTVitalhold::fitness_getDailyDistanceCyclingSamples, byForwarder},
    {"getDistanceSwimming", kOptions, &RCTVitalhold::fitness_getDistanceSwimmingOnDay, byForwarder},
    {"getDailyDistanceSwimmingSamples", kOptions, &RCTVitalhold::fitness_getDailyDistanceSwimmingSamples, byForwarder},
    {"getFlightsClimbed", kOptions, &RCTVitalhold::fitness_getFlightsClimbedOnDay, byForwarder},
    {"getDailyFlightsClimbedSamples", kOptions, &RCTVitalhold::fitness_getDailyFlightsClimbedSamples, byForwarder},
    {"getEnergyConsumedSamples", kOptions, &RCTVitalhold::dietary_getEnergyConsumedSamples, byForwarder},
    {"getProteinSamples", kOptions, &RCTVitalhold::dietary_getProteinSamples, byForwarder},
    {"getFiberSamples", kOptions, &RCTVitalhold::dietary_getFiberSamples, byForwarder},
    {"getTotalFatSamples", kOptions, &RCTVitalhold::dietary_getTotalFatSamples, byForwarder},
    {"saveFood", kOptions, &RCTVitalhold::saveFood, byImplementation},
    {"saveWater", kOptions, &RCTVitalhold::saveWater, byImplementation},
    {"getWater", kOptions, &RCTVitalhold::getWater, byImplementation},
    {"saveHeartRateSample", kOptions, &RCTVitalhold::vitals_saveHeartRateSample, byForwarder},
    {"getWaterSamples", kOptions, &RCTVitalhold::getWaterSamples, byImplementation},
    {"getHeartRateSamples", kOptions, &RCTVitalhold::vitals_getHeartRateSamples, byForwarder},
    {"getRestingHeartRate", kOptions, &RCTVitalhold::vitals_getRestingHeartRate, byForwarder},
    {"getWalkingHeartRateAverage", kOptions, &RCTVitalhold::vitals_getWalkingHeartRateAverage, byForwarder},
    {"getActiveEnergyBurned", kOptions, &RCTVitalhold::activity_getActiveEnergyBurned, byForwarder},
    {"getBasalEnergyBurned", kOptions, &RCTVitalhold::activity_getBasalEnergyBurned, byForwarder},
    {"getAppleExerciseTime", kOptions, &RCTVitalhold::activity_getAppleExerciseTime, byForwarder},
    {"getAppleStandTime", kOptions, &RCTVitalhold::activity_getAppleStandTime, byForwarder},
    {"getVo2MaxSamples", kOptions, &RCTVitalhold::vitals_getVo2MaxSamples, byForwarder},
    {"getBodyTemperatureSamples", kOptions, &RCTVitalhold::vitals_getBodyTemperatureSamples, byForwarder},
    {"getBloodPressureSamples", kOptions, &RCTVitalhold::vitals_getBloodPressureSamples, byForwarder},
    {"getRespiratoryRateSamples", kOptions, &RCTVitalhold::vitals_getRespiratoryRateSamples, byForwarder},
    {"getHeartRateVariabilitySamples", kOptions, &RCTVitalhold::vitals_getHeartRateVariabilitySamples, byForwarder},
    {"getHeartbeatSeriesSamples", kOptions, &RCTVitalhold::vitals_getHeartbeatSeriesSamples, byForwarder},
    {"getRestingHeartRateSamples", kOptions, &RCTVitalhold::vitals_getRestingHeartRateSamples, byForwarder},
    {"getOxygenSaturationSamples", kOptions, &RCTVitalhold::vitals_getOxygenSaturationSamples, byForwarder},
    {"getElectrocardiogramSamples", kOptions, &RCTVitalhold::vitals_getElectrocardiogramSamples, byForwarder},
    {"getBloodGlucoseSamples", kOptions, &RCTVitalhold::results_getBloodGlucoseSamples, byForwarder},
    {"getCarbohydratesSamples", kOptions, &RCTVitalhold::results_getCarbohydratesSamples, byForwarder},
    {"getInsulinDeliverySamples", kOptions, &RCTVitalhold::results_getInsulinDeliverySamples, byForwarder},
    {"saveInsulinDeliverySample", kOptions, &RCTVitalhold::results_saveInsulinDeliverySample, byForwarder},
    {"deleteInsulinDeliverySample", kIdentifier, &RCTVitalhold::results_deleteInsulinDeliverySample, byForwarder},
    {"saveCarbohydratesSample", kOptions, &RCTVitalhold::results_saveCarbohydratesSample, byForwarder},
    {"deleteCarbohydratesSample", kIdentifier, &RCTVitalhold::results_deleteCarbohydratesSample, byForwarder},
    {"saveBloodGlucoseSample", kOptions, &RCTVitalhold::results_saveBloodGlucoseSample, byForwarder},
    {"deleteBloodGlucoseSample", kIdentifier, &RCTVitalhold::results_deleteBloodGlucoseSample, byForwarder},
    {"getSleepSamples", kOptions, &RCTVitalhold::sleep_getSleepSamples, byForwarder},
    {"getInfo", kOptions, &RCTVitalhold::getModuleInfo, byForwarder},
    {"getMindfulSession", kOptions, &RCTVitalhold::mindfulness_getMindfulSession, byForwarder},
    {"saveMindfulSession", kOptions, &RCTVitalhold::mindfulness_saveMindfulSession, byForwarder},
    {"saveWorkout", kOptions, &RCTVitalhold::workout_save, byForwarder},
    {"getAuthStatus", kOptions, &RCTVitalhold::getAuthorizationStatus, byForwarder},
    {"getLatestBloodAlcoholContent", kOptions, &RCTVitalhold::labTests_getLatestBloodAlcoholContent, byForwarder},
    {"getBloodAlcoholContentSamples", kOptions, &RCTVitalhold::labTests_getBloodAlcoholContentSamples, byForwarder},
    {"saveBloodAlcoholContent", kOptions, &RCTVitalhold::labTests_saveBloodAlcoholContent, byForwarder},
    {"getEnvironmentalAudioExposure", kOptions, &RCTVitalhold::hearing_getEnvironmentalAudioExposure, byForwarder},
    {"getHeadphoneAudioExposure", kOptions, &RCTVitalhold::hearing_getHeadphoneAudioExposure, byForwarder},
    {"getActivitySummary", kOptions, &RCTVitalhold::summary_getActivitySummary, byForwarder},
    {"getClinicalRecords", kOptions, &RCTVitalhold::clinicalRecords_getClinicalRecords, byForwarder},
    {"readBucketedQuantity", kRecordTypeAndOptionsPromise, &RCTVitalhold::readBucketedQuantity, byImplementation},
    {"readBucketedSleep", kOptionsPromise, &RCTVitalhold::readBucketedSleep, byImplementation},
}};

// Compares each name with the names after it, so every pair is checked once: 91 rows give 91 * 90
// / 2 = 4095 comparisons when no name repeats. Being consteval, it runs in the compiler and costs
// nothing at run time.
consteval bool jsNamesAreUnique() {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    // Starting at i + 1 keeps a row from being compared with itself, which would report a
    // duplicate in any table.
    for (std::size_t j = i + 1; j < kMethods.size(); ++j) {
      if (kMethods[i].jsName == kMethods[j].jsName) return false;
    }
  }
  return true;
}
// findMethodRow stops at the first match, so a second row with the same name could not be found
// through it. The build fails here instead.
static_assert(jsNamesAreUnique(), "JavaScript reaches a method by its name alone");

// The one forwarder: converted arguments in, the store made when the row says so, the
// implementation called; it answers nothing itself.
template <class... Parameters>
rn::MethodInvoker forwarderTo(void (RCTVitalhold::*implementation)(Parameters...), StoreMaking store) {
  // std::decay_t strips const and references, so a const ns::Value& parameter is converted into an
  // ns::Value that belongs to the call. For an OptionsImplementation the list becomes ns::Value,
  // rn::RCTResponseSenderBlock. The lambda captures the pointer and the store choice by value, so
  // the finished invoker does not refer back to the row. Moving the arguments onward suits both
  // kinds of implementation: a by-value parameter takes the object over, and a const reference
  // simply binds to it.
  return rn::invokerCalling<RCTVitalhold, std::decay_t<Parameters>...>(
      [implementation, store](RCTVitalhold& module, std::decay_t<Parameters>&&... arguments) {
        // This has to come before the implementation, which may use the store at once. The test is
        // made on every call of the method, not just on the first, so _initializeHealthStore is
        // called again each time for a byForwarder row.
        if (store == StoreMaking::byForwarder) module._initializeHealthStore();
        (module.*implementation)(std::move(arguments)...);
      });
}

}  // namespace

// The rows live in constant static storage, so the span, and pointers to its rows, stay valid for
// the whole run.
std::span<const MethodRow> methodTable() { return kMethods; }

// Matches the exported name exactly, including case, and not the name of the C++ function:
// "getStepCount" finds its row, while "fitness_getStepCountOnDay" and "getstepcount" give null.
// The name must come without its colon or parameters.
const MethodRow* findMethodRow(std::string_view jsName) {
  // The loop goes by reference because the address of the row is returned; a copy would leave the
  // caller with a dangling pointer.
  for (const MethodRow& row : kMethods) {
    if (row.jsName == jsName) return &row;
  }
  // An unknown name is an ordinary outcome, so callers must test for null before using the row.
  return nullptr;
}

// For the isAvailable row the result is "isAvailable:(RCTResponseSenderBlock)callback".
std::string signatureText(const MethodRow& row) {
  // The name is copied into an owned string first, which the parameter text can then be appended
  // to.
  std::string text(row.jsName);
  text += row.parameters;
  return text;
}

// std::visit hands the lambda the member pointer in its real type, from which forwarderTo deduces
// the parameter list; for readBucketedSleep that yields a forwarder with three arguments. A new
// alternative in Implementation needs no new case here, as long as the bridge adapter can convert
// its argument types.
rn::MethodInvoker invokerFor(const MethodRow& row) {
  // Capturing the row by reference is enough because the visit ends before this function returns,
  // and forwarderTo takes row.store by value.
  return std::visit([&row](auto implementation) { return forwarderTo(implementation, row.store); },
                    row.implementation);
}

}  // namespace health
