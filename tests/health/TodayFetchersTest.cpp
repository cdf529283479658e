/*
 * Checks the module's fetchers for today's sum, daily sums and workouts against a small store
 * whose totals can be worked out by hand. The fixture imports the samples and holds the clock at a
 * fixed moment, so "today" is the same on every run. Its helpers start an asynchronous fetch, wait
 * for the completion and return what it was given as a plain value. Days are those of the device
 * at +0530, not UTC days. Failures are set per kind of query, and the fetcher must pass that error
 * on. The last test needs no store and compares the two workout name dictionaries with each other.
 */
#include "FetchedRecords.h"
#include "ImportedStore.h"

#include "health/HealthDates.h"
#include "health/Predicates.h"
#include "health/QueryCompletions.h"
#include "health/VitalholdError.h"
#include "health/WorkoutTypes.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/TestHooks.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <utility>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Three days of steps in +0530 (each day starts at 18:30 UTC the evening before), two of them
// entered by hand, a walk today, and workouts of a named type, of "Other" and of a type without a
// name. The step at 18:00 UTC on the 5th is still the 5th on the device, though the same UTC day
// as the first step of the 6th.
const char* const kTodayFixture = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-04T03:00:00.000Z", "end": "2024-03-04T03:10:00.000Z", "value": 100},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T03:00:00.000Z", "end": "2024-03-05T03:10:00.000Z", "value": 200},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T04:00:00.000Z", "end": "2024-03-05T04:10:00.000Z", "value": 50,
   "metadata": {"HKWasUserEntered": true}},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T18:00:00.000Z", "end": "2024-03-05T18:10:00.000Z", "value": 80},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T20:00:00.000Z", "end": "2024-03-05T20:10:00.000Z", "value": 300},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-06T02:00:00.000Z", "end": "2024-03-06T02:10:00.000Z", "value": 400},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-06T03:00:00.000Z", "end": "2024-03-06T03:10:00.000Z", "value": 25,
   "metadata": {"HKWasUserEntered": true}},
  {"type": "HKQuantityTypeIdentifierDistanceWalkingRunning", "start": "2024-03-06T02:00:00.000Z", "end": "2024-03-06T02:30:00.000Z",
   "value": 1609.344, "unit": "m"},
  {"type": "HKWorkoutTypeIdentifier", "start": "2024-03-05T03:00:00.000Z", "end": "2024-03-05T03:30:00.000Z", "activityType": 37,
   "totalEnergyBurned": 250, "totalDistance": 4828.032},
  {"type": "HKWorkoutTypeIdentifier", "start": "2024-03-05T05:00:00.000Z", "end": "2024-03-05T05:45:00.000Z", "activityType": 3000},
  {"type": "HKWorkoutTypeIdentifier", "start": "2024-03-05T06:00:00.000Z", "end": "2024-03-05T06:30:00.000Z", "activityType": 81},
  {"type": "HKWorkoutTypeIdentifier", "start": "2024-03-07T03:00:00.000Z", "end": "2024-03-07T04:00:00.000Z", "activityType": 57}
]})";

// This is 03:30 UTC, after the last step sample of the 6th has ended at 03:10 UTC, so every step
// of that day is already in the past.
constexpr const char* kNow = "2024-03-06T09:00:00.000+0530";

