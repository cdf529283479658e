/*
 * Checks the errors that the exported quantity methods answer for missing dates, mismatched units,
 * refused values and a failing store. Each table row gives a method, its options, an optional kind
 * of store work to fail and the expected texts, and one parameterised test plays the rows. The
 * failure and the log capture have to be in place before the method is called. A second fixture,
 * whose store is empty, covers the latest-value methods when there is nothing to find.
 */
#include "ImportedStore.h"

#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Injected as the store's error text. Rows that expect it behind a method's own prefix spell it
// out in full, so a change here has to be made in those rows as well.
constexpr const char* kLocked = "The store is locked";

using Method = std::string_view;  // an exported method's JavaScript name
using Kind = hk::testing::QueryKind;

// Rows fill this by position, and several neighbouring fields are plain strings. Swapping two of
// them still compiles, so the field order and the rows must change together.
struct ErrorCase {
  const char* name;
  Method method;
  // A null value, written nullptr in the rows, stands for a call made without options.
  ns::Value options;
  std::optional<Kind> failing;  // a kind of store work that fails with kLocked
  // Compared whole, so the spacing and spelling of the text are part of what the row expects.
  const char* message;
  // React Native builds the code of a converted error from E, the error's domain in capitals and
  // its number. The domain com.apple.healthkit with 6, the number for an inaccessible database,
  // gives ECOM.APPLE.HEALTHKIT6. EUNSPECIFIED is its code for an error that carries none of its
  // own.
  const char* code;
  const char* logLine;  // "" when nothing is logged
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a row by its
// name. Without it, a failing row would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The base is already a test fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class QuantityMethodErrors : public ImportedStore, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(QuantityMethodErrors, AnswerOnceWithTheRowsError) {
  const ErrorCase& c = GetParam();
  // Has to come before the call, since the method runs its query during it. Rows with an empty
  // failing field leave the store working, so their error must come from the method's own checks.
  if (c.failing) hk::testing::failQueries(*c.failing, hk::makeError(hk::ErrorCode::databaseInaccessible, kLocked));
  ns::LogCapture log;
  ns::Value answer = call(c.method, c.options);
  // An error answer has exactly one element. This is an ASSERT because the lines below index into
  // the answer.
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  EXPECT_EQ(answer[0]["message"], c.message);
  EXPECT_EQ(answer[0]["code"], c.code);
  // Only rows that name a log line are checked for one. The match is by containment, so a row may
  // give just the beginning, as the blood pressure row does by stopping at "Unit lb".
  if (*c.logLine != '\0') {
    EXPECT_TRUE(log.contains(c.logLine)) << (log.lines().empty() ? "" : log.lines().front());
  }
}

const ns::Value kRange = {{"startDate", kFromMarch4}};
// The end is well formed, so a refusal can only be due to the missing start.
const ns::Value kNoStart = {{"endDate", "2024-03-07T00:00:00.000+0530"}};
// Differs from the accepted form in lacking the milliseconds. The read rows expect the same answer
// as for a missing start, while the save rows expect a malformed date to be named as invalid.
const ns::Value kMalformedStart = {{"startDate", "2024-03-04T00:00:00+0530"}};
constexpr const char* kStartRequired = "startDate is required in options";

