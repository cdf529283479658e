/*
 * Runs the exported body measurement methods against an imported store through call, whose answer
 * is an array with the error first and the result second. Three tables drive parameterised tests
 * for latest values, sample lists and saves, and two plain tests cover record contents and saves
 * without a date. Saved samples are read back by a direct store query, so a save is checked
 * independently of the exported readers.
 */
#include "ImportedStore.h"

#include "health/HealthDates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One pound is exactly 0.45359237 kg, so the stored 72 kg reads as about 158.73 lb.
constexpr double kPoundsPerKilogram = 1 / 0.45359237;

using Method = std::string_view;  // an exported method's JavaScript name

class BodyMeasurements : public ImportedStore {};

// ---- Latest values

struct LatestCase {
  // Names the row in failure output through PrintTo, and in the suite's instances.
  const char* name;
  Method method;
  ns::Value options;
  // Compared within 1e-9, since unit conversion leaves rounding noise.
  double value;
  const char* date;  // start and end of the newest sample, in the device's zone
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const LatestCase& c, std::ostream* os) { *os << c.name; }

class BodyLatest : public BodyMeasurements, public ::testing::WithParamInterface<LatestCase> {};

TEST_P(BodyLatest, AnswersTheNewestSampleInTheMethodsUnit) {
  const LatestCase& c = GetParam();
  std::string queue;
  ns::Value answer = call(c.method, c.options, &queue);
  // Stops here on an error answer, because the lines below index into the result.
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  EXPECT_NEAR(answer[1]["value"].get<double>(), c.value, 1e-9);
  EXPECT_EQ(answer[1]["startDate"], c.date);
  EXPECT_EQ(answer[1]["endDate"], c.date);
  // The record holds the value and the two dates and nothing else; unlike the list records, it has
  // no id or source.
  EXPECT_EQ(answer[1].size(), 3u);
  // Single-value reads answer on the store queue, while the sample lists below answer on the
  // global queue.
  EXPECT_EQ(queue, kStoreQueue);
}

// Null options act like empty ones, and unit names are case-sensitive: "KG" falls back to pounds.
// BMI, body fat and lean body mass keep their fixed unit whatever is asked, so lean mass with "kg"
// still gives 55 kg as about 121.25 lb. Body fat comes back as 23.5 here, but as the fraction
// 0.235 in the sample list.
const LatestCase kLatestCases[] = {
    {"WeightInPounds", "getLatestWeight", ns::Value::object(), 72 * kPoundsPerKilogram,
     "2024-03-06T12:30:00.000+0530"},
    {"WeightWithoutOptions", "getLatestWeight", nullptr, 72 * kPoundsPerKilogram,
     "2024-03-06T12:30:00.000+0530"},
    {"WeightInKilograms", "getLatestWeight", {{"unit", "kg"}}, 72, "2024-03-06T12:30:00.000+0530"},
    {"WeightUnitNameInAnotherCase", "getLatestWeight", {{"unit", "KG"}}, 72 * kPoundsPerKilogram,
     "2024-03-06T12:30:00.000+0530"},
    {"HeightInInches", "getLatestHeight", ns::Value::object(), 181 / 2.54, "2024-03-05T12:30:00.000+0530"},
    {"HeightInCentimetres", "getLatestHeight", {{"unit", "cm"}}, 181, "2024-03-05T12:30:00.000+0530"},
    {"WaistCircumference", "getLatestWaistCircumference", {{"unit", "cm"}}, 80,
     "2024-03-05T12:30:00.000+0530"},
    {"PeakFlow", "getLatestPeakFlow", ns::Value::object(), 400, "2024-03-05T12:30:00.000+0530"},
    {"BmiIgnoresTheUnit", "getLatestBmi", {{"unit", "kg"}}, 22.5, "2024-03-05T12:30:00.000+0530"},
    {"BodyFatAsAPercentage", "getLatestBodyFatPercentage", {{"unit", "count"}}, 23.5,
     "2024-03-05T12:30:00.000+0530"},
    {"LeanBodyMassIgnoresTheUnit", "getLatestLeanBodyMass", {{"unit", "kg"}}, 55 * kPoundsPerKilogram,
     "2024-03-05T12:30:00.000+0530"},
};

