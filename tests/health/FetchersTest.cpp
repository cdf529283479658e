/*
 * Exercises the module's fetchers directly in C++: sample records, sums over a day, bucketed
 * statistics and the most recent sample. A fixed set of activity samples is imported before a test
 * runs, and helpers turn the asynchronous completions into values while checking that exactly one
 * call came. The tests cover units, local-day bounds, manual entries, order and limits, and inject
 * query failures after the successful calls they are compared with. Expected numbers are worked
 * out from the imported samples, so changing one sample can affect several tests.
 */
#include "FetchedRecords.h"
#include "ImportedStore.h"

#include "health/HealthDates.h"
#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

#include <utility>
#include <future>

namespace {

// Steps from two sources over ten hours of one day, a walk in miles, a workout; the device is in
// +0530, so the day of 2024-03-05 runs from 2024-03-04T18:30Z.
const char* const kActivity = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T00:00:00.000Z", "end": "2024-03-05T00:10:00.000Z", "value": 100,
   "source": {"name": "Phone", "bundleId": "com.example.phone"}, "device": "iPhone15,2"},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T00:20:00.000Z", "end": "2024-03-05T00:30:00.000Z", "value": 50,
   "source": {"name": "Watch", "bundleId": "com.example.watch"}},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T01:00:00.000Z", "end": "2024-03-05T01:10:00.000Z", "value": 200,
   "source": {"name": "Phone", "bundleId": "com.example.phone"}, "metadata": {"HKWasUserEntered": true}},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T01:20:00.000Z", "end": "2024-03-05T01:30:00.000Z", "value": 0,
   "source": {"name": "Watch", "bundleId": "com.example.watch"}},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T02:00:00.000Z", "end": "2024-03-05T02:10:00.000Z", "value": 300},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T05:00:00.000Z", "end": "2024-03-05T05:10:00.000Z", "value": 400},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T09:00:00.000Z", "end": "2024-03-05T09:10:00.000Z", "value": 500},
  {"type": "HKQuantityTypeIdentifierDistanceWalkingRunning", "start": "2024-03-05T02:00:00.000Z", "end": "2024-03-05T02:30:00.000Z",
   "value": 1609.344, "unit": "m", "metadata": {"HKWasUserEntered": false}},
  {"type": "HKWorkoutTypeIdentifier", "start": "2024-03-05T03:00:00.000Z", "end": "2024-03-05T03:30:00.000Z", "activityType": 37,
   "totalEnergyBurned": 250, "totalDistance": 4828.032, "device": "Watch6,1"}
]})";

class Fetchers : public ImportedStore {
 protected:
  // The expected totals rely on the activity above being the whole content of the store.
  bool importsFixture() const override { return false; }
  void SetUp() override {
    // The inherited set-up goes first, since the import below works through the inherited store_.
    // If the import fails, GoogleTest skips the test body.
    ImportedStore::SetUp();
    ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(ns::Value::parse(kActivity)).ok());
  }

  static const hk::ObjectType* steps() { return hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount"); }
  // The text must be a date the parser accepts, as the optional result is dereferenced directly.
  static ns::Date at(const char* text) { return *health::parseISO8601DateFromString(text); }

  using Records = FetchedRecords;
  // Takes a callable that starts a fetch with the completion it is handed, so fetchers that answer
  // with records share one wait and one exactly-once check.
  template <class Start>
  static Records records(Start start) { return fetchRecords(std::move(start)); }

  struct DaySum {
    // Starts at -1 so that an answer that never came can't pass for a sum of 0, which is a valid
    // result.
    double value = -1;
    std::optional<ns::Date> start, end;
    hk::OptionalError error;
    int calls = 0;
  };
  // Does for the day sum's four-argument completion what fetchRecords does for records. The result
  // and its mutex are shared with the completion, so an answer after a timed-out wait still writes
  // to live memory.
  DaySum daySum(const hk::Unit& unit, bool includeManuallyAdded, ns::Date day) {
    auto got = std::make_shared<DaySum>();
    auto mutex = std::make_shared<std::mutex>();
    module->fetchSumOfSamplesOnDayForType(steps(), unit, includeManuallyAdded, day,
                                          [got, mutex](double value, std::optional<ns::Date> start,
                                                       std::optional<ns::Date> end, hk::OptionalError error) {
                                            std::lock_guard lock(*mutex);
                                            *got = DaySum{value, start, end, std::move(error), got->calls + 1};
                                          });
    // Waits for the queues to go idle instead of for the first answer, so that a second call would
    // be counted as well.
    EXPECT_TRUE(dispatch::waitUntilIdle(20));
    std::lock_guard lock(*mutex);
    EXPECT_EQ(got->calls, 1);
    return *got;
  }

  // Fixes the type and the range, and leaves the rest to the test. In UTC the range is
  // 00:00:00.250 to 18:29:59, so the first step sample, which starts at 00:00:00.000, is wholly
  // covered only because the start's fraction is dropped.
  Records buckets(std::uint64_t period, bool ascending, std::uint64_t limit, bool includeManuallyAdded,
                  const hk::Unit& unit = hk::Unit::countUnit()) {
    // The lambda runs before records returns, so it can take the arguments by reference; the
    // completion is moved on because it is needed after that.
    return records([&](health::RecordsCompletion done) {
      module->fetchCumulativeSumStatisticsCollection(steps(), unit, period, at("2024-03-05T05:30:00.250+0530"),
                                                     at("2024-03-05T23:59:59.000+0530"), ascending, limit,
                                                     includeManuallyAdded, std::move(done));
    });
  }

  static std::vector<double> values(const ns::Value& list) {
    std::vector<double> out;
    for (const ns::Value& record : list) out.push_back(record["value"].get<double>());
    return out;
  }
};

