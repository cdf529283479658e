/*
 * Drives the save, read and delete methods for blood glucose, carbohydrates and insulin, and
 * checks the answers as a JavaScript caller would receive them. The round trips save a sample,
 * find it again by the identifier the save returned, and delete it by the same identifier. The
 * refusal rows show that bad input leaves the store as it was, and the failure rows inject a store
 * error and look for it in both the log and the answer. The fixtures begin with an empty store, so
 * a read lists just what the test has saved. An answer holds null and then the result on success,
 * or the error alone.
 */
#include "ImportedStore.h"

#include "platform/foundation/UUID.h"
#include "platform/healthkit/HealthError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

using Method = std::string_view;  // an exported method's JavaScript name, as the fixture calls it

constexpr const char* kResultsMoment = "2024-03-10T08:00:00.000+0530";
constexpr const char* kResultsLater = "2024-03-10T08:30:00.000+0530";
// Midnight before both moments above, so a read from here finds samples saved at either. The March
// 1st dates in the round trip rows lie before it, so a save that used an option it should ignore
// would drop out of the read.
constexpr const char* kResultsDay = "2024-03-10T00:00:00.000+0530";
constexpr double kMgPerDlPerMmolPerL = 180.15588000005408 / 10;

class ResultsMethods : public ImportedStore {
 protected:
  bool importsFixture() const override { return false; }
  // Reads a list and unwraps it from the answer. The check is an EXPECT because GoogleTest's fatal
  // assertions can only be used in functions that return void.
  ns::Value listed(Method read, ns::Value options = {{"startDate", kResultsDay}}) {
    ns::Value answer = call(read, options);
    EXPECT_TRUE(answer[0].is_null()) << answer.dump();
    return answer[1];
  }
};

// One kind: its save, read and delete.
struct RoundTripCase {
  const char* name;
  Method save;
  Method read;
  Method remove;
  ns::Value saveOptions;
  ns::Value readOptions;  // besides the start
  // Can differ from the number saved when the read asks for another unit: 30 grams of
  // carbohydrates read in kg are 0.03.
  double value;           // as the read answers it
  // Start and end are compared as text, so they are written just as the read formats them, with
  // milliseconds and offset.
  const char* start;
  const char* end;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ResultsRoundTrip : public ResultsMethods, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(ResultsRoundTrip, SavedSampleIsReadAndDeletedByItsIdentifier) {
  const RoundTripCase& c = GetParam();
  std::string queue;
  ns::Value saved = call(c.save, c.saveOptions, &queue);
  // The steps below need the identifier in the second element, so a failed save ends the test
  // here.
  ASSERT_TRUE(saved[0].is_null()) << saved.dump();
  ASSERT_TRUE(saved[1].is_string());
  const std::string id = saved[1].get<std::string>();
  EXPECT_TRUE(ns::UUID::fromString(id).has_value()) << id;
  EXPECT_EQ(queue, kStoreQueue);

  // GetParam() returns a const row shared by the suite, so the start is added to a copy.
  ns::Value readOptions = c.readOptions;
  readOptions["startDate"] = kResultsDay;
  ns::Value records = listed(c.read, readOptions);
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["id"], id);
  // Reading may convert units in floating point, so the value is compared within a tolerance.
  EXPECT_NEAR(records[0]["value"].get<double>(), c.value, 1e-9);
  EXPECT_EQ(records[0]["startDate"], c.start);
  EXPECT_EQ(records[0]["endDate"], c.end);
  EXPECT_EQ(records[0]["metadata"], (ns::Value{{"HKWasUserEntered", true}, {"note", "after lunch"}, {"strip", 4}}));

  // A delete answers how many objects it removed. An identifier that matches nothing is still a
  // success, with a count of 0, as the repeated delete at the end shows.
  ns::Value deleted = call(c.remove, id, &queue);
  EXPECT_EQ(deleted, (ns::Value{nullptr, 1}));
  EXPECT_EQ(queue, kStoreQueue);
  EXPECT_EQ(listed(c.read, readOptions), ns::Value::array());
  // Gone already: the store's own answer.
  EXPECT_EQ(call(c.remove, id), (ns::Value{nullptr, 0}));
}

// HKWasUserEntered is a key HealthKit defines, and its value has to be a boolean; a refusal row
// below passes text instead. The other two are free keys, one with text and one with a number.
// This must stay above the round trip table, whose rows read it while they are being built.
const ns::Value kResultsMetadata = {{"note", "after lunch"}, {"strip", 4}, {"HKWasUserEntered", true}};

// Takes the options by value, so a row can pass a braced literal and get it back with the metadata
// added.
ns::Value resultsSaveOptions(ns::Value options) {
  options["metadata"] = kResultsMetadata;
  return options;
}