INSTANTIATE_TEST_SUITE_P(Methods, BodyLatest, ::testing::ValuesIn(kLatestCases), CaseName());

// ---- Sample lists

struct SamplesCase {
  const char* name;
  Method method;
  ns::Value options;
  // Order matters, since the test compares index by index. An empty list means the method must
  // answer an empty array, not an error.
  std::vector<double> values;  // in answer order
};

void PrintTo(const SamplesCase& c, std::ostream* os) { *os << c.name; }

class BodySamples : public BodyMeasurements, public ::testing::WithParamInterface<SamplesCase> {};

TEST_P(BodySamples, ListsTheRangeInOrder) {
  const SamplesCase& c = GetParam();
  std::string queue;
  ns::Value answer = call(c.method, c.options, &queue);
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_TRUE(answer[1].is_array());
  std::vector<double> values;
  for (const ns::Value& record : answer[1]) values.push_back(record["value"].get<double>());
  // Must be a fatal check: the loop below indexes both vectors by the same position.
  ASSERT_EQ(values.size(), c.values.size()) << answer.dump();
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-9) << i;
  EXPECT_EQ(queue, kGlobalQueue);
}

// The imported weights are 70, 71 and 72 kg from oldest to newest, and lists run newest first
// unless ascending is true. The limit applies after sorting, so ascending with limit 2 gives 70
// and 71. The one-day row uses +0530 day bounds and keeps only the 71 taken at 12:30 on 5 March.
// An end date that can't be parsed counts as no end. Lean body mass honours the unit here, unlike
// its latest-value method.
const SamplesCase kSamplesCases[] = {
    {"WeightNewestFirst", "getWeightSamples", {{"startDate", kFromMarch4}, {"unit", "kg"}}, {72, 71, 70}},
    {"WeightInPounds", "getWeightSamples", {{"startDate", kFromMarch4}, {"limit", 1}},
     {72 * kPoundsPerKilogram}},
    {"WeightOldestFirstLimited", "getWeightSamples",
     {{"startDate", kFromMarch4}, {"unit", "kg"}, {"ascending", true}, {"limit", 2}}, {70, 71}},
    {"WeightOnOneDeviceDay", "getWeightSamples",
     {{"startDate", "2024-03-05T00:00:00.000+0530"}, {"endDate", "2024-03-05T23:59:59.999+0530"}, {"unit", "kg"}},
     {71}},
    {"WeightFromADayOn", "getWeightSamples", {{"startDate", "2024-03-06T00:00:00.000+0530"}, {"unit", "kg"}},
     {72}},
    {"WeightAfterTheLastSample", "getWeightSamples", {{"startDate", "2024-03-07T00:00:00.000+0530"}}, {}},
    {"WeightWithAMalformedEndIsOpenEnded", "getWeightSamples",
     {{"startDate", kFromMarch4}, {"endDate", "tomorrow"}, {"unit", "kg"}}, {72, 71, 70}},
    {"HeightInCentimetres", "getHeightSamples", {{"startDate", kFromMarch4}, {"unit", "cm"}}, {181, 180}},
    {"WaistCircumference", "getWaistCircumferenceSamples", {{"startDate", kFromMarch4}, {"unit", "cm"}},
     {80}},
    {"PeakFlow", "getPeakFlowSamples", {{"startDate", kFromMarch4}}, {400}},
    {"BmiIgnoresTheUnit", "getBmiSamples", {{"startDate", kFromMarch4}, {"unit", "kg"}}, {22.5, 22}},
    {"BodyFatAsStoredFractions", "getBodyFatPercentageSamples", {{"startDate", kFromMarch4}}, {0.235}},
    {"LeanBodyMassReadsTheUnit", "getLeanBodyMassSamples", {{"startDate", kFromMarch4}, {"unit", "kg"}},
     {55}},
};

INSTANTIATE_TEST_SUITE_P(Methods, BodySamples, ::testing::ValuesIn(kSamplesCases), CaseName());

