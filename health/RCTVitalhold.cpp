#include "health/RCTVitalhold.h"

#include "platform/foundation/Device.h"

#include "health/HealthEvents.h"
#include "health/MethodTable.h"
#include "health/PermissionTables.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/react/JSError.h"
#include "platform/react/MethodAdapter.h"
#include "platform/react/ModuleRegistry.h"

#include <map>
#include <set>
#include <mutex>

namespace {

constexpr const char* kNotAvailable = "HealthKit data is not available";
constexpr const char* kVitalholdDefaultAuthor = "Moodmere Health Team";

std::mutex& authorMutex() {
  static std::mutex m;
  return m;
}
std::string& authorSetting() {
  static std::string author = kVitalholdDefaultAuthor;
  return author;
}

// The built methods by JavaScript name; a row of the method table without one is not exported.
const std::map<std::string_view, rn::MethodInvoker>& builtMethods() {
  static const std::map<std::string_view, rn::MethodInvoker> methods = {
      {"isAvailable", rn::invokerFor(&RCTVitalhold::isAvailable)},
      {"initHealthKit", rn::invokerFor(&RCTVitalhold::initHealthKit)},
      {"getInfo", rn::invokerFor(&RCTVitalhold::getInfo)},
      {"getAuthStatus", rn::invokerFor(&RCTVitalhold::getAuthStatus)},
      {"getBiologicalSex", rn::invokerFor(&RCTVitalhold::getBiologicalSex)},
      {"getBloodType", rn::invokerFor(&RCTVitalhold::getBloodType)},
      {"getDateOfBirth", rn::invokerFor(&RCTVitalhold::getDateOfBirth)},
      {"getLatestWeight", rn::invokerFor(&RCTVitalhold::getLatestWeight)},
      {"getWeightSamples", rn::invokerFor(&RCTVitalhold::getWeightSamples)},
      {"saveWeight", rn::invokerFor(&RCTVitalhold::saveWeight)},
      {"getLatestHeight", rn::invokerFor(&RCTVitalhold::getLatestHeight)},
      {"getHeightSamples", rn::invokerFor(&RCTVitalhold::getHeightSamples)},
      {"saveHeight", rn::invokerFor(&RCTVitalhold::saveHeight)},
      {"getLatestWaistCircumference", rn::invokerFor(&RCTVitalhold::getLatestWaistCircumference)},
      {"getWaistCircumferenceSamples", rn::invokerFor(&RCTVitalhold::getWaistCircumferenceSamples)},
      {"saveWaistCircumference", rn::invokerFor(&RCTVitalhold::saveWaistCircumference)},
      {"getLatestPeakFlow", rn::invokerFor(&RCTVitalhold::getLatestPeakFlow)},
      {"getPeakFlowSamples", rn::invokerFor(&RCTVitalhold::getPeakFlowSamples)},
      {"savePeakFlow", rn::invokerFor(&RCTVitalhold::savePeakFlow)},
      {"getLatestBmi", rn::invokerFor(&RCTVitalhold::getLatestBmi)},
      {"getBmiSamples", rn::invokerFor(&RCTVitalhold::getBmiSamples)},
      {"saveBmi", rn::invokerFor(&RCTVitalhold::saveBmi)},
      {"getLatestBodyFatPercentage", rn::invokerFor(&RCTVitalhold::getLatestBodyFatPercentage)},
      {"getBodyFatPercentageSamples", rn::invokerFor(&RCTVitalhold::getBodyFatPercentageSamples)},
      {"saveBodyFatPercentage", rn::invokerFor(&RCTVitalhold::saveBodyFatPercentage)},
      {"saveBodyTemperature", rn::invokerFor(&RCTVitalhold::saveBodyTemperature)},
      {"getLatestLeanBodyMass", rn::invokerFor(&RCTVitalhold::getLatestLeanBodyMass)},
      {"getLeanBodyMassSamples", rn::invokerFor(&RCTVitalhold::getLeanBodyMassSamples)},
      {"saveLeanBodyMass", rn::invokerFor(&RCTVitalhold::saveLeanBodyMass)},
      {"getStepCount", rn::invokerFor(&RCTVitalhold::getStepCount)},
      {"getSamples", rn::invokerFor(&RCTVitalhold::getSamples)},
      {"getAnchoredWorkouts", rn::invokerFor(&RCTVitalhold::getAnchoredWorkouts)},
      {"getWorkoutRouteSamples", rn::invokerFor(&RCTVitalhold::getWorkoutRouteSamples)},
      {"getDailyStepCountSamples", rn::invokerFor(&RCTVitalhold::getDailyStepCountSamples)},
      {"saveSteps", rn::invokerFor(&RCTVitalhold::saveSteps)},
      {"saveWalkingRunningDistance", rn::invokerFor(&RCTVitalhold::saveWalkingRunningDistance)},
      {"getDistanceWalkingRunning", rn::invokerFor(&RCTVitalhold::getDistanceWalkingRunning)},
      {"getDailyDistanceWalkingRunningSamples", rn::invokerFor(&RCTVitalhold::getDailyDistanceWalkingRunningSamples)},
      {"getDistanceCycling", rn::invokerFor(&RCTVitalhold::getDistanceCycling)},
      {"getDailyDistanceCyclingSamples", rn::invokerFor(&RCTVitalhold::getDailyDistanceCyclingSamples)},
      {"getDistanceSwimming", rn::invokerFor(&RCTVitalhold::getDistanceSwimming)},
      {"getDailyDistanceSwimmingSamples", rn::invokerFor(&RCTVitalhold::getDailyDistanceSwimmingSamples)},
      {"getFlightsClimbed", rn::invokerFor(&RCTVitalhold::getFlightsClimbed)},
      {"getDailyFlightsClimbedSamples", rn::invokerFor(&RCTVitalhold::getDailyFlightsClimbedSamples)},
      {"saveHeartRateSample", rn::invokerFor(&RCTVitalhold::saveHeartRateSample)},
      {"getHeartRateSamples", rn::invokerFor(&RCTVitalhold::getHeartRateSamples)},
      {"getRestingHeartRate", rn::invokerFor(&RCTVitalhold::getRestingHeartRate)},
      {"getWalkingHeartRateAverage", rn::invokerFor(&RCTVitalhold::getWalkingHeartRateAverage)},
      {"getActiveEnergyBurned", rn::invokerFor(&RCTVitalhold::getActiveEnergyBurned)},
      {"getBasalEnergyBurned", rn::invokerFor(&RCTVitalhold::getBasalEnergyBurned)},
      {"getAppleExerciseTime", rn::invokerFor(&RCTVitalhold::getAppleExerciseTime)},
      {"getAppleStandTime", rn::invokerFor(&RCTVitalhold::getAppleStandTime)},
      {"getVo2MaxSamples", rn::invokerFor(&RCTVitalhold::getVo2MaxSamples)},
      {"getBodyTemperatureSamples", rn::invokerFor(&RCTVitalhold::getBodyTemperatureSamples)},
      {"getBloodPressureSamples", rn::invokerFor(&RCTVitalhold::getBloodPressureSamples)},
      {"getRespiratoryRateSamples", rn::invokerFor(&RCTVitalhold::getRespiratoryRateSamples)},
      {"getHeartRateVariabilitySamples", rn::invokerFor(&RCTVitalhold::getHeartRateVariabilitySamples)},
      {"getHeartbeatSeriesSamples", rn::invokerFor(&RCTVitalhold::getHeartbeatSeriesSamples)},
      {"getRestingHeartRateSamples", rn::invokerFor(&RCTVitalhold::getRestingHeartRateSamples)},
      {"getOxygenSaturationSamples", rn::invokerFor(&RCTVitalhold::getOxygenSaturationSamples)},
      {"getElectrocardiogramSamples", rn::invokerFor(&RCTVitalhold::getElectrocardiogramSamples)},
      {"getSleepSamples", rn::invokerFor(&RCTVitalhold::getSleepSamples)},
      {"getMindfulSession", rn::invokerFor(&RCTVitalhold::getMindfulSession)},
      {"saveMindfulSession", rn::invokerFor(&RCTVitalhold::saveMindfulSession)},
      {"saveWorkout", rn::invokerFor(&RCTVitalhold::saveWorkout)},
      {"getLatestBloodAlcoholContent", rn::invokerFor(&RCTVitalhold::getLatestBloodAlcoholContent)},
      {"getBloodAlcoholContentSamples", rn::invokerFor(&RCTVitalhold::getBloodAlcoholContentSamples)},
      {"saveBloodAlcoholContent", rn::invokerFor(&RCTVitalhold::saveBloodAlcoholContent)},
      {"getEnvironmentalAudioExposure", rn::invokerFor(&RCTVitalhold::getEnvironmentalAudioExposure)},
      {"getHeadphoneAudioExposure", rn::invokerFor(&RCTVitalhold::getHeadphoneAudioExposure)},
      {"getActivitySummary", rn::invokerFor(&RCTVitalhold::getActivitySummary)},
      {"getClinicalRecords", rn::invokerFor(&RCTVitalhold::getClinicalRecords)},
      {"getEnergyConsumedSamples", rn::invokerFor(&RCTVitalhold::getEnergyConsumedSamples)},
      {"getProteinSamples", rn::invokerFor(&RCTVitalhold::getProteinSamples)},
      {"getFiberSamples", rn::invokerFor(&RCTVitalhold::getFiberSamples)},
      {"getTotalFatSamples", rn::invokerFor(&RCTVitalhold::getTotalFatSamples)},
      {"saveFood", rn::invokerFor(&RCTVitalhold::saveFood)},
      {"saveWater", rn::invokerFor(&RCTVitalhold::saveWater)},
      {"getWater", rn::invokerFor(&RCTVitalhold::getWater)},
      {"getWaterSamples", rn::invokerFor(&RCTVitalhold::getWaterSamples)},
      {"getBloodGlucoseSamples", rn::invokerFor(&RCTVitalhold::getBloodGlucoseSamples)},
      {"getCarbohydratesSamples", rn::invokerFor(&RCTVitalhold::getCarbohydratesSamples)},
      {"getInsulinDeliverySamples", rn::invokerFor(&RCTVitalhold::getInsulinDeliverySamples)},
      {"saveInsulinDeliverySample", rn::invokerFor(&RCTVitalhold::saveInsulinDeliverySample)},
      {"deleteInsulinDeliverySample", rn::invokerFor(&RCTVitalhold::deleteInsulinDeliverySample)},
      {"saveCarbohydratesSample", rn::invokerFor(&RCTVitalhold::saveCarbohydratesSample)},
      {"deleteCarbohydratesSample", rn::invokerFor(&RCTVitalhold::deleteCarbohydratesSample)},
      {"saveBloodGlucoseSample", rn::invokerFor(&RCTVitalhold::saveBloodGlucoseSample)},
      {"deleteBloodGlucoseSample", rn::invokerFor(&RCTVitalhold::deleteBloodGlucoseSample)},
      {"readBucketedQuantity", rn::invokerFor(&RCTVitalhold::readBucketedQuantity)},
      {"readBucketedSleep", rn::invokerFor(&RCTVitalhold::readBucketedSleep)},
  };
  return methods;
}

void answerError(const rn::RCTResponseSenderBlock& callback, std::string_view message) {
  callback(ns::Value::array({rn::RCTMakeError(message)}));
}

void answer(const rn::RCTResponseSenderBlock& callback, ns::Value result) {
  callback(ns::Value::array({nullptr, std::move(result)}));
}

}  // namespace