// The rows pin which options each kind obeys. Glucose prefers startDate to date: given 08:00 and
// 08:30 it is saved at 08:00, and without an endDate it ends where it starts. Carbohydrates use
// date alone and ignore startDate and endDate. Insulin uses startDate and endDate, and ignores
// both date and unit, so 4 saved and read with "kg" is still 4.
const RoundTripCase kRoundTripCases[] = {
    {"GlucoseInMillimolesAtItsDate", "saveBloodGlucoseSample", "getBloodGlucoseSamples",
     "deleteBloodGlucoseSample", resultsSaveOptions({{"value", 5.5}, {"date", kResultsMoment}}),
     ns::Value::object(), 5.5, kResultsMoment, kResultsMoment},
    {"GlucoseSavedAndReadInMilligrams", "saveBloodGlucoseSample", "getBloodGlucoseSamples",
     "deleteBloodGlucoseSample",
     resultsSaveOptions({{"value", 99}, {"unit", "mgPerdL"}, {"startDate", kResultsMoment}, {"date", kResultsLater}}),
     {{"unit", "mgPerdL"}}, 99, kResultsMoment, kResultsMoment},
    {"GlucoseOverARange", "saveBloodGlucoseSample", "getBloodGlucoseSamples",
     "deleteBloodGlucoseSample",
     resultsSaveOptions({{"value", 6}, {"startDate", kResultsMoment}, {"endDate", kResultsLater}}), ns::Value::object(),
     6, kResultsMoment, kResultsLater},
    {"CarbohydratesIgnoreStartAndEnd", "saveCarbohydratesSample", "getCarbohydratesSamples",
     "deleteCarbohydratesSample",
     resultsSaveOptions({{"value", 45}, {"date", kResultsMoment}, {"startDate", "2024-03-01T00:00:00.000+0530"},
                         {"endDate", "2024-03-01T00:00:00.000+0530"}}),
     ns::Value::object(), 45, kResultsMoment, kResultsMoment},
    {"CarbohydratesInKilograms", "saveCarbohydratesSample", "getCarbohydratesSamples",
     "deleteCarbohydratesSample", resultsSaveOptions({{"value", 30}, {"date", kResultsMoment}}),
     {{"unit", "kg"}}, 0.03, kResultsMoment, kResultsMoment},
    {"InsulinIgnoresUnitAndDate", "saveInsulinDeliverySample", "getInsulinDeliverySamples",
     "deleteInsulinDeliverySample",
     resultsSaveOptions({{"value", 4}, {"unit", "kg"}, {"startDate", kResultsMoment}, {"endDate", kResultsLater},
                         {"date", "2024-03-01T00:00:00.000+0530"}}),
     {{"unit", "kg"}}, 4, kResultsMoment, kResultsLater},
};

INSTANTIATE_TEST_SUITE_P(Methods, ResultsRoundTrip, ::testing::ValuesIn(kRoundTripCases), CaseName());

TEST_F(ResultsMethods, GlucoseReadsInMillimolesUnlessAskedForMilligrams) {
  ASSERT_TRUE(call("saveBloodGlucoseSample", {{"value", 10}, {"date", kResultsMoment}})[0].is_null());
  EXPECT_NEAR(listed("getBloodGlucoseSamples")[0]["value"].get<double>(), 10, 1e-9);
  // Passing options replaces the helper's default argument, so the start has to be given again
  // along with the unit.
  ns::Value inMilligrams =
      listed("getBloodGlucoseSamples", {{"startDate", kResultsDay}, {"unit", "mgPerdL"}});
  // 10 mmol/L should read as about 180.156 mg/dL.
  EXPECT_NEAR(inMilligrams[0]["value"].get<double>(), 10 * kMgPerDlPerMmolPerL, 1e-9);
}

TEST_F(ResultsMethods, ADeleteMatchesTheIdentifierInEitherCaseAndOnlyItsKind) {
  ns::Value glucose = call("saveBloodGlucoseSample", {{"value", 5}, {"date", kResultsMoment}});
  ns::Value carbohydrates = call("saveCarbohydratesSample", {{"value", 20}, {"date", kResultsMoment}});
  std::string lower = glucose[1].get<std::string>();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // Has to run while the glucose sample still exists. After the proper delete a count of 0 would
  // no longer show that the kind is checked.
  EXPECT_EQ(call("deleteCarbohydratesSample", glucose[1]), (ns::Value{nullptr, 0}));
  EXPECT_EQ(call("deleteBloodGlucoseSample", lower), (ns::Value{nullptr, 1}));
  EXPECT_EQ(listed("getBloodGlucoseSamples"), ns::Value::array());
  EXPECT_EQ(listed("getCarbohydratesSamples").size(), 1u);
  EXPECT_NE(carbohydrates[1], glucose[1]);
}

