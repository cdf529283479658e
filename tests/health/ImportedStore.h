/*
 * Gives the health method tests a filled store and a blocking way to call exported methods. SetUp
 * loads the JSON fixture and obtains access before a test body starts; call() then sends one
 * request to the module through callExported and hands back the single answer its probe collected.
 * hk::testing is reset before and after each test, so hook settings do not carry over to the next
 * one. Test classes derive from ImportedStore and may override importsFixture to begin without the
 * records.
 */
#pragma once

#include "CallbackProbe.h"
#include "ExportedCall.h"
#include "TempDevice.h"
#include "health/RCTVitalhold.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/TestHooks.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>

// The body and vital-sign records the method tests read, as `moodmere-device health import` takes
// them. The device is in Asia/Kolkata (+0530), so a day of the device starts at 18:30 UTC.
inline const char* const kVitalsFixture = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-04T07:00:00.000Z", "value": 70, "unit": "kg"},
  {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-05T07:00:00.000Z", "value": 71, "unit": "kg",
   "metadata": {"HKWasUserEntered": true}},
  {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-06T07:00:00.000Z", "value": 72, "unit": "kg"},
  {"type": "HKQuantityTypeIdentifierHeight", "start": "2024-03-04T07:00:00.000Z", "value": 180, "unit": "cm"},
  {"type": "HKQuantityTypeIdentifierHeight", "start": "2024-03-05T07:00:00.000Z", "value": 181, "unit": "cm"},
  {"type": "HKQuantityTypeIdentifierWaistCircumference", "start": "2024-03-05T07:00:00.000Z", "value": 80, "unit": "cm"},
  {"type": "HKQuantityTypeIdentifierPeakExpiratoryFlowRate", "start": "2024-03-05T07:00:00.000Z", "value": 400, "unit": "L/min"},
  {"type": "HKQuantityTypeIdentifierBodyMassIndex", "start": "2024-03-04T07:00:00.000Z", "value": 22, "unit": "count"},
  {"type": "HKQuantityTypeIdentifierBodyMassIndex", "start": "2024-03-05T07:00:00.000Z", "value": 22.5, "unit": "count"},
  {"type": "HKQuantityTypeIdentifierBodyFatPercentage", "start": "2024-03-05T07:00:00.000Z", "value": 0.235, "unit": "%"},
  {"type": "HKQuantityTypeIdentifierLeanBodyMass", "start": "2024-03-05T07:00:00.000Z", "value": 55, "unit": "kg"},
  {"type": "HKQuantityTypeIdentifierHeartRate", "start": "2024-03-05T08:00:00.000Z", "value": 60, "unit": "count/min",
   "source": {"name": "Watch", "bundleId": "com.example.watch"}, "device": "Watch6,1"},
  {"type": "HKQuantityTypeIdentifierHeartRate", "start": "2024-03-05T12:00:00.000Z", "value": 72, "unit": "count/min"},
  {"type": "HKQuantityTypeIdentifierHeartRate", "start": "2024-03-05T18:00:00.000Z", "value": 90, "unit": "count/min"},
  {"type": "HKQuantityTypeIdentifierRestingHeartRate", "start": "2024-03-05T06:00:00.000Z", "value": 55, "unit": "count/min"},
  {"type": "HKQuantityTypeIdentifierWalkingHeartRateAverage", "start": "2024-03-05T06:00:00.000Z", "value": 95, "unit": "count/min"},
  {"type": "HKQuantityTypeIdentifierHeartRateVariabilitySDNN", "start": "2024-03-05T06:00:00.000Z", "value": 45, "unit": "ms"},
  {"type": "HKQuantityTypeIdentifierBodyTemperature", "start": "2024-03-05T06:00:00.000Z", "value": 36.8, "unit": "degC"},
  {"type": "HKQuantityTypeIdentifierRespiratoryRate", "start": "2024-03-05T06:00:00.000Z", "value": 14, "unit": "count/min"},
  {"type": "HKQuantityTypeIdentifierVO2Max", "start": "2024-03-01T06:00:00.000Z", "value": 42, "unit": "mL/kg*min"},
  {"type": "HKQuantityTypeIdentifierOxygenSaturation", "start": "2024-03-05T06:00:00.000Z", "value": 0.97, "unit": "%"},
  {"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z", "objects": [
    {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-05T08:00:00.000Z", "value": 120, "unit": "mmHg"},
    {"type": "HKQuantityTypeIdentifierBloodPressureDiastolic", "start": "2024-03-05T08:00:00.000Z", "value": 80, "unit": "mmHg"}]},
  {"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-06T08:00:00.000Z", "objects": [
    {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-06T08:00:00.000Z", "value": 130, "unit": "mmHg"}]},
  {"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-05T03:00:00.000Z",
   "source": {"name": "Watch", "bundleId": "com.example.watch"}, "device": "Watch6,1",
   "beats": [{"time": 0}, {"time": 1.05}, {"time": 2.1}]},
  {"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-06T03:00:00.000Z",
   "beats": [{"time": 0}, {"time": 0.98}, {"time": 6.5, "gap": true}, {"time": 7.4}]},
  {"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-05T09:00:00.000Z",
   "source": {"name": "Watch", "bundleId": "com.example.watch"}, "device": "Watch6,1",
   "classification": 1, "averageHeartRate": 64, "samplingFrequency": 512,
   "metadata": {"HKMetadataKeyAppleECGAlgorithmVersion": 2}, "voltages": [[0, 100], [0.001953125, 250], [0.00390625, -40]]},
  {"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-06T09:00:00.000Z", "classification": 100,
   "voltages": [[0, 5]]}
]})";

// A device in +0530 whose store holds kVitalsFixture (unless a test empties it), with every
// kind of access granted.
class ImportedStore : public TempDevice {
 protected:
  // The zone is set before the module and the store are created, and the records go in before
  // access is asked for. A failed ASSERT_ leaves this function at once; GoogleTest then skips the
  // test body but still runs TearDown.
  void SetUp() override {
    TempDevice::SetUp();
    hk::testing::reset();
    // At +0530 the heart rate taken at 18:00 UTC on 5 March reads 23:30 local time and still
    // belongs to 5 March; a record from 18:30 UTC on would count as 6 March.
    setSetting("timeZone", "Asia/Kolkata");
    module = RCTVitalhold::allocWithZone();
    store_ = std::make_unique<hk::HealthStore>();
    if (importsFixture()) {
      // Of these records only the VO2 max of 1 March starts before kFromMarch4, so it lies outside
      // a range that begins there. Some records are partial: the blood pressure of 6 March has no
      // diastolic value, and the heartbeat series of that day has a beat marked as a gap.
      ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(ns::Value::parse(kVitalsFixture)).ok());
    }
    std::set<const hk::ObjectType*> read, share;
    for (const hk::ObjectType* type : hk::ObjectType::allTypes()) {
      read.insert(type);
      // The kinds an app may write.
      if (type->kind() == hk::ObjectKind::quantity || type->kind() == hk::ObjectKind::category ||
          type->kind() == hk::ObjectKind::workout || type->kind() == hk::ObjectKind::workoutRoute ||
          type->kind() == hk::ObjectKind::heartbeatSeries) {
        share.insert(type);
      }
    }
    // The promise is shared with the callback, so an answer that arrives after the wait has given
    // up still has a live object to write to. The callback may run only once, since a second
    // set_value would throw.
    auto asked = std::make_shared<std::promise<bool>>();
    store_->requestAuthorizationToShareTypes(share, read, [asked](bool ok, hk::OptionalError) { asked->set_value(ok); });
    auto answered = asked->get_future();
    // The bounded wait turns a missing answer into a failure after 20 seconds instead of a hang,
    // and get() is reached only once a value is there.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(answered.get());
  }
  void TearDown() override {
    // Comes before the rest because work still queued by a test could otherwise reach the hooks or
    // the store after they are reset or destroyed. The base fixture goes last, as it was set up
    // first.
    dispatch::waitUntilIdle(10);
    hk::testing::reset();
    store_.reset();
    TempDevice::TearDown();
  }
  // SetUp calls this after construction, so an override in a derived test class takes effect;
  // returning false leaves the store without the fixture's records.
  virtual bool importsFixture() const { return true; }

  using Method = std::string_view;  // an exported method's JavaScript name
  // Calls an exported method as JavaScript would and waits for its one answer.
  ns::Value call(Method method, const ns::Value& options, std::string* queue = nullptr) {
    // Kept until the fixture ends, so an answer after a failed wait still lands in live memory.
    auto probe = probes_.emplace_back(std::make_shared<CallbackProbe>());
    callExported(*module, method, options, probe->callback());
    // A function that returns a value cannot use ASSERT_, so after a timeout the failure is
    // recorded and the call still goes on to only().
    EXPECT_TRUE(probe->waitForOne()) << "answers: " << probe->count();
    if (queue != nullptr) *queue = probe->queue();
    return probe->only();
  }

  std::shared_ptr<RCTVitalhold> module;
  std::unique_ptr<hk::HealthStore> store_;
  std::vector<std::shared_ptr<CallbackProbe>> probes_;
};

// The start of the fixture's first day in the device's zone.
inline constexpr const char* kFromMarch4 = "2024-03-04T00:00:00.000+0530";

// Names parameterised cases by their "name" field.
struct CaseName {
  // GoogleTest needs these names to be unique within a suite and made of letters, digits and
  // underscores, so the "name" fields must follow that.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};

// The store's queue for query answers, and the global queue where lists are built.
inline constexpr const char* kStoreQueue = "com.apple.healthkit.query";
inline constexpr const char* kGlobalQueue = "com.apple.root.default-qos";
