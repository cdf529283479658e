/*
 * Saves sleep samples, calls `readBucketedSleep`, and checks one entry per night, keyed by the day
 * on which the night's bucket ends. `read` turns a promise call into an `Answer`, and `nights`
 * indexes its records by day key. The expected entries show how samples become a night:
 * overlapping asleep samples merge, one source supplies the sleep, and time in bed is reported
 * beside it. Injected store conditions last until they are reset, so the failure test orders its
 * steps around that.
 */
#include "health/RCTVitalhold.h"

#include "PromiseProbe.h"
#include "SeededStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Dereferences the parser's result unchecked, so the text has to be a valid instant. Texts without
// fractional seconds work here, although the method under test refuses them as a start time.
ns::Date sleepAt(const char* text) { return *ns::ISO8601DateFormatter::parseAny(text); }

// HealthKit's raw values for sleep analysis. Samples are saved with these numbers, so they must
// agree with the platform's.
constexpr long long kInBed = 0, kUnspecified = 1, kAwake = 2, kCore = 3, kDeep = 4, kREM = 5;

class BucketedSleepReader : public SeededStore {
 protected:
  struct Answer {
    bool resolved = false;
    ns::Value value;
    bool onMain = false;
  };

  // Waits for the single answer and returns it whether it resolved or not. The day keys and times
  // in that answer follow the "timeZone" setting in force at the call.
  Answer read(const ns::Value& options) {
    PromiseProbe probe;
    auto blocks = probe.blocks();
    RCTVitalhold::allocWithZone()->readBucketedSleep(options, blocks.resolve, blocks.reject);
    // Drops the local copies first, so that nothing in this function keeps the blocks alive during
    // the wait.
    blocks = {};
    EXPECT_TRUE(probe.waitForOne()) << "settled " << probe.count() << " times";
    return {probe.resolved(), probe.value(), probe.settledOnMain()};
  }

  // Day key -> entry.
  static std::map<std::string, ns::Value> nights(const Answer& a) {
    std::map<std::string, ns::Value> out;
    // A rejection fails the test with the error's text. The failure is not fatal, so callers check
    // the size of the map before they rely on an entry.
    EXPECT_TRUE(a.resolved) << a.value.dump();
    for (const ns::Value& record : a.value) out[record["dateKey"].get<std::string>()] = record["entry"];
    return out;
  }

  // Evenings from 18:00 UTC: the cut-off hour is 18.
  const ns::Value week = {{"startTime", "2024-03-04T18:00:00.000Z"}, {"endTime", "2024-03-11T18:00:00.000Z"}};
};

TEST_F(BucketedSleepReader, NightsCountForTheMorningTheyEndOn) {
  // The first two samples overlap by an hour and merge into 22:00 to 06:00, giving 8:00 rather
  // than 4 + 5 = 9 hours. The awake quarter of an hour is not subtracted. The second night adds
  // 2:00 and 1:30 to make 3:30.
  save({sleepSample(kUnspecified, sleepAt("2024-03-04T22:00:00Z"), sleepAt("2024-03-05T02:00:00Z"), "com.phone"),
        sleepSample(kUnspecified, sleepAt("2024-03-05T01:00:00Z"), sleepAt("2024-03-05T06:00:00Z"), "com.phone"),
        // Inside the merged span: dropped.
        sleepSample(kUnspecified, sleepAt("2024-03-05T03:00:00Z"), sleepAt("2024-03-05T04:00:00Z"), "com.phone"),
        sleepSample(kAwake, sleepAt("2024-03-05T02:30:00Z"), sleepAt("2024-03-05T02:45:00Z"), "com.phone"),
        // Touching samples stay apart and both count.
        sleepSample(kUnspecified, sleepAt("2024-03-05T23:00:00Z"), sleepAt("2024-03-06T01:00:00Z"), "com.phone"),
        sleepSample(kUnspecified, sleepAt("2024-03-06T01:00:00Z"), sleepAt("2024-03-06T02:30:00Z"), "com.phone"),
        // In bed only.
        sleepSample(kInBed, sleepAt("2024-03-06T22:30:00Z"), sleepAt("2024-03-07T07:00:00Z"), "com.phone")});
  Answer a = read(week);
  EXPECT_TRUE(a.onMain);
  auto byDay = nights(a);
  ASSERT_EQ(byDay.size(), 3u) << a.value.dump();
  // Comparing the whole entry also proves what is absent: a night without in-bed samples has no
  // "timesInBed" key.
  EXPECT_EQ(byDay["20240305"], (ns::Value{{"type", "SLEEP"},
                                          {"family", "HEALTH"},
                                          {"value", "8:00"},
                                          {"sleepTimes",
                                           {{"fellAsleepAt", "2024-03-04 22:00:00.000"},
                                            {"wokeUpAt", "2024-03-05 06:00:00.000"}}}}));
  EXPECT_EQ(byDay["20240306"]["value"], "3:30");
  // With no asleep samples at all, the time in bed supplies the value, 22:30 to 07:00 being 8:30,
  // and "sleepTimes" is left out.
  EXPECT_EQ(byDay["20240307"], (ns::Value{{"type", "SLEEP"},
                                          {"family", "HEALTH"},
                                          {"value", "8:30"},
                                          {"timesInBed",
                                           {{"inBedAt", "2024-03-06 22:30:00.000"},
                                            {"outOfBedAt", "2024-03-07 07:00:00.000"}}}}));
}

