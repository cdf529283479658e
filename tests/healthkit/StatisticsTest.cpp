/*
 * Checks how the store turns samples into statistics: how buckets are laid out from an anchor, how
 * totals are shared between them, and which requests are refused. Most tests save a few samples,
 * run a collection query through the fixture's collect and compare the buckets with figures worked
 * out by hand; two run a single StatisticsQuery with a promise of their own. Times are seconds
 * since 1970, so small numbers such as 3600 lie close to the anchor at 0. Samples have to be saved
 * before the query starts, because the answer is taken once.
 */
#include "StoreFixture.h"

#include "platform/healthkit/HealthError.h"

namespace {

using hk::IntervalComponents;
using hk::Predicate;

class StatisticsTest : public StoreTest {
 protected:
  // The base goes first because authorizeAll needs the store it creates. With permission already
  // granted, an error in a test here comes from the statistics and not from access.
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }
  // Changes the sample it is given and returns the same object, so it has to be called before the
  // save. The name also ends the second string of the source, which gives differently named
  // sources different identifiers.
  hk::ObjectPtr from(std::shared_ptr<hk::QuantitySample> s, const char* name) {
    s->setSourceRevision(hk::SourceRevision{hk::Source{name, std::string("com.example.") + name}, "1", std::nullopt});
    return s;
  }
  // A missing quantity is recorded as a failure and then read as -1, so the test goes on without
  // dereferencing an empty optional. The unit must suit the quantity, as the conversion result is
  // dereferenced without a check.
  static double in(const std::optional<hk::Quantity>& q, const char* u) {
    EXPECT_TRUE(q.has_value());
    return q ? *q->doubleValueForUnit(unit(u)) : -1;
  }
  struct Bucket {
    double start, end, value;
  };
  // Flattens the collection into plain numbers in the order it lists its buckets. Each bucket must
  // have a sum, so this suits collections asked for a cumulative sum and not the discrete ones.
  std::vector<Bucket> sums(const hk::StatisticsCollection& c, const char* u = "count") {
    std::vector<Bucket> out;
    for (const auto& s : c.statistics())
      out.push_back({s.startDate().secondsSince1970, s.endDate().secondsSince1970, in(s.sumQuantity(), u)});
    return out;
  }
};

TEST_F(StatisticsTest, CumulativeSamplesAreSharedAcrossBucketBoundsByTime) {
  ASSERT_FALSE(save({sample("StepCount", 100, "count", 1800, 5400),   // half in bucket 0, half in 1
                     sample("StepCount", 10, "count", 3600, 3600),    // an instant on a bound: bucket 1
                     sample("StepCount", 30, "count", -1800, 0),      // before the anchor: bucket -1
                     sample("StepCount", 90, "count", 0, 10800)}));   // a third in each of 0, 1, 2
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, IntervalComponents{.hour = 1});
  ASSERT_TRUE(answer.collection) << answer.error->localizedDescription();
  auto buckets = sums(*answer.collection);
  ASSERT_EQ(buckets.size(), 4u);
  // Bucket 0 gets 50 of the 100 and 30 of the 90, which is 80. Bucket 1 gets 50 + 10 + 30 = 90.
  // Bucket 2 is left with 30, and bucket -1 holds the 30 saved before the anchor.
  const Bucket expected[] = {{-3600, 0, 30}, {0, 3600, 80}, {3600, 7200, 90}, {7200, 10800, 30}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(buckets[i].start, expected[i].start);
    EXPECT_DOUBLE_EQ(buckets[i].end, expected[i].end);
    EXPECT_NEAR(buckets[i].value, expected[i].value, 1e-9) << "bucket " << i;
  }
  // 4000 lies inside 3600 to 7200, so the lookup finds the bucket that contains a date and does
  // not need its exact start. 20000 is past the last bucket's end at 10800 and finds nothing.
  const hk::Statistics* second = answer.collection->statisticsForDate(ns::Date{4000});
  ASSERT_NE(second, nullptr);
  EXPECT_DOUBLE_EQ(second->startDate().secondsSince1970, 3600);
  EXPECT_EQ(answer.collection->statisticsForDate(ns::Date{20000}), nullptr);
}

