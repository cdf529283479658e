// Values the health store cannot keep, tried from JavaScript: refused when saved, and a stored
// workout the app cannot read skipped with one log line.
#include "SimulatedPhone.h"

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::Contains;

// Each read sits inside the callback of the save it depends on, so it runs only after that save
// has answered. JSON.stringify turns an infinite number into null, so a value that overflowed on
// its way would show up as null in the printed line. The energy is printed as a comparison with
// 2e304, which spares the test from matching its exact digits.
const char* const kHugeValuesBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const day = {startDate: '2024-03-05T08:00:00.000+0000', endDate: '2024-03-05T08:30:00.000+0000'};
const show = (label) => (error, result) => console.log(label + ' ' + JSON.stringify(error ? error.message : result));
const kinds = ['Workout', 'Steps', 'DistanceWalkingRunning'];
AppRegistry.registerComponent('Moodmere', () => () => {
  V.initHealthKit({permissions: {read: kinds, write: kinds}}, () => {
    V.saveWalkingRunningDistance(Object.assign({value: 1e308, unit: 'mile'}, day), show('distance'));
    V.saveWorkout(Object.assign({type: 'Running', distance: 1e308, distanceUnit: 'mile'}, day), show('workoutDistance'));
    V.saveWorkout(Object.assign({type: 'Running', energyBurned: 1e308, energyBurnedUnit: 'joule'}, day), (e, id) => {
      console.log('workoutEnergy ' + JSON.stringify([e, typeof id]));
      V.getSamples({type: 'Workout', startDate: '2024-03-05T00:00:00.000+0000', endDate: '2024-03-06T00:00:00.000+0000'},
                   (e2, list) => console.log('workouts ' + JSON.stringify(list.map(w => [w.calories > 2e304, w.distance]))));
    });
    V.saveSteps(Object.assign({value: 1e308}, day), (e) => {
      console.log('steps ' + JSON.stringify(e ? e.message : 'kept'));
      V.getStepCount({date: '2024-03-05T12:00:00.000+0000'}, show('stepCount'));
      V.getDailyStepCountSamples({startDate: '2024-03-05T00:00:00.000+0000', endDate: '2024-03-06T00:00:00.000+0000'},
                                 show('dailySteps'));
    });
  });
  return null;
});
)JS";

TEST(StoredValuesRun, HugeValuesAreRefusedOrAnsweredWithAnErrorNeverNull) {
  e2e::SimulatedPhone phone;
  // The time given here lies after every date the bundle uses.
  auto r = phone.runApp({"--bundle", phone.writeFile("huge.js", kHugeValuesBundle).string(), "--now", "2024-03-06T08:00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  // In metres 1e308 miles would be about 1.6e311, past the largest double of about 1.8e308, so the
  // value is finite as passed in but not after conversion.
  EXPECT_THAT(lines, Contains("distance \"Value 1e+308 mi is too large to store for "
                              "HKQuantityTypeIdentifierDistanceWalkingRunning\""))
      << r.out;
  EXPECT_THAT(lines, Contains("workoutDistance \"An error occured saving the workoutWorkout distance 1e+308 mi is too "
                              "large to store\""));
  // 1e308 J is a finite number of kilocalories: kept, and read back as one.
  EXPECT_THAT(lines, Contains("workoutEnergy [null,\"string\"]"));
  // 1e308 J divided by 4184 is about 2.4e304 kcal, hence true for the comparison. The single entry
  // also shows that the workout refused for its distance left nothing behind, and the 0 is the
  // distance of a workout saved without one.
  EXPECT_THAT(lines, Contains("workouts [[true,0]]"));
  // 1e308 steps is a count, but no reader's unit is left room: refused, so nothing fails the reads.
  EXPECT_THAT(lines, Contains("steps \"Value 1e+308 count is too large to store for HKQuantityTypeIdentifierStepCount\""));
  // With no steps kept the count is 0, and both dates repeat the moment asked for.
  EXPECT_THAT(lines, Contains("stepCount {\"value\":0,\"startDate\":\"2024-03-05T12:00:00.000+0000\",\"endDate\":"
                              "\"2024-03-05T12:00:00.000+0000\"}"));
  // The daily query answers an empty list here, not a day with the value 0.
  EXPECT_THAT(lines, Contains("dailySteps []"));
}

// The fixed uuids let the test spoil the first workout and look for each one by name, and the
// energies 410 and 120 tell them apart in the samples line.
const char* const kTwoWorkouts = R"({"samples": [
  {"type": "HKWorkoutTypeIdentifier", "uuid": "11111111-2222-3333-4444-555555555555",
   "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37, "totalEnergyBurned": 410},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "22222222-3333-4444-5555-666666666666",
   "start": "2024-03-06T12:00:00.000Z", "end": "2024-03-06T12:30:00.000Z", "activityType": 52, "totalEnergyBurned": 120}
]})";