struct ResultsRefusalCase {
  const char* name;
  Method method;
  // For the delete methods this is the bare identifier, not a dictionary, which is why those rows
  // hold a string, a number or null.
  ns::Value options;
  const char* message;  // what the answer's message starts with
};

void PrintTo(const ResultsRefusalCase& c, std::ostream* os) { *os << c.name; }

class ResultsRefusals : public ResultsMethods, public ::testing::WithParamInterface<ResultsRefusalCase> {};

// Refused before the store is asked: nothing saved, nothing deleted.
TEST_P(ResultsRefusals, AnswerOnceAndChangeNothing) {
  const ResultsRefusalCase& c = GetParam();
  // Gives a wrongly accepted delete something to remove. The identifier is compared at the end, so
  // a sample replaced by another would be noticed as well.
  ns::Value kept = call("saveBloodGlucoseSample", {{"value", 5}, {"date", kResultsMoment}});
  ASSERT_TRUE(kept[0].is_null()) << kept.dump();
  ns::Value answer = call(c.method, c.options);
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  // Only the beginning is compared, which leaves room for the detail a method may add after its
  // own text.
  EXPECT_THAT(answer[0]["message"].get<std::string>(), ::testing::StartsWith(c.message));
  // The range starts in 2000, so a sample that a refused save had stored under an unexpected date
  // would still be listed.
  ns::Value glucose = listed("getBloodGlucoseSamples", {{"startDate", "2000-01-01T00:00:00.000+0530"}});
  ASSERT_EQ(glucose.size(), 1u) << glucose.dump();
  EXPECT_EQ(glucose[0]["id"], kept[1]);
  EXPECT_EQ(listed("getCarbohydratesSamples", {{"startDate", "2000-01-01T00:00:00.000+0530"}}),
            ns::Value::array());
  EXPECT_EQ(listed("getInsulinDeliverySamples", {{"startDate", "2000-01-01T00:00:00.000+0530"}}),
            ns::Value::array());
}

constexpr const char* kGlucoseSaveError = "An error occured while saving the glucose sample";
constexpr const char* kGlucoseDeleteError = "An error occured while deleting the glucose sample";

// Some rows also pin which check comes first or which option is named. The glucose row with unit
// "cm" and start "soon" is wrong twice and expects the unit's error, so the unit is checked before
// the dates. When the start came from date, the message about a too early end names date instead
// of startDate.
const ResultsRefusalCase kRefusalCases[] = {
    {"GlucoseReadWithoutStart", "getBloodGlucoseSamples", ns::Value::object(),
     "startDate is required in options"},
    {"CarbohydratesReadWithAMalformedStart", "getCarbohydratesSamples", {{"startDate", "2024-03-10"}},
     "startDate is required in options"},
    {"InsulinReadWithoutOptions", "getInsulinDeliverySamples", nullptr,
     "startDate is required in options"},
    {"DeleteOfNoUUID", "deleteBloodGlucoseSample", "not-a-sample", kGlucoseDeleteError},
    {"DeleteOfAnEmptyIdentifier", "deleteBloodGlucoseSample", "", kGlucoseDeleteError},
    {"DeleteOfANumber", "deleteBloodGlucoseSample", 42, kGlucoseDeleteError},
    {"DeleteOfNull", "deleteBloodGlucoseSample", nullptr, kGlucoseDeleteError},
    {"GlucoseEndingBeforeItStarts", "saveBloodGlucoseSample",
     {{"value", 5}, {"startDate", kResultsLater}, {"endDate", kResultsMoment}}, "endDate must not be before startDate"},
    {"GlucoseEndingBeforeItsDate", "saveBloodGlucoseSample",
     {{"value", 5}, {"date", kResultsLater}, {"endDate", kResultsMoment}}, "endDate must not be before date"},
    {"InsulinEndingBeforeItStarts", "saveInsulinDeliverySample",
     {{"value", 2}, {"startDate", kResultsLater}, {"endDate", kResultsMoment}}, "endDate must not be before startDate"},
    {"GlucoseAtAnUnparsableStart", "saveBloodGlucoseSample", {{"value", 5}, {"startDate", "soon"}},
     "startDate is not a valid date"},
    {"GlucoseWithAnUnparsableEnd", "saveBloodGlucoseSample",
     {{"value", 5}, {"startDate", kResultsMoment}, {"endDate", "later"}}, "endDate is not a valid date"},
    {"CarbohydratesAtAnUnparsableDate", "saveCarbohydratesSample", {{"value", 5}, {"date", "today"}},
     "date is not a valid date"},
    {"GlucoseInAnotherDimensionBeforeItsDates", "saveBloodGlucoseSample",
     {{"value", 5}, {"unit", "cm"}, {"startDate", "soon"}}, kGlucoseSaveError},
    {"CarbohydratesInAnotherDimension", "saveCarbohydratesSample", {{"value", 5}, {"unit", "mmolPerL"}},
     "An error occured while saving the carbohydrate sample"},
    {"MetadataWithAList", "saveCarbohydratesSample", {{"value", 5}, {"metadata", {{"tags", {1, 2}}}}},
     "Invalid metadata value for key tags"},
    {"MetadataWithANull", "saveInsulinDeliverySample", {{"value", 1}, {"metadata", {{"pump", nullptr}}}},
     "Invalid metadata value for key pump"},
    {"MetadataThatIsNoDictionary", "saveBloodGlucoseSample", {{"value", 5}, {"metadata", "fasting"}},
     "Metadata must be a dictionary"},
    {"ManualEntryThatIsNoBoolean", "saveBloodGlucoseSample",
     {{"value", 5}, {"metadata", {{"HKWasUserEntered", "yes"}}}}, kGlucoseSaveError},
};

