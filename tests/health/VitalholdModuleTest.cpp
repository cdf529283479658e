/*
 * Tests the health module as one object: its single instance, its export list, when it creates the
 * health store, and how it passes notifications to JavaScript. Allocation hands back the same
 * instance again, so the store and the listening state belong to the process and not to a variable
 * in a test; a test that needs a module without a store resets it first. Method calls go through
 * the export list and are awaited with a callback probe.
 */
#include "health/RCTVitalhold.h"

#include "CallbackProbe.h"
#include "ExportedCall.h"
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
#include <variant>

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
  // Initialising the shared instance again must not drop the store, and asking for the store again
  // must return the one already made.
  again->init();
  EXPECT_EQ(again->healthStore(), store);
  EXPECT_EQ(again->_initializeHealthStore(), store);
  EXPECT_EQ(module->jsModuleName(), "Vitalhold");
  EXPECT_FALSE(module->requiresMainQueueSetup());
}

TEST_F(VitalholdModule, ExportsEveryRowOfTheMethodTableInItsOrder) {
  const auto table = health::methodTable();
  // The fixed count and the three spelled-out rows are checked apart from the table, since
  // comparing the export with the table alone would not notice a row missing from both.
  ASSERT_EQ(table.size(), 91u);
  std::vector<std::string> exported;
  std::vector<std::string> names;
  for (const rn::ExportRecord& record : module->exportedMethods()) {
    // No explicit name is recorded, so the JavaScript name has to be resolved from the signature;
    // the list of names is compared with the table for that reason.
    EXPECT_TRUE(record.jsName.empty());
    EXPECT_FALSE(record.isSync);
    EXPECT_TRUE(static_cast<bool>(record.invoker)) << record.signature;
    exported.push_back(record.signature);
    names.push_back(record.resolvedJsName());
  }
  std::vector<std::string> rows;
  std::vector<std::string> rowNames;
  for (const health::MethodRow& row : table) {
    rows.push_back(health::signatureText(row));
    rowNames.emplace_back(row.jsName);
  }
  // A row left out, added twice or moved shows here as a difference of the two lists.
  EXPECT_EQ(exported, rows);
  EXPECT_EQ(names, rowNames);
  ASSERT_EQ(exported.size(), 91u);
  EXPECT_EQ(exported.front(), "isAvailable:(RCTResponseSenderBlock)callback");
  EXPECT_EQ(exported[77], "getInfo:(NSDictionary *)input callback:(RCTResponseSenderBlock)callback");
  EXPECT_EQ(exported.back(),
            "readBucketedSleep:options resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject");
}

// Every callback method but isAvailable has the store made before its first query; isAvailable
// never makes it.
TEST_F(VitalholdModule, EveryCallbackMethodButIsAvailableMakesTheStore) {
  for (const health::MethodRow& row : health::methodTable()) {
    // The loop can supply only a callback, with or without options, so rows implemented in another
    // way are passed over.
    if (!std::holds_alternative<health::OptionsImplementation>(row.implementation) &&
        !std::holds_alternative<health::CallbackImplementation>(row.implementation)) {
      continue;
    }
    // Without a reset, the store made for the previous row would still be there and the check
    // after the call would prove nothing. The fixture's pointer is renewed because the reset makes
    // way for a new instance.
    RCTVitalhold::resetForTesting();
    module = RCTVitalhold::allocWithZone();
    ASSERT_EQ(module->healthStore(), nullptr);
    auto probe = std::make_shared<CallbackProbe>();
    // One kind takes no options and gets an empty argument list; the other gets an empty object.
    // The content of the answer is not examined, only that one arrives.
    if (std::holds_alternative<health::CallbackImplementation>(row.implementation)) {
      callExported(*module, row.jsName, std::vector<ns::Value>{}, probe->callback());
    } else {
      callExported(*module, row.jsName, ns::Value::object(), probe->callback());
    }
    EXPECT_TRUE(probe->waitForOne()) << row.jsName << " answers: " << probe->count();
    if (row.jsName == "isAvailable") {
      EXPECT_EQ(module->healthStore(), nullptr);
    } else {
      EXPECT_NE(module->healthStore(), nullptr) << row.jsName;
    }
  }
}

TEST_F(VitalholdModule, IsAvailableFollowsTheDeviceAndAnswersOnce) {
  // One module gives both answers, so availability has to be looked up at the call and not
  // remembered.
  for (bool available : {true, false}) {
    setSetting("healthDataAvailable", available);
    CallbackProbe a;
    callExported(*module, "isAvailable", std::vector<ns::Value>{}, a.callback());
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
    callExported(*module, "getInfo", options, a.callback());
    ASSERT_TRUE(a.waitForOne());
    EXPECT_EQ(a.only(), expected);
  }
  EXPECT_NE(module->healthStore(), nullptr);
}

// The sink holds this record by shared pointer, so it stays valid as long as the sink does; the
// mutex guards the list against calls from another thread.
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
  // This name has no listener of its own, yet it is relayed, because one listener on another name
  // opens the relay. Of the five posts only 2 and 3 arrive: 1 comes before listening, 4 has an
  // unknown name and 5 follows the removal.
  ns::NotificationCenter::defaultCenter().post("change:steps", {{"n", 3}});
  ns::NotificationCenter::defaultCenter().post("healthKit:Unknown:new", {{"n", 4}});
  module->removeListeners(1);
  EXPECT_FALSE(module->hasListeners());
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"n", 5}});

  // The events are read without waiting, so the test relies on a post having reached the sink by
  // the time it returns.
  std::lock_guard lock(emitted->mutex);
  ASSERT_EQ(emitted->events.size(), 2u);
  EXPECT_EQ(emitted->events[0].first, "healthKit:StepCount:new");
  EXPECT_EQ(emitted->events[0].second, (ns::Value{{"n", 2}}));
  EXPECT_EQ(emitted->events[1].first, "change:steps");
  module->setEventSink(nullptr);
}

TEST_F(VitalholdModule, RegistersTheSingleInstance) {
  // The registry is emptied first so that the count covers this registration alone, and again at
  // the end so that nothing is left for other tests. The factory has to return the existing
  // instance.
  rn::clearRegisteredModules();
  health::registerModules();
  auto factories = rn::registeredModules();
  ASSERT_EQ(factories.size(), 1u);
  EXPECT_EQ(factories[0]().get(), module.get());
  rn::clearRegisteredModules();
}

}  // namespace