namespace {

struct VitalholdInstance {
  std::mutex mutex;
  std::shared_ptr<RCTVitalhold> module;
};
VitalholdInstance& vitalholdInstance() {
  static auto* instance = new VitalholdInstance();
  return *instance;
}

}  // namespace

std::shared_ptr<RCTVitalhold> RCTVitalhold::allocWithZone() {
  VitalholdInstance& instance = vitalholdInstance();
  std::lock_guard lock(instance.mutex);
  if (!instance.module) instance.module = std::make_shared<RCTVitalhold>(Token{});
  return instance.module;
}

void RCTVitalhold::resetForTesting() {
  std::shared_ptr<RCTVitalhold> dropped;
  {
    VitalholdInstance& instance = vitalholdInstance();
    std::lock_guard lock(instance.mutex);
    dropped.swap(instance.module);
  }
  if (dropped) dropped->stopObserving();
  setAuthor(kVitalholdDefaultAuthor);
}

std::vector<rn::ExportRecord> RCTVitalhold::exportedMethods() {
  std::vector<rn::ExportRecord> records;
  const auto& built = builtMethods();
  for (const health::MethodRow& row : health::methodTable()) {
    auto it = built.find(row.jsName);
    if (it == built.end()) continue;
    records.push_back(rn::ExportRecord{"", health::signatureText(row), false, it->second});
  }
  return records;
}

