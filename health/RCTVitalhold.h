#pragma once

#include "health/QueryCompletions.h"
#include "health/QuantityMethods.h"
#include "health/SampleEdits.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/react/Blocks.h"
#include "platform/react/RCTEventEmitter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The health data bridge, known to JavaScript as the module "Vitalhold". One instance per
// process; its exported methods run on the module's own serial queue.
class RCTVitalhold : public rn::RCTEventEmitter {
 public:
  // The single instance: every allocation gives this same object, which lives until the process
  // ends.
  static std::shared_ptr<RCTVitalhold> allocWithZone();
  // Runs again on every allocation; it resets nothing.
  RCTVitalhold& init() { return *this; }

  std::string className() const override { return "RCTVitalhold"; }
  std::string moduleName() const override { return {}; }
  bool requiresMainQueueSetup() const override { return false; }
  // The rows of the method table whose implementation is built, in export order.
  std::vector<rn::ExportRecord> exportedMethods() override;

  // The store, made on first use and kept (made again for another device directory).
  std::shared_ptr<hk::HealthStore> _initializeHealthStore();
  std::shared_ptr<hk::HealthStore> healthStore() const;

  // Events.
  std::vector<std::string> supportedEvents() override;
  void startObserving() override;
  void stopObserving() override;
  void emitEventInternal(const ns::Notification& notification);
  bool hasListeners() const { return hasListeners_.load(); }

