/*
 * Calls the exported vital sign methods by their JavaScript names and compares the answers with
 * the samples that the base fixture imported. An answer is an array: null and then the list on
 * success, or the error alone on failure. Plain quantity methods share one parameterized test
 * driven by a table. Blood pressure, heartbeat series and electrocardiograms have records of their
 * own shape and get separate tests. The last two tests cover a failing query inside a list and the
 * number of settings reads a list costs.
 */
#include "ImportedStore.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Midnight on the device, which is 18:30 UTC on the 4th.
constexpr const char* kMarch5 = "2024-03-05T00:00:00.000+0530";

using Method = std::string_view;  // an exported method's JavaScript name

// Adds nothing to ImportedStore, but gives the tests below a suite name of their own and
// VitalSamples its base.
class VitalSigns : public ImportedStore {};

// One row of the table: the method, the options passed to it and the values expected, in the order
// of the answer.
struct VitalSamplesCase {
  const char* name;
  Method method;
  ns::Value options;
  std::vector<double> values;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const VitalSamplesCase& c, std::ostream* os) { *os << c.name; }

class VitalSamples : public VitalSigns, public ::testing::WithParamInterface<VitalSamplesCase> {};

TEST_P(VitalSamples, ListsTheRangeInTheMethodsUnit) {
  const VitalSamplesCase& c = GetParam();
  std::string queue;
  ns::Value answer = call(c.method, c.options, &queue);
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  std::vector<double> values;
  for (const ns::Value& record : answer[1]) values.push_back(record["value"].get<double>());
  // The sizes must agree before the loop, which indexes both lists by the same position.
  ASSERT_EQ(values.size(), c.values.size()) << answer.dump();
  // Converted values need the tolerance: 36.8 degrees Celsius are 36.8 * 9 / 5 + 32 = 98.24
  // Fahrenheit, which need not come out to the last bit.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-9) << i;
  EXPECT_EQ(queue, kGlobalQueue);
}

// Without "ascending" the newest sample comes first, and the limit cuts after ordering, so the
// oldest two heart rates are 60 and 72. Ending at 23:00 drops the 90 and leaves 72 and 60. The VO2
// max rows show that the start date may be missing, that null options act like empty ones, and
// that the one reading of 42 lies outside the range from kFromMarch4, which gives an empty list
// and no error.
const VitalSamplesCase kVitalSamplesCases[] = {
    {"HeartRateNewestFirst", "getHeartRateSamples", {{"startDate", kMarch5}}, {90, 72, 60}},
    {"HeartRateOldestFirstLimited", "getHeartRateSamples",
     {{"startDate", kMarch5}, {"ascending", true}, {"limit", 2}}, {60, 72}},
    {"HeartRateBeforeTheDeviceDayEnds", "getHeartRateSamples",
     {{"startDate", kMarch5}, {"endDate", "2024-03-05T23:00:00.000+0530"}}, {72, 60}},
    {"HeartRatePerSecond", "getHeartRateSamples", {{"startDate", kMarch5}, {"unit", "bpm"}, {"limit", 1}},
     {90}},
    {"RestingHeartRate", "getRestingHeartRate", {{"startDate", kFromMarch4}}, {55}},
    {"WalkingHeartRateAverage", "getWalkingHeartRateAverage", {{"startDate", kFromMarch4}}, {95}},
    {"RestingHeartRateSamples", "getRestingHeartRateSamples", {{"startDate", kFromMarch4}}, {55}},
    {"HeartRateVariabilityInSeconds", "getHeartRateVariabilitySamples",
     {{"startDate", kFromMarch4}, {"unit", "minute"}}, {0.045}},
    {"BodyTemperatureInCelsius", "getBodyTemperatureSamples", {{"startDate", kFromMarch4}}, {36.8}},
    {"BodyTemperatureInFahrenheit", "getBodyTemperatureSamples",
     {{"startDate", kFromMarch4}, {"unit", "fahrenheit"}}, {36.8 * 9 / 5 + 32}},
    {"RespiratoryRate", "getRespiratoryRateSamples", {{"startDate", kFromMarch4}}, {14}},
    {"Vo2MaxWithoutAStartDate", "getVo2MaxSamples", ns::Value::object(), {42}},
    {"Vo2MaxWithoutOptions", "getVo2MaxSamples", nullptr, {42}},
    {"Vo2MaxFromAStartDate", "getVo2MaxSamples", {{"startDate", kFromMarch4}}, {}},
    {"OxygenSaturationAsFractions", "getOxygenSaturationSamples",
     {{"startDate", kFromMarch4}, {"unit", "count"}}, {0.97}},
};

// Runs the test once for each row, so covering another method of this shape takes just a new row.
INSTANTIATE_TEST_SUITE_P(Methods, VitalSamples, ::testing::ValuesIn(kVitalSamplesCases), CaseName());