INSTANTIATE_TEST_SUITE_P(Methods, ResultsRefusals, ::testing::ValuesIn(kRefusalCases), CaseName());

struct ResultsFailureCase {
  const char* name;
  Method method;
  ns::Value options;
  // Must be the kind of work the method does: sample for reads, save for saves and deleteObjects
  // for deletes. With another kind the call would not meet the injected error.
  hk::testing::QueryKind failing;
  // A format rather than finished text: %@ marks where the text of the error goes.
  const char* logLine;
};

void PrintTo(const ResultsFailureCase& c, std::ostream* os) { *os << c.name; }

class ResultsFailures : public ResultsMethods, public ::testing::WithParamInterface<ResultsFailureCase> {};

TEST_P(ResultsFailures, LogAndAnswerTheRowsText) {
  const ResultsFailureCase& c = GetParam();
  hk::testing::failQueries(c.failing, hk::makeError(hk::ErrorCode::databaseInaccessible, "The store is locked"));
  ns::LogCapture log;
  ns::Value answer = call(c.method, c.options);
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  // Filling the format for a glucose read gives "An error occured while retrieving the glucose
  // sample The store is locked. The error was: ".
  const std::string line = ns::formatLine(c.logLine, {"The store is locked"});
  EXPECT_TRUE(log.contains(line)) << line;
  // The whole line is pinned in the log, while the answer only has to carry the store's text
  // somewhere in its message.
  EXPECT_THAT(answer[0]["message"].get<std::string>(), ::testing::HasSubstr("The store is locked"));
}

using QK = hk::testing::QueryKind;
const ns::Value kResultsRange = {{"startDate", kResultsDay}};
// Has to be a well-formed UUID, because the delete methods refuse other text before they ask the
// store. No saved sample needs to carry it, as the injected failure is what gets answered.
const ns::Value kResultsUUID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

const ResultsFailureCase kFailureCases[] = {
    {"GlucoseRead", "getBloodGlucoseSamples", kResultsRange, QK::sample,
     "An error occured while retrieving the glucose sample %@. The error was: "},
    {"CarbohydratesRead", "getCarbohydratesSamples", kResultsRange, QK::sample,
     "An error occured while retrieving the carbohydates sample %@. The error was: "},
    {"InsulinRead", "getInsulinDeliverySamples", kResultsRange, QK::sample,
     "An error occured while retrieving the insulin delivery sample %@. The error was: "},
    {"GlucoseSave", "saveBloodGlucoseSample", {{"value", 5}}, QK::save,
     "An error occured while saving the glucose sample %@. The error was: "},
    {"CarbohydratesSave", "saveCarbohydratesSample", {{"value", 5}}, QK::save,
     "An error occured while saving the carbohydrate sample %@. The error was: "},
    {"InsulinSave", "saveInsulinDeliverySample", {{"value", 5}}, QK::save,
     "An error occured while saving the insulin sample %@. The error was: "},
    {"GlucoseDelete", "deleteBloodGlucoseSample", kResultsUUID, QK::deleteObjects,
     "An error occured while deleting the glucose sample %@. The error was: "},
    {"CarbohydratesDelete", "deleteCarbohydratesSample", kResultsUUID, QK::deleteObjects,
     "An error occured while deleting the carbohydrate sample %@. The error was: "},
    {"InsulinDelete", "deleteInsulinDeliverySample", kResultsUUID, QK::deleteObjects,
     "An error occured while deleting the insulin delivery sample %@. The error was: "},
};

INSTANTIATE_TEST_SUITE_P(Methods, ResultsFailures, ::testing::ValuesIn(kFailureCases), CaseName());

}  // namespace
