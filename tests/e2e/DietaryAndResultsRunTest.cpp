/*
 * Runs one bundle that saves food, water and glucose through the native health module, reads them
 * back and deletes one sample, all in a single launch. Each read is nested in the callback of the
 * save or delete it depends on, while independent chains may interleave. The test therefore looks
 * for each printed line on its own and does not check their order.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

// A food, water and a glucose reading saved, read back and deleted the way the app's JavaScript
// does; one line per answer.
const char* const kDietaryBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
const from = {startDate: '2024-03-10T00:00:00.000+0100'};
const show = (label) => (error, result) => console.log(label + ' ' + JSON.stringify(error ? error.message : result));
const kinds = ['EnergyConsumed', 'Protein', 'Water', 'BloodGlucose', 'InsulinDelivery'];
AppRegistry.registerComponent('Moodmere', () => () => {
  V.initHealthKit({permissions: {read: kinds, write: kinds}}, () => {
  V.saveFood({foodName: 'Soup', mealType: 'Lunch', date: '2024-03-10T12:00:00.000+0100', energy: 180, protein: 9},
             (e, saved) => {
    console.log('food ' + JSON.stringify([e, saved]));
    V.getEnergyConsumedSamples(from, (e2, list) =>
      console.log('energy ' + JSON.stringify(list.map(s => [s.value, s.metadata]))));
    V.getProteinSamples(from, (e2, list) => console.log('protein ' + JSON.stringify(list.map(s => s.value))));
  });
  V.saveWater({value: 0.3, date: '2024-03-10T09:00:00.000+0100'}, () =>
    V.saveWater({value: 0.2, date: '2024-03-10T18:00:00.000+0100'}, () =>
      V.getWater({date: '2024-03-10T13:00:00.000+0100'}, show('water'))));
  V.saveBloodGlucoseSample({value: 5.4, date: '2024-03-10T07:00:00.000+0100', metadata: {fasting: true}}, (e, id) => {
    V.getBloodGlucoseSamples(from, (e2, list) =>
      console.log('glucose ' + JSON.stringify(list.map(s => [s.id === id, s.value, s.metadata]))));
    V.deleteBloodGlucoseSample(id, (e3, count) => {
      console.log('deleted ' + JSON.stringify([e3, count]));
      V.getBloodGlucoseSamples(from, show('glucoseAfterDelete'));
    });
  });
  V.deleteInsulinDeliverySample('pump-7', show('badIdentifier'));
  V.getWater({date: 'yesterday'}, show('badDay'));
  });
  return null;
});
)JS";

TEST(DietaryAndResultsRun, SavedReadAndDeletedFromJavaScript) {
  e2e::SimulatedPhone phone;
  // The bundle writes its dates with +0100, which is Berlin's offset in early March, so the water
  // answer comes back in the same notation and the day's bounds match.
  phone.setSetting("timeZone", "Europe/Berlin");
  auto r = phone.runApp({"--bundle", phone.writeFile("dietary.js", kDietaryBundle).string()});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  EXPECT_THAT(lines, Contains("food [null,1]")) << r.out;
  // One food entry is stored as separate energy and protein samples. The meal and the food name
  // travel as metadata, and the exact list shows that a single energy sample was made.
  EXPECT_THAT(lines, Contains("energy [[180,{\"HKFoodMeal\":\"Lunch\",\"HKFoodType\":\"Soup\"}]]"));
  EXPECT_THAT(lines, Contains("protein [9]"));
  // The date given, 13:00, only picks the day: both 0.3 at 09:00 and 0.2 at 18:00 count, giving
  // 0.5. The start and end are those of the first and last sample, not of the day.
  EXPECT_THAT(lines, Contains("water {\"value\":0.5,\"startDate\":\"2024-03-10T09:00:00.000+0100\","
                              "\"endDate\":\"2024-03-10T18:00:00.000+0100\"}"));
  // The bundle compares the identifier with the one the save returned and prints true, since the
  // identifier itself is not known in advance.
  EXPECT_THAT(lines, Contains("glucose [[true,5.4,{\"fasting\":true}]]"));
  EXPECT_THAT(lines, Contains("deleted [null,1]"));
  EXPECT_THAT(lines, Contains("glucoseAfterDelete []"));
  // The two parts of this message are joined without a separator, and the expected text keeps
  // that.
  EXPECT_THAT(lines, Contains("badIdentifier \"An error occured while deleting the insulin delivery sample"
                              "The sample identifier is not a UUID\""));
  EXPECT_THAT(lines, Contains("badDay \"could not parse date from options.date\""));
}

}  // namespace
