/*
 * Checks the way of health records from a JSON import through the store to JavaScript, and of
 * records saved from JavaScript back to it. The device tool fills the store first, then one launch
 * of the app runs a bundle that prints a labelled line for each answer. The two programs share
 * nothing but the device folder, so the import must have ended well before the launch. The records
 * are written in UTC and the answers are expected in Berlin time.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

// Two workouts (the run with a route), a night, a mindful session, the characteristics and two
// days of activity, as the device tool imports them.
const char* const kActivityRecords = R"({"samples": [
  {"type": "HKWorkoutTypeIdentifier", "uuid": "11111111-2222-3333-4444-555555555555",
   "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37,
   "totalEnergyBurned": 410, "totalDistance": 6200, "source": {"name": "Apple Watch", "bundleId": "com.apple.health.watch"},
   "events": [{"type": 1, "start": "2024-03-05T17:20:00.000Z"}, {"type": 2, "start": "2024-03-05T17:22:00.000Z"}]},
  {"type": "HKWorkoutRouteTypeIdentifier", "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:02:00.000Z",
   "workout": "11111111-2222-3333-4444-555555555555",
   "locations": [{"latitude": 52.5, "longitude": 13.4, "altitude": 34, "speed": 2.5, "speedAccuracy": 0.5,
                  "timestamp": "2024-03-05T17:00:00.000Z"},
                 {"latitude": 52.501, "longitude": 13.401, "altitude": 35, "speed": 2.75, "speedAccuracy": 0.25,
                  "timestamp": "2024-03-05T17:01:00.000Z"},
                 {"latitude": 52.502, "longitude": 13.402, "altitude": 36, "speed": 3, "speedAccuracy": 0.5,
                  "timestamp": "2024-03-05T17:02:00.000Z"}]},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "22222222-3333-4444-5555-666666666666",
   "start": "2024-03-06T12:00:00.000Z", "end": "2024-03-06T12:30:00.000Z", "activityType": 52},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-04T22:00:00.000Z", "end": "2024-03-05T06:00:00.000Z", "value": 0},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-04T22:30:00.000Z", "end": "2024-03-05T05:30:00.000Z", "value": 3},
  {"type": "HKCategoryTypeIdentifierMindfulSession", "start": "2024-03-05T07:00:00.000Z", "end": "2024-03-05T07:10:00.000Z", "value": 0}
 ],
 "characteristics": {"biologicalSex": "female", "bloodType": "O+", "dateOfBirth": "1990-06-15"},
 "activitySummaries": [
  {"date": "2024-03-05", "activeEnergyBurned": 620, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 52,
   "appleExerciseTimeGoal": 30, "appleStandHours": 11, "appleStandHoursGoal": 12},
  {"date": "2024-03-06", "activeEnergyBurned": 310, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 34,
   "appleExerciseTimeGoal": 30, "appleStandHours": 9, "appleStandHoursGoal": 12}]})";

// Reads them the way the app's JavaScript does, pages the workouts with the anchor, and saves a
// workout and a mindful session; one line per answer.
const char* const kActivityBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const from = {startDate: '2024-03-04T00:00:00.000+0100'};
const show = (label) => (error, result) => console.log(label + ' ' + JSON.stringify(error ? error.message : result));
const kinds = ['Workout', 'WorkoutRoute', 'SleepAnalysis', 'MindfulSession', 'ActivitySummary', 'BiologicalSex',
               'BloodType', 'DateOfBirth'];
const brief = (w) => [w.activityName, w.calories, w.distance.toFixed(3), w.start, w.end];
AppRegistry.registerComponent('Moodmere', () => () => {
  V.initHealthKit({permissions: {read: kinds, write: ['Workout', 'MindfulSession']}}, () => {
    V.getSamples(Object.assign({type: 'Workout', ascending: true}, from),
                 (e, list) => console.log('workouts ' + JSON.stringify(list.map(brief))));
    V.getAnchoredWorkouts(Object.assign({limit: 1}, from), (e, first) => {
      console.log('anchoredFirst ' + JSON.stringify(first.data.map(w => [w.activityName, w.duration, w.workoutEvents])));
      V.getAnchoredWorkouts(Object.assign({anchor: first.anchor}, from), (e2, rest) => {
        console.log('anchoredRest ' + JSON.stringify(rest.data.map(w => w.activityName)));
        V.saveWorkout({type: 'Cycling', startDate: '2024-03-07T08:00:00.000+0100', endDate: '2024-03-07T08:40:00.000+0100',
                       energyBurned: 300000, energyBurnedUnit: 'calorie',
                       distance: 12000, distanceUnit: 'meter'}, (e3, id) => {
          console.log('savedWorkout ' + JSON.stringify([e3, typeof id]));
          V.getAnchoredWorkouts(Object.assign({anchor: rest.anchor}, from), (e4, added) =>
            console.log('anchoredAdded ' + JSON.stringify(added.data.map(w => [w.id === id, w.activityName, w.calories, w.distance.toFixed(3)]))));
        });
      });
    });
    V.getWorkoutRouteSamples({id: '11111111-2222-3333-4444-555555555555'}, (e, route) =>
      console.log('route ' + JSON.stringify(e ? e.message : [route.data.sourceName, route.data.start, route.data.end,
          route.data.locations.map(l => [l.latitude, l.longitude, l.altitude, l.speed, l.speedAccuracy, l.timestamp])])));
    V.getWorkoutRouteSamples({id: '22222222-3333-4444-5555-666666666666'}, show('walkRoute'));
    V.getWorkoutRouteSamples({id: 'walk'}, show('routeBadId'));
    V.getSleepSamples(Object.assign({ascending: true}, from),
                      (e, list) => console.log('sleep ' + JSON.stringify(list.map(s => [s.value, s.startDate, s.endDate]))));
    V.getSleepSamples({}, show('sleepWithoutStart'));
    V.getBiologicalSex({}, show('sex'));
    V.getBloodType({}, show('blood'));
    V.getDateOfBirth({}, (e, birth) => {
      const now = new Date();
      const beforeBirthday = now.getMonth() < 5 || (now.getMonth() === 5 && now.getDate() < 15);
      console.log('birth ' + JSON.stringify([e, birth.value, birth.age === now.getFullYear() - 1990 - (beforeBirthday ? 1 : 0)]));
    });
    V.getMindfulSession(from, (e, list) => {
      console.log('mindful ' + JSON.stringify(list));
      V.saveMindfulSession({value: 0, startDate: '2024-03-06T07:00:00.000+0100', endDate: '2024-03-06T07:15:00.000+0100'},
                           (e2, saved) => {
        console.log('savedMindful ' + JSON.stringify([e2, saved]));
        V.getMindfulSession(from, (e3, after) => console.log('mindfulAfter ' + after.length));
      });
    });
    V.saveMindfulSession({value: 0, startDate: '2024-03-06T07:15:00.000+0100', endDate: '2024-03-06T07:00:00.000+0100'},
                         show('mindfulBackwards'));
    V.getActivitySummary({startDate: '2024-03-05T00:00:00.000+0100', endDate: '2024-03-06T23:00:00.000+0100'},
                         show('summary'));
    V.getActivitySummary({}, show('summaryWithoutStart'));
  });
  return null;
});
)JS";

// The anchored reads and the workout save are nested, because each needs something from the answer
// before it: the anchor of the first page, then the anchor of the second, then the id of the saved
// workout. The mindful session calls are chained in the same way, while the other reads stand side
// by side and do not wait for each other. The imported route names no source of its own, and its
// line is expected to show "Health", not the "Apple Watch" of the workout it belongs to.
TEST(WorkoutsAndSummariesRun, ImportedActivityReadAndSavedFromJavaScript) {
  e2e::SimulatedPhone phone;
  // Every expected date below depends on this zone: the run imported as 17:00 UTC has to come back
  // as 18:00 with +0100. It is set before either program starts, so both work on a device that
  // already has it.
  phone.setSetting("timeZone", "Europe/Berlin");
  // The records file is written beside the device folder, not into it, so the app can get at this
  // data only through what the import stored.
  auto imported = phone.runProgram(MOODMERE_DEVICE_PROGRAM, {"--device", phone.device().string(), "health", "import",
                                                             phone.writeFile("activity.json", kActivityRecords).string()});
  // Stops here when the import fails, as each later mismatch would only be a result of the missing
  // records.
  ASSERT_EQ(imported.status, 0) << imported.err;

  // No fixed time is passed, unlike in runs that use --now, so nothing expected below may depend
  // on the day the test runs.
  auto r = phone.runApp({"--bundle", phone.writeFile("activity.js", kActivityBundle).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Contains is satisfied by one whole line equal to the expected text, wherever it stands. The
  // test therefore does not fix the order in which independent callbacks answer, but a single
  // changed character in a line fails it.
  auto lines = r.outLines();
  // 6200 m is 3.853 miles; workouts end-date order, oldest first.
  EXPECT_THAT(lines, Contains("workouts [[\"Running\",410,\"3.853\",\"2024-03-05T18:00:00.000+0100\",\"2024-03-05T18:45:00.000+0100\"],"
                              "[\"Walking\",0,\"0.000\",\"2024-03-06T13:00:00.000+0100\",\"2024-03-06T13:30:00.000+0100\"]]"))
      << r.out;
  // A limit of one, then the rest from the returned anchor, then only what was added since.
  EXPECT_THAT(lines, Contains("anchoredFirst [[\"Running\",2700,["
                              "{\"eventTypeInt\":1,\"eventType\":\"pause\",\"startDate\":\"2024-03-05T18:20:00.000+0100\","
                              "\"endDate\":\"2024-03-05T18:20:00.000+0100\"},"
                              "{\"eventTypeInt\":2,\"eventType\":\"resume\",\"startDate\":\"2024-03-05T18:22:00.000+0100\","
                              "\"endDate\":\"2024-03-05T18:22:00.000+0100\"}]]]"));
  // The first page was limited to one workout and gave the run, so its anchor must lead on to the
  // walk without repeating the run.
  EXPECT_THAT(lines, Contains("anchoredRest [\"Walking\"]"));
  // The id is not known beforehand, so the bundle prints only its type; the next check compares
  // its value.
  EXPECT_THAT(lines, Contains("savedWorkout [null,\"string\"]"));
  // The true says that the workout found after the second anchor has the id the save answered. The
  // units change on the way: 300000 calories come back as 300 kilocalories, and 12000 m divided by
  // 1609.344 gives 7.456 miles.
  EXPECT_THAT(lines, Contains("anchoredAdded [[true,\"Cycling\",300,\"7.456\"]]"));
  // One answer with every location of the route, in order.
  EXPECT_THAT(lines, Contains("route [\"Health\",\"2024-03-05T18:00:00.000+0100\",\"2024-03-05T18:02:00.000+0100\",["
                              "[52.5,13.4,34,2.5,0.5,\"2024-03-05T18:00:00.000+0100\"],"
                              "[52.501,13.401,35,2.75,0.25,\"2024-03-05T18:01:00.000+0100\"],"
                              "[52.502,13.402,36,3,0.5,\"2024-03-05T18:02:00.000+0100\"]]]"));
  // The walk was imported without a route, and that is answered with an error, not with an empty
  // list of locations.
  EXPECT_THAT(lines, Contains("walkRoute \"error getting samples. Activity possibly does not have a route.\""));
  // The text "walk" is not a uuid, and it gets the message of a required id, which sets it apart
  // from a valid id without a route.
  EXPECT_THAT(lines, Contains("routeBadId \"An id is required\""));
  // Ascending goes by end date here too. The CORE sleep starts half an hour after the INBED record
  // but ends at 06:30, before 07:00, so it comes first; sorting by start would turn the two round.
  // The imported values 3 and 0 come back as these names.
  EXPECT_THAT(lines, Contains("sleep [[\"CORE\",\"2024-03-04T23:30:00.000+0100\",\"2024-03-05T06:30:00.000+0100\"],"
                              "[\"INBED\",\"2024-03-04T23:00:00.000+0100\",\"2024-03-05T07:00:00.000+0100\"]]"));
  // The start date has no default: empty options are answered with an error, not with all the
  // nights in the store.
  EXPECT_THAT(lines, Contains("sleepWithoutStart \"startDate is required in options\""));
  // The characteristics come back in the spelling they were imported with, wrapped in an object
  // with a value field.
  EXPECT_THAT(lines, Contains("sex {\"value\":\"female\"}"));
  EXPECT_THAT(lines, Contains("blood {\"value\":\"O+\"}"));
  // The birthday is given as midnight in Berlin, and because it falls in June the offset is +0200,
  // not the +0100 of the March dates. The bundle works out the expected age from the current date
  // and prints only whether it agrees: on 14 June 2024 it expects 33, on 15 June 34.
  EXPECT_THAT(lines, Contains("birth [null,\"1990-06-15T00:00:00.000+0200\",true]"));
  // The session is listed with its two dates only; the imported value 0 is not part of the answer.
  EXPECT_THAT(lines, Contains("mindful [{\"startDate\":\"2024-03-05T08:00:00.000+0100\",\"endDate\":\"2024-03-05T08:10:00.000+0100\"}]"));
  EXPECT_THAT(lines, Contains("savedMindful [null,0]"));
  // One imported session and the one just saved make two. The count is read inside the callback of
  // the save, so the new session is already stored by then.
  EXPECT_THAT(lines, Contains("mindfulAfter 2"));
  // The dates of the saved session swapped, starting at 07:15 and ending at 07:00. The refusal has
  // to reach the callback as an error message.
  EXPECT_THAT(lines, Contains("mindfulBackwards \"endDate must not be before startDate\""));
  // One entry for each imported day, with the numbers unchanged. The entries carry no date, so
  // only their order tells the days apart: 620 belongs to 5 March and 310 to 6 March.
  EXPECT_THAT(lines, Contains("summary [{\"activeEnergyBurned\":620,\"activeEnergyBurnedGoal\":500,\"appleExerciseTime\":52,"
                              "\"appleExerciseTimeGoal\":30,\"appleStandHours\":11,\"appleStandHoursGoal\":12},"
                              "{\"activeEnergyBurned\":310,\"activeEnergyBurnedGoal\":500,\"appleExerciseTime\":34,"
                              "\"appleExerciseTimeGoal\":30,\"appleStandHours\":9,\"appleStandHoursGoal\":12}]"));
  // Like the sleep query, the summary insists on a start date.
  EXPECT_THAT(lines, Contains("summaryWithoutStart \"startDate is required in options\""));
}

}  // namespace
