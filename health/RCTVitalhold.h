#pragma once

#include "health/AnchorText.h"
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
  // Tests only: forgets the single instance, with the store it bound to the device directory it
  // first saw, and puts the author back; the next allocation starts as in a fresh process.
  static void resetForTesting();
  // Runs again on every allocation; it resets nothing.
  RCTVitalhold& init() { return *this; }

  std::string className() const override { return "RCTVitalhold"; }
  std::string moduleName() const override { return {}; }
  bool requiresMainQueueSetup() const override { return false; }
  // Every row of the method table, in its order.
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

  // The exported methods are the rows of the method table (health/MethodTable.cpp): each names its
  // implementation below and how it is forwarded to.

  // Per-day records (promise methods): exported as they are.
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
  void fitness_getStepCountOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void workout_getAnchoredQuery(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void workout_getRoute(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDailyStepSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_saveSteps(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_saveWalkingRunningDistance(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDistanceWalkingRunningOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDailyDistanceWalkingRunningSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDistanceCyclingOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDailyDistanceCyclingSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDistanceSwimmingOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDailyDistanceSwimmingSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getFlightsClimbedOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void fitness_getDailyFlightsClimbedSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void activity_getActiveEnergyBurned(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void activity_getBasalEnergyBurned(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void activity_getAppleExerciseTime(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void activity_getAppleStandTime(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void workout_save(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void characteristic_getBiologicalSex(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void characteristic_getBloodType(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void characteristic_getDateOfBirth(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void sleep_getSleepSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void mindfulness_getMindfulSession(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void mindfulness_saveMindfulSession(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void labTests_getLatestBloodAlcoholContent(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void labTests_getBloodAlcoholContentSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void labTests_saveBloodAlcoholContent(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void hearing_getEnvironmentalAudioExposure(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void hearing_getHeadphoneAudioExposure(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void summary_getActivitySummary(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void clinicalRecords_getClinicalRecords(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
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
  // Exported under their own names; each makes sure of the store itself.
  void saveFood(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void saveWater(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void getWater(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);
  void getWaterSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback);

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
  // Fetchers that read "today" from the clock (the device calendar's day of now). The sum of
  // today in the unit, 0 when there is none, with the query's error.
  void fetchSumOfSamplesTodayForType(const hk::ObjectType* type, const hk::Unit& unit,
                                     health::SumCompletion completion);
  // Daily buckets anchored at today's local midnight from the start to the end, manually added
  // samples always left out, one per day with a sum: [start date text, value] with the value read
  // as a count whatever the unit (each logged), oldest first. A type that is no count is refused.
  void fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& unit, ns::Date startDate,
                                              ns::Date endDate, health::RecordsCompletion completion);
  // The same buckets as {"value" in the unit, "startDate", "endDate"}: newest first unless
  // ascending, cut to `limit` (0: all).
  void fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& unit, ns::Date startDate,
                                              ns::Date endDate, bool ascending, std::uint64_t limit,
                                              health::RecordsCompletion completion);
  // Workouts matching the predicate, sorted on their end, as {"activityName", "calories" in
  // kilocalories, "distance" in miles, "startDate", "endDate"}; a workout whose activity type has
  // no name is left out. Built and answered on the global queue.
  void fetchWorkoutForPredicate(std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                health::RecordsCompletion completion);
  // Workouts matching the predicate (in practice one UUID); any other type gives an empty list.
  void fetchWorkoutById(const hk::ObjectType* type, const hk::Unit& unit, std::optional<hk::Predicate> predicate,
                        bool ascending, std::uint64_t limit, health::WorkoutsCompletion completion);
  // The routes matching the predicate, answered once when every route's locations are in:
  // {"anchor", "data": the first route's record with the locations of all routes in route order}.
  // No route gives no result and the query's error (none when the query itself succeeded).
  void fetchWorkoutRoute(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                         std::optional<health::QueryAnchor> anchor, std::uint64_t limit,
                         health::RecordsCompletion completion);
  // Workouts added after the anchor, oldest change first: {"anchor", "data": [workout records]}.
  void fetchAnchoredWorkouts(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                             std::optional<health::QueryAnchor> anchor, std::uint64_t limit,
                             health::RecordsCompletion completion);
  void fetchSleepCategorySamplesForPredicate(std::optional<hk::Predicate> predicate, std::uint64_t limit,
                                             bool ascending, health::RecordsCompletion completion);
  // A record whose FHIR data is not JSON ends the call with the parse error and no list.
  void fetchClinicalRecordsOfType(const hk::ObjectType* type, std::optional<hk::Predicate> predicate, bool ascending,
                                  std::uint64_t limit, health::RecordsCompletion completion);
  // The summaries of the device calendar's days from the start's to the end's; without a start,
  // every day up to the end's.
  void fetchActivitySummary(std::optional<ns::Date> startDate, ns::Date endDate, health::RecordsCompletion completion);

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