TEST_F(Fetchers, GeneralRecordsKeepSamplesWithoutADevice) {
  const hk::ObjectType* distance = hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierDistanceWalkingRunning");
  // The walk of 1609.344 metres is exactly one mile. Asked for in miles, the amount is under the
  // key distance; the same sample in metres comes under quantity.
  Records miles = records([&](health::RecordsCompletion done) {
    module->fetchSamplesOfType(distance, hk::Unit::mileUnit(), std::nullopt, true, 0, std::move(done));
  });
  ASSERT_TRUE(miles.records) << miles.error->localizedDescription();
  EXPECT_EQ(miles.queue, kGlobalQueue);
  // The sample names no source or device, so the source is Health and the device key is present
  // with null. The start of 02:00Z is written as 07:30 in the device's +0530.
  EXPECT_EQ(*miles.records, (ns::Value{{{"distance", 1.0},
                                        {"tracked", true},
                                        {"sourceName", "Health"},
                                        {"sourceId", "com.apple.Health"},
                                        {"device", nullptr},
                                        {"start", "2024-03-05T07:30:00.000+0530"},
                                        {"end", "2024-03-05T08:00:00.000+0530"}}}));
  Records metres = records([&](health::RecordsCompletion done) {
    module->fetchSamplesOfType(distance, hk::Unit::meterUnit(), std::nullopt, true, 0, std::move(done));
  });
  ASSERT_TRUE(metres.records);
  EXPECT_EQ((*metres.records)[0]["quantity"], 1609.344);

  // Ascending order with a limit of 3 takes the earliest three: the phone's with a device, the
  // watch's without one, and the phone's manual entry.
  Records stepRecords = records([&](health::RecordsCompletion done) {
    module->fetchSamplesOfType(steps(), hk::Unit::countUnit(), std::nullopt, true, 3, std::move(done));
  });
  ASSERT_TRUE(stepRecords.records);
  ASSERT_EQ(stepRecords.records->size(), 3u);
  EXPECT_EQ((*stepRecords.records)[0]["device"], "iPhone15,2");
  EXPECT_TRUE((*stepRecords.records)[1]["device"].is_null());
  // This is the entry with HKWasUserEntered set to true, and tracked is the opposite of that flag.
  EXPECT_EQ((*stepRecords.records)[2]["tracked"], false);

  // A workout has its own record shape, and the count unit passed here doesn't decide its
  // distance, which is in miles: 4828.032 / 1609.344 = 3.
  Records workouts = records([&](health::RecordsCompletion done) {
    module->fetchSamplesOfType(hk::ObjectType::workoutType(), hk::Unit::countUnit(), std::nullopt, false, 0,
                               std::move(done));
  });
  ASSERT_TRUE(workouts.records);
  ASSERT_EQ(workouts.records->size(), 1u);
  const ns::Value& workout = (*workouts.records)[0];
  EXPECT_EQ(workout["activityId"], 37);
  EXPECT_EQ(workout["activityName"], "Running");
  EXPECT_EQ(workout["calories"], 250.0);
  EXPECT_NEAR(workout["distance"].get<double>(), 3, 1e-9);
  EXPECT_TRUE(workout["metadata"].is_null());
  EXPECT_EQ(workout["device"], "Watch6,1");
}