// Two forms of error recur in the rows. A converted error keeps its own text and code, while a
// logged one puts the method's prefix in front and answers EUNSPECIFIED. The prefix is often
// joined with no separator, so "error getting latest height" runs straight into "Unit kg", whereas
// the log line has a colon and a space between them. A heart rate of -99 is expected to be
// answered as if no value had been given. The shared option values must stay defined above this
// table, because the rows copy them during static initialisation, which follows the order of
// definition.
const ErrorCase kErrorCases[] = {
    // Date ranges without a usable start.
    {"WeightSamplesWithoutStart", "getWeightSamples", kNoStart, {}, kStartRequired, "EUNSPECIFIED", ""},
    {"WeightSamplesWithoutOptions", "getWeightSamples", nullptr, {}, kStartRequired, "EUNSPECIFIED", ""},
    {"HeightSamplesWithAMalformedStart", "getHeightSamples", kMalformedStart, {}, kStartRequired,
     "EUNSPECIFIED", ""},
    {"BodyFatSamplesWithoutStart", "getBodyFatPercentageSamples", kNoStart, {}, kStartRequired,
     "EUNSPECIFIED", ""},
    {"HeartRateSamplesWithoutStart", "getHeartRateSamples", kNoStart, {}, kStartRequired, "EUNSPECIFIED",
     ""},
    {"OxygenSaturationWithoutOptions", "getOxygenSaturationSamples", nullptr, {}, kStartRequired,
     "EUNSPECIFIED", ""},
    {"BloodPressureWithoutStart", "getBloodPressureSamples", kNoStart, {}, kStartRequired, "EUNSPECIFIED",
     ""},
    {"HeartbeatSeriesWithAMalformedStart", "getHeartbeatSeriesSamples", kMalformedStart, {},
     kStartRequired, "EUNSPECIFIED", ""},
    {"ElectrocardiogramsWithoutOptions", "getElectrocardiogramSamples", nullptr, {}, kStartRequired,
     "EUNSPECIFIED", ""},
    // Units of another dimension than the type's.
    {"WeightSamplesInCentimetres", "getWeightSamples", {{"startDate", kFromMarch4}, {"unit", "cm"}}, {},
     "Unit cm is not compatible with HKQuantityTypeIdentifierBodyMass", "EVITALHOLD2", ""},
    {"LatestHeightInKilograms", "getLatestHeight", {{"unit", "kg"}}, {},
     "error getting latest heightUnit kg is not compatible with HKQuantityTypeIdentifierHeight", "EUNSPECIFIED",
     "error getting latest height: Unit kg is not compatible with HKQuantityTypeIdentifierHeight"},
    {"BloodPressureInPounds", "getBloodPressureSamples", {{"startDate", kFromMarch4}, {"unit", "pound"}}, {},
     "error getting blood pressure samples:Unit lb is not compatible with HKQuantityTypeIdentifierBloodPressureSystolic",
     "EUNSPECIFIED", "error getting blood pressure samples: Unit lb"},
    {"SaveWeightInMetres", "saveWeight", {{"value", 70}, {"unit", "meter"}}, {},
     "Unit m is not compatible with HKQuantityTypeIdentifierBodyMass", "EVITALHOLD2", ""},
    {"SaveHeartRateAsACount", "saveHeartRateSample", {{"value", 70}, {"unit", "count"}}, {},
     "An error occured saving the heart rate sampleUnit count is not compatible with HKQuantityTypeIdentifierHeartRate",
     "EUNSPECIFIED", "An error occured saving the heart rate sample: Unit count"},
    // Save options.
    {"SaveWeightWithAMalformedStart", "saveWeight", {{"value", 70}, {"startDate", "yesterday"}}, {},
     "startDate is not a valid date", "EUNSPECIFIED", ""},
    {"SaveBmiWithAMalformedDate", "saveBmi", {{"value", 22}, {"date", "2024-03-05"}}, {},
     "date is not a valid date", "EUNSPECIFIED", ""},
    {"SaveHeartRateWithAMalformedDate", "saveHeartRateSample", {{"value", 72}, {"date", "now"}}, {},
     "date is not a valid date", "EUNSPECIFIED", ""},
    {"SaveHeartRateWithoutValue", "saveHeartRateSample", nullptr, {},
     "heartRateValue is required in options", "EUNSPECIFIED", ""},
    {"SaveHeartRateOfMinus99", "saveHeartRateSample", {{"value", -99}}, {},
     "heartRateValue is required in options", "EUNSPECIFIED", ""},
    // A refused value is shown as it was given, in the unit given, short whatever its size.
    {"SaveNegativeWeight", "saveWeight", {{"value", -5}}, {},
     "Value -5 lb is out of range for HKQuantityTypeIdentifierBodyMass", "ECOM.APPLE.HEALTHKIT3", ""},
    {"SaveNegativeWeightInKilograms", "saveWeight", {{"value", -70.25}, {"unit", "kg"}}, {},
     "Value -70.25 kg is out of range for HKQuantityTypeIdentifierBodyMass", "ECOM.APPLE.HEALTHKIT3", ""},
    {"SaveStepsOfMinus1e308", "saveSteps", {{"value", -1e308}, {"startDate", kFromMarch4}}, {},
     "Value -1e+308 count is out of range for HKQuantityTypeIdentifierStepCount", "ECOM.APPLE.HEALTHKIT3", ""},
    {"SaveBodyFatOf150Percent", "saveBodyFatPercentage", {{"value", 150}}, {},
     "error saving body fat percent sampleValue 150 % is out of range for HKQuantityTypeIdentifierBodyFatPercentage",
     "EUNSPECIFIED",
     "error saving body fat percent sample: Value 150 % is out of range for HKQuantityTypeIdentifierBodyFatPercentage"},
    {"SaveBodyFatOfMinusATenth", "saveBodyFatPercentage", {{"value", -0.1}}, {},
     "error saving body fat percent sampleValue -0.1 % is out of range for HKQuantityTypeIdentifierBodyFatPercentage",
     "EUNSPECIFIED",
     "error saving body fat percent sample: Value -0.1 % is out of range for HKQuantityTypeIdentifierBodyFatPercentage"},
    // The store fails: each row's own form.
    {"LatestWeightConverted", "getLatestWeight", nullptr, Kind::sample, kLocked, "ECOM.APPLE.HEALTHKIT6",
     ""},
    {"LatestPeakFlowLogged", "getLatestPeakFlow", nullptr, Kind::sample,
     "error getting latest peak flowThe store is locked", "EUNSPECIFIED",
     "error getting latest peak flow: The store is locked"},
    {"WeightSamplesConverted", "getWeightSamples", kRange, Kind::sample, kLocked, "ECOM.APPLE.HEALTHKIT6",
     ""},
    {"LeanBodyMassSamplesLogged", "getLeanBodyMassSamples", kRange, Kind::sample,
     "error getting lean body mass samples:The store is locked", "EUNSPECIFIED",
     "error getting lean body mass samples: The store is locked"},
    {"RestingHeartRateLoggedAsHeartRate", "getRestingHeartRate", kRange, Kind::sample,
     "error getting heart rate samples:The store is locked", "EUNSPECIFIED",
     "error getting heart rate samples: The store is locked"},
    {"RestingHeartRateSamplesConverted", "getRestingHeartRateSamples", kRange, Kind::sample, kLocked,
     "ECOM.APPLE.HEALTHKIT6", ""},
    {"Vo2MaxFormatted", "getVo2MaxSamples", nullptr, Kind::sample,
     "error getting Vo2Max samples: The store is locked", "EUNSPECIFIED",
     "error getting Vo2Max samples: The store is locked"},
    {"BloodPressureLogged", "getBloodPressureSamples", kRange, Kind::sample,
     "error getting blood pressure samples:The store is locked", "EUNSPECIFIED",
     "error getting blood pressure samples: The store is locked"},
    {"HeartbeatSeriesConverted", "getHeartbeatSeriesSamples", kRange, Kind::sample, kLocked,
     "ECOM.APPLE.HEALTHKIT6", ""},
    {"SaveHeightConverted", "saveHeight", {{"value", 70}}, Kind::save, kLocked, "ECOM.APPLE.HEALTHKIT6",
     ""},
    {"SaveBodyFatLogged", "saveBodyFatPercentage", {{"value", 20}}, Kind::save,
     "error saving body fat percent sampleThe store is locked", "EUNSPECIFIED",
     "error saving body fat percent sample: The store is locked"},
    {"SaveHeartRateLogged", "saveHeartRateSample", {{"value", 70}}, Kind::save,
     "An error occured saving the heart rate sampleThe store is locked", "EUNSPECIFIED",
     "An error occured saving the heart rate sample: The store is locked"},
};