  // Exported forwarders (JavaScript names).
  void isAvailable(rn::RCTResponseSenderBlock callback);
  void initHealthKit(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getInfo(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getAuthStatus(ns::Value input, rn::RCTResponseSenderBlock callback);
  // Body measurements.
  void getLatestWeight(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getWeightSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveWeight(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestHeight(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getHeightSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveHeight(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestWaistCircumference(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getWaistCircumferenceSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveWaistCircumference(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestPeakFlow(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getPeakFlowSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void savePeakFlow(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestBmi(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getBmiSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveBmi(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestBodyFatPercentage(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getBodyFatPercentageSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveBodyFatPercentage(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveBodyTemperature(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLatestLeanBodyMass(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getLeanBodyMassSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveLeanBodyMass(ns::Value input, rn::RCTResponseSenderBlock callback);
  // Vital signs.
  void saveHeartRateSample(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getHeartRateSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getRestingHeartRate(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getWalkingHeartRateAverage(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getVo2MaxSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getBodyTemperatureSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getBloodPressureSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getRespiratoryRateSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getHeartRateVariabilitySamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getHeartbeatSeriesSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getRestingHeartRateSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getOxygenSaturationSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getElectrocardiogramSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  // Dietary (the last four are their own implementations).
  void getEnergyConsumedSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getProteinSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getFiberSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getTotalFatSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveFood(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveWater(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getWater(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getWaterSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  // Blood glucose, carbohydrates and insulin delivery; the deletes take a sample identifier.
  void getBloodGlucoseSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getCarbohydratesSamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void getInsulinDeliverySamples(ns::Value input, rn::RCTResponseSenderBlock callback);
  void saveInsulinDeliverySample(ns::Value input, rn::RCTResponseSenderBlock callback);
  void deleteInsulinDeliverySample(ns::Value oid, rn::RCTResponseSenderBlock callback);
  void saveCarbohydratesSample(ns::Value input, rn::RCTResponseSenderBlock callback);
  void deleteCarbohydratesSample(ns::Value oid, rn::RCTResponseSenderBlock callback);
  void saveBloodGlucoseSample(ns::Value input, rn::RCTResponseSenderBlock callback);
  void deleteBloodGlucoseSample(ns::Value oid, rn::RCTResponseSenderBlock callback);

  // Per-day records (promise methods).
  void readBucketedQuantity(ns::Value recordType, ns::Value options, rn::RCTPromiseResolveBlock resolve,
                            rn::RCTPromiseRejectBlock reject);
  void readBucketedSleep(ns::Value options, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);

  // Implementations.
  void isHealthKitAvailable(const rn::RCTResponseSenderBlock& callback);
  void getModuleInfo(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void initializeHealthKit(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void getAuthorizationStatus(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestWeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getWeightSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveWeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestHeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getHeightSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveHeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestWaistCircumference(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getWaistCircumferenceSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveWaistCircumference(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestPeakFlow(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getPeakFlowSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_savePeakFlow(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestBodyMassIndex(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getBodyMassIndexSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveBodyMassIndex(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestBodyFatPercentage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getBodyFatPercentageSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveBodyFatPercentage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveBodyTemperature(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLatestLeanBodyMass(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_getLeanBodyMassSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void body_saveLeanBodyMass(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_saveHeartRateSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getHeartRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getRestingHeartRate(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getWalkingHeartRateAverage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getVo2MaxSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getBodyTemperatureSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getBloodPressureSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getRespiratoryRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getHeartRateVariabilitySamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getHeartbeatSeriesSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getRestingHeartRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getOxygenSaturationSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void vitals_getElectrocardiogramSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void dietary_getEnergyConsumedSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void dietary_getProteinSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void dietary_getFiberSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void dietary_getTotalFatSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_getBloodGlucoseSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_getCarbohydratesSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_getInsulinDeliverySamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_saveInsulinDeliverySample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_deleteInsulinDeliverySample(const ns::Value& oid, const rn::RCTResponseSenderBlock& callback);
  void results_saveCarbohydratesSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_deleteCarbohydratesSample(const ns::Value& oid, const rn::RCTResponseSenderBlock& callback);
  void results_saveBloodGlucoseSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void results_deleteBloodGlucoseSample(const ns::Value& oid, const rn::RCTResponseSenderBlock& callback);

  // Fetchers: one store query each, answered through the completion (which may be empty: the
  // query still runs). The most recent sample and the day sum answer on the store's queue; lists
  // of records are built and answered on the global queue, except the series reads, which answer
  // on the store's queue once every series is read.
  void fetchMostRecentQuantitySampleOfType(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                                           health::MostRecentQuantityCompletion completion);
  void fetchQuantitySamplesOfType(const hk::ObjectType* type, const hk::Unit& unit,
                                  std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                  health::RecordsCompletion completion);
  // Quantity samples as general records, or workouts as workout records.
  void fetchSamplesOfType(const hk::ObjectType* type, const hk::Unit& unit, std::optional<hk::Predicate> predicate,
                          bool ascending, std::uint64_t limit, health::RecordsCompletion completion);
  void fetchCorrelationSamplesOfType(const hk::ObjectType* type, const hk::Unit& unit,
                                     std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                     health::CorrelationsCompletion completion);
  // Each series with its beats (or voltages); the first inner query that fails ends the read
  // with its error.
  void fetchHeartbeatSeriesSamples(std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                   health::RecordsCompletion completion);
  void fetchElectrocardiogramSamples(std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                     health::RecordsCompletion completion);
  // The cumulative sum over the device calendar's day of `day`; no sample that day is a sum of 0
  // dated `day`.
  void fetchSumOfSamplesOnDayForType(const hk::ObjectType* type, const hk::Unit& unit, bool includeManuallyAdded,
                                     ns::Date day, health::DaySumCompletion completion);
  // Sums per bucket of `period` minutes from the start date's whole second, with each source's
  // share; newest first unless ascending, cut to `limit` (0: all). A period of 0 is refused at
  // once.
  void fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& unit, std::uint64_t period,
                                              ns::Date startDate, ns::Date endDate, bool ascending,
                                              std::uint64_t limit, bool includeManuallyAdded,
                                              health::RecordsCompletion completion);

  // The shared reader and saver of the quantity method tables.
  void readLatestQuantity(const health::LatestQuantityRow& row, const ns::Value& input,
                          const rn::RCTResponseSenderBlock& callback);
  void readQuantitySamples(const health::QuantitySamplesRow& row, const ns::Value& input,
                           const rn::RCTResponseSenderBlock& callback);
  void saveQuantity(const health::QuantitySaveRow& row, const ns::Value& input,
                    const rn::RCTResponseSenderBlock& callback);
  // The shared saver and deleter of the sample edit tables: a save answers the new sample's
  // identifier, a delete takes it.
  void saveIdentifiedQuantity(const health::IdentifiedSaveRow& row, const ns::Value& input,
                              const rn::RCTResponseSenderBlock& callback);
  void deleteSampleWithIdentifier(const health::SampleDeleteRow& row, const ns::Value& identifier,
                                  const rn::RCTResponseSenderBlock& callback);

  // The module info's "author": a setting of the app (a person's name).
  static void setAuthor(std::string author);
  static std::string author();

  // Only allocWithZone() can make the one instance.
  class Token {
    friend class RCTVitalhold;
    Token() = default;
  };
  explicit RCTVitalhold(Token) {}

 private:
  using Implementation = void (RCTVitalhold::*)(const ns::Value&, const rn::RCTResponseSenderBlock&);
  // What every exported forwarder does: make sure of the store, then call the implementation.
  void forwardWithStore(Implementation implementation, const ns::Value& input,
                        const rn::RCTResponseSenderBlock& callback);

  mutable std::mutex storeMutex_;
  std::shared_ptr<hk::HealthStore> healthStore_;
  std::filesystem::path storeDevice_;
  std::atomic<bool> hasListeners_{false};
  std::mutex observersMutex_;
  std::vector<ns::ObserverToken> observers_;
};

namespace health {
// Registers the health modules with React Native; the app calls it before React Native starts.
void registerModules();
}  // namespace health