TEST_F(Fetchers, AUnitOfAnotherDimensionIsAnErrorNotAnEmptyList) {
  const hk::ObjectType* vo2 = hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierVO2Max");
  // Steps have samples and VO2 max has none, so getting an error for both shows that a wrong unit
  // is reported even when there is nothing to convert.
  for (const hk::ObjectType* type : {steps(), vo2}) {
    Records general = records([&](health::RecordsCompletion done) {
      module->fetchSamplesOfType(type, hk::Unit::meterUnit(), std::nullopt, true, 0, std::move(done));
    });
    // The records must be absent, not an empty list, because an empty list would read as a type
    // without data.
    EXPECT_FALSE(general.records);
    ASSERT_TRUE(general.error);
    EXPECT_EQ(general.error->domain, "Vitalhold");
    Records quantities = records([&](health::RecordsCompletion done) {
      module->fetchQuantitySamplesOfType(type, hk::Unit::meterUnit(), std::nullopt, true, 0, std::move(done));
    });
    EXPECT_FALSE(quantities.records);
    EXPECT_TRUE(quantities.error);
  }
  // The same wrong unit goes through the two statistics fetchers, which also have to answer with
  // an error.
  DaySum sum = daySum(hk::Unit::meterUnit(), true, at("2024-03-05T12:00:00.000+0530"));
  ASSERT_TRUE(sum.error);
  EXPECT_EQ(sum.error->code, 2);
  Records collection = buckets(60, true, 0, true, hk::Unit::meterUnit());
  EXPECT_FALSE(collection.records);
  EXPECT_TRUE(collection.error);
}

TEST_F(Fetchers, DaySumsOverTheDeviceDay) {
  const ns::Date noon = at("2024-03-05T12:00:00.000+0530");
  // The day's samples add up to 100 + 50 + 200 + 0 + 300 + 400 + 500 = 1550. Without the manual
  // 200 the next sum is 1350; samples that carry no metadata count as measured.
  DaySum all = daySum(hk::Unit::countUnit(), true, noon);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.value, 1550);
  DaySum measured = daySum(hk::Unit::countUnit(), false, noon);
  EXPECT_EQ(measured.value, 1350);
  // The start is that of the day's first sample, 00:00Z, and not local midnight.
  EXPECT_EQ(measured.start, at("2024-03-05T05:30:00.000+0530"));
  // No sample that day: 0, dated with the moment asked about.
  const ns::Date empty = at("2024-03-09T12:00:00.000+0530");
  DaySum none = daySum(hk::Unit::countUnit(), true, empty);
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.value, 0);
  EXPECT_EQ(none.start, empty);
  EXPECT_EQ(none.end, empty);
  // A failed query is its error, not a sum of 0.
  hk::testing::failQueries(hk::testing::QueryKind::statistics, hk::makeError(hk::ErrorCode::databaseInaccessible, "locked"));
  DaySum failed = daySum(hk::Unit::countUnit(), true, noon);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->localizedDescription(), "locked");
  // An error comes without dates, unlike the empty day above, which has both.
  EXPECT_FALSE(failed.start);
}