std::shared_ptr<hk::HealthStore> RCTVitalhold::_initializeHealthStore() {
  // Exported methods run one at a time on the module queue, but tests and the promise readers may
  // reach this from elsewhere: the lock keeps "made once" true everywhere.
  std::lock_guard lock(storeMutex_);
  // One device per process on the phone; the simulator may move to another device directory (each
  // test does), and the store follows it as the preferences do.
  std::filesystem::path device = ns::Device::directory();
  if (!healthStore_ || storeDevice_ != device) {
    healthStore_ = std::make_shared<hk::HealthStore>();
    storeDevice_ = device;
  }
  return healthStore_;
}

void RCTVitalhold::forwardWithStore(Implementation implementation, const ns::Value& input,
                                    const rn::RCTResponseSenderBlock& callback) {
  _initializeHealthStore();
  (this->*implementation)(input, callback);
}

std::shared_ptr<hk::HealthStore> RCTVitalhold::healthStore() const {
  std::lock_guard lock(storeMutex_);
  return healthStore_;
}

void RCTVitalhold::setAuthor(std::string author) {
  std::lock_guard lock(authorMutex());
  authorSetting() = std::move(author);
}

std::string RCTVitalhold::author() {
  std::lock_guard lock(authorMutex());
  return authorSetting();
}

