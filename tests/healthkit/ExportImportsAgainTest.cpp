// An export holds only what its own import takes back: a stored record the import would refuse (a
// value out of range, a date without a text, an identifier that is no UUID, text that is not UTF-8)
// is named and left out, and what is written imports on a fresh device and exports to the same text.
#include "StoreFixture.h"
#include "tests/support/Patience.h"

#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthArchive.h"
#include "tests/support/HealthStoreSql.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using ns::Value;

// Eight samples, two activity summaries and three characteristics, the baseline that the tests'
// counts start from. The last digit of each uuid is how the faults and the tool's test pick a
// sample, so renumbering one breaks their SQL. The route ending in 5 refers to the workout ending
// in 4, which ties those two together. Several samples carry no "end", so the import has to take
// them that way.
const char* const kStore = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "uuid": "00000000-0000-4000-8000-000000000001",
   "start": "2024-03-05T08:00:00.000Z", "end": "2024-03-05T08:30:00.000Z", "value": 120, "device": "iPhone15,2"},
  {"type": "HKQuantityTypeIdentifierStepCount", "uuid": "00000000-0000-4000-8000-000000000002",
   "start": "2024-03-05T09:00:00.000Z", "value": 80},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "uuid": "00000000-0000-4000-8000-000000000003",
   "start": "2024-03-04T23:00:00.000Z", "end": "2024-03-05T06:00:00.000Z", "value": 0},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "00000000-0000-4000-8000-000000000004",
   "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37,
   "totalEnergyBurned": 410, "totalDistance": 6200, "events": [{"type": 1, "start": "2024-03-05T17:20:00.000Z"}]},
  {"type": "HKWorkoutRouteTypeIdentifier", "uuid": "00000000-0000-4000-8000-000000000005",
   "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z",
   "workout": "00000000-0000-4000-8000-000000000004",
   "locations": [{"latitude": 52.5, "longitude": 13.4, "altitude": 34, "timestamp": "2024-03-05T17:00:00.000Z"},
                 {"latitude": 52.51, "longitude": 13.41, "altitude": 35, "timestamp": "2024-03-05T17:01:00.000Z"}]},
  {"type": "HKDataTypeIdentifierHeartbeatSeries", "uuid": "00000000-0000-4000-8000-000000000006",
   "start": "2024-03-05T03:00:00.000Z", "beats": [{"time": 0}, {"time": 0.8}, {"time": 1.7, "gap": true}]},
  {"type": "HKDataTypeIdentifierElectrocardiogram", "uuid": "00000000-0000-4000-8000-000000000007",
   "start": "2024-03-05T10:00:00.000Z", "classification": 1, "averageHeartRate": 71, "samplingFrequency": 512,
   "voltages": [[0, 12.5], [0.001953125, 14]]},
  {"type": "HKClinicalTypeIdentifierAllergyRecord", "uuid": "00000000-0000-4000-8000-000000000008",
   "start": "2024-03-01T10:00:00.000Z", "displayName": "Peanuts",
   "fhir": {"resourceType": "AllergyIntolerance", "identifier": "a-1", "data": {"code": "peanut"}}}
 ],
 "characteristics": {"biologicalSex": "female", "bloodType": "O+", "dateOfBirth": "1990-06-15"},
 "activitySummaries": [
  {"date": "2024-03-04", "activeEnergyBurned": 410, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 25,
   "appleExerciseTimeGoal": 30, "appleStandHours": 9, "appleStandHoursGoal": 12},
  {"date": "2024-03-05", "activeEnergyBurned": 523.5, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 31,
   "appleExerciseTimeGoal": 30, "appleStandHours": 10, "appleStandHoursGoal": 12}]})";

// One way to damage the imported store, and what the export should then lack. The text in named
// must be spelled just as contents() spells it, because the same string is searched for in the
// error, in the log and in the list of what was written.
struct StoredFault {
  const char* name;
  const char* update;  // SQL run on the store after the import
  const char* named;   // what the export names as left out
  // The defaults fit the common case of one lost sample, so an entry without numbers means 1, 0,
  // 0. A fault in a summary has to set the first count back to 0, as in 0, 1, and one in a
  // characteristic writes 0, 0, 1.
  std::size_t samplesGone = 1, summariesGone = 0, characteristicsGone = 0;
};

