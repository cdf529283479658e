/*
 * Runs JavaScript in a bridge and checks what comes back from two native modules, the console,
 * timers, linking and error reports. The fixture's start() creates the bridge with handlers that
 * write into a shared Output; run() then loads a script and waits until the queues are idle.
 * Native answers arrive asynchronously, so tests sort the captured lines where their order is not
 * fixed. Tests on virtual time set the clock before start(), and TearDown drops the bridge before
 * the real clock returns.
 */
#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "tests/support/Threads.h"
#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/react/MethodAdapter.h"
#include "platform/react/RCTBridge.h"
#include "platform/react/RCTEventEmitter.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/react/TurboModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A module with one method of every kind, an event and constants.
class SampleModule : public rn::RCTEventEmitter {
 public:
  std::string className() const override { return "RCTSample"; }
  std::vector<std::string> supportedEvents() override { return {"tick"}; }
  void startObserving() override { observing = true; }
  void stopObserving() override { observing = false; }
  // JavaScript can read these as properties of the module, as in S.VERSION, or through
  // getConstants().
  ns::Value getConstants() override { return {{"VERSION", 3}, {"NAME", "sample"}}; }
  // The signature text decides how many arguments JavaScript passes and how they are checked.
  // Promise blocks are supplied by the bridge, so refuse and drop are called with no arguments,
  // while whoami, marked true, returns its value directly.
  std::vector<rn::ExportRecord> exportedMethods() override {
    return {
        rn::exportMethod("", "add:(double)a b:(double)b callback:(RCTResponseSenderBlock)callback", &SampleModule::add),
        rn::exportMethod("", "fail:(NSString *)why callback:(RCTResponseSenderBlock)callback", &SampleModule::fail),
        rn::exportMethod("", "echo:(id)value resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                         &SampleModule::echo),
        rn::exportMethod("", "refuse:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &SampleModule::refuse),
        rn::exportMethod("", "emitTick:(NSDictionary *)body", &SampleModule::emitTick),
        rn::exportMethod("", "big:(double)count resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                         &SampleModule::big),
        rn::exportMethod("", "drop:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &SampleModule::drop),
        rn::exportMethod("", "whoami", &SampleModule::whoami, true),
        rn::exportMethod("", "store:(NSString *)key value:(NSString *)value callback:(RCTResponseSenderBlock)callback",
                         &SampleModule::store),
        rn::exportMethod("", "ready:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &SampleModule::ready),
        rn::exportMethod("", "written:(double)count resolve:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                         &SampleModule::written),
        rn::exportMethod("", "writtenCallback:(RCTResponseSenderBlock)callback", &SampleModule::writtenCallback),
    };
  }

  // The elements of the array become the parameters of the JavaScript callback, so 2 and 3 call it
  // as (null, 5).
  void add(double a, double b, rn::RCTResponseSenderBlock callback) { callback(ns::Value::array({nullptr, a + b})); }
  void fail(std::string why, rn::RCTResponseSenderBlock callback) {
    callback(ns::Value::array({rn::RCTMakeError(why)}));
  }
  void echo(ns::Value value, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(value); }
  // The error object gives the rejection its domain, which JavaScript reads as e.domain. The code
  // passed here is kept, not replaced by one built from the domain and 7.
  void refuse(rn::RCTPromiseResolveBlock, rn::RCTPromiseRejectBlock reject) {
    reject("E_REFUSED", "refused", ns::Error::make("Sample", 7, "refused"));
  }
  // The body is null when JavaScript passed something other than an object, because the conversion
  // logs the mismatch and still calls the method.
  void emitTick(ns::Value body) { sendEventWithName("tick", body); }
  void big(double count, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) {
    // Builds the whole answer as a tree of values, where written() below produces JSON text piece
    // by piece.
    ns::Value list = ns::Value::array();
    for (int i = 0; i < static_cast<int>(count); ++i) list.push_back({{"dateKey", "20240101"}, {"value", i}});
    resolve(std::move(list));
  }
  void written(double count, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) {
    rn::JSONWriter w;
    w.beginArray();
    for (int i = 0; i < static_cast<int>(count); ++i) {
      w.beginObject();
      w.member("dateKey", "20240101");
      w.member("value", i);
      // Holds a two-byte character, a newline that JSON needs escaped, and an emoji that becomes a
      // surrogate pair in JavaScript. A fault in escaping or decoding would show in the
      // comparison.
      w.member("note", "é\n😀");
      w.endObject();
    }
    w.endArray();
    // Finishing takes the writer as an rvalue and ends its use. The arrays and objects have to be
    // closed by then for the text to be whole JSON.
    resolve(std::move(w).finish());
  }
  void writtenCallback(rn::RCTResponseSenderBlock callback) {
    rn::JSONWriter w;
    // The outer array is the callback's parameter list: null for the error, then the pair written
    // inside.
    w.beginArray();
    w.null();
    w.beginArray();
    // Negative zero has to keep its sign through the text. The NaN after it has no form in JSON
    // and arrives as null.
    w.value(-0.0);
    w.value(std::nan(""));
    w.endArray();
    w.endArray();
    callback(std::move(w).finish());
  }
  // Both blocks are destroyed unused when this returns, which makes the promise reject itself.
  void drop(rn::RCTPromiseResolveBlock, rn::RCTPromiseRejectBlock) {}
  ns::Value whoami() { return "sample"; }
  void store(std::string key, std::string value, rn::RCTResponseSenderBlock callback) {
    stored = key + "=" + value;
    callback(ns::Value::array({nullptr, stored}));
  }
  // Takes nothing from JavaScript, so a call with one argument must fail on the count.
  void ready(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(true); }

  // Keeps the native text, so a test can check its bytes apart from what JavaScript got back. It
  // has no lock and is read after the queues have settled.
  std::string stored;

  // Atomic because a listener call from JavaScript may change it away from the test thread that
  // reads it.
  std::atomic<bool> observing{false};
};

// A module reached through a TurboModule binding; its export records must not be used.
class BindingModule : public rn::RCTEventEmitter {
 public:
  std::string className() const override { return "BindingModule"; }
  // Calls wait in the main queue, so the test thread has to run that queue before they can answer.
  dispatch::QueuePtr methodQueue() override { return dispatch::mainQueue(); }
  std::vector<std::string> supportedEvents() override { return {"binding-event"}; }
  std::vector<rn::ExportRecord> exportedMethods() override {
    // Carries a name the binding lacks. If the bridge used these records, JavaScript would see
    // legacyOnly as a function and not as undefined.
    return {rn::exportMethod("", "legacyOnly:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject",
                             &BindingModule::twice)};
  }
  // The table returned here is what JavaScript sees. It has no signature texts, so the kind of
  // each method is stated outright, and it names the listener methods itself because the export
  // records of the base class are not used.
  std::shared_ptr<rn::TurboModule> getTurboModule(const rn::ObjCTurboModuleInitParams& params) override {
    return std::make_shared<rn::TurboModule>(
        params.moduleName, params.instance,
        std::vector<rn::TurboMethod>{
            rn::turboMethod("twice", rn::TurboMethodKind::Promise, &BindingModule::twice),
            rn::turboMethod("getConstants", rn::TurboMethodKind::Sync, &BindingModule::constants),
            rn::turboMethod("addListener", rn::TurboMethodKind::Void, &BindingModule::addListener),
            rn::turboMethod("removeListeners", rn::TurboMethodKind::Void, &BindingModule::removeListeners),
        });
  }
  void twice(double x, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) {
    // Notes where the call ran, so the test can tell the main thread from the JavaScript thread.
    onMain = dispatch::isMainThread();
    resolve(x * 2);
  }
  ns::Value constants() { return {{"ANDROID_API_LEVEL", 0}}; }
  std::atomic<bool> onMain{false};
};

// Collects console lines and error reports. The bridge may write while a test polls, so the tests
// read copies made under the mutex and do not touch the lists themselves.
struct Output {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  void line(std::string_view text) {
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  }
  void error(std::string_view text) {
    std::lock_guard lock(mutex);
    errors.emplace_back(text);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::vector<std::string> errorSnapshot() {
    std::lock_guard lock(mutex);
    return errors;
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept URLs belong to the process, not to a bridge, so one left by an earlier test would reach
    // the JavaScript of this one.
    rn::RCTLinkingManager::resetPendingURLs();
    // With no handler set, opening a URL from JavaScript is rejected, which the linking test
    // relies on.
    rn::RCTLinkingManager::setOpenURLHandler(nullptr);
  }
  void TearDown() override {
    // The bridge goes first, while the clock its timers were set on is still in force.
    bridge.reset();
    ns::Clock::useReal();
  }

  // Not part of SetUp, so a test can first choose the clock and pass its own launch options.
  void start(ns::Value launchOptions = ns::Value::object()) {
    rn::BridgeOptions options;
    // The bridge's JavaScript thread calls these: they own what they hand out and write to.
    options.modules = {[sample = sample] { return sample; }, [binding = binding] { return binding; }};
    options.launchOptions = std::move(launchOptions);
    // The level becomes a prefix, so console.warn('w') is recorded as "warn: w".
    options.console = [heard = output_](std::string_view level, std::string_view text) {
      heard->line(std::string(level) + ": " + std::string(text));
    };
    options.errors = [heard = output_](std::string_view text) { heard->error(text); };
    bridge = rn::RCTBridge::create(std::move(options));
  }

  // Runs a script as a bundle, then lets every answer come back.
  void run(const std::string& script) {
    bridge->loadScript(script, "test.bundle.js");
    settle();
  }
  // A timeout is recorded as a failure, but the assertion leaves just this helper: the calling
  // test goes on with its own checks.
  void settle() { ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds)); }

  // The bridge gets this same object from its factory, so a test can look at the module's state or
  // send events from the native side.
  std::shared_ptr<SampleModule> sample = std::make_shared<SampleModule>();
  std::shared_ptr<BindingModule> binding = std::make_shared<BindingModule>();
  std::shared_ptr<rn::RCTBridge> bridge;
  std::shared_ptr<Output> output_ = std::make_shared<Output>();
  // Refers to the object made on the line above. Members are initialised in the order of their
  // declaration, so this one has to stay below output_.
  Output& out = *output_;
};

TEST_F(RuntimeTest, CallbacksPromisesAndConstantsReachJavaScript) {
  start();
  run(R"(
    const { NativeModules } = require('react-native');
    const S = NativeModules.Sample;
    console.log('constants', S.VERSION, S.NAME, JSON.stringify(S.getConstants()));
    S.add(2, 3, (error, sum) => console.log('add', error, sum));
    S.fail('nope', (error) => console.log('fail', error.message, error.code));
    S.echo({a: [1, 'two', true, null]}).then(v => console.log('echo', JSON.stringify(v)));
    S.refuse().catch(e => console.log('refuse', e instanceof Error, e.code, e.message, e.domain));
    console.log('sync', S.whoami());
  )");
  auto lines = out.snapshot();
  // The lines for constants and sync are written while the script runs, the other four when their
  // answers come back. Sorting takes that timing out of the comparison.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "log: add null 5",
                       "log: constants 3 sample {\"VERSION\":3,\"NAME\":\"sample\"}",
                       "log: echo {\"a\":[1,\"two\",true,null]}",
                       "log: fail nope EUNSPECIFIED",
                       "log: refuse true E_REFUSED refused Sample",
                       "log: sync sample",
                   }));
  EXPECT_TRUE(out.errorSnapshot().empty());
  EXPECT_TRUE(bridge->isLoaded());
}

TEST_F(RuntimeTest, BadCallsAreAnsweredWithErrors) {
  start();
  ns::LogCapture log;
  // The string '2' is refused for a number and not converted. The surplus argument of whoami
  // becomes an exception, because a synchronous call has no block that could carry the error.
  run(R"(
    const S = NativeModules.Sample;
    S.add('2', 3, (error) => console.log('add', error.code, error.message));
    S.echo().catch(e => console.log('echo', e.code, e.message));
    S.emitTick('not an object');
    try { S.whoami(1); } catch (e) { console.log('sync threw', e.message); }
  )");
  auto lines = out.snapshot();
  std::sort(lines.begin(), lines.end());
  // Four calls give three lines: emitTick returns nothing, so its mismatch is visible in the
  // native log alone.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "log: add EINVALIDARGUMENTS Sample.add argument 1 (a) must be a number, but it is string");
  EXPECT_EQ(lines[1], "log: echo EINVALIDARGUMENTS Sample.echo was called with 0 arguments but expects 1 arguments");
  EXPECT_EQ(lines[2], "log: sync threw Sample.whoami was called with 1 arguments but expects 0 arguments");
  // A dictionary of another kind reaches the method as null, as React Native's converter gives it.
  EXPECT_TRUE(log.contains("Sample.emitTick: JSON value 'not an object' of type NSString cannot be converted to NSDictionary"));
}

TEST_F(RuntimeTest, StringsWithHalfASurrogatePairCrossWhole) {
  start();
  ns::LogCapture log;
  // The text is five UTF-16 units long, and slice(0, 4) keeps "ok " and the first half of the
  // emoji. Half a pair has no UTF-8 form, so it crosses as U+FFFD. The echo call tries the same in
  // an object key, with a lone second half, with a whole pair and with an embedded null character.
  run(R"(
    const S = NativeModules.Sample;
    const cut = 'ok \u{1F600}'.slice(0, 4);  // a diary text cut inside an emoji
    S.store('note', cut, (error, stored) => console.log('store', error, stored === 'note=ok \uFFFD'));
    S.echo({['k' + cut]: [cut, '\uDC00x', '\u{1F600}', 'a\u0000b']}).then(v => console.log('echo',
      JSON.stringify(v) === JSON.stringify({'kok \uFFFD': ['ok \uFFFD', '\uFFFDx', '\u{1F600}', 'a\u0000b']})));
    S.ready(cut).then(() => console.log('ready resolved'), e => console.log('ready', e.code, e.message));
    console.log('console', cut);
  )");
  auto lines = out.snapshot();
  std::sort(lines.begin(), lines.end());
  // U+FFFD is EF BF BD in UTF-8. The line for ready shows that a repaired string still counts as
  // an argument and is refused as surplus.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "log: console ok \xEF\xBF\xBD",
                       "log: echo true",
                       "log: ready EINVALIDARGUMENTS Sample.ready was called with 1 arguments but expects 0 arguments",
                       "log: store null true",
                   }));
  EXPECT_EQ(sample->stored, "note=ok \xEF\xBF\xBD");
  EXPECT_FALSE(log.contains("ended without"));
}

