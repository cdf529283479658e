/*
 * Seeds a health store with samples at fixed UTC instants, calls `readBucketedQuantity`, and
 * compares the records that come back with a map from day key to value text. `read` turns one
 * promise call into an `Answer`, and `days` flattens the records while checking their fixed
 * fields. Seeding and test settings have to be in place before the call, because the answer is
 * computed from what the store holds then. Bad input is the exception to the waiting pattern:
 * those calls are answered before they return, so that test uses the probe directly.
 */
#include "health/RCTVitalhold.h"

#include "PromiseProbe.h"
#include "SeededStore.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class BucketedQuantity : public SeededStore {
 protected:
  // One settled promise: `value` holds the records when `resolved` is true, otherwise the error
  // object with its "code" and "message".
  struct Answer {
    bool resolved = false;
    ns::Value value;
    bool onMain = false;
  };

  // Runs one call to its end and hands back how it settled. A rejection is a normal result here,
  // so tests check `resolved` themselves before they read `value` as records.
  Answer read(const ns::Value& recordType, const ns::Value& options) {
    PromiseProbe probe;
    auto blocks = probe.blocks();
    RCTVitalhold::allocWithZone()->readBucketedQuantity(recordType, options, blocks.resolve, blocks.reject);
    // Lets go of the test's own copies before waiting, so that this function does not keep the
    // blocks alive while the method works.
    blocks = {};
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and this
    // function must return one. A timeout or a second answer fails the test, yet the caller still
    // gets an `Answer`.
    EXPECT_TRUE(probe.waitForOne()) << "settled " << probe.count() << " times";
    return {probe.resolved(), probe.value(), probe.settledOnMain()};
  }

  // Day key -> value text, checking each record's shape on the way.
  static std::map<std::string, std::string> days(const ns::Value& records, const std::string& type) {
    std::map<std::string, std::string> out;
    // The type must match exactly as the caller wrote it, while the family is the same for each
    // quantity type. An empty array gives an empty map, which is how the tests express "no
    // records".
    for (const ns::Value& record : records) {
      EXPECT_EQ(record["entry"]["type"], type);
      EXPECT_EQ(record["entry"]["family"], "HEALTH");
      // Values are compared as text, so an expected map also fixes the formatting: "0", "61.25"
      // and "154.32" are exact strings, not numbers within a tolerance.
      out[record["dateKey"].get<std::string>()] = record["entry"]["value"].get<std::string>();
    }
    return out;
  }

  // Seven whole UTC days, 4 to 10 March. Tests copy it when they need to add a "unit", and write
  // their own range when the start hour or an open end matters.
  const ns::Value week = {{"startTime", "2024-03-04T00:00:00.000Z"}, {"endTime", "2024-03-11T00:00:00.000Z"}};
};

TEST_F(BucketedQuantity, StepsPerDayWithTheCallersTypeText) {
  // The two samples of the 4th add up to 1000 + 234 = 1234. The zero sample of the 6th must still
  // produce a record, which separates "no data" from "a sum of 0".
  save({quantitySample("StepCount", 1000, "count", at("2024-03-04T08:00:00Z"), at("2024-03-04T08:10:00Z")),
        quantitySample("StepCount", 234, "count", at("2024-03-04T20:00:00Z"), at("2024-03-04T20:05:00Z")),
        quantitySample("StepCount", 0, "count", at("2024-03-06T09:00:00Z"), at("2024-03-06T09:01:00Z")),
        // Outside the range: neither before the start nor after the end counts.
        quantitySample("StepCount", 50, "count", at("2024-03-03T09:00:00Z"), at("2024-03-03T09:01:00Z")),
        quantitySample("StepCount", 70, "count", at("2024-03-12T09:00:00Z"), at("2024-03-12T09:01:00Z"))});
  // Lookup of the type ignores case, but the record repeats the caller's spelling. That is why the
  // loop variable, not a fixed name, goes to `days`.
  for (const char* type : {"steps", "Steps", "STEPS"}) {
    Answer a = read(type, week);
    // Stops here on a rejection and prints it, because `days` would otherwise walk through an
    // error object as if it were a list of records.
    ASSERT_TRUE(a.resolved) << a.value.dump();
    EXPECT_TRUE(a.onMain);
    // A day without samples has no record; a day whose steps add up to 0 has "0".
    EXPECT_EQ(days(a.value, type), (std::map<std::string, std::string>{{"20240304", "1234"}, {"20240306", "0"}}));
  }
}