TEST_F(StatisticsTest, OnlyBucketsWithDataAreBuiltEvenForMinutesOverYears) {
  const double year = 365.25 * 86400;
  ASSERT_FALSE(save({sample("StepCount", 5, "count", 30 * year, 30 * year + 30),
                     sample("StepCount", 7, "count", 50 * year + 90, 50 * year + 100)}));
  // Fifty years hold about 26 million minutes. Building each of them would take far too much time
  // and memory, so two samples must give two buckets.
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, IntervalComponents{.minute = 1});
  ASSERT_TRUE(answer.collection);
  auto buckets = sums(*answer.collection);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_DOUBLE_EQ(buckets[0].start, 30 * year);
  // The second sample starts 90 seconds after a whole minute counted from the anchor, so its
  // bucket begins at 60. A bucket starts on the grid and not at its first sample.
  EXPECT_DOUBLE_EQ(buckets[1].start, 50 * year + 60);
  EXPECT_DOUBLE_EQ(buckets[1].value, 7);
  int visited = 0;
  // The range ends at year 40, between the two buckets, so the one at year 30 is visited and the
  // empty minutes around it are not.
  answer.collection->enumerateStatisticsFromDate(ns::Date{0}, ns::Date{40 * year}, [&](const hk::Statistics&, bool&) { ++visited; });
  EXPECT_EQ(visited, 1);
}

TEST_F(StatisticsTest, SourcesAreKeptApart) {
  // The zero from Scale matters: a source that recorded 0 must still be listed and answer 0, which
  // differs from a source with no figure.
  ASSERT_FALSE(save({from(sample("StepCount", 40, "count", 0, 60), "Watch"), from(sample("StepCount", 0, "count", 10, 20), "Scale"),
                     from(sample("StepCount", 60, "count", 100, 160), "Phone")}));
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum | hk::statisticsOptionSeparateBySource, 0,
                        IntervalComponents{.hour = 1});
  ASSERT_TRUE(answer.collection);
  ASSERT_EQ(answer.collection->statistics().size(), 1u);
  const auto& bucket = answer.collection->statistics()[0];
  EXPECT_DOUBLE_EQ(in(bucket.sumQuantity(), "count"), 100);
  auto sources = bucket.sources();
  ASSERT_EQ(sources.size(), 3u);
  // The sources are expected by name, although they were saved as Watch, Scale, Phone.
  EXPECT_EQ(sources[0].name, "Phone");
  EXPECT_EQ(sources[1].name, "Scale");
  EXPECT_EQ(sources[2].name, "Watch");
  EXPECT_DOUBLE_EQ(in(bucket.sumQuantityForSource(sources[0]), "count"), 60);
  EXPECT_DOUBLE_EQ(in(bucket.sumQuantityForSource(sources[1]), "count"), 0);
  EXPECT_DOUBLE_EQ(in(bucket.sumQuantityForSource(sources[2]), "count"), 40);
  // Without the option there is no per-source figure.
  auto plain = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, IntervalComponents{.hour = 1});
  EXPECT_FALSE(plain.collection->statistics()[0].sumQuantityForSource(sources[0]));
}

