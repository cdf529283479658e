/*
 * Drives the health module from scripts on a real React Native bridge, so names, option
 * conversion, callbacks, promises and events are tested as JavaScript sees them. Console output
 * and script errors are gathered in one record, guarded by a mutex because the JavaScript thread
 * fills it. A test loads a script, waits until the dispatch queues are idle and compares the
 * printed lines; native notifications are posted between scripts.
 */
#include "health/RCTVitalhold.h"
#include "tests/support/Patience.h"

#include "TempDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/react/RCTBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

// JavaScript's view of the module: NativeModules.Vitalhold on a real runtime.
class VitalholdBridge : public TempDevice {
 protected:
  void SetUp() override {
    TempDevice::SetUp();
    rn::BridgeOptions options;
    options.modules = {[] { return std::static_pointer_cast<rn::RCTBridgeModule>(RCTVitalhold::allocWithZone()); }};
    // The JavaScript thread calls these: they own what they write to.
    options.console = [heard = heard_](std::string_view, std::string_view text) {
      std::lock_guard lock(heard->mutex);
      heard->lines.emplace_back(text);
    };
    options.errors = [heard = heard_](std::string_view text) {
      std::lock_guard lock(heard->mutex);
      heard->errors.emplace_back(text);
    };
    bridge_ = rn::RCTBridge::create(std::move(options));
  }
  // The bridge goes first and the queues are drained next, so work still pending does not run
  // against a device that has been torn down.
  void TearDown() override {
    bridge_.reset();
    dispatch::waitUntilIdle(patience::kSeconds);
    TempDevice::TearDown();
  }

  // Answers arrive in no fixed order, so the lines are sorted before they are returned and
  // expected lists must be in sorted order too. Clearing the lines leaves the next run with only
  // what was printed since this one.
  std::vector<std::string> run(const std::string& script) {
    bridge_->loadScript(script, "vitalhold.test.js");
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    std::lock_guard lock(heard_->mutex);
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(heard_->errors.empty()) << heard_->errors.front();
    std::vector<std::string> out = heard_->lines;
    std::sort(out.begin(), out.end());
    heard_->lines.clear();
    return out;
  }

  std::shared_ptr<rn::RCTBridge> bridge_;
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
  };
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(VitalholdBridge, JavaScriptReachesTheBuiltMethodsByTheirNames) {
  RCTVitalhold::setAuthor("Ada Example");
  // The status query is nested in the callback of the request, so the grant exists by then. Steps
  // was asked for writing and gives 2; Height was never asked for and gives 0. The other calls do
  // not depend on each other.
  auto lines = run(R"(
    const V = NativeModules.Vitalhold;
    console.log('types', typeof V.isAvailable, typeof V.getInfo, typeof V.initHealthKit, typeof V.getAuthStatus,
                typeof V.readBucketedQuantity, typeof V.readBucketedSleep, typeof V.getLatestWeight);
    V.isAvailable((error, available) => console.log('available', error, available));
    V.getInfo({}, (error, info) => console.log('info', error, info.author, info.name));
    V.initHealthKit({permissions: {read: ['Steps'], write: ['Steps']}}, (error, ok) => {
      console.log('init', error, ok);
      V.getAuthStatus({permissions: {read: ['Steps'], write: ['Steps', 'Height']}},
                      (e, status) => console.log('status', e, JSON.stringify(status)));
    });
    V.initHealthKit({}, (error) => console.log('refused', error.message));
    // Options of another kind reach the method as null, as React Native's converter gives them.
    V.getInfo('not options', (error, info) => console.log('string options', error, info.name));
    V.initHealthKit([1], (error) => console.log('array options', error.message));
    V.readBucketedQuantity('steps', {startTime: '2024-03-04T00:00:00.000Z'})
      .then(records => console.log('steps', JSON.stringify(records)));
    V.readBucketedQuantity(42, {}).catch(e => console.log('rejected', e.code, e.message));
  )");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "array options permissions must be provided in the initialization options",
                       "available null true",
                       "info null Ada Example react-native-vitalhold",
                       "init null 1",
                       "refused permissions must be provided in the initialization options",
                       "rejected HEALTHKIT_INVALID_OPTIONS_ERROR No matching record type for '42'",
                       "status null {\"permissions\":{\"read\":[2],\"write\":[2,0]}}",
                       "steps []",
                       "string options null react-native-vitalhold",
                       "types function function function function function function function",
                   }));
}

TEST_F(VitalholdBridge, HealthEventsReachSubscribersOnly) {
  auto lines = run(R"(
    const { NativeEventEmitter } = require('react-native');
    const emitter = new NativeEventEmitter(NativeModules.Vitalhold);
    globalThis.sub = emitter.addListener('healthKit:StepCount:new', (body) => console.log('event', JSON.stringify(body)));
  )");
  // The allocation returns the instance the bridge uses, so its listening state shows what the
  // script did.
  EXPECT_TRUE(RCTVitalhold::allocWithZone()->hasListeners());
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"count", 12}});
  // This run also collects the line printed for the notification posted just before it. The
  // subscription was kept on globalThis so that this second script can reach it.
  lines = run("globalThis.sub.remove();");
  EXPECT_EQ(lines, std::vector<std::string>{"event {\"count\":12}"});
  EXPECT_FALSE(RCTVitalhold::allocWithZone()->hasListeners());
  ns::NotificationCenter::defaultCenter().post("healthKit:StepCount:new", {{"count", 13}});
  // An empty script serves only to drain the queues and collect lines; none means that the
  // notification with count 13 was not passed on.
  EXPECT_TRUE(run("").empty());
}

}  // namespace