TEST_F(VitalSigns, BloodPressureReadingsWithAMissingMemberAsZero) {
  std::string queue;
  ns::Value oldestFirst = call("getBloodPressureSamples", {{"startDate", kFromMarch4}, {"ascending", true}},
                               &queue);
  // The reading of the 6th has no diastolic member. It stays in the list with 0 in that place, so
  // a 0 here stands for a missing value and not for a measured one.
  EXPECT_EQ(oldestFirst, (ns::Value{nullptr,
                                    {{{"bloodPressureSystolicValue", 120.0},
                                      {"bloodPressureDiastolicValue", 80.0},
                                      {"startDate", "2024-03-05T13:30:00.000+0530"},
                                      {"endDate", "2024-03-05T13:30:00.000+0530"}},
                                     {{"bloodPressureSystolicValue", 130.0},
                                      {"bloodPressureDiastolicValue", 0.0},
                                      {"startDate", "2024-03-06T13:30:00.000+0530"},
                                      {"endDate", "2024-03-06T13:30:00.000+0530"}}}}));
  EXPECT_EQ(queue, kGlobalQueue);
  // Newest first by default, so a limit of 1 leaves the reading of the 6th.
  ns::Value newest = call("getBloodPressureSamples", {{"startDate", kFromMarch4}, {"limit", 1}});
  ASSERT_EQ(newest[1].size(), 1u) << newest.dump();
  EXPECT_EQ(newest[1][0]["bloodPressureSystolicValue"], 130.0);
  ns::Value inKilopascal = call("getBloodPressureSamples",
                                {{"startDate", kMarch5}, {"endDate", "2024-03-06T00:00:00.000+0530"}, {"unit", "mmhg"}});
  ASSERT_EQ(inKilopascal[1].size(), 1u) << inKilopascal.dump();
}

TEST_F(VitalSigns, HeartbeatSeriesComeWithTheirBeats) {
  std::string queue;
  ns::Value answer = call("getHeartbeatSeriesSamples", {{"startDate", kFromMarch4}, {"ascending", true}},
                          &queue);
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_EQ(answer[1].size(), 2u);
  const ns::Value& first = answer[1][0];
  // The id is required to be a string and is then copied into the expected record, so that the
  // other fields can be compared in one go whatever the id is.
  ASSERT_TRUE(first["id"].is_string());
  EXPECT_EQ(first, (ns::Value{{"id", first["id"]},
                              {"sourceName", "Watch"},
                              {"sourceId", "com.example.watch"},
                              {"startDate", "2024-03-05T08:30:00.000+0530"},
                              {"endDate", "2024-03-05T08:30:02.100+0530"},
                              {"heartbeatSeries",
                               {{{"timeSinceSeriesStart", 0.0}, {"precededByGap", false}},
                                {{"timeSinceSeriesStart", 1.05}, {"precededByGap", false}},
                                {{"timeSinceSeriesStart", 2.1}, {"precededByGap", false}}}}}));
  const ns::Value& second = answer[1][1]["heartbeatSeries"];
  ASSERT_EQ(second.size(), 4u);
  // The beat after a pause in the recording carries the flag; its time still counts from the start
  // of the series.
  EXPECT_EQ(second[2], (ns::Value{{"timeSinceSeriesStart", 6.5}, {"precededByGap", true}}));
  // This answer arrives on the store's queue, while the plain samples and blood pressure above
  // answer on the global one.
  EXPECT_EQ(queue, kStoreQueue);

  ns::Value newestOnly = call("getHeartbeatSeriesSamples", {{"startDate", kFromMarch4}, {"limit", 1}});
  ASSERT_EQ(newestOnly[1].size(), 1u);
  // The limit counts series, not beats: the newest series comes with all four of its beats.
  EXPECT_EQ(newestOnly[1][0]["heartbeatSeries"].size(), 4u);
  // A range without series succeeds with an empty list.
  EXPECT_EQ(call("getHeartbeatSeriesSamples", {{"startDate", "2024-03-07T00:00:00.000+0530"}}),
            (ns::Value{nullptr, ns::Value::array()}));
}