TEST_F(BucketedQuantity, HeartPressureWeightAndTemperatureTexts) {
  // Heart rate: lowest 41.75, average (52 + 90 + 41.75) / 3 = 61.25, highest 90. The two weights
  // of the 5th must give 70, neither their average of 70.5 nor their sum of 141.
  save({quantitySample("HeartRate", 52, "count/min", at("2024-03-04T08:00:00Z"), at("2024-03-04T08:00:00Z")),
        quantitySample("HeartRate", 90, "count/min", at("2024-03-04T12:00:00Z"), at("2024-03-04T12:00:00Z")),
        quantitySample("HeartRate", 41.75, "count/min", at("2024-03-04T23:00:00Z"), at("2024-03-04T23:00:00Z")),
        quantitySample("BloodPressureSystolic", 120, "mmHg", at("2024-03-05T08:00:00Z"), at("2024-03-05T08:00:00Z")),
        quantitySample("BloodPressureDiastolic", 80, "mmHg", at("2024-03-05T08:00:00Z"), at("2024-03-05T08:00:00Z")),
        quantitySample("BloodPressureSystolic", 131, "mmHg", at("2024-03-06T08:00:00Z"), at("2024-03-06T08:00:00Z")),
        quantitySample("BodyMass", 71, "kg", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z")),
        quantitySample("BodyMass", 70, "kg", at("2024-03-05T08:00:00Z"), at("2024-03-05T08:00:00Z")),
        quantitySample("BodyTemperature", 37, "degC", at("2024-03-05T08:00:00Z"), at("2024-03-05T08:00:00Z"))});
  // One read over the shared samples. A null `unit` means the option is left out altogether, not
  // sent as null.
  struct Case {
    const char* type;
    ns::Value unit;
    std::map<std::string, std::string> days;
  };
  // Units match by exact case: "pound" converts 70 kg to 154.32, while "POUND" is not recognised
  // and the answer stays in kilograms. Fahrenheit gives 37 * 9 / 5 + 32 = 98.6. A type with no
  // samples resolves with no records instead of rejecting.
  const Case cases[] = {
      {"heart", nullptr, {{"20240304", "41.75/61.25/90"}}},
      // The 6th has a systolic reading but no diastolic one: no record.
      {"pressure", nullptr, {{"20240305", "120/80"}}},
      {"weight", nullptr, {{"20240305", "70"}}},
      {"weight", "pound", {{"20240305", "154.32"}}},
      {"weight", "POUND", {{"20240305", "70"}}},
      {"body_temperature", "fahrenheit", {{"20240305", "98.6"}}},
      {"body_temperature", "celsius", {{"20240305", "37"}}},
      {"resting_heart_rate", nullptr, {}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a unit set for one case does not leak into the next.
    ns::Value options = week;
    if (!c.unit.is_null()) options["unit"] = c.unit;
    Answer a = read(c.type, options);
    ASSERT_TRUE(a.resolved) << c.type << a.value.dump();
    EXPECT_EQ(days(a.value, c.type), c.days) << c.type << " " << c.unit.dump();
  }
}

TEST_F(BucketedQuantity, DailyBucketsKeepTheAnchorsWallTimeAcrossDaylightSaving) {
  // Day boundaries and day keys follow this zone, so it has to be set before the read.
  setSetting("timeZone", "Europe/Berlin");  // clocks go forward on 2024-03-31
  // The start is 17:00Z, so the first bucket takes 10 + 20 = 30 and the sample at 16:30Z on the
  // 31st opens the second. A fixed step of 24 hours would end the first bucket at 17:00Z and put
  // all 70 steps on the 30th.
  save({quantitySample("StepCount", 10, "count", at("2024-03-30T17:30:00Z"), at("2024-03-30T17:31:00Z")),
        quantitySample("StepCount", 20, "count", at("2024-03-31T15:30:00Z"), at("2024-03-31T15:31:00Z")),
        quantitySample("StepCount", 40, "count", at("2024-03-31T16:30:00Z"), at("2024-03-31T16:31:00Z"))});
  // Buckets run from 18:00 to 18:00 local time: the 23-hour day ends at 16:00Z.
  Answer a = read("steps", {{"startTime", "2024-03-30T18:00:00.000+01:00"}});
  ASSERT_TRUE(a.resolved) << a.value.dump();
  EXPECT_EQ(days(a.value, "steps"), (std::map<std::string, std::string>{{"20240330", "30"}, {"20240331", "40"}}));
}

TEST_F(BucketedQuantity, DailyBucketsStretchOverTheFallBackNight) {
  setSetting("timeZone", "Europe/Berlin");  // clocks go back on 2024-10-27: a day of 25 hours
  // The start is 16:00Z, so the first bucket lasts 25 hours and holds 1 + 2 = 3. With a fixed step
  // of 24 hours the middle sample would move on, giving "1" and "6" instead of "3" and "4".
  save({quantitySample("StepCount", 1, "count", at("2024-10-26T17:30:00Z"), at("2024-10-26T17:31:00Z")),
        // 17:30 local on the 27th: still the first bucket, which ends at 18:00 local (17:00Z), not 16:00Z.
        quantitySample("StepCount", 2, "count", at("2024-10-27T16:30:00Z"), at("2024-10-27T16:31:00Z")),
        quantitySample("StepCount", 4, "count", at("2024-10-27T17:30:00Z"), at("2024-10-27T17:31:00Z"))});
  Answer a = read("steps", {{"startTime", "2024-10-26T18:00:00.000+02:00"}});
  ASSERT_TRUE(a.resolved) << a.value.dump();
  EXPECT_EQ(days(a.value, "steps"), (std::map<std::string, std::string>{{"20241026", "3"}, {"20241027", "4"}}));
}

// The rows a wrong unit or statistic would slip past: each type read with data.
TEST_F(BucketedQuantity, VariabilityBasalTemperatureAndRestingRateWithData) {
  // Two unequal readings per type, so that average, minimum, maximum and sum all differ:
  // variability averages to (40 + 62.5) / 2 = 51.25 and resting rate to (58 + 63) / 2 = 60.5.
  save({quantitySample("HeartRateVariabilitySDNN", 40, "ms", at("2024-03-05T06:00:00Z"), at("2024-03-05T06:00:00Z")),
        quantitySample("HeartRateVariabilitySDNN", 62.5, "ms", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z")),
        quantitySample("BasalBodyTemperature", 36.9, "degC", at("2024-03-05T06:00:00Z"), at("2024-03-05T06:00:00Z")),
        quantitySample("BasalBodyTemperature", 36.4, "degC", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z")),
        quantitySample("RestingHeartRate", 58, "count/min", at("2024-03-06T06:00:00Z"), at("2024-03-06T06:00:00Z")),
        quantitySample("RestingHeartRate", 63, "count/min", at("2024-03-06T07:00:00Z"), at("2024-03-06T07:00:00Z"))});
  struct Case {
    const char* type;
    ns::Value unit;
    std::map<std::string, std::string> days;
  };
  // A temperature unit changes only the temperature row: 36.4 * 9 / 5 + 32 = 97.52, while
  // variability asked for in "fahrenheit" keeps its milliseconds.
  const Case cases[] = {
      // The average in milliseconds (in seconds it would be 0.05).
      {"heart_rate_variability", nullptr, {{"20240305", "51.25"}}},
      {"heart_rate_variability", "fahrenheit", {{"20240305", "51.25"}}},
      // The minimum (the average would be 36.65).
      {"basal_body_temperature", nullptr, {{"20240305", "36.4"}}},
      {"basal_body_temperature", "fahrenheit", {{"20240305", "97.52"}}},
      {"resting_heart_rate", nullptr, {{"20240306", "60.5"}}},
  };
  for (const Case& c : cases) {
    ns::Value options = week;
    if (!c.unit.is_null()) options["unit"] = c.unit;
    Answer a = read(c.type, options);
    ASSERT_TRUE(a.resolved) << c.type << a.value.dump();
    EXPECT_EQ(days(a.value, c.type), c.days) << c.type << " " << c.unit.dump();
  }
}

TEST_F(BucketedQuantity, MonthBucketsStartAtTheStartTime) {
  // Months are counted from the start time, not from the first of the calendar month. The bucket
  // from 15 January to 15 February holds 1 + 2 = 3, and the one from 15 February holds 4. Calendar
  // months would give 1 and 6.
  save({quantitySample("StepCount", 1, "count", at("2024-01-20T08:00:00Z"), at("2024-01-20T08:01:00Z")),
        quantitySample("StepCount", 2, "count", at("2024-02-10T08:00:00Z"), at("2024-02-10T08:01:00Z")),
        quantitySample("StepCount", 4, "count", at("2024-02-20T08:00:00Z"), at("2024-02-20T08:01:00Z"))});
  Answer month = read("steps", {{"startTime", "2024-01-15T00:00:00.000Z"}, {"bucketPeriod", "month"}});
  EXPECT_EQ(days(month.value, "steps"), (std::map<std::string, std::string>{{"20240115", "3"}, {"20240215", "4"}}));
  // The period is matched by exact case. "Month" is not refused but read as the daily default, so
  // the three samples land in three separate records.
  Answer daily = read("steps", {{"startTime", "2024-01-15T00:00:00.000Z"}, {"bucketPeriod", "Month"}});
  EXPECT_EQ(days(daily.value, "steps").size(), 3u);
}

TEST_F(BucketedQuantity, OpenEndAndEmptyRange) {
  // One sample, well after the end of `week`, serves both halves: an open range must reach it and
  // the bounded one must not.
  save({quantitySample("StepCount", 5, "count", at("2024-06-01T08:00:00Z"), at("2024-06-01T08:01:00Z"))});
  // An end time that cannot be parsed counts as no end at all, unlike a bad start time, which is
  // refused.
  Answer open = read("steps", {{"startTime", "2024-03-04T00:00:00.000Z"}, {"endTime", "next week"}});
  EXPECT_EQ(days(open.value, "steps"), (std::map<std::string, std::string>{{"20240601", "5"}}));
  // A valid range without samples resolves with an empty array, so callers need not treat it as an
  // error.
  Answer empty = read("steps", week);
  ASSERT_TRUE(empty.resolved);
  EXPECT_EQ(empty.value, ns::Value::array());
}

// One refused call. `recordType` and `options` are plain values so that rows can pass numbers,
// null or a bare string where text or a dictionary is expected; `what` names the row in failure
// output.
struct Refusal {
  const char* what;
  ns::Value recordType;
  ns::Value options;
  const char* code;
  std::string message;
};

TEST_F(BucketedQuantity, BadInputIsRejectedAtOnceOnTheCallingQueue) {
  // A valid start for the rows about the record type, so that the type is the only thing wrong
  // with them.
  const ns::Value start = {{"startTime", "2024-03-04T00:00:00.000Z"}};
  // The type must match a whole name, so "STEP" does not stand for steps, and a value that is not
  // text appears in the message as written, such as 5 or null. The start must be text with
  // fractional seconds: "2024-03-04T00:00:00Z" is refused just like a missing one.
  const Refusal refusals[] = {
      {"unknown type", "SLEEP", start, "HEALTHKIT_INVALID_OPTIONS_ERROR", "No matching record type for 'SLEEP'"},
      {"prefix", "STEP", start, "HEALTHKIT_INVALID_OPTIONS_ERROR", "No matching record type for 'STEP'"},
      {"empty", "", start, "HEALTHKIT_INVALID_OPTIONS_ERROR", "No matching record type for ''"},
      {"number", 5, start, "HEALTHKIT_INVALID_OPTIONS_ERROR", "No matching record type for '5'"},
      {"null", nullptr, start, "HEALTHKIT_INVALID_OPTIONS_ERROR", "No matching record type for 'null'"},
      {"no start", "steps", ns::Value::object(), "HEALTHKIT_INVALID_OPTIONS_ERROR", "Start date must be provided"},
      {"no fraction", "steps", {{"startTime", "2024-03-04T00:00:00Z"}}, "HEALTHKIT_INVALID_OPTIONS_ERROR",
       "Start date must be provided"},
      {"numeric start", "steps", {{"startTime", 1709510400}}, "HEALTHKIT_INVALID_OPTIONS_ERROR",
       "Start date must be provided"},
      {"options not a dictionary", "steps", "2024-03-04T00:00:00.000Z", "HEALTHKIT_INVALID_OPTIONS_ERROR",
       "Start date must be provided"},
  };
  for (const Refusal& r : refusals) {
    // `read` is not used here because it waits, and waiting would hide whether the answer came
    // before the call returned.
    PromiseProbe probe;
    auto blocks = probe.blocks();
    RCTVitalhold::allocWithZone()->readBucketedQuantity(r.recordType, r.options, blocks.resolve, blocks.reject);
    // Answered before the call returns: no store work was started.
    ASSERT_TRUE(probe.answeredOnce()) << r.what;
    EXPECT_FALSE(probe.resolved()) << r.what;
    EXPECT_EQ(probe.value()["code"], r.code) << r.what;
    EXPECT_EQ(probe.value()["message"], r.message) << r.what;
  }
}

TEST_F(BucketedQuantity, StoreFailuresRejectOnceOnTheMainQueue) {
  // Real data is present, so the rejections below come from the injected failures and not from an
  // empty store.
  save({quantitySample("StepCount", 5, "count", at("2024-03-04T08:00:00Z"), at("2024-03-04T08:01:00Z"))});
  // The failure stays in force for both types in the loop, until the reset further down.
  hk::testing::failQueries(hk::testing::QueryKind::statisticsCollection,
                           hk::makeError(hk::ErrorCode::databaseInaccessible, "Protected health data is inaccessible"));
  // Both queries of "pressure" fail: still one rejection.
  for (const char* type : {"steps", "pressure"}) {
    // `read` also checks that the promise settled exactly once, which is what catches a second
    // rejection from the paired queries.
    Answer a = read(type, week);
    EXPECT_FALSE(a.resolved);
    EXPECT_TRUE(a.onMain);
    EXPECT_EQ(a.value["code"], "HEALTHKIT_DATABASE_INACCESSIBLE_ERROR");
    // `rfind` with position 0 tests for a prefix. Only the fixed start of the message is pinned,
    // up to the bracket where the details of the underlying error begin.
    EXPECT_EQ(a.value["message"].get<std::string>().rfind(
                  "HealthKit couldn't access the database because the device is locked (", 0),
              0u)
        << a.value.dump();
  }
  // Clears the injected failure so that the next condition acts alone: a query that gives neither
  // results nor an error must still end in a rejection.
  hk::testing::reset();
  hk::testing::answerNilWithoutError(hk::testing::QueryKind::statisticsCollection);
  Answer nil = read("steps", week);
  EXPECT_FALSE(nil.resolved);
  EXPECT_EQ(nil.value["code"], "HEALTHKIT_UNEXPECTED_ERROR");
  EXPECT_EQ(nil.value["message"], "An error occurred fetching records for steps");

  hk::testing::reset();
  // Hiding one half of the pair is enough to refuse the whole request, even though the systolic
  // type is still available. The message repeats the caller's spelling, "Pressure".
  hk::testing::hideType("HKQuantityTypeIdentifierBloodPressureDiastolic");
  Answer hidden = read("Pressure", week);
  EXPECT_FALSE(hidden.resolved);
  EXPECT_EQ(hidden.value["code"], "HEALTHKIT_UNEXPECTED_ERROR");
  EXPECT_EQ(hidden.value["message"], "No matching quantity type to Pressure");
}

}  // namespace