TEST_F(Fetchers, BucketsWithSourceSharesOrderedAndCut) {
  // Hourly buckets from 05:30:00 local (the fraction of the start dropped): 05:30 holds the phone's
  // 100 and the watch's 50, 06:30 the phone's 200 and the watch's 0, then 07:30, 10:30 and 14:30.
  Records all = buckets(60, true, 0, true);
  ASSERT_TRUE(all.records) << all.error->localizedDescription();
  EXPECT_EQ(values(*all.records), (std::vector<double>{150, 200, 300, 400, 500}));
  EXPECT_EQ((*all.records)[0]["startDate"], "2024-03-05T05:30:00.000+0530");
  EXPECT_EQ((*all.records)[0]["endDate"], "2024-03-05T06:30:00.000+0530");
  // The shares add up to the bucket's value: 100 + 50 = 150.
  EXPECT_EQ((*all.records)[0]["metadata"],
            (ns::Value{{{"sourceId", "com.example.phone"}, {"sourceName", "Phone"}, {"quantity", 100.0}},
                       {{"sourceId", "com.example.watch"}, {"sourceName", "Watch"}, {"quantity", 50.0}}}));
  // The watch's sample of 0 falls into this bucket but gets no share of its own.
  EXPECT_EQ((*all.records)[1]["metadata"],
            (ns::Value{{{"sourceId", "com.example.phone"}, {"sourceName", "Phone"}, {"quantity", 200.0}}}));

  struct Case {
    bool ascending;
    std::uint64_t limit;
    bool includeManuallyAdded;
    std::vector<double> values;
  };
  // Order is applied before the cut, so descending with a limit of 3 gives the latest three
  // buckets. A limit of 0 means no limit, and 10 returns the five there are. In the last case the
  // manual 200 is left out, yet the watch's 0 keeps the 06:30 bucket with value 0, while hours
  // without any sample have no bucket.
  for (const Case& c : {Case{false, 3, true, {500, 400, 300}}, Case{true, 2, true, {150, 200}},
                        Case{false, 0, true, {500, 400, 300, 200, 150}}, Case{true, 10, true, {150, 200, 300, 400, 500}},
                        Case{true, 0, false, {150, 0, 300, 400, 500}}}) {
    Records got = buckets(60, c.ascending, c.limit, c.includeManuallyAdded);
    ASSERT_TRUE(got.records);
    EXPECT_EQ(values(*got.records), c.values) << c.ascending << " " << c.limit;
  }
  // 1440 minutes make 24 hours, so one bucket from 05:30 local takes in the whole day's 1550.
  Records daily = buckets(1440, true, 0, true);
  ASSERT_TRUE(daily.records);
  EXPECT_EQ(values(*daily.records), (std::vector<double>{1550}));
}

TEST_F(Fetchers, CollectionsRefuseEmptyPeriodsAndPassFailuresOn) {
  // A period of 0 is refused through the completion, which still has to come exactly once because
  // the helper checks for it.
  Records none = buckets(0, true, 0, true);
  ASSERT_FALSE(none.records);
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->localizedDescription(), "period must be a positive number of minutes");

  hk::testing::failQueries(hk::testing::QueryKind::statisticsCollection,
                           hk::makeError(hk::ErrorCode::databaseInaccessible, "locked"));
  // The capture has to exist before the fetch starts, since the message is logged while the fetch
  // runs.
  ns::LogCapture log;
  // These arguments succeed in the bucket test above, so the error here can come only from the
  // injected failure.
  Records failed = buckets(60, true, 0, true);
  EXPECT_FALSE(failed.records);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->localizedDescription(), "locked");
  EXPECT_TRUE(log.contains("*** An error occurred while calculating the statistics: locked ***"));
}

TEST_F(Fetchers, MostRecentSampleAndAnEmptyCompletion) {
  auto got = std::make_shared<std::promise<std::optional<double>>>();
  module->fetchMostRecentQuantitySampleOfType(
      steps(), std::nullopt,
      [got](std::optional<hk::Quantity> quantity, std::optional<ns::Date>, std::optional<ns::Date>, hk::OptionalError) {
        // A missing quantity is passed on as an empty optional, so it fails the comparison below
        // instead of being dereferenced.
        got->set_value(quantity ? std::optional<double>(quantity->value()) : std::nullopt);
      });
  auto value = got->get_future();
  // This is an ASSERT because get() on the next line would block for as long as no answer came.
  ASSERT_EQ(value.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // 500 is the value of the step sample at 09:00Z, the latest one imported.
  EXPECT_EQ(value.get(), 500);
  // Without a completion the queries still run and nothing is called.
  module->fetchQuantitySamplesOfType(steps(), hk::Unit::countUnit(), std::nullopt, true, 0, nullptr);
  module->fetchCumulativeSumStatisticsCollection(steps(), hk::Unit::countUnit(), 60, ns::Date{0}, ns::Date{1}, true, 0,
                                                 true, nullptr);
  module->fetchElectrocardiogramSamples(std::nullopt, true, 0, nullptr);
  // Keeps the test alive until the three fetches have finished, so that a problem with their empty
  // completions would surface here and not in a later test.
  EXPECT_TRUE(dispatch::waitUntilIdle(20));
}

}  // namespace