// ---- Exported forwarders

void RCTVitalhold::isAvailable(rn::RCTResponseSenderBlock callback) { isHealthKitAvailable(callback); }

void RCTVitalhold::initHealthKit(ns::Value input, rn::RCTResponseSenderBlock callback) {
  initializeHealthKit(input, callback);
}

void RCTVitalhold::getInfo(ns::Value input, rn::RCTResponseSenderBlock callback) {
  _initializeHealthStore();
  getModuleInfo(input, callback);
}

void RCTVitalhold::getAuthStatus(ns::Value input, rn::RCTResponseSenderBlock callback) {
  _initializeHealthStore();
  getAuthorizationStatus(input, callback);
}

// ---- Implementations

void RCTVitalhold::isHealthKitAvailable(const rn::RCTResponseSenderBlock& callback) {
  answer(callback, hk::HealthStore::isHealthDataAvailable());
}

void RCTVitalhold::getModuleInfo(const ns::Value& /*input*/, const rn::RCTResponseSenderBlock& callback) {
  answer(callback, ns::Value{
                       {"author", author()},
                       {"className", "RCTVitalhold"},
                       {"description", "A React Native bridge module for interacting with Apple HealthKit data"},
                       {"name", "react-native-vitalhold"},
                   });
}

void RCTVitalhold::initializeHealthKit(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!hk::HealthStore::isHealthDataAvailable()) return answerError(callback, kNotAvailable);
  // A "permissions" that is no dictionary counts as absent.
  const ns::Value* permissions = ns::readObject(input, "permissions");
  if (permissions == nullptr) {
    return answerError(callback, "permissions must be provided in the initialization options");
  }
  std::vector<const hk::ObjectType*> read = health::getReadPermsFromOptions(ns::readArray(*permissions, "read"));
  std::vector<const hk::ObjectType*> write = health::getWritePermsFromOptions(ns::readArray(*permissions, "write"));
  if (read.empty() && write.empty()) {
    return answerError(callback, "at least 1 read or write permission must be set in options.permissions");
  }
  std::set<const hk::ObjectType*> share(write.begin(), write.end());
  std::set<const hk::ObjectType*> toRead(read.begin(), read.end());
  store->requestAuthorizationToShareTypes(share, toRead, [callback](bool success, hk::OptionalError error) {
    if (success) {
      dispatch::globalQueue()->async([callback] { answer(callback, 1); });
      return;
    }
    const std::string description = error ? error->localizedDescription() : "unknown error";
    const std::string message = ns::formatLine("Error with HealthKit authorization: %@", {description});
    ns::log(message);
    answerError(callback, message);
  });
}