// Durations are elapsed time, not wall-clock differences; times are local wall-clock texts.
TEST_F(BucketedSleepReader, BothDaylightSavingNights) {
  // Needed before the reads: the zone decides the wall-clock texts and where each evening falls on
  // either side of the clock change.
  setSetting("timeZone", "Europe/Berlin");
  // Both nights are saved together, and each read picks out its own by range. By the wall clock
  // both sleeps run from 23:00 to 07:00, a difference of 8 hours, so 7:00 and 9:00 can only come
  // from elapsed time.
  save({// 23:00 CET to 07:00 CEST: seven hours asleep on the short night.
        sleepSample(kCore, sleepAt("2024-03-30T22:00:00Z"), sleepAt("2024-03-31T05:00:00Z"), "com.watch"),
        // 23:00 CEST to 07:00 CET: nine hours on the long one, in bed from 22:30.
        sleepSample(kInBed, sleepAt("2024-10-26T20:30:00Z"), sleepAt("2024-10-27T06:15:00Z"), "com.phone"),
        sleepSample(kCore, sleepAt("2024-10-26T21:00:00Z"), sleepAt("2024-10-27T06:00:00Z"), "com.watch")});
  // The range covers two evenings with a different offset at each end. Only the first has sleep,
  // and the other gives no record.
  auto spring = nights(read({{"startTime", "2024-03-30T18:00:00.000+01:00"}, {"endTime", "2024-04-01T18:00:00.000+02:00"}}));
  ASSERT_EQ(spring.size(), 1u);
  EXPECT_EQ(spring["20240331"]["value"], "7:00");
  EXPECT_EQ(spring["20240331"]["sleepTimes"], (ns::Value{{"fellAsleepAt", "2024-03-30 23:00:00.000"},
                                                        {"wokeUpAt", "2024-03-31 07:00:00.000"}}));
  auto autumn = nights(read({{"startTime", "2024-10-26T18:00:00.000+02:00"}, {"endTime", "2024-10-28T18:00:00.000+01:00"}}));
  ASSERT_EQ(autumn.size(), 1u);
  // The value counts sleep only. Time in bed, 20:30Z to 06:15Z, would have given 9:45.
  EXPECT_EQ(autumn["20241027"]["value"], "9:00");
  EXPECT_EQ(autumn["20241027"]["timesInBed"], (ns::Value{{"inBedAt", "2024-10-26 22:30:00.000"},
                                                         {"outOfBedAt", "2024-10-27 07:15:00.000"}}));
  EXPECT_EQ(autumn["20241027"]["sleepTimes"]["wokeUpAt"], "2024-10-27 07:00:00.000");
}

TEST_F(BucketedSleepReader, OneSourceSuppliesTheAsleepTimeAndStagedWins) {
  // The watch's stages add up to 2 + 1 + 1 = 4 hours, while the phone's single span is 8. Choosing
  // the first source by name would give 8:00, and adding both would give 12:00.
  save({// The phone sorts first but only has unstaged sleep; the watch has stages.
        sleepSample(kUnspecified, sleepAt("2024-03-04T22:00:00Z"), sleepAt("2024-03-05T06:00:00Z"), "a.phone"),
        sleepSample(kCore, sleepAt("2024-03-04T23:00:00Z"), sleepAt("2024-03-05T01:00:00Z"), "z.watch"),
        sleepSample(kDeep, sleepAt("2024-03-05T01:00:00Z"), sleepAt("2024-03-05T02:00:00Z"), "z.watch"),
        sleepSample(kREM, sleepAt("2024-03-05T02:00:00Z"), sleepAt("2024-03-05T03:00:00Z"), "z.watch"),
        // In-bed samples of both sources count.
        sleepSample(kInBed, sleepAt("2024-03-04T21:30:00Z"), sleepAt("2024-03-05T05:00:00Z"), "a.phone"),
        sleepSample(kInBed, sleepAt("2024-03-04T22:30:00Z"), sleepAt("2024-03-05T06:30:00Z"), "z.watch")});
  auto byDay = nights(read(week));
  ASSERT_EQ(byDay.size(), 1u);
  const ns::Value& night = byDay["20240305"];
  EXPECT_EQ(night["value"], "4:00");
  // The sleep times come from the same source as the value, so the phone's earlier 22:00 must not
  // appear here.
  EXPECT_EQ(night["sleepTimes"]["fellAsleepAt"], "2024-03-04 23:00:00.000");
  // Time in bed is not tied to that source: the earliest start comes from the phone and the latest
  // end from the watch.
  EXPECT_EQ(night["timesInBed"],
            (ns::Value{{"inBedAt", "2024-03-04 21:30:00.000"}, {"outOfBedAt", "2024-03-05 06:30:00.000"}}));
}