TEST_F(RuntimeTest, ArgumentsThatCannotCrossAnswerOnceWithTheReason) {
  start();
  ns::LogCapture log;
  // JSON cannot express a cycle or a BigInt, so converting them raises a TypeError. The array
  // nested 600 deep is turned down for its depth. The function is recognised as such, but an
  // argument of type id wants a value.
  run(R"(
    const S = NativeModules.Sample;
    const cyclic = {};
    cyclic.self = cyclic;
    S.add(1, cyclic, (error, sum) => console.log('add', error.code, error.message));
    S.echo(10n).then(() => console.log('bigint resolved'), e => console.log('bigint', e.code, e.message));
    let deep = [];
    for (let i = 0; i < 600; i++) deep = [deep];
    S.echo(deep).then(() => console.log('deep resolved'), e => console.log('deep', e.code, e.message));
    S.echo(() => 1).then(() => console.log('function resolved'), e => console.log('function', e.code, e.message));
  )");
  auto lines = out.snapshot();
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 4u);
  // Searching backwards from position 0 tests for a prefix. What follows TypeError is the engine's
  // own wording, so it is left out of the comparison.
  EXPECT_EQ(lines[0].rfind("log: add EINVALIDARGUMENTS Sample.add argument 2 (b) cannot be passed to native code: TypeError", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("log: bigint EINVALIDARGUMENTS Sample.echo argument 1 (value) cannot be passed to native code: TypeError", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("log: deep EINVALIDARGUMENTS Sample.echo argument 1 (value) cannot be passed to native code:", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("nests too deeply"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "log: function EINVALIDARGUMENTS Sample.echo argument 1 (value) must be a value, but it is a function");
  // No second answer: no lost callback or promise behind the error.
  EXPECT_FALSE(log.contains("ended without")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(out.errorSnapshot().empty());
}

TEST_F(RuntimeTest, LostPromiseIsRejected) {
  start();
  // The method never touches its blocks, so what is caught here is the rejection made when they
  // are destroyed.
  run("NativeModules.Sample.drop().catch(e => console.log(e.code));");
  EXPECT_EQ(out.snapshot(), std::vector<std::string>{"log: ELOSTPROMISE"});
}

TEST_F(RuntimeTest, EventsFlowWhileSubscribed) {
  start();
  // The subscription is put on global so that the later script can remove it.
  run(R"(
    const { NativeEventEmitter, NativeModules } = require('react-native');
    const emitter = new NativeEventEmitter(NativeModules.Sample);
    global.sub = emitter.addListener('tick', body => console.log('tick', body.n));
    NativeModules.Sample.emitTick({n: 1});
  )");
  // The JavaScript listener raised the native count from 0 to 1 and started observing before
  // emitTick ran, so the first tick was delivered.
  EXPECT_TRUE(sample->observing);
  EXPECT_EQ(sample->listenerCount(), 1);
  sample->sendEventWithName("tick", {{"n", 2}});
  settle();
  // Removing the same subscription twice must do no harm: the count ends at 0 and observing stops.
  run("sub.remove(); sub.remove();");
  EXPECT_FALSE(sample->observing);
  EXPECT_EQ(sample->listenerCount(), 0);
  // Sent after the last listener has gone, so the body with 3 is missing from the lines below.
  sample->sendEventWithName("tick", {{"n", 3}});
  settle();
  EXPECT_EQ(out.snapshot(), (std::vector<std::string>{"log: tick 1", "log: tick 2"}));
}

TEST_F(RuntimeTest, TurboModuleIsReachedThroughItsBinding) {
  start();
  dispatch::mainQueue();
  // Loaded without run(), whose settle() waits for idle queues but does not run the main queue,
  // where the binding's calls are waiting.
  bridge->loadScript(R"(
    const B = TurboModuleRegistry.getEnforcing('BindingModule');
    console.log('legacy', typeof B.legacyOnly, 'constants', JSON.stringify(B.getConstants()));
    B.twice(21).then(v => console.log('twice', v));
    B.twice().catch(e => console.log('bad', e.code));
    console.log('missing', TurboModuleRegistry.get('Nothing'));
    try { TurboModuleRegistry.getEnforcing('Nothing'); } catch (e) { console.log('enforced'); }
  )", "turbo.js");
  // The binding's methods run on the module's queue: the main queue, run here.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return out.snapshot().size() == 5; }, patience::kSeconds));
  auto lines = out.snapshot();
  // These three lines are written while the script itself runs, so their order is fixed. The two
  // promise answers come later and may change places, so they are sorted on their own.
  EXPECT_EQ(lines[0], "log: legacy undefined constants {\"ANDROID_API_LEVEL\":0}");
  EXPECT_EQ(lines[1], "log: missing null");
  EXPECT_EQ(lines[2], "log: enforced");
  std::vector<std::string> answers(lines.begin() + 3, lines.end());
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"log: bad EINVALIDARGUMENTS", "log: twice 42"}));
  EXPECT_TRUE(binding->onMain);
}

TEST_F(RuntimeTest, UncaughtErrorsAndUnhandledRejectionsAreReported) {
  start();
  // The second rejection gets its handler in the same turn and must not be reported. If it were,
  // the final count would be 4.
  run(R"(
    Promise.reject(new Error('nobody listens'));
    Promise.reject(new Error('handled')).catch(() => {});
    setTimeout(() => { throw new TypeError('in a timer'); }, 0);
  )");
  // A due timer not yet handed to its queue does not keep the queues busy: wait for its error.
  ASSERT_TRUE(dispatch::runMainUntil([this] { return out.errorSnapshot().size() >= 2; }, patience::kSeconds));
  // Loaded once the first two errors are in, so this one is the third in the list.
  bridge->loadScript("throw new Error('at load');", "bad.js");
  settle();
  auto errors = out.errorSnapshot();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("Unhandled promise rejection: Error: nobody listens", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("TypeError: in a timer", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind("Error: at load", 0), 0u) << errors[2];
  // The bridge counts a rejection, an error in a timer and one during loading alike.
  EXPECT_EQ(bridge->errorCount(), 3);
}

TEST_F(RuntimeTest, TimersRunOnTheDeviceClock) {
  // The virtual clock stands at 1000 seconds until it is advanced, so no timer with a delay can
  // fire early.
  ns::Clock::setVirtual(ns::Date::fromSeconds(1000));
  start();
  run(R"(
    const order = [];
    global.order = order;
    setTimeout((a, b) => order.push('t2000:' + a + b), 2000, 'x', 'y');
    const cancelled = setTimeout(() => order.push('cancelled'), 500);
    clearTimeout(cancelled);
    let n = 0;
    const iv = setInterval(() => { order.push('iv' + (++n)); if (n === 3) clearInterval(iv); }, 600);
    setImmediate(() => order.push('immediate'));
    queueMicrotask(() => order.push('micro'));
    Promise.resolve().then(() => order.push('then'));
  )");
  // Microtasks run in the order they were queued and ahead of the immediate, although setImmediate
  // was called first.
  EXPECT_EQ(*bridge->evaluate("order.join(',')"), "micro,then,immediate");
  dispatch::advanceClock(1.0);
  settle();
  // One second in, just the first 600 ms tick is due. The timeout cancelled at 500 ms would have
  // come before it.
  EXPECT_EQ(*bridge->evaluate("order.join(',')"), "micro,then,immediate,iv1");
  dispatch::advanceClock(5.0);
  settle();
  // Now 6 seconds in: ticks at 1200 and 1800 ms, the third of which clears its own interval, then
  // the timeout at 2000 ms with its extra arguments joined to "xy".
  EXPECT_EQ(*bridge->evaluate("order.join(',')"), "micro,then,immediate,iv1,iv2,iv3,t2000:xy");
}

// Where the virtual clock was moved to, one moment per stop of an advance.
struct ClockStops {
  std::mutex mutex;
  std::vector<double> moments;
  std::vector<double> snapshot() {
    std::lock_guard lock(mutex);
    return moments;
  }
};

TEST_F(RuntimeTest, ClearedTimersLeaveTheTimerService) {
  ns::Clock::setVirtual(ns::Date::fromSeconds(1000));
  start();
  settle();
  // Timers may already be waiting, so the checks below compare with this number and not with zero.
  const std::size_t waiting = dispatch::pendingTimerCount();
  run(R"(
    global.fired = [];
    global.later = [];
    for (let i = 0; i < 50; ++i) later.push(setTimeout(() => fired.push('timeout'), 60000));
    later.push(setInterval(() => fired.push('interval'), 30000));
    let n = 0;
    const own = setInterval(() => { fired.push('own' + (++n)); if (n === 2) clearInterval(own); }, 1000);
  )");
  // Fifty timeouts and two intervals were added.
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 52);
  // Entries 0 to 49 are the timeouts and entry 50 is the long interval, which leaves the interval
  // that clears itself.
  run("later.slice(0, 50).forEach((id) => clearTimeout(id)); clearInterval(later[50]);");
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);

  auto stops = std::make_shared<ClockStops>();
  auto observer = ns::Clock::addObserver([stops] {
    std::lock_guard lock(stops->mutex);
    stops->moments.push_back(ns::Clock::now().secondsSince1970);
  });
  // Goes 120 seconds ahead, past the 30 and 60 seconds at which the cleared timers would have been
  // due.
  EXPECT_TRUE(dispatch::advanceClock(120));
  ns::Clock::removeObserver(observer);
  settle();
  EXPECT_EQ(*bridge->evaluate("fired.join(',')"), "own1,own2");
  // The advance stopped only where a timer still waited, and none is left.
  EXPECT_EQ(stops->snapshot(), (std::vector<double>{1001, 1002, 1120}));
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(RuntimeTest, BridgeTakesItsTimersAlongWhenItGoes) {
  ns::Clock::setVirtual(ns::Date::fromSeconds(1000));
  start();
  settle();
  const std::size_t waiting = dispatch::pendingTimerCount();
  run("setTimeout(() => {}, 60000); setInterval(() => {}, 1000);");
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 2);
  // The count is read right after this without settling, so the timers must be withdrawn by the
  // time the bridge is destroyed.
  bridge.reset();
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(RuntimeTest, ChainedTimersOnTheRealClockAddNoThreads) {
  start();
  // Makes a condition for runMainUntil that looks for one exact line. The inner lambda holds its
  // own copy of the text and so does not depend on the caller's string.
  auto heard = [this](const std::string& line) {
    return [this, line] {
      auto lines = out.snapshot();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
  };
  // A tick sets the next timer until the count is reached, so one timer is waiting at a time. The
  // function is put on global for the second script to use.
  run(R"(
    global.chain = (name, count) => {
      let n = 0;
      const tick = () => { if (++n < count) setTimeout(tick, 1); else console.log(name + ' ' + n); };
      setTimeout(tick, 1);
    };
    chain('first', 200);
  )");
  // The first round also brings up the engine's compiler threads, which it starts once hot code asks.
  ASSERT_TRUE(dispatch::runMainUntil(heard("log: first 200"), patience::kSeconds));
  const long before = threads::processThreadCount();
  // A failed reading would make the comparison at the end meaningless.
  ASSERT_GT(before, 0);
  run("chain('second', 300);");
  ASSERT_TRUE(dispatch::runMainUntil(heard("log: second 300"), patience::kSeconds));
  // Threads may also end during the second chain, so fewer than before is accepted.
  EXPECT_LE(threads::processThreadCount(), before);
}

TEST_F(RuntimeTest, AppRegistryRunsTheComponentOnceTheBundleHasRun) {
  start();
  // Asked for before the bundle has registered its component, so the request must be held until
  // the script has run. The object passed here becomes the component's props.
  bridge->runApplication("Moodmere", {{"launchOptions", {{"UIApplicationLaunchOptionsURLKey", "co.norvelle.moodmere://x"}}}});
  run(R"(
    const { AppRegistry } = require('react-native');
    AppRegistry.registerComponent('Moodmere', () => function App(props) {
      console.log('App', JSON.stringify(props));
    });
  )");
  // The bundle has run by now, so an unknown name is reported as an error and not held back.
  bridge->runApplication("Unknown", ns::Value::object());
  settle();
  EXPECT_EQ(out.snapshot(),
            std::vector<std::string>{"log: App {\"launchOptions\":{\"UIApplicationLaunchOptionsURLKey\":\"co.norvelle.moodmere://x\"}}"});
  ASSERT_EQ(out.errorSnapshot().size(), 1u);
  EXPECT_NE(out.errorSnapshot()[0].find("\"Unknown\" has not been registered"), std::string::npos);
}

TEST_F(RuntimeTest, LinkingGivesTheLaunchURLAndLaterURLsInOrder) {
  start({{"UIApplicationLaunchOptionsURLKey", "co.norvelle.moodmere://launch"}});
  // Arrives before JavaScript listens: kept.
  EXPECT_TRUE(rn::RCTLinkingManager::openURL("co.norvelle.moodmere://early"));
  bridge->loadScript(R"(
    const { Linking } = require('react-native');
    Linking.getInitialURL().then(url => console.log('initial', url));
    Linking.addEventListener('url', ({url}) => console.log('url', url));
    Linking.openURL('https://example.com').catch(e => console.log('open failed', e.message));
  )", "linking.js");
  // The initial URL, the failed opening and the early URL make three lines, in no fixed order. The
  // launch URL is not sent as an event as well.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return out.snapshot().size() == 3; }, patience::kSeconds));
  EXPECT_TRUE(rn::RCTLinkingManager::continueUserActivity(std::string("https://moodmere.example/a")));
  // An activity without a URL is also reported as handled, though it has no address to pass on.
  EXPECT_TRUE(rn::RCTLinkingManager::continueUserActivity(std::nullopt));
  ASSERT_TRUE(dispatch::runMainUntil([&] { return out.snapshot().size() == 4; }, patience::kSeconds));
  auto lines = out.snapshot();
  EXPECT_EQ(lines[3], "log: url https://moodmere.example/a");
  // The last line is left out of the sort because its place matters: the later URL has to come
  // after the early one.
  std::sort(lines.begin(), lines.end() - 1);
  EXPECT_EQ(lines[0], "log: initial co.norvelle.moodmere://launch");
  EXPECT_EQ(lines[1], "log: open failed Unable to open URL: https://example.com");
  EXPECT_EQ(lines[2], "log: url co.norvelle.moodmere://early");
}

TEST_F(RuntimeTest, LargeAnswersCrossIntact) {
  start();
  // The length and the last element together show that a long answer was not cut short or shifted.
  run("NativeModules.Sample.big(30000).then(list => { global.n = list.length; global.last = list[29999]; });");
  EXPECT_EQ(*bridge->evaluate("n"), 30000.0);
  EXPECT_EQ(*bridge->evaluate("last"), (ns::Value{{"dateKey", "20240101"}, {"value", 29999.0}}));
}

TEST_F(RuntimeTest, WrittenAnswersReachJavaScriptOnce) {
  start();
  // The counter would reach 2 if a written answer were delivered twice. Object.is is used because
  // === does not tell -0 from 0.
  run(R"(
    NativeModules.Sample.written(20000).then(list => { global.n = list.length; global.last = list[19999]; });
    NativeModules.Sample.writtenCallback((error, pair) => {
      global.calls = (global.calls || 0) + 1;
      global.pair = [error, Object.is(pair[0], -0), pair[1]];
    });
  )");
  EXPECT_EQ(*bridge->evaluate("n"), 20000.0);
  // The accented letter, the newline and the emoji have to come back unchanged in the last of
  // 20000 objects.
  EXPECT_EQ(*bridge->evaluate("last"), (ns::Value{{"dateKey", "20240101"}, {"value", 19999.0}, {"note", "é\n😀"}}));
  EXPECT_EQ(*bridge->evaluate("calls"), 1.0);
  EXPECT_EQ(*bridge->evaluate("pair"), (ns::Value::array({nullptr, true, nullptr})));
}

TEST_F(RuntimeTest, ConsoleFormatsValuesAndGlobalsExist) {
  start();
  // The setTimeout from require must be the very function that is global, not a copy. An unknown
  // module name throws an error that the script can catch.
  run(R"(
    console.warn('w', 1, true, null, undefined, {a: 1}, [1, 2], function f() {});
    console.error(new Error('boom'));
    console.log(typeof global, global === globalThis, typeof require('react-native').DeviceEventEmitter.emit);
    require('react-native').console.log(require('react-native').setTimeout === setTimeout);
    try { require('lodash'); } catch (e) { console.info(e.message); }
  )");
  // Strings appear bare, objects and arrays as JSON, a function by its name and an error as its
  // type and message. The lines need no sorting because the script writes them itself, one after
  // the other.
  EXPECT_EQ(out.snapshot(), (std::vector<std::string>{
                                "warn: w 1 true null undefined {\"a\":1} [1,2] [Function: f]",
                                "error: Error: boom",
                                "log: object true function",
                                "log: true",
                                "info: Unable to resolve module 'lodash'",
                            }));
}

}  // namespace