// Each statement changes or deletes a single row of the store made from kStore. Where the
// identifier or the day itself is changed, named holds the new value, since that is all the export
// can find. RouteWithoutItsWorkout loses two samples: the SQL deletes the workout, and the export
// then refuses the route that refers to it, so the route is what gets named. BeatsOutOfOrder sets
// the second beat's time to 5, giving 0, 5, 1.7. In ClinicalDataNotAnObject the text null is valid
// JSON and is refused for not being an object.
const StoredFault kFaults[] = {
    {"NegativeSteps", "UPDATE samples SET value = -5 WHERE uuid = '00000000-0000-4000-8000-000000000002'",
     "00000000-0000-4000-8000-000000000002"},
    {"StartPastTheCalendar", "UPDATE samples SET start = 1e300 WHERE uuid = '00000000-0000-4000-8000-000000000002'",
     "00000000-0000-4000-8000-000000000002"},
    {"IdentifierNotAUUID", "UPDATE samples SET uuid = 'not-a-uuid' WHERE uuid = '00000000-0000-4000-8000-000000000002'",
     "not-a-uuid"},
    {"SleepValue99", "UPDATE samples SET value = 99 WHERE uuid = '00000000-0000-4000-8000-000000000003'",
     "00000000-0000-4000-8000-000000000003"},
    {"RouteLatitude999",
     "UPDATE samples SET series = json_set(series, '$[1][0]', 999) WHERE uuid = '00000000-0000-4000-8000-000000000005'",
     "00000000-0000-4000-8000-000000000005"},
    {"RouteWithoutItsWorkout", "DELETE FROM samples WHERE uuid = '00000000-0000-4000-8000-000000000004'",
     "00000000-0000-4000-8000-000000000005", 2},
    {"BeatsOutOfOrder",
     "UPDATE samples SET series = json_set(series, '$[1][0]', 5) WHERE uuid = '00000000-0000-4000-8000-000000000006'",
     "00000000-0000-4000-8000-000000000006"},
    {"NegativeAverageHeartRate",
     "UPDATE samples SET payload = json_set(payload, '$.averageHeartRate', -5) "
     "WHERE uuid = '00000000-0000-4000-8000-000000000007'",
     "00000000-0000-4000-8000-000000000007"},
    {"SamplingFrequencyBelowZero",
     "UPDATE samples SET payload = json_set(payload, '$.samplingFrequency', -1) "
     "WHERE uuid = '00000000-0000-4000-8000-000000000007'",
     "00000000-0000-4000-8000-000000000007"},
    {"ClinicalDataNotJSON",
     "UPDATE samples SET payload = json_set(payload, '$.data', 'not json') WHERE uuid = '00000000-0000-4000-8000-000000000008'",
     "00000000-0000-4000-8000-000000000008"},
    {"ClinicalDataNotAnObject",
     "UPDATE samples SET payload = json_set(payload, '$.data', 'null') WHERE uuid = '00000000-0000-4000-8000-000000000008'",
     "00000000-0000-4000-8000-000000000008"},
    {"DeviceNotUTF8", "UPDATE samples SET device = CAST(X'6950686F6E65FF' AS TEXT) "
                      "WHERE uuid = '00000000-0000-4000-8000-000000000001'",
     "00000000-0000-4000-8000-000000000001"},
    {"SummaryDayThatDoesNotExist", "UPDATE activity_summaries SET day = '2024-02-31' WHERE day = '2024-03-04'",
     "the activity summary of 2024-02-31", 0, 1},
    {"SummaryDayNotADay", "UPDATE activity_summaries SET day = 'yesterday' WHERE day = '2024-03-04'",
     "the activity summary of yesterday", 0, 1},
    {"SummaryEnergyBelowZero", "UPDATE activity_summaries SET energy = -5 WHERE day = '2024-03-04'",
     "the activity summary of 2024-03-04", 0, 1},
    {"BiologicalSexPastItsNames", "UPDATE characteristics SET value = '9' WHERE key = 'biologicalSex'",
     "the characteristic biologicalSex", 0, 0, 1},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of StoredFault.
// Without it a failing case would print the struct as raw bytes.
void PrintTo(const StoredFault& f, std::ostream* os) { *os << f.name; }

// Serves both the parameterized test and the plain TEST_F cases below. GetParam() may be called
// only in the former; GoogleTest aborts when a plain test asks for a parameter.
class ExportImportsAgain : public StoreTest, public ::testing::WithParamInterface<StoredFault> {
 protected:
  // Runs SQL straight on the store's file, as another program would.
  void sql(const std::string& text) { runOnHealthStoreFile(dir_, text); }
};

// The names of what the export holds: each sample's uuid, each summary's day, each characteristic.
std::string contents(const Value& document) {
  // Only the records' own names are gathered, not the whole text, because an identifier can also
  // occur inside another record, as the workout's uuid does in its route. The wording for
  // summaries and characteristics matches StoredFault::named.
  std::string out;
  for (const auto& r : document["samples"]) out += r["uuid"].get<std::string>() + "\n";
  for (const auto& s : document["activitySummaries"]) out += "the activity summary of " + s["date"].get<std::string>() + "\n";
  for (const auto& [key, value] : document["characteristics"].items()) out += "the characteristic " + key + "\n";
  return out;
}

// The order matters: the good document is imported first and damaged afterwards, because the
// import would turn the damaged values away and they could not reach the store by that path.
TEST_P(ExportImportsAgain, WhatImportWouldRefuseIsNamedAndLeftOut) {
  const StoredFault& fault = GetParam();
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(Value::parse(kStore)).ok());
  sql(fault.update);

  // Must exist before the export runs, so that the line about the omitted record is caught.
  ns::LogCapture log;
  std::ostringstream first;
  // A failed export still leaves usable output: the result reports the omission while the stream
  // holds the remaining records. The checks below rely on both.
  auto exported = hk::HealthArchive(*store_).exportJSON(first);
  ASSERT_FALSE(exported.ok()) << "an export that leaves a record out fails";
  const std::string why = exported.error().localizedDescription();
  EXPECT_NE(why.find(fault.named), std::string::npos) << why;
  EXPECT_TRUE(log.contains(fault.named)) << "the record left out is logged";

  // Everything else is written, and nothing of the record left out.
  Value written = Value::parse(first.str(), nullptr, false);
  // The parse above is told not to throw, so broken output shows up as a discarded value and the
  // raw text can be printed with the failure.
  ASSERT_FALSE(written.is_discarded()) << first.str();
  const std::string held = contents(written);
  EXPECT_EQ(held.find(fault.named), std::string::npos) << held;
  const Value given = Value::parse(kStore);
  // Counting catches a record that vanished without being named. With one bad sample 8 - 1 = 7
  // must remain, with the missing workout 8 - 2 = 6, and with a bad summary all 8 samples stay
  // while the summaries drop from 2 to 1.
  EXPECT_EQ(written["samples"].size(), given["samples"].size() - fault.samplesGone);
  EXPECT_EQ(written["activitySummaries"].size(), given["activitySummaries"].size() - fault.summariesGone);
  EXPECT_EQ(written["characteristics"].size(), given["characteristics"].size() - fault.characteristicsGone);

  // What is written imports on a fresh device and exports to the very same text.
  auto other = dir_.parent_path() / (dir_.filename().string() + "-again");
  // The directory is switched before the second store is constructed, so that it opens there, on
  // an empty device beside the first one.
  ns::Device::setDirectory(other);
  {
    // The inner scope destroys this store before its directory is deleted below.
    hk::HealthStore again;
    auto imported = hk::HealthArchive(again).importJSON(written);
    ASSERT_TRUE(imported.ok()) << imported.error().localizedDescription();
    std::ostringstream second;
    auto reexported = hk::HealthArchive(again).exportJSON(second);
    EXPECT_TRUE(reexported.ok()) << reexported.error().localizedDescription();
    // Comparing the text and not the parsed values also holds the order of records and the
    // formatting of numbers and dates steady across a round trip.
    EXPECT_EQ(second.str(), first.str());
  }
  // Queued work may outlast the store object, so the queues have to run dry before the files under
  // them are removed.
  dispatch::waitUntilIdle(patience::kSeconds);
  std::filesystem::remove_all(other);
  // Points the device back at the directory that store_ was opened in.
  ns::Device::setDirectory(dir_);
}

