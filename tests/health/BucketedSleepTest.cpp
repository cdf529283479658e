/*
 * Exercises the sleep arithmetic on plain values, without a store or queues. `hoursIn` and
 * `sample` build spans as hours from one fixed instant, which are summed into a `SleepValue`,
 * merged in a list, or, as seconds, formatted as text.
 */
#include "health/BucketedSleep.h"

#include <gtest/gtest.h>

namespace {

using health::SimpleSleepSample;
using health::SleepType;

constexpr double kHour = 3600;
// The base instant is arbitrary, since only differences matter. Hours may be fractional or
// negative, and those used here are whole seconds, so exact comparison of dates is sound.
ns::Date hoursIn(double hours) { return ns::Date{1'700'000'000 + hours * kHour}; }
SimpleSleepSample sample(double from, double to, SleepType type = SleepType::asleep) {
  return {hoursIn(from), hoursIn(to), type};
}

TEST(ComputeSleepValue, SumsAsleepSpansInBedIgnoresAwake) {
  const health::BucketedSleep sleep("SLEEP");
  EXPECT_EQ(sleep.recordType(), "SLEEP");

  // No samples give a zero duration and four unset times, not times at some default date.
  health::SleepValue empty = sleep.computeSleepValue({});
  EXPECT_EQ(empty.duration, 0);
  EXPECT_FALSE(empty.inBed || empty.outOfBed || empty.fellAsleep || empty.wokeUp);

  // The span runs from the first start to the last end, 0 to 9, across the gap between 2 and 3. It
  // adds nothing to `duration`, which counts sleep only.
  health::SleepValue inBedOnly = sleep.computeSleepValue(
      {{SleepType::inBed, {sample(0, 2, SleepType::inBed), sample(3, 9, SleepType::inBed)}}});
  EXPECT_EQ(inBedOnly.duration, 0);
  EXPECT_EQ(inBedOnly.inBed, hoursIn(0));
  EXPECT_EQ(inBedOnly.outOfBed, hoursIn(9));
  EXPECT_FALSE(inBedOnly.fellAsleep || inBedOnly.wokeUp);

  // Sleep adds up across the asleep types: 2 + 2 + 0.5 = 4.5 hours, with the earliest start coming
  // from the unspecified one. The awake span from -5 to 20 would widen the times if it counted.
  health::SleepValue night = sleep.computeSleepValue({
      {SleepType::asleep, {sample(1, 3), sample(4, 6)}},
      {SleepType::asleepUnspecified, {sample(0.5, 1, SleepType::asleepUnspecified)}},
      {SleepType::awake, {sample(-5, 20, SleepType::awake)}},
  });
  EXPECT_EQ(night.duration, 4.5 * kHour);
  EXPECT_EQ(night.fellAsleep, hoursIn(0.5));
  EXPECT_EQ(night.wokeUp, hoursIn(6));
  EXPECT_FALSE(night.inBed || night.outOfBed);
}

TEST(AppendMergingOverlap, MergesOverlapsDropsContainedKeepsTouching) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> in;
    std::vector<std::pair<double, double>> out;
  };
  const Case cases[] = {
      {"overlap merges", {{22, 26}, {25, 30}}, {{22, 30}}},
      {"contained is dropped", {{23, 30}, {25, 26}}, {{23, 30}}},
      {"same end is dropped", {{23, 30}, {25, 30}}, {{23, 30}}},
      {"touching stays apart", {{22, 24}, {24, 26}}, {{22, 24}, {24, 26}}},
      {"chain", {{0, 2}, {1, 3}, {2.5, 4}, {5, 6}}, {{0, 4}, {5, 6}}},
  };
  for (const Case& c : cases) {
    std::vector<SimpleSleepSample> list;
    // Samples go in by ascending start. In the chain, 0-2 and 1-3 become 0-3, which 2.5-4 extends
    // to 0-4, while 5-6 begins after that end and stays separate.
    for (auto [from, to] : c.in) health::appendMergingOverlap(list, sample(from, to));
    ASSERT_EQ(list.size(), c.out.size()) << c.what;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].startDate, hoursIn(c.out[i].first)) << c.what;
      EXPECT_EQ(list[i].endDate, hoursIn(c.out[i].second)) << c.what;
    }
  }
}

TEST(FormatSleepDuration, HoursAndTwoDigitMinutes) {
  // Seconds are cut off, not rounded, so 59 gives "0:00", and hours run past 24 without wrapping.
  // The huge value is held at the largest signed 64-bit number of seconds, which is
  // 2562047788015215 hours and 30 minutes.
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"}, {59, "0:00"}, {60, "0:01"}, {8 * kHour, "8:00"}, {8.5 * kHour + 59.9, "8:30"},
      {25 * kHour + 3 * 60, "25:03"}, {1e300, "2562047788015215:30"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(health::formatSleepDuration(seconds), text) << seconds;
}

}  // namespace
