/*
 * Imports a fixed week of health samples into a simulated phone with the device tool, then runs a
 * JavaScript bundle that reads them back in daily buckets. The two programs share nothing but the
 * device directory, so the import has to finish before the app starts. The bundle prints one line
 * per record or refusal, and the test compares those lines with totals worked out by hand from the
 * samples.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

// A week of steps and two nights, as the device tool imports them.
const char* const kWeek = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-04T08:00:00.000Z", "end": "2024-03-04T08:30:00.000Z", "value": 4000},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-04T17:00:00.000Z", "end": "2024-03-04T17:10:00.000Z", "value": 1234.5},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-07T09:00:00.000Z", "end": "2024-03-07T09:20:00.000Z", "value": 2500},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-12T09:00:00.000Z", "end": "2024-03-12T09:20:00.000Z", "value": 999},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-04T22:00:00.000Z", "end": "2024-03-05T06:15:00.000Z", "value": 0,
   "source": {"name": "Phone", "bundleId": "com.example.phone"}},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-04T22:30:00.000Z", "end": "2024-03-05T02:00:00.000Z", "value": 3,
   "source": {"name": "Watch", "bundleId": "com.example.watch"}},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-05T02:00:00.000Z", "end": "2024-03-05T02:20:00.000Z", "value": 2,
   "source": {"name": "Watch", "bundleId": "com.example.watch"}},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-05T02:20:00.000Z", "end": "2024-03-05T06:00:00.000Z", "value": 4,
   "source": {"name": "Watch", "bundleId": "com.example.watch"}},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-06T23:00:00.000Z", "end": "2024-03-07T05:30:00.000Z", "value": 1,
   "source": {"name": "Phone", "bundleId": "com.example.phone"}}
]})";

// Reads the week per day, as the app's insights do, and prints the records in day order.
const char* const kBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const week = {startTime: '2024-03-04T00:00:00.000Z', endTime: '2024-03-11T00:00:00.000Z'};
const byDay = (records) => records.slice().sort((a, b) => a.dateKey.localeCompare(b.dateKey));
AppRegistry.registerComponent('Moodmere', () => () => {
  V.readBucketedQuantity('steps', week).then((records) => {
    for (const r of byDay(records)) console.log('steps ' + r.dateKey + ' ' + r.entry.value + ' ' + r.entry.family);
  });
  V.readBucketedSleep({startTime: '2024-03-03T18:00:00.000Z', endTime: '2024-03-10T18:00:00.000Z'}).then((records) => {
    for (const r of byDay(records)) console.log('sleep ' + r.dateKey + ' ' + JSON.stringify(r.entry));
  });
  V.readBucketedQuantity('steps', {}).catch((e) => console.log('refused ' + e.code + ' ' + e.message));
  return null;
});
)JS";

// For the first night the watch's samples with value 3 and 4 count, 22:30 to 02:00 and 02:20 to
// 06:00, which is 3:30 plus 3:40, or 7:10. The 20 minutes with value 2 between them are left out,
// though falling asleep and waking still span the whole night. A night is filed under the day it
// ends on, so this one is 20240305. No time zone is set here, and the expected local times equal
// the UTC times of the samples.
TEST(DailyHealthRun, AWeekOfStepsAndSleepFromAnImportedStore) {
  e2e::SimulatedPhone phone;
  auto imported = phone.runProgram(MOODMERE_DEVICE_PROGRAM,
                                   {"--device", phone.device().string(), "health", "import",
                                    phone.writeFile("week.json", kWeek).string()});
  // Without the imported samples the later checks would mean nothing, so the test ends here if the
  // import fails.
  ASSERT_EQ(imported.status, 0) << imported.err;

  auto r = phone.runApp({"--bundle", phone.writeFile("daily.js", kBundle).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  // The step and sleep reads are separate promises whose lines may mix, so the step lines are
  // picked out before their order is compared.
  std::vector<std::string> steps;
  for (const auto& line : lines) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    if (line.rfind("steps ", 0) == 0) steps.push_back(line);
  }
  // The two samples of 4 March add up to 4000 + 1234.5 = 5234.5. Comparing the whole list also
  // shows that days without steps give no record and that the 999 steps of 12 March, after the
  // week's end, stay out.
  EXPECT_EQ(steps, (std::vector<std::string>{"steps 20240304 5234.5 HEALTH", "steps 20240307 2500 HEALTH"})) << r.out;
  // The watch's staged sleep counts, not the phone's; the phone's time in bed does.
  EXPECT_THAT(lines, Contains("sleep 20240305 {\"type\":\"SLEEP\",\"family\":\"HEALTH\",\"value\":\"7:10\","
                              "\"timesInBed\":{\"inBedAt\":\"2024-03-04 22:00:00.000\",\"outOfBedAt\":\"2024-03-05 06:15:00.000\"},"
                              "\"sleepTimes\":{\"fellAsleepAt\":\"2024-03-04 22:30:00.000\",\"wokeUpAt\":\"2024-03-05 06:00:00.000\"}}"))
      << r.out;
  // This night has a single phone sample with value 1, from 23:00 to 05:30, so it counts for 6:30.
  // With no time-in-bed sample the timesInBed key is absent, not empty.
  EXPECT_THAT(lines, Contains("sleep 20240307 {\"type\":\"SLEEP\",\"family\":\"HEALTH\",\"value\":\"6:30\","
                              "\"sleepTimes\":{\"fellAsleepAt\":\"2024-03-06 23:00:00.000\",\"wokeUpAt\":\"2024-03-07 05:30:00.000\"}}"))
      << r.out;
  // An options object without a start time rejects the promise, and the bundle prints the code and
  // the message.
  EXPECT_THAT(lines, Contains("refused HEALTHKIT_INVALID_OPTIONS_ERROR Start date must be provided"));
}

}  // namespace