// The fault's name becomes part of the test's name, so it must be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(StoredFaults, ExportImportsAgain, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<StoredFault>& f) { return std::string(f.param.name); });

// The device tool writes the rest to standard output, names what it left out and why on standard
// error, and exits with status 1.
TEST_F(ExportImportsAgain, TheToolNamesWhatItLeftOutAndFails) {
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(Value::parse(kStore)).ok());
  sql("UPDATE samples SET uuid = 'not-a-uuid' WHERE uuid = '00000000-0000-4000-8000-000000000002'");
  const auto out = dir_ / "export.json", err = dir_ / "export.err";
  // The tool runs as a separate process on the same device directory. Single quotes keep paths
  // with spaces whole, and the two streams go to separate files so that the messages cannot mix
  // with the JSON.
  const std::string command = std::string(MOODMERE_BINARY_DIR) + "/device/moodmere-device --device '" + dir_.string() +
                              "' health export >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code, so WEXITSTATUS means something only after
  // WIFEXITED holds. A tool that the shell cannot find also exits normally, with 127, and is
  // caught by the comparison with 1.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::stringstream errors, written;
  errors << std::ifstream(err).rdbuf();
  written << std::ifstream(out).rdbuf();
  // Pins the count in its singular form, the stored identifier and the reason in brackets, so
  // rewording the message means changing this text too.
  EXPECT_NE(errors.str().find("1 record of the store would not import again and was left out: "
                              "not-a-uuid (\"uuid\" is not a UUID: not-a-uuid)"),
            std::string::npos)
      << errors.str();
  Value document = Value::parse(written.str());
  EXPECT_EQ(document["samples"].size(), Value::parse(kStore)["samples"].size() - 1);
}

// Without a fault the export is whole and the round trip is exact.
TEST_F(ExportImportsAgain, AWholeStoreExportsAndImportsAsItIs) {
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(Value::parse(kStore)).ok());
  std::ostringstream first;
  auto exported = hk::HealthArchive(*store_).exportJSON(first);
  ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
  Value written = Value::parse(first.str());
  EXPECT_EQ(written["samples"].size(), Value::parse(kStore)["samples"].size());
  // These two counts are literals, unlike the sample count above, so a summary or characteristic
  // added to kStore has to be counted here as well.
  EXPECT_EQ(written["activitySummaries"].size(), 2u);
  EXPECT_EQ(written["characteristics"].size(), 3u);
}

}  // namespace