// Holds kTodayFixture in the store and the clock at kNow for each test. A test may move the clock
// itself, since TearDown puts the real one back.
class TodayFetchers : public ImportedStore {
 protected:
  // The sums expected below are exact totals over kTodayFixture, so samples from elsewhere would
  // break them.
  bool importsFixture() const override { return false; }
  void SetUp() override {
    // store_ comes from the base class, so the base is set up before the import below uses it.
    ImportedStore::SetUp();
    ns::Clock::setVirtual(at(kNow));
    ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(ns::Value::parse(kTodayFixture)).ok());
  }
  void TearDown() override {
    ImportedStore::TearDown();
    // The clock is set through static calls and outlives the fixture, so a virtual time left here
    // would carry over into later tests in the process.
    ns::Clock::useReal();
  }

  static const hk::ObjectType* steps() { return hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierStepCount"); }
  static const hk::ObjectType* walking() {
    return hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierDistanceWalkingRunning");
  }
  // The result of the parse is dereferenced unchecked, so pass only literals that are valid ISO
  // 8601 with milliseconds and a zone, like those in this file.
  static ns::Date at(const char* text) { return *health::parseISO8601DateFromString(text); }

  // What one completion delivered. The value starts at -1 so that a completion that did not come
  // can't pass for a sum of 0, which is a real answer here.
  struct Sum {
    double value = -1;
    hk::OptionalError error;
    int calls = 0;
  };
  // Runs the fetch and returns its single answer. The result and its mutex are shared with the
  // completion instead of living on the stack, because the completion may run on another thread
  // and, if the wait gives up, after this function has returned.
  Sum todaySum(const hk::ObjectType* type, const hk::Unit& unit) {
    auto got = std::make_shared<Sum>();
    auto mutex = std::make_shared<std::mutex>();
    module->fetchSumOfSamplesTodayForType(type, unit, [got, mutex](double value, hk::OptionalError error) {
      std::lock_guard lock(*mutex);
      *got = Sum{value, std::move(error), got->calls + 1};
    });
    // A timeout is reported but does not stop the helper; the call count below then shows whether
    // the completion was missing.
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    std::lock_guard lock(*mutex);
    // The completion adds one to the count each time, so both a missing and a repeated call fail
    // here.
    EXPECT_EQ(got->calls, 1);
    return *got;
  }

  using Records = FetchedRecords;
  // Takes a callable that receives a completion and must hand it to the fetcher. The three helpers
  // below differ just in the fetcher they start, and share the waiting and collecting.
  template <class Start>
  static Records records(Start start) { return fetchRecords(std::move(start)); }

  // Uses the overload without order and limit, which answers with pairs of a day's start and its
  // sum.
  Records dailyPairs(const hk::ObjectType* type, const hk::Unit& unit, const char* from, const char* to) {
    return records([&](health::RecordsCompletion done) {
      module->fetchCumulativeSumStatisticsCollection(type, unit, at(from), at(to), std::move(done));
    });
  }
  // Uses the overload with order and limit, which answers with records of value, startDate and
  // endDate. The fixed range covers the three days that have steps, from 06:00 on the 4th to the
  // last second of the 6th.
  Records dailyRecords(const hk::ObjectType* type, const hk::Unit& unit, bool ascending, std::uint64_t limit) {
    return records([&](health::RecordsCompletion done) {
      module->fetchCumulativeSumStatisticsCollection(type, unit, at("2024-03-04T06:00:00.000+0530"),
                                                     at("2024-03-06T23:59:59.000+0530"), ascending, limit,
                                                     std::move(done));
    });
  }
  // Without a predicate the workouts of the whole store are read; a limit of 0 means no limit.
  Records workouts(std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit) {
    return records([&](health::RecordsCompletion done) {
      module->fetchWorkoutForPredicate(std::move(predicate), ascending, limit, std::move(done));
    });
  }
};

TEST_F(TodayFetchers, TodaysSumIsTheDeviceDayOfTheClock) {
  // 300 and 400 and the 25 entered by hand; the 80 of 23:30 yesterday stays out.
  Sum today = todaySum(steps(), hk::Unit::countUnit());
  EXPECT_FALSE(today.error);
  EXPECT_EQ(today.value, 725);
  Sum miles = todaySum(walking(), hk::Unit::mileUnit());
  EXPECT_FALSE(miles.error);
  // The walk is 1609.344 metres, which is one mile; the tolerance allows for rounding in the
  // conversion.
  EXPECT_NEAR(miles.value, 1, 1e-12);

  // Yesterday by the clock.
  ns::Clock::setVirtual(at("2024-03-05T23:59:00.000+0530"));
  // 200 + 50 + 80 = 330. The entry made by hand counts, the 80 of 23:30 is still inside the day,
  // and the 300 of 01:30 on the 6th is not.
  EXPECT_EQ(todaySum(steps(), hk::Unit::countUnit()).value, 330);
}

TEST_F(TodayFetchers, TodaysSumPassesTheStoresAnswerOn) {
  // A day without samples is 0 with the store's "no data" answer, as the query gave it.
  ns::Clock::setVirtual(at("2024-03-09T12:00:00.000+0530"));
  Sum empty = todaySum(steps(), hk::Unit::countUnit());
  EXPECT_EQ(empty.value, 0);
  EXPECT_TRUE(health::isNoDataError(empty.error));
  // Back to a day that has steps, so that the errors below come from the unit and the failed query
  // and not from an empty day.
  ns::Clock::setVirtual(at(kNow));

  // Steps are a count and can't be read in metres. The completion still gets 0 for the value, with
  // an error of the module's own domain.
  Sum metres = todaySum(steps(), hk::Unit::meterUnit());
  EXPECT_EQ(metres.value, 0);
  ASSERT_TRUE(metres.error);
  EXPECT_EQ(metres.error->domain, health::kVitalholdErrorDomain);

  // The failure is set for statistics queries, the kind behind today's sum; the daily fetchers are
  // failed through statisticsCollection further down.
  hk::testing::failQueries(hk::testing::QueryKind::statistics, hk::makeError(hk::ErrorCode::databaseInaccessible, "locked"));
  Sum failed = todaySum(steps(), hk::Unit::countUnit());
  EXPECT_EQ(failed.value, 0);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->localizedDescription(), "locked");
  // Without a completion the query still runs and nothing is called.
  module->fetchSumOfSamplesTodayForType(steps(), hk::Unit::countUnit(), nullptr);
  EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
}

