/*
 * Checks which step samples the health predicates select by running them as real queries against a
 * seeded store. Each test saves samples whose values number them, so the list of values that comes
 * back tells which samples matched and in what order. The query answers through a callback, and
 * matching() turns that into a blocking call with a promise and a future.
 */
#include "health/Predicates.h"
#include "tests/support/Patience.h"

#include "SeededStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/healthkit/Query.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

class HealthPredicates : public SeededStore {
 protected:
  // The values of the step samples the predicate matches, oldest first.
  std::vector<double> matching(const std::optional<hk::Predicate>& predicate) {
    auto done = std::make_shared<std::promise<std::vector<double>>>();
    auto f = done->get_future();
    auto store = std::make_shared<hk::HealthStore>();
    // HealthKit takes a limit of 0 as no limit, so every match comes back. The ascending start
    // order lets the tests compare whole lists.
    store->executeQuery(std::make_shared<hk::SampleQuery>(
        quantity("StepCount"), predicate, 0, std::vector<hk::SortDescriptor>{{hk::SortKey::startDate, true}},
        [done](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError) {
          std::vector<double> values;
          for (const auto& s : results.value_or(std::vector<hk::SamplePtr>{})) {
            // The cast holds because the query asks for a quantity type, so its results are
            // quantity samples.
            values.push_back(static_cast<const hk::QuantitySample&>(*s).quantity().value());
          }
          done->set_value(values);
        }));
    // Calling get() on a future that is never settled would block for good, so a silent store is
    // reported as a failure here.
    if (f.wait_for(patience::kDuration) != std::future_status::ready) {
      ADD_FAILURE() << "the store never answered";
      return {};
    }
    return f.get();
  }
  void steps(double value, const char* start, const char* end) {
    save({quantitySample("StepCount", value, "count", at(start), at(end))});
  }
};

TEST_F(HealthPredicates, SamplesCountByTheirStart) {
  steps(1, "2024-03-04T23:50:00Z", "2024-03-05T00:10:00Z");  // starts the day before
  steps(2, "2024-03-05T00:00:00Z", "2024-03-05T00:10:00Z");
  steps(3, "2024-03-05T23:50:00Z", "2024-03-06T00:30:00Z");  // runs past midnight
  steps(4, "2024-03-06T00:00:00Z", "2024-03-06T00:10:00Z");
  // A day includes its first midnight and excludes the next one. Sample 2 starts on the first and
  // counts, sample 4 starts on the second and does not, and sample 1 stays out although it ends
  // inside the day.
  EXPECT_EQ(matching(health::predicateForSamplesOnDay(at("2024-03-05T12:00:00Z"))), (std::vector<double>{2, 3}));
  EXPECT_EQ(matching(health::predicateForSamplesBetweenDates(at("2024-03-05T00:00:00Z"), std::nullopt)),
            (std::vector<double>{2, 3, 4}));
  // The end bound is exclusive too: sample 2 starts exactly on it and is left out.
  EXPECT_EQ(matching(health::predicateForSamplesBetweenDates(std::nullopt, at("2024-03-05T00:00:00Z"))),
            (std::vector<double>{1}));
  // Without a start there is no predicate at all, whereas the between-dates form above accepts an
  // open start.
  EXPECT_FALSE(health::predicateForAnchoredQueries(7, std::nullopt, at("2024-03-06T00:00:00Z")).has_value());
  EXPECT_EQ(matching(health::predicateForAnchoredQueries(7, at("2024-03-05T00:00:00Z"), at("2024-03-06T00:00:00Z"))),
            (std::vector<double>{2, 3}));
}

TEST_F(HealthPredicates, ADayOfTwentyThreeHoursKeepsItsLength) {
  // Berlin goes from UTC+1 to UTC+2 on this date, so the local day runs from 23:00Z on the 30th to
  // 22:00Z on the 31st. Adding a fixed 24 hours to its midnight would end it at 23:00Z and wrongly
  // take in sample 4.
  setSetting("timeZone", "Europe/Berlin");  // 2024-03-31 has 23 hours
  steps(1, "2024-03-30T22:30:00Z", "2024-03-30T22:40:00Z");  // 23:30 on the 30th
  steps(2, "2024-03-30T23:00:00Z", "2024-03-30T23:10:00Z");  // midnight of the 31st
  steps(3, "2024-03-31T21:30:00Z", "2024-03-31T21:40:00Z");  // 23:30 on the 31st
  steps(4, "2024-03-31T22:00:00Z", "2024-03-31T22:10:00Z");  // midnight of April 1st
  EXPECT_EQ(matching(health::predicateForSamplesOnDay(at("2024-03-31T10:00:00Z"))), (std::vector<double>{2, 3}));
}

}  // namespace