void RCTVitalhold::getAuthorizationStatus(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!hk::HealthStore::isHealthDataAvailable()) return answerError(callback, kNotAvailable);
  const ns::Value* permissions = ns::readObject(input, "permissions");
  if (permissions == nullptr || !ns::isPresent(*permissions, "read") || !ns::isPresent(*permissions, "write")) {
    return answerError(callback, "permissions must be included in permissions object with read and write options");
  }
  // One status per distinct type, in the order its name first appears, so callers can pair them.
  auto statuses = [&store](const std::vector<const hk::ObjectType*>& types) {
    ns::Value list = ns::Value::array();
    for (const hk::ObjectType* type : types) list.push_back(static_cast<int>(store->authorizationStatusForType(type)));
    return list;
  };
  ns::Value read = statuses(health::getReadPermsFromOptions(ns::readArray(*permissions, "read")));
  ns::Value write = statuses(health::getWritePermsFromOptions(ns::readArray(*permissions, "write")));
  answer(callback, ns::Value{{"permissions", {{"read", std::move(read)}, {"write", std::move(write)}}}});
}

// ---- Events

std::vector<std::string> RCTVitalhold::supportedEvents() { return health::supportedEvents(); }

void RCTVitalhold::startObserving() {
  {
    std::lock_guard lock(observersMutex_);
    if (observers_.empty()) {
      std::weak_ptr<RCTVitalhold> weak = std::static_pointer_cast<RCTVitalhold>(shared_from_this());
      for (const std::string& name : supportedEvents()) {
        observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
            name, [weak](const ns::Notification& notification) {
              if (auto self = weak.lock()) self->emitEventInternal(notification);
            }));
      }
    }
  }
  hasListeners_.store(true);
}

void RCTVitalhold::stopObserving() {
  hasListeners_.store(false);
  std::vector<ns::ObserverToken> tokens;
  {
    std::lock_guard lock(observersMutex_);
    tokens.swap(observers_);
  }
  for (ns::ObserverToken token : tokens) ns::NotificationCenter::defaultCenter().removeObserver(token);
}

void RCTVitalhold::emitEventInternal(const ns::Notification& notification) {
  if (!hasListeners_.load()) return;
  sendEventWithName(notification.name, notification.userInfo);
}

namespace health {

void registerModules() {
  rn::registerModule([] { return std::static_pointer_cast<rn::RCTBridgeModule>(RCTVitalhold::allocWithZone()); });
}

}  // namespace health
