/*
 * Starts the app with a small JavaScript bundle that calls the health module, and compares the
 * lines it prints with the expected answers. The tests share one bundle and differ in the state of
 * the phone: fresh, already asked for access, or without health data.
 */
#include "SimulatedPhone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

// Calls the health module the way the app's JavaScript does and prints each answer.
const char* const kHealthBundle = R"JS(
const { AppRegistry, NativeModules } = require('react-native');
const V = NativeModules.Vitalhold;
AppRegistry.registerComponent('Moodmere', () => () => {
  V.isAvailable((error, available) => console.log('isAvailable ' + JSON.stringify([error, available])));
  V.getInfo({}, (error, info) => console.log('getInfo ' + JSON.stringify([error, info && info.className, info && info.name])));
  V.initHealthKit({permissions: {read: ['Steps', 'Weight'], write: ['Weight']}}, (error, result) => {
    console.log('initHealthKit ' + JSON.stringify([error && error.message, result]));
    V.getAuthStatus({permissions: {read: ['Weight', 'BodyMass', 'Steps', 'Nope'], write: ['Weight', 'Height']}},
                    (e, status) => console.log('getAuthStatus ' + JSON.stringify([e && e.message, status])));
  });
  return null;
});
)JS";

class VitalholdRun : public ::testing::Test {
 protected:
  // Each call is a new process on the same device folder, so only what was stored there carries
  // over from one run to the next.
  e2e::Run run() {
    return phone_.runApp({"--bundle", phone_.writeFile("health.js", kHealthBundle).string()});
  }
  // GoogleTest builds a new fixture for each test, so no permission or setting leaks between
  // tests.
  e2e::SimulatedPhone phone_;
};

TEST_F(VitalholdRun, AskingForAccessAndReadingItsState) {
  auto first = run();
  ASSERT_EQ(first.status, 0) << first.err;
  auto lines = first.outLines();
  EXPECT_THAT(lines, Contains("isAvailable [null,true]"));
  EXPECT_THAT(lines, Contains("getInfo [null,\"RCTVitalhold\",\"react-native-vitalhold\"]"));
  // The status query is nested in this callback, so it sees the permissions as they stand after
  // the request. Four names are asked for reading but two numbers come back, so a caller cannot
  // pair names and numbers by position.
  EXPECT_THAT(lines, Contains("initHealthKit [null,1]"));
  // Body mass was asked for sharing and granted; steps only for reading; height never.
  EXPECT_THAT(lines, Contains("getAuthStatus [null,{\"permissions\":{\"read\":[2,1],\"write\":[2,0]}}]")) << first.out;

  // The store keeps what the user answered: the next launch sees the same state.
  auto second = run();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.outLines(), Contains("getAuthStatus [null,{\"permissions\":{\"read\":[2,1],\"write\":[2,0]}}]"));
}

TEST_F(VitalholdRun, APhoneWithoutHealthData) {
  // Has to be set before the run, as the app is started with the device folder that holds it.
  phone_.setSetting("healthDataAvailable", "false");
  auto r = run();
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.outLines();
  EXPECT_THAT(lines, Contains("isAvailable [null,false]"));
  EXPECT_THAT(lines, Contains("initHealthKit [\"HealthKit data is not available\",null]"));
}

}  // namespace