TEST_F(TodayFetchers, DailyPairsStartAtLocalMidnightsAndReadCounts) {
  // The capture has to exist before the fetch, since the lines checked below are logged while it
  // runs.
  ns::LogCapture log;
  // The range starts at 06:00, but the buckets at the midnights of the device; the unit given is
  // not used, and the samples entered by hand never count.
  Records pairs = dailyPairs(steps(), hk::Unit::meterUnit(), "2024-03-04T06:00:00.000+0530", "2024-03-06T23:59:59.000+0530");
  ASSERT_TRUE(pairs.records) << pairs.error->localizedDescription();
  EXPECT_FALSE(pairs.error);
  // The 5th is 200 + 80 = 280 without the 50 entered by hand, and the 6th is 300 + 400 = 700
  // without the 25. Today's sum for the same 6th is 725, because that fetcher does count entries
  // made by hand.
  EXPECT_EQ(*pairs.records, ns::Value::array({ns::Value::array({"2024-03-04T00:00:00.000+0530", 100.0}),
                                              ns::Value::array({"2024-03-05T00:00:00.000+0530", 280.0}),
                                              ns::Value::array({"2024-03-06T00:00:00.000+0530", 700.0})}));
  EXPECT_TRUE(log.contains("2024-03-05T00:00:00.000+0530: 280.000000"));
  EXPECT_TRUE(log.contains("2024-03-06T00:00:00.000+0530: 700.000000"));

  // A day without samples is no pair.
  Records quiet = dailyPairs(steps(), hk::Unit::countUnit(), "2024-03-08T00:00:00.000+0530", "2024-03-09T00:00:00.000+0530");
  ASSERT_TRUE(quiet.records);
  // A range without steps is a success with an empty list, which callers can tell from an error.
  EXPECT_EQ(*quiet.records, ns::Value::array());

  // A distance cannot be read as a count: refused, never a list of made-up numbers.
  Records distance = dailyPairs(walking(), hk::Unit::mileUnit(), "2024-03-04T06:00:00.000+0530", "2024-03-06T23:59:59.000+0530");
  EXPECT_FALSE(distance.records);
  ASSERT_TRUE(distance.error);
  EXPECT_EQ(distance.error->domain, health::kVitalholdErrorDomain);
}

TEST_F(TodayFetchers, DailyRecordsAreOrderedAndCut) {
  struct Case {
    bool ascending;
    std::uint64_t limit;
    std::vector<double> values;
  };
  // The order is applied before the cut: a limit of 2 keeps 700 and 280 when descending, but 100
  // and 280 when ascending. A limit of 0 keeps everything, and so does 3, the number of days.
  for (const Case& c : {Case{true, 0, {100, 280, 700}}, Case{false, 0, {700, 280, 100}}, Case{false, 2, {700, 280}},
                        Case{true, 2, {100, 280}}, Case{true, 3, {100, 280, 700}}}) {
    Records got = dailyRecords(steps(), hk::Unit::countUnit(), c.ascending, c.limit);
    ASSERT_TRUE(got.records) << got.error->localizedDescription();
    std::vector<double> values;
    for (const ns::Value& record : *got.records) values.push_back(record["value"].get<double>());
    EXPECT_EQ(values, c.values) << c.ascending << " " << c.limit;
  }
  Records newest = dailyRecords(steps(), hk::Unit::countUnit(), false, 1);
  ASSERT_TRUE(newest.records);
  // The end is the midnight that closes the bucket, although the range asked for stops a second
  // earlier.
  EXPECT_EQ(*newest.records, (ns::Value{{{"value", 700.0},
                                         {"startDate", "2024-03-06T00:00:00.000+0530"},
                                         {"endDate", "2024-03-07T00:00:00.000+0530"}}}));
  // This form reads in the unit it is given.
  Records miles = dailyRecords(walking(), hk::Unit::mileUnit(), true, 0);
  ASSERT_TRUE(miles.records);
  // Just the 6th has a walk, so the two days without one give no record.
  ASSERT_EQ(miles.records->size(), 1u);
  EXPECT_NEAR((*miles.records)[0]["value"].get<double>(), 1, 1e-12);
  // The metre that the pairs ignored is refused here, because this overload does use its unit.
  Records metres = dailyRecords(steps(), hk::Unit::meterUnit(), true, 0);
  EXPECT_FALSE(metres.records);
  EXPECT_TRUE(metres.error);
}