// Reads the same store in two ways, by anchor and by date, since both have to get past the
// unreadable row. The first prints ids and the second calories. An error would be printed as its
// message and so fail the match.
const char* const kWorkoutsBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
AppRegistry.registerComponent('Moodmere', () => () => {
  V.initHealthKit({permissions: {read: ['Workout']}}, () => {
    V.getAnchoredWorkouts({}, (e, page) => console.log('anchored ' + JSON.stringify(e ? e.message : page.data.map(w => w.id))));
    V.getSamples({type: 'Workout', startDate: '2024-03-01T00:00:00.000+0000'},
                 (e, list) => console.log('samples ' + JSON.stringify(e ? e.message : list.map(w => w.calories))));
  });
  return null;
});
)JS";

// A workout row an older build left with "energy": null: the app answers every other workout and
// logs the one it skipped; the device tool exports the rest and fails naming it.
TEST(StoredValuesRun, AWorkoutTheStoreCannotReadIsSkippedAndNamed) {
  e2e::SimulatedPhone phone;
  // The import has to come first: it puts in place the samples table that the UPDATE below
  // changes.
  auto imported = phone.runProgram(MOODMERE_DEVICE_PROGRAM, {"--device", phone.device().string(), "health", "import",
                                                             phone.writeFile("workouts.json", kTwoWorkouts).string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((phone.device() / "Health" / "healthdb.sqlite").c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  // An UPDATE that matches no row also answers SQLITE_OK, so it is the check for the skipped
  // record further down that proves the row was really changed.
  EXPECT_EQ(sqlite3_exec(db,
                         "UPDATE samples SET payload = '{\"activityType\":37,\"events\":[],\"energy\":null}' "
                         "WHERE uuid = '11111111-2222-3333-4444-555555555555'",
                         nullptr, nullptr, &message),
            SQLITE_OK)
      << message;
  // SQLite allocates the message on an error and leaves it to the caller to free; after a success
  // it is still null, which sqlite3_free accepts.
  sqlite3_free(message);
  // Closed before the launches, so the test holds no connection while the programs use the
  // database.
  sqlite3_close(db);

  // The second launch is a new process on the same device folder. It shows that the row is skipped
  // and logged again, and that the first launch did not harm the readable workout.
  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch == 0 ? "first launch" : "next launch");
    auto r = phone.runApp({"--bundle", phone.writeFile("workouts.js", kWorkoutsBundle).string(), "--now",
                           "2024-03-07T08:00:00Z"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.outLines(), Contains("anchored [\"22222222-3333-4444-5555-666666666666\"]")) << r.out << r.err;
    // Only the 120 of the second workout is left; the 410 went with the overwritten payload.
    EXPECT_THAT(r.outLines(), Contains("samples [120]")) << r.out;
    EXPECT_NE(r.err.find("skipping the record 11111111-2222-3333-4444-555555555555"), std::string::npos) << r.err;
  }

  auto exported = phone.runProgram(MOODMERE_DEVICE_PROGRAM, {"--device", phone.device().string(), "health", "export"});
  // The export fails with status 1 yet still prints what it could read, so the checks below look
  // at both streams.
  EXPECT_EQ(exported.status, 1);
  EXPECT_NE(exported.err.find("moodmere-device: 1 record of the store could not be read and was left out: "
                              "11111111-2222-3333-4444-555555555555"),
            std::string::npos)
      << exported.err;
  EXPECT_NE(exported.out.find("22222222-3333-4444-5555-666666666666"), std::string::npos) << exported.out;
  // Searches for the uuid field of a record, so that only an exported record would match.
  EXPECT_EQ(exported.out.find("\"uuid\": \"11111111"), std::string::npos) << exported.out;
}

}  // namespace