TEST_F(StatisticsTest, DiscreteStatistics) {
  // Most recent: latest end; on equal ends the later start; on equal dates the one saved last.
  ASSERT_FALSE(save({sample("HeartRate", 60, "count/min", 100, 200), sample("HeartRate", 90, "count/min", 150, 200),
                     sample("HeartRate", 75, "count/min", 150, 200), sample("HeartRate", 1.5, "count/s", 10, 20),
                     sample("HeartRate", 50, "count/min", 4000, 4000)}));
  unsigned all = hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin | hk::statisticsOptionDiscreteMax |
                 hk::statisticsOptionDiscreteMostRecent;
  auto answer = collect(quantity("HeartRate"), all, 0, IntervalComponents{.hour = 1});
  ASSERT_TRUE(answer.collection);
  ASSERT_EQ(answer.collection->statistics().size(), 2u);
  const auto& first = answer.collection->statistics()[0];
  // The 1.5 count/s sample counts as 90 count/min, so the average is 315 / 4 = 78.75. Each sample
  // weighs the same however long it lasts. The one at 4000 falls into the second hour and takes no
  // part.
  EXPECT_DOUBLE_EQ(in(first.averageQuantity(), "count/min"), (60 + 90 + 75 + 90) / 4.0);
  EXPECT_DOUBLE_EQ(in(first.minimumQuantity(), "count/min"), 60);
  EXPECT_DOUBLE_EQ(in(first.maximumQuantity(), "count/min"), 90);
  // Three samples end at 200, two of those start at 150, and 75 was saved after 90, so 75 wins.
  EXPECT_DOUBLE_EQ(in(first.mostRecentQuantity(), "count/min"), 75);
  EXPECT_DOUBLE_EQ(first.mostRecentQuantityDateInterval()->start.secondsSince1970, 150);
  EXPECT_FALSE(first.sumQuantity());

  auto done = promised<std::pair<std::optional<hk::Statistics>, hk::OptionalError>>();
  auto f = done->get_future();
  store_->executeQuery(std::make_shared<hk::StatisticsQuery>(
      quantity("HeartRate"), Predicate::predicateForSamplesWithStartDate(ns::Date{0}, ns::Date{1000}, hk::queryOptionStrictStartDate),
      hk::statisticsOptionDiscreteMax, [done](std::optional<hk::Statistics> s, hk::OptionalError e) { done->set_value({s, e}); }));
  auto [stats, error] = await(f);
  ASSERT_TRUE(stats);
  EXPECT_DOUBLE_EQ(in(stats->maximumQuantity(), "count/min"), 90);
}

TEST_F(StatisticsTest, OptionsMustFitTheAggregationStyle) {
  struct Case {
    const char* type;
    unsigned options;
  };
  // A cumulative type takes no discrete option, not even next to a valid sum, and a discrete type
  // takes no sum. The last case asks for separation by source but names no statistic to separate.
  const Case cases[] = {{"StepCount", hk::statisticsOptionDiscreteAverage},
                        {"StepCount", hk::statisticsOptionCumulativeSum | hk::statisticsOptionDiscreteMostRecent},
                        {"HeartRate", hk::statisticsOptionCumulativeSum},
                        {"HeartRate", hk::statisticsOptionSeparateBySource}};
  for (const auto& c : cases) {
    auto answer = collect(quantity(c.type), c.options, 0, IntervalComponents{.day = 1});
    EXPECT_FALSE(answer.collection) << c.type << " " << c.options;
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->code, 3);
  }
  // No component is set, so the interval has no length and cannot divide time into buckets. It is
  // refused with the same code as the unsuitable options.
  auto zero = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, IntervalComponents{});
  ASSERT_TRUE(zero.error);
  EXPECT_EQ(zero.error->code, 3);
}

TEST_F(StatisticsTest, StatisticsQueryWithoutDataAnswersNoData) {
  auto done = promised<std::pair<std::optional<hk::Statistics>, hk::OptionalError>>();
  auto f = done->get_future();
  // A single query over nothing is an error, with neither a zero sum nor empty statistics. Callers
  // therefore have to tell this error from a real failure by its code.
  store_->executeQuery(std::make_shared<hk::StatisticsQuery>(
      quantity("StepCount"), std::nullopt, hk::statisticsOptionCumulativeSum,
      [done](std::optional<hk::Statistics> s, hk::OptionalError e) { done->set_value({s, e}); }));
  auto [stats, error] = await(f);
  EXPECT_FALSE(stats);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 11);
  EXPECT_EQ(error->domain, "com.apple.healthkit");
  EXPECT_EQ(error->localizedDescription(), "No data available for the specified predicate.");
}