TEST_F(TodayFetchers, DailyCollectionsAnswerAFailedQueryWithItsError) {
  // One setting covers both reads below, since both overloads run a statisticsCollection query.
  hk::testing::failQueries(hk::testing::QueryKind::statisticsCollection,
                           hk::makeError(hk::ErrorCode::databaseInaccessible, "locked"));
  ns::LogCapture log;
  Records pairs = dailyPairs(steps(), hk::Unit::countUnit(), "2024-03-04T00:00:00.000+0530", "2024-03-06T00:00:00.000+0530");
  Records cut = dailyRecords(steps(), hk::Unit::countUnit(), false, 2);
  for (const Records& failed : {pairs, cut}) {
    EXPECT_FALSE(failed.records);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->localizedDescription(), "locked");
  }
  // The capture spans both reads, so this holds if either of them logged the line.
  EXPECT_TRUE(log.contains("*** An error occurred while calculating the statistics: locked ***"));
}

TEST_F(TodayFetchers, WorkoutsForAPredicateByActivityName) {
  // The whole of the 5th on the device, which leaves out the yoga of the 7th.
  const std::optional<hk::Predicate> fifth = health::predicateForSamplesBetweenDates(
      at("2024-03-05T00:00:00.000+0530"), at("2024-03-06T00:00:00.000+0530"));
  Records oldestFirst = workouts(fifth, true, 0);
  ASSERT_TRUE(oldestFirst.records);
  // The fetchers' choice of queue is part of what callers see, so it is checked too.
  EXPECT_EQ(oldestFirst.queue, kGlobalQueue);
  // The type 81 has no name and is left out.
  EXPECT_EQ(*oldestFirst.records, (ns::Value{{{"activityName", "Running"},
                                              {"calories", 250.0},
                                              {"distance", 3.0},
                                              {"startDate", "2024-03-05T08:30:00.000+0530"},
                                              {"endDate", "2024-03-05T09:00:00.000+0530"}},
                                             {{"activityName", "Other"},
                                              {"calories", 0},
                                              {"distance", 0},
                                              {"startDate", "2024-03-05T10:30:00.000+0530"},
                                              {"endDate", "2024-03-05T11:15:00.000+0530"}}}));
  // The limit is the query's: the two latest are the nameless one and "Other".
  Records latestTwo = workouts(fifth, false, 2);
  ASSERT_TRUE(latestTwo.records);
  // The nameless workout of 11:30 uses up one of the two places before it is dropped, so a limited
  // list can be shorter than its limit even when more named workouts exist.
  ASSERT_EQ(latestTwo.records->size(), 1u);
  EXPECT_EQ((*latestTwo.records)[0]["activityName"], "Other");
  Records everything = workouts(std::nullopt, false, 0);
  ASSERT_TRUE(everything.records);
  std::vector<std::string> names;
  for (const ns::Value& record : *everything.records) names.push_back(record["activityName"].get<std::string>());
  // Newest first over all days; the type 81 is dropped here as well.
  EXPECT_EQ(names, (std::vector<std::string>{"Yoga", "Other", "Running"}));

  // Workouts are read with a sample query, so that is the kind to fail.
  hk::testing::failQueries(hk::testing::QueryKind::sample, hk::makeError(hk::ErrorCode::databaseInaccessible, "locked"));
  Records failed = workouts(fifth, true, 0);
  EXPECT_FALSE(failed.records);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->localizedDescription(), "locked");
}

// Guards the reverse lookup. A new activity name needs a number of its own: if two names shared
// one, the reverse entry could match just one of them and the loop would fail.
TEST(WorkoutNames, NumbersToNamesAreTheActivityNamesTheOtherWayRound) {
  const auto& names = health::getNumberToWorkoutNameDictionary();
  EXPECT_EQ(names.size(), 81u);
  // The same address twice means that one dictionary is kept and handed out by reference, not
  // built anew for each call.
  EXPECT_EQ(&names, &health::getNumberToWorkoutNameDictionary());
  for (const auto& [name, type] : health::getStringToWorkoutActivityTypeDictionary()) {
    // The count is asserted first because at() throws for a number that is not there.
    ASSERT_EQ(names.count(type), 1u) << name;
    EXPECT_EQ(names.at(type), name);
  }
  EXPECT_EQ(names.at(1), "AmericanFootball");
  EXPECT_EQ(names.at(80), "Cooldown");
  EXPECT_EQ(names.at(3000), "Other");
  EXPECT_EQ(names.count(0), 0u);
  // The size of 81 and the type 81 have nothing to do with each other: this number has no entry,
  // and the workout test above relies on that.
  EXPECT_EQ(names.count(81), 0u);
}

}  // namespace