TEST_F(VitalSigns, ElectrocardiogramsComeWithTheirVoltages) {
  ns::Value answer = call("getElectrocardiogramSamples", {{"startDate", kFromMarch4}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_EQ(answer[1].size(), 2u);
  // With no "ascending" given the newest recording comes first, here one with hardly any details.
  // Missing numbers read as 0, a missing device as null, and the classification as "Unrecognized".
  const ns::Value& unknown = answer[1][0];
  EXPECT_EQ(unknown["classification"], "Unrecognized");
  EXPECT_EQ(unknown["averageHeartRate"], 0.0);
  EXPECT_EQ(unknown["samplingFrequency"], 0.0);
  EXPECT_TRUE(unknown["device"].is_null());
  EXPECT_EQ(unknown["algorithmVersion"], 0);
  EXPECT_EQ(unknown["voltageMeasurements"], (ns::Value{{0.0, 0.000005}}));
  const ns::Value& recording = answer[1][1];
  ASSERT_TRUE(recording["id"].is_string());
  // Each measurement is a pair of time and voltage. The times follow from the sampling frequency
  // of 512: 1 / 512 = 0.001953125 and 2 / 512 = 0.00390625.
  EXPECT_EQ(recording, (ns::Value{{"id", recording["id"]},
                                  {"sourceName", "Watch"},
                                  {"sourceId", "com.example.watch"},
                                  {"startDate", "2024-03-05T14:30:00.000+0530"},
                                  {"endDate", "2024-03-05T14:30:00.003+0530"},
                                  {"classification", "SinusRhythm"},
                                  {"averageHeartRate", 64.0},
                                  {"samplingFrequency", 512.0},
                                  {"device", "Watch6,1"},
                                  {"algorithmVersion", 2},
                                  {"voltageMeasurements", {{0.0, 0.0001}, {0.001953125, 0.00025}, {0.00390625, -0.00004}}}}));
}

// A failing per-series query ends the read with its error, once, however many series there are.
TEST_F(VitalSigns, AFailedSeriesReadAnswersItsErrorOnce) {
  struct Case {
    hk::testing::QueryKind kind;
    Method method;
  };
  // Both lists hold two series in this range, as the tests above show, so the failure can come up
  // twice in one read.
  for (const Case& c : {Case{hk::testing::QueryKind::heartbeatSeries, "getHeartbeatSeriesSamples"},
                        Case{hk::testing::QueryKind::electrocardiogram, "getElectrocardiogramSamples"}}) {
    // Clears the failure of the previous case, so that each method meets just the failing query
    // meant for it.
    hk::testing::reset();
    hk::testing::failQueries(c.kind, hk::makeError(hk::ErrorCode::databaseInaccessible, "The store is locked"));
    ns::Value answer = call(c.method, {{"startDate", kFromMarch4}});
    // A single element means the error alone, without a partial list behind it.
    ASSERT_EQ(answer.size(), 1u) << answer.dump();
    EXPECT_EQ(answer[0]["message"], "The store is locked");
    // The code is an E, the error's domain in upper case and its number, 6 for an inaccessible
    // database.
    EXPECT_EQ(answer[0]["code"], "ECOM.APPLE.HEALTHKIT6");
  }
}

// The device's zone is read once for a whole list, not once per sample: a list of hundreds of
// samples reads the device's settings as often as one of three.
TEST_F(VitalSigns, AListReadsTheDeviceZoneOnceWhateverItsLength) {
  struct Case {
    Method method;
    const char* type;
    ns::Value options;
  };
  // The step samples below start on whole minutes and last 30 seconds, so with a period of 1 each
  // falls into a bucket of its own and the list really grows by 300.
  const Case cases[] = {
      {"getHeartRateSamples", "HKQuantityTypeIdentifierHeartRate", {{"startDate", kFromMarch4}}},
      {"getDailyStepCountSamples", "HKQuantityTypeIdentifierStepCount", {{"startDate", kFromMarch4}, {"period", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method));
    // fileReads is a running count, so the difference around one call is what that call cost. The
    // number of records is returned with it to show how long the list was.
    auto readsFor = [&] {
      const std::uint64_t before = ns::DeviceSettings::fileReads();
      ns::Value answer = call(c.method, c.options);
      EXPECT_TRUE(answer[0].is_null()) << answer.dump();
      return std::pair{ns::DeviceSettings::fileReads() - before, answer[1].size()};
    };
    const auto [fewReads, fewRecords] = readsFor();
    ns::Value more = {{"samples", ns::Value::array()}};
    // The last sample starts at 12:59 UTC, 18:29 on the device, so all 300 lie on the 5th and
    // inside the range.
    for (int minute = 0; minute < 300; ++minute) {
      const double at = 1709625600 + minute * 60.0;  // from 2024-03-05T08:00:00Z, a minute apart
      more["samples"].push_back({{"type", c.type},
                                 {"start", *ns::ISO8601DateFormatter().stringFromDate(ns::Date{at})},
                                 {"end", *ns::ISO8601DateFormatter().stringFromDate(ns::Date{at + 30})},
                                 {"value", 70}});
    }
    // The samples of the first case stay in the store for the second, which does no harm because
    // the two cases read different types.
    ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(more).ok());
    const auto [manyReads, manyRecords] = readsFor();
    // Equal reads prove something only if the second list is much longer, so the growth is checked
    // before the reads are compared.
    EXPECT_GE(manyRecords, fewRecords + 300);
    EXPECT_EQ(manyReads, fewReads);
  }
}

}  // namespace