// GoogleTest accepts only letters, digits and underscores in the name of a parameterised instance
// and refuses duplicates, so keep row names in that form and distinct.
INSTANTIATE_TEST_SUITE_P(Methods, QuantityMethodErrors, ::testing::ValuesIn(kErrorCases), CaseName());

// An empty store has no latest value: each method answers its error, made from no store error.
class EmptyStore : public ImportedStore {
 protected:
  bool importsFixture() const override { return false; }
};

// With no sample and no store error, the converting methods answer "Unknown error" and the logging
// ones answer their bare prefix. Their log lines show "(null)" where the text of an error would
// stand.
TEST_F(EmptyStore, LatestValuesAnswerTheirErrors) {
  struct Case {
    Method method;
    const char* message;
    const char* logLine;
  };
  const Case cases[] = {
      {"getLatestWeight", "Unknown error", ""},
      {"getLatestBmi", "Unknown error", ""},
      {"getLatestHeight", "error getting latest height", "error getting latest height: (null)"},
      {"getLatestWaistCircumference", "error getting latest wait circumference",
       "error getting latest waist circumference: (null)"},
      {"getLatestPeakFlow", "error getting latest peak flow", "error getting latest peak flow: (null)"},
      {"getLatestBodyFatPercentage", "Unknown error", ""},
      {"getLatestLeanBodyMass", "Unknown error", ""},
  };
  for (const Case& c : cases) {
    // A new capture for each method keeps a line logged by an earlier one from satisfying a later
    // check.
    ns::LogCapture log;
    ns::Value answer = call(c.method, ns::Value::object());
    ASSERT_EQ(answer.size(), 1u) << answer.dump();
    EXPECT_EQ(answer[0]["message"], c.message);
    EXPECT_EQ(answer[0]["code"], "EUNSPECIFIED");
    if (*c.logLine != '\0') {
      EXPECT_TRUE(log.contains(c.logLine)) << c.message;
    }
  }
  // Empty lists are no error.
  EXPECT_EQ(call("getWeightSamples", {{"startDate", kFromMarch4}}), (ns::Value{nullptr, ns::Value::array()}));
  // A successful answer has two elements, null in the error's place and then the result, so an
  // empty list can be told from a failure by its shape alone.
  EXPECT_EQ(call("getElectrocardiogramSamples", {{"startDate", kFromMarch4}}),
            (ns::Value{nullptr, ns::Value::array()}));
}

}  // namespace