TEST_F(BucketedSleepReader, ZeroLengthSleep) {
  // Two nights with an asleep sample that starts and ends at 03:00. They differ only in that the
  // second also has four hours in bed.
  save({sleepSample(kUnspecified, sleepAt("2024-03-05T03:00:00Z"), sleepAt("2024-03-05T03:00:00Z"), "com.phone"),
        sleepSample(kUnspecified, sleepAt("2024-03-06T03:00:00Z"), sleepAt("2024-03-06T03:00:00Z"), "com.phone"),
        sleepSample(kInBed, sleepAt("2024-03-06T01:00:00Z"), sleepAt("2024-03-06T05:00:00Z"), "com.phone")});
  auto byDay = nights(read(week));
  // Without in-bed samples a zero-length night gives no record; with them, times but no value.
  ASSERT_EQ(byDay.size(), 1u);
  // The time in bed does not step in as the value here, because asleep samples exist even though
  // they add up to nothing.
  EXPECT_FALSE(byDay["20240306"].contains("value"));
  EXPECT_TRUE(byDay["20240306"].contains("sleepTimes"));
  EXPECT_TRUE(byDay["20240306"].contains("timesInBed"));
}

TEST_F(BucketedSleepReader, RefusalsAndFailures) {
  // Each row is checked before the store is asked for anything. A month is refused outright, and a
  // start time without fractional seconds counts as missing.
  const std::pair<ns::Value, const char*> refused[] = {
      {ns::Value::object(), "Start date must be provided"},
      {{{"startTime", "2024-03-04T18:00:00Z"}}, "Start date must be provided"},
      {{{"startTime", "2024-03-04T18:00:00.000Z"}, {"bucketPeriod", "month"}},
       "Bucket period is not supported - please use 'day'"},
  };
  for (const auto& [options, message] : refused) {
    PromiseProbe probe;
    auto blocks = probe.blocks();
    RCTVitalhold::allocWithZone()->readBucketedSleep(options, blocks.resolve, blocks.reject);
    // Checked without waiting: the refusal must have arrived by the time the call returns.
    ASSERT_TRUE(probe.answeredOnce()) << message;
    EXPECT_EQ(probe.value()["code"], "HEALTHKIT_INVALID_OPTIONS_ERROR");
    EXPECT_EQ(probe.value()["message"], message);
  }
  // Both periods are accepted, and neither call gives an end time, so an open range is accepted
  // too.
  for (const char* period : {"week", "day"}) {
    EXPECT_TRUE(read({{"startTime", "2024-03-04T18:00:00.000Z"}, {"bucketPeriod", period}}).resolved) << period;
  }

  // An error from an unfamiliar domain, so that the message below shows the general form: domain,
  // code, then the error's own description.
  hk::testing::failQueries(hk::testing::QueryKind::sample, ns::Error::make("SomeDomain", 3, "Broken"));
  PromiseProbe failed;
  auto blocks = failed.blocks();
  RCTVitalhold::allocWithZone()->readBucketedSleep(week, blocks.resolve, blocks.reject);
  blocks = {};
  ASSERT_TRUE(failed.waitForOne());
  EXPECT_FALSE(failed.resolved());
  EXPECT_FALSE(failed.settledOnMain());  // rejected on the store's queue
  EXPECT_EQ(failed.value()["message"], "An error occurred fetching records for sleep (SomeDomain 3): Broken");

  // Removes the injected query failure first, so that the rejection that follows can only come
  // from the hidden type.
  hk::testing::reset();
  hk::testing::hideType("HKCategoryTypeIdentifierSleepAnalysis");
  Answer hidden = read(week);
  EXPECT_EQ(hidden.value["code"], "HEALTHKIT_UNEXPECTED_ERROR");
  EXPECT_EQ(hidden.value["message"], "No matching category type to SLEEP");
}

}  // namespace
