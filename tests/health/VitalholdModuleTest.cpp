#include "health/RCTVitalhold.h"

#include "CallbackProbe.h"
#include "health/MethodTable.h"
#include "TempDevice.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/react/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

namespace {

class VitalholdModule : public TempDevice {
 protected:
  void SetUp() override {
    TempDevice::SetUp();
    module = RCTVitalhold::allocWithZone();
  }

  std::shared_ptr<RCTVitalhold> module;
};

TEST_F(VitalholdModule, OneInstanceWhoseStoreSurvivesReallocation) {
  auto again = RCTVitalhold::allocWithZone();
  EXPECT_EQ(module.get(), again.get());
  auto store = module->_initializeHealthStore();
  ASSERT_NE(store, nullptr);
  again->init();
  EXPECT_EQ(again->healthStore(), store);
  EXPECT_EQ(again->_initializeHealthStore(), store);
  EXPECT_EQ(module->jsModuleName(), "Vitalhold");
  EXPECT_FALSE(module->requiresMainQueueSetup());
}

TEST_F(VitalholdModule, ExportsOnlyBuiltRowsInTableOrder) {
  std::vector<std::string> signatures;
  for (const rn::ExportRecord& record : module->exportedMethods()) {
    EXPECT_TRUE(record.jsName.empty());
    EXPECT_FALSE(record.isSync);
    signatures.push_back(record.signature);
  }
  ASSERT_GE(signatures.size(), 4u);
  EXPECT_EQ(signatures[0], "isAvailable:(RCTResponseSenderBlock)callback");
  EXPECT_EQ(signatures[1], "initHealthKit:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback");
  auto position = [&](const std::string& name) {
    for (std::size_t i = 0; i < signatures.size(); ++i) {
      if (signatures[i].rfind(name + ":", 0) == 0) return static_cast<long>(i);
    }
    return -1L;
  };
  EXPECT_LT(position("initHealthKit"), position("getInfo"));
  EXPECT_LT(position("getInfo"), position("getAuthStatus"));
  // Every built family's row is offered, in the table's order, with the table's signature.
  const std::vector<std::string_view> builtFamilies = {"body_",        "vitals_",   "activity_", "fitness_",
                                                       "workout_",     "characteristic_", "hearing_", "labTests_",
                                                       "mindfulness_", "sleep_",    "summary_",  "clinicalRecords_"};
  std::vector<std::string> expected;
  for (const health::MethodRow& row : health::methodTable()) {
    for (std::string_view family : builtFamilies) {
      if (row.selector.starts_with(family)) expected.push_back(health::signatureText(row));
    }
  }
  ASSERT_EQ(expected.size(), 68u);
  std::vector<std::string> offered;
  for (const std::string& signature : signatures) {
    if (std::find(expected.begin(), expected.end(), signature) != expected.end()) offered.push_back(signature);
  }
  EXPECT_EQ(offered, expected);
  EXPECT_LT(position("initHealthKit"), position("getLatestWeight"));
  EXPECT_LT(position("getElectrocardiogramSamples"), position("getInfo"));
  EXPECT_LT(position("getStepCount"), position("getSamples"));
  EXPECT_LT(position("getClinicalRecords"), position("readBucketedQuantity"));
}

TEST_F(VitalholdModule, IsAvailableFollowsTheDeviceAndAnswersOnce) {
  for (bool available : {true, false}) {
    setSetting("healthDataAvailable", available);
    CallbackProbe a;
    module->isAvailable(a.callback());
    ASSERT_TRUE(a.waitForOne());
    EXPECT_EQ(a.only(), (ns::Value{nullptr, available}));
  }
}

TEST_F(VitalholdModule, GetInfoIgnoresItsOptions) {
  RCTVitalhold::setAuthor("Ada Example");
  const ns::Value expected = {nullptr,
                              {{"author", "Ada Example"},
                               {"className", "RCTVitalhold"},
                               {"description", "A React Native bridge module for interacting with Apple HealthKit data"},
                               {"name", "react-native-vitalhold"}}};
  for (ns::Value options : {ns::Value::object(), ns::Value(nullptr), ns::Value{{"x", 1}}}) {
    CallbackProbe a;
    module->getInfo(options, a.callback());
    ASSERT_TRUE(a.waitForOne());
    EXPECT_EQ(a.only(), expected);
  }
  EXPECT_NE(module->healthStore(), nullptr);
}

struct Emitted {
  std::mutex mutex;
  std::vector<std::pair<std::string, ns::Value>> events;
};

TEST_F(VitalholdModule, RelaysNotificationsOnlyWhileJavaScriptListens) {
  auto emitted = std::make_shared<Emitted>();
  module->setEventSink([emitted](const std::string& name, const ns::Value& body) {
    std::lock_guard lock(emitted->mutex);
    emitted->events.emplace_back(name, body);
  });
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"n", 1}});
  EXPECT_FALSE(module->hasListeners());

  module->addListener("healthKit:StepCount:new");
  EXPECT_TRUE(module->hasListeners());
  // Another allocation does not reset the listening state.
  RCTVitalhold::allocWithZone()->init();
  EXPECT_TRUE(module->hasListeners());
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"n", 2}});
  ns::NotificationCenter::defaultCenter().post("change:steps", {{"n", 3}});
  ns::NotificationCenter::defaultCenter().post("healthKit:Unknown:new", {{"n", 4}});
  module->removeListeners(1);
  EXPECT_FALSE(module->hasListeners());
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"n", 5}});

  std::lock_guard lock(emitted->mutex);
  ASSERT_EQ(emitted->events.size(), 2u);
  EXPECT_EQ(emitted->events[0].first, "healthKit:StepCount:new");
  EXPECT_EQ(emitted->events[0].second, (ns::Value{{"n", 2}}));
  EXPECT_EQ(emitted->events[1].first, "change:steps");
  module->setEventSink(nullptr);
}

TEST_F(VitalholdModule, RegistersTheSingleInstance) {
  rn::clearRegisteredModules();
  health::registerModules();
  auto factories = rn::registeredModules();
  ASSERT_EQ(factories.size(), 1u);
  EXPECT_EQ(factories[0]().get(), module.get());
  rn::clearRegisteredModules();
}

}  // namespace