TEST_F(StatisticsTest, DailyBucketsFollowDaylightSavingInTheDeviceZone) {
  // The zone has to be set before the query runs, since the day bounds depend on it.
  ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "Europe/Berlin").ok());
  const double march30 = 1711753200;  // 2024-03-30 00:00 +01:00; clocks go forward on the 31st
  const double march31 = march30 + 86400;
  const double april1 = march31 + 23 * 3600;
  const double october27 = 1729980000;  // 2024-10-27 00:00 +02:00; a 25-hour day
  ASSERT_FALSE(save({sample("StepCount", 1, "count", march30 + 3600, march30 + 3600),
                     sample("StepCount", 2, "count", april1 - 1800, april1 - 1800),  // 23:30 local on the 31st
                     sample("StepCount", 3, "count", april1 + 60, april1 + 60),
                     sample("StepCount", 4, "count", october27 + 24.5 * 3600, october27 + 24.5 * 3600)}));
  // With fixed 24-hour buckets the sample at 00:01 on April 1 would be 23 hours and 1 minute into
  // March 31, and that day would hold 2 + 3 = 5. The sample 24.5 hours into October 27 would
  // likewise slip into the next day.
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, march30, IntervalComponents{.day = 1});
  ASSERT_TRUE(answer.collection);
  auto buckets = sums(*answer.collection);
  ASSERT_EQ(buckets.size(), 4u);
  EXPECT_DOUBLE_EQ(buckets[1].start, march31);
  EXPECT_DOUBLE_EQ(buckets[1].end - buckets[1].start, 23 * 3600);
  EXPECT_DOUBLE_EQ(buckets[1].value, 2);
  EXPECT_DOUBLE_EQ(buckets[2].start, april1);
  EXPECT_DOUBLE_EQ(buckets[3].start, october27);
  EXPECT_DOUBLE_EQ(buckets[3].end - buckets[3].start, 25 * 3600);
  EXPECT_DOUBLE_EQ(buckets[3].value, 4);
}

TEST_F(StatisticsTest, MonthlyBucketsFromTheThirtyFirst) {
  const double jan31 = 1706659200;  // 2024-01-31 00:00 UTC
  const double feb29 = 1709164800, mar31 = 1711843200, apr30 = 1714435200, may31 = 1717113600;
  ASSERT_FALSE(save({sample("StepCount", 1, "count", feb29 + 43200, feb29 + 43200),
                     sample("StepCount", 2, "count", mar31 - 3600, mar31 - 3600),
                     sample("StepCount", 4, "count", apr30 + 36000, apr30 + 36000)}));
  // Each bound is counted from the anchor and cut to the month's length: January 31, February 29,
  // March 31, April 30, May 31. Stepping from the previous bound would give March 29, and the
  // sample of March 30 at 23:00 would leave the first bucket. These are UTC midnights, so the test
  // counts on the device zone being UTC.
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, jan31, IntervalComponents{.month = 1});
  ASSERT_TRUE(answer.collection);
  auto buckets = sums(*answer.collection);
  // The month from March 31 to April 30 has no samples and is not built, so index 1 is already the
  // bucket that starts on April 30.
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_DOUBLE_EQ(buckets[0].start, feb29);
  EXPECT_DOUBLE_EQ(buckets[0].end, mar31);
  EXPECT_DOUBLE_EQ(buckets[0].value, 3);
  EXPECT_DOUBLE_EQ(buckets[1].start, apr30);
  EXPECT_DOUBLE_EQ(buckets[1].end, may31);
}

TEST_F(StatisticsTest, PredicateLimitsTheSamples) {
  // The two samples differ in value and in this metadata key. A sum of 5 instead of 505 shows that
  // the predicate is applied before adding up, and that a sample without the key passes it.
  auto manual = sample("StepCount", 500, "count", 10, 20, hk::Metadata{{hk::metadataKeyWasUserEntered, true}});
  ASSERT_FALSE(save({manual, sample("StepCount", 5, "count", 10, 20)}));
  auto answer = collect(quantity("StepCount"), hk::statisticsOptionCumulativeSum, 0, IntervalComponents{.day = 1},
                        Predicate::predicateForObjectsNotUserEntered());
  ASSERT_TRUE(answer.collection);
  EXPECT_DOUBLE_EQ(sums(*answer.collection).at(0).value, 5);
}

}  // namespace
