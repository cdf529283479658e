/*
 * Checks the path of health data from the device program to JavaScript. Each test first fills a
 * simulated phone's store with the device program, by import or by generation, then runs the app
 * on the same device with a bundle that queries the store and prints one line per answer. The
 * expected lines are exact text, so key order, number format and time zone offset all count. The
 * answers come through callbacks, so the tests look for each line anywhere in the output.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

// A few body measurements and vital signs, as the device tool imports them.
const char* const kVitalsRecords = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-04T07:00:00.000Z", "value": 70, "unit": "kg"},
  {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-05T07:00:00.000Z", "value": 71, "unit": "kg"},
  {"type": "HKQuantityTypeIdentifierHeartRate", "start": "2024-03-05T08:00:00.000Z", "value": 61, "unit": "count/min"},
  {"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z", "objects": [
    {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-05T08:00:00.000Z", "value": 118, "unit": "mmHg"},
    {"type": "HKQuantityTypeIdentifierBloodPressureDiastolic", "start": "2024-03-05T08:00:00.000Z", "value": 79, "unit": "mmHg"}]},
  {"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-05T03:00:00.000Z", "beats": [{"time": 0}, {"time": 1.1, "gap": true}]},
  {"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-05T09:00:00.000Z", "classification": 2,
   "averageHeartRate": 88, "samplingFrequency": 512, "voltages": [[0, 120]]}
]})";

// Reads, saves and reads again the way the app's JavaScript does; one line per answer.
const char* const kVitalsBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const from = {startDate: '2024-03-04T00:00:00.000+0100'};
const show = (label) => (error, result) => console.log(label + ' ' + JSON.stringify(error ? error.message : result));
AppRegistry.registerComponent('Moodmere', () => () => {
  V.initHealthKit({permissions: {read: ['Weight', 'HeartRate'], write: ['Weight', 'HeartRate']}}, () => {
    V.getLatestWeight({unit: 'kg'}, show('latestWeight'));
    V.getWeightSamples(Object.assign({unit: 'kg', ascending: true}, from),
                       (e, list) => console.log('weights ' + JSON.stringify(list.map(s => [s.value, s.startDate]))));
    V.getHeartRateSamples(from, (e, list) => console.log('heart ' + JSON.stringify(list.map(s => s.value))));
    V.getBloodPressureSamples(from, show('pressure'));
    V.getHeartbeatSeriesSamples(from, (e, list) => console.log('beats ' + JSON.stringify(list.map(s => s.heartbeatSeries))));
    V.getElectrocardiogramSamples(from, (e, list) =>
      console.log('ecg ' + JSON.stringify(list.map(r => [r.classification, r.averageHeartRate, r.voltageMeasurements]))));
    V.getHeightSamples({}, show('heightWithoutStart'));
    // Options of another kind reach the methods as null: each gives its own answer.
    V.getHeightSamples('not options', show('heightWithTextOptions'));
    V.getLatestWeight([1, 2], (e, latest) => console.log('latestWithListOptions ' + latest.value.toFixed(3)));
    V.getWeightSamples(Object.assign({unit: 'cm'}, from), show('weightInCm'));
    V.saveWeight({value: 72.5, unit: 'kg', startDate: '2024-03-06T08:00:00.000+0100'}, (e, saved) => {
      console.log('savedWeight ' + JSON.stringify([e, saved]));
      V.getLatestWeight({unit: 'kg'}, show('latestAfterSave'));
    });
    V.saveHeartRateSample({}, show('heartWithoutValue'));
  });
  return null;
});
)JS";

TEST(BodyAndVitalsRun, ImportedRecordsReadAndSavedFromJavaScript) {
  e2e::SimulatedPhone phone;
  // Berlin is one hour ahead of UTC in early March, so a record stored at 07:00Z must come back as
  // 08:00+0100. Without a fixed zone the expected dates would depend on the default.
  phone.setSetting("timeZone", "Europe/Berlin");
  // The import has to finish before the app starts, as the bundle reads as soon as it has
  // initialised.
  auto imported = phone.runProgram(MOODMERE_DEVICE_PROGRAM, {"--device", phone.device().string(), "health", "import",
                                                             phone.writeFile("vitals.json", kVitalsRecords).string()});
  ASSERT_EQ(imported.status, 0) << imported.err;

  auto r = phone.runApp({"--bundle", phone.writeFile("vitals.js", kVitalsBundle).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  // The record gave no end, so the end equals the start. The later save of 72.5 must not show
  // here: this read was issued before it.
  EXPECT_THAT(lines, Contains("latestWeight {\"value\":71,\"startDate\":\"2024-03-05T08:00:00.000+0100\","
                              "\"endDate\":\"2024-03-05T08:00:00.000+0100\"}"))
      << r.out;
  // Ascending order puts the older weight first. The start of the range is midnight in Berlin,
  // 23:00Z the day before, so both records fall inside it.
  EXPECT_THAT(lines, Contains("weights [[70,\"2024-03-04T08:00:00.000+0100\"],[71,\"2024-03-05T08:00:00.000+0100\"]]"));
  EXPECT_THAT(lines, Contains("heart [61]"));
  // The correlation's two objects, 118 and 79, come back as one reading with both values.
  EXPECT_THAT(lines, Contains("pressure [{\"bloodPressureSystolicValue\":118,\"bloodPressureDiastolicValue\":79,"
                              "\"startDate\":\"2024-03-05T09:00:00.000+0100\",\"endDate\":\"2024-03-05T09:00:00.000+0100\"}]"));
  // The first beat was imported without a gap field and must read as false, not be left out.
  EXPECT_THAT(lines, Contains("beats [[{\"timeSinceSeriesStart\":0,\"precededByGap\":false},"
                              "{\"timeSinceSeriesStart\":1.1,\"precededByGap\":true}]]"));
  // Classification code 2 comes back as a word, and the voltage of 120 as 0.00012, a millionth of
  // the stored figure.
  EXPECT_THAT(lines, Contains("ecg [[\"AtrialFibrillation\",88,[[0,0.00012]]]]"));
  EXPECT_THAT(lines, Contains("heightWithoutStart \"startDate is required in options\""));
  EXPECT_THAT(lines, Contains("heightWithTextOptions \"startDate is required in options\""));
  // An array does not count as options, so the default unit applies: 71 x 2.20462 = 156.528. Had
  // the save come first, the 72.5 kg would give about 159.8.
  EXPECT_THAT(lines, Contains("latestWithListOptions 156.528"));  // 71 kg in pounds
  // A unit of length for a mass must end in an error message through the callback, not in a failed
  // run.
  EXPECT_THAT(lines, Contains("weightInCm \"Unit cm is not compatible with HKQuantityTypeIdentifierBodyMass\""));
  EXPECT_THAT(lines, Contains("savedWeight [null,72.5]"));
  // The bundle asks for this from inside the save's callback, so the new weight must be readable
  // by the time the save reports success.
  EXPECT_THAT(lines, Contains("latestAfterSave {\"value\":72.5,\"startDate\":\"2024-03-06T08:00:00.000+0100\","
                              "\"endDate\":\"2024-03-06T08:00:00.000+0100\"}"));
  EXPECT_THAT(lines, Contains("heartWithoutValue \"heartRateValue is required in options\""));
}

// What `moodmere-device health generate` makes, the app reads: heart recordings included, each
// once it is past (a beat series at night, an electrocardiogram in the morning, on each of the last
// three days), both programs on the same clock.
TEST(BodyAndVitalsRun, GeneratedHeartRecordingsReachJavaScript) {
  struct Case {
    const char* now;  // the device's local time
    const char* series;
    const char* ecgs;
  };
  // Three days are generated, the last being the day of now. At 00:08 that day's night series and
  // morning recording are both still to come, so 2 and 2; by 06:00 the series is past, so 3 and 2;
  // by 23:30 both are, so 3 and 3.
  const Case cases[] = {
      {"2026-03-01T00:08", "series 2 true", "ecgs 2 true"},
      {"2026-03-01T06:00", "series 3 true", "ecgs 2 true"},
      {"2026-03-01T23:30", "series 3 true", "ecgs 3 true"},
  };
  // The start date lies far before the generated days, so the counts depend on what was stored
  // alone. A series must have more than 40 beats, and an electrocardiogram 30 seconds of voltages:
  // at 512 samples a second that is 15360. An empty list would also print true, which is why the
  // length is printed beside it.
  const char* const bundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const from = {startDate: '2000-01-01T00:00:00.000+0000'};
AppRegistry.registerComponent('Moodmere', () => () => {
  V.getHeartbeatSeriesSamples(from, (e, list) =>
    console.log('series ' + list.length + ' ' + list.every(s => s.heartbeatSeries.length > 40)));
  V.getElectrocardiogramSamples(from, (e, list) =>
    console.log('ecgs ' + list.length + ' ' + list.every(r => r.voltageMeasurements.length === r.samplingFrequency * 30)));
  return null;
});
)JS";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    // A new phone for each case, or the recordings generated for an earlier one would add to the
    // counts.
    e2e::SimulatedPhone phone;
    auto generated = phone.runProgram(MOODMERE_DEVICE_PROGRAM, {"--device", phone.device().string(), "health",
                                                                "generate", "--days", "3", "--now", c.now});
    ASSERT_EQ(generated.status, 0) << generated.err;
    // The app gets the same now as the generator; on the real date, all the recordings would be
    // past and the cases could not differ.
    auto r = phone.runApp({"--bundle", phone.writeFile("heart.js", bundle).string(), "--now", c.now});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.outLines(), Contains(c.series)) << r.out;
    EXPECT_THAT(r.outLines(), Contains(c.ecgs)) << r.out;
  }
}

}  // namespace