TEST_F(BodyMeasurements, SampleRecordsCarryTheirSourceAndOnlyTheirOwnMetadata) {
  ns::Value answer = call("getWeightSamples", {{"startDate", kFromMarch4}, {"unit", "kg"}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_EQ(answer[1].size(), 3u);
  // With the newest first, index 1 is the 71 kg sample of 5 March, the one marked as entered by
  // the user.
  const ns::Value& entered = answer[1][1];
  ASSERT_TRUE(entered["id"].is_string());
  // The id is copied from the record itself because its value isn't fixed; comparing the whole
  // object then also rules out extra keys.
  EXPECT_EQ(entered, (ns::Value{{"value", 71},
                                {"id", entered["id"]},
                                {"sourceName", "Health"},
                                {"sourceId", "com.apple.Health"},
                                {"startDate", "2024-03-05T12:30:00.000+0530"},
                                {"endDate", "2024-03-05T12:30:00.000+0530"},
                                {"metadata", {{"HKWasUserEntered", true}}}}));
  // A sample without metadata leaves the key out rather than carrying an empty object or its
  // neighbour's metadata.
  EXPECT_FALSE(answer[1][0].contains("metadata"));
  EXPECT_NE(answer[1][0]["id"], entered["id"]);
}

// ---- Saves

struct SaveCase {
  const char* name;
  Method method;
  ns::Value options;
  // The HealthKit type identifier used to find the saved sample in the store.
  const char* type;
  const char* unit;  // the unit the stored value is read back in
  double stored;
  // What the callback receives, which is not always the value passed in: body fat answers its
  // fraction and heart rate answers 1.
  ns::Value result;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class BodySaves : public BodyMeasurements, public ::testing::WithParamInterface<SaveCase> {
 protected:
  // The one sample of the type that starts at the moment.
  std::vector<hk::SamplePtr> samplesAt(const char* type, ns::Date moment) {
    // A promise can't be copied, so the handler captures a shared pointer to it. This also keeps
    // the promise alive until the handler has run.
    auto found = std::make_shared<std::promise<std::vector<hk::SamplePtr>>>();
    // The strict start option admits only samples that start inside the window from moment to
    // moment.adding(1). The limit of 0 means no limit, so a duplicate save would show up in the
    // count.
    store_->executeQuery(std::make_shared<hk::SampleQuery>(
        hk::ObjectType::typeForIdentifier(type),
        hk::Predicate::predicateForSamplesWithStartDate(moment, moment.adding(1), hk::queryOptionStrictStartDate), 0,
        std::vector<hk::SortDescriptor>{},
        [found](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError) {
          // A query without results still fulfils the promise, with an empty list, so the wait
          // below ends either way.
          found->set_value(results.value_or(std::vector<hk::SamplePtr>{}));
        }));
    auto future = found->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }
};

// The first moment is where each sample must land. The second is a decoy one day later, given
// under the date key that the method should ignore.
constexpr const char* kSaveMoment = "2024-03-10T10:00:00.000+0530";
constexpr const char* kOtherMoment = "2024-03-11T10:00:00.000+0530";

TEST_P(BodySaves, StoresOneSampleAtTheMethodsDateAndAnswersAsTheTableSays) {
  const SaveCase& c = GetParam();
  std::string queue;
  ns::Value answer = call(c.method, c.options, &queue);
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  EXPECT_EQ(answer[1], c.result);
  EXPECT_EQ(queue, kStoreQueue);
  const ns::Date moment = *health::parseISO8601DateFromString(kSaveMoment);
  std::vector<hk::SamplePtr> saved = samplesAt(c.type, moment);
  // Guards the access to the first element and also catches a save that stores twice.
  ASSERT_EQ(saved.size(), 1u);
  const auto* sample = dynamic_cast<const hk::QuantitySample*>(saved[0].get());
  ASSERT_NE(sample, nullptr);
  EXPECT_NEAR(*sample->quantity().doubleValueForUnit(*hk::Unit::unitFromString(c.unit)), c.stored, 1e-9);
  // Saves are instantaneous samples, with the start and end equal, and carry no metadata.
  EXPECT_EQ(sample->endDate(), sample->startDate());
  EXPECT_FALSE(sample->metadata().has_value());
  EXPECT_TRUE(samplesAt(c.type, *health::parseISO8601DateFromString(kOtherMoment)).empty());
}

// Weight takes startDate over date, while BMI takes date over startDate; the first two rows pass
// both keys to prove it. Without a unit, height is in inches, temperature in Fahrenheit and lean
// mass in pounds. Body fat of 23.5 is divided by 100 and stored as 0.235, because the "%" unit
// counts 1 as the whole, and its "kg" option has no effect.
const SaveCase kSaveCases[] = {
    {"WeightAtItsStartDate", "saveWeight",
     {{"value", 80.5}, {"unit", "kg"}, {"startDate", kSaveMoment}, {"date", kOtherMoment}},
     "HKQuantityTypeIdentifierBodyMass", "kg", 80.5, 80.5},
    {"BmiAtItsDate", "saveBmi", {{"value", 23}, {"date", kSaveMoment}, {"startDate", kOtherMoment}},
     "HKQuantityTypeIdentifierBodyMassIndex", "count", 23, 23},
    {"HeightInInches", "saveHeight", {{"value", 70}, {"date", kSaveMoment}},
     "HKQuantityTypeIdentifierHeight", "in", 70, 70},
    {"WaistInCentimetres", "saveWaistCircumference", {{"value", 90}, {"unit", "cm"}, {"date", kSaveMoment}},
     "HKQuantityTypeIdentifierWaistCircumference", "cm", 90, 90},
    {"PeakFlow", "savePeakFlow", {{"value", 410}, {"date", kSaveMoment}},
     "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", "L/min", 410, 410},
    {"BodyFatAsAFraction", "saveBodyFatPercentage",
     {{"value", 23.5}, {"unit", "kg"}, {"date", kSaveMoment}}, "HKQuantityTypeIdentifierBodyFatPercentage", "%", 0.235,
     0.235},
    {"BodyTemperatureInFahrenheit", "saveBodyTemperature", {{"value", 98.6}, {"startDate", kSaveMoment}},
     "HKQuantityTypeIdentifierBodyTemperature", "degF", 98.6, 98.6},
    {"LeanBodyMassInPounds", "saveLeanBodyMass", {{"value", 120}, {"startDate", kSaveMoment}},
     "HKQuantityTypeIdentifierLeanBodyMass", "lb", 120, 120},
    {"HeartRateAnswersOne", "saveHeartRateSample", {{"value", 72}, {"date", kSaveMoment}},
     "HKQuantityTypeIdentifierHeartRate", "count/min", 72, 1},
};

INSTANTIATE_TEST_SUITE_P(Methods, BodySaves, ::testing::ValuesIn(kSaveCases), CaseName());

TEST_F(BodyMeasurements, SavesWithoutADateStoreTheCurrentMoment) {
  // The quarter second shows that milliseconds survive the save and the later read.
  const ns::Date now = *health::parseISO8601DateFromString("2024-04-01T09:15:00.250+0530");
  // The clock is shared static state, so it is set just around the two saves and put back before
  // any check runs.
  ns::Clock::setVirtual(now);
  // Null options are accepted: the value defaults to 0 and is really stored, as the read below
  // confirms.
  ns::Value zero = call("saveWeight", nullptr);
  ns::Value heart = call("saveHeartRateSample", {{"value", 72}});
  ns::Clock::useReal();
  EXPECT_EQ(zero, (ns::Value{nullptr, 0.0}));
  EXPECT_EQ(heart, (ns::Value{nullptr, 1}));
  // Starting at midnight on 1 April leaves out the imported March weights, so only the new sample
  // can be listed.
  ns::Value weights = call("getWeightSamples", {{"startDate", "2024-04-01T00:00:00.000+0530"}});
  ASSERT_EQ(weights[1].size(), 1u) << weights.dump();
  EXPECT_EQ(weights[1][0]["value"], 0.0);
  EXPECT_EQ(weights[1][0]["startDate"], "2024-04-01T09:15:00.250+0530");
}

}  // namespace
