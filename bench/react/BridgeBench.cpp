// Bridge round trips and large answers, native to JavaScript.
#include "platform/dispatch/Queue.h"
#include "platform/react/JSCRuntime.h"
#include "platform/react/JSONWriter.h"
#include "platform/react/MethodAdapter.h"
#include "platform/react/RCTBridge.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A module's own per-day data, as a reader holds it before answering.
struct BenchDay {
  // The three fields stay separate strings here; both writers add the constant family "HEALTH"
  // themselves.
  std::string dateKey;
  std::string type;
  std::string value;
};

// Makes the same records for the same count, so runs can be compared. The values are i * 7: record
// 0 holds "0" and record 99,999 holds "699993". The date keys repeat every 12 records. A count of
// zero gives an empty list.
std::vector<BenchDay> makeDays(int count) {
  std::vector<BenchDay> days;
  days.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) days.push_back({"2024" + std::to_string(100 + i % 12) + "15", "STEPS", std::to_string(i * 7)});
  return days;
}

// The same records as a tree, as answers were made before they could be written directly.
ns::Value makeRecords(const std::vector<BenchDay>& days) {
  // The fields and their nesting must match those of writeDays, or the tree and text benchmarks
  // would no longer measure the same answer.
  ns::Value list = ns::Value::array();
  for (const BenchDay& day : days) {
    list.push_back({{"dateKey", day.dateKey}, {"entry", {{"type", day.type}, {"value", day.value}, {"family", "HEALTH"}}}});
  }
  return list;
}
ns::Value makeRecords(int count) { return makeRecords(makeDays(count)); }

// Writes each record straight from its struct, with no ns::Value in between. Each beginObject and
// beginArray needs its own end call, innermost first: the first endObject closes "entry", the
// second the record.
rn::JSONText writeDays(const std::vector<BenchDay>& days) {
  // Without spaces, a record takes 78 characters when its value is "0" and 83 when it is "699993",
  // so 80 a record comes close to the final length.
  rn::JSONWriter w(days.size() * 80);
  w.beginArray();
  for (const BenchDay& day : days) {
    w.beginObject();
    w.member("dateKey", day.dateKey);
    w.key("entry");
    w.beginObject();
    w.member("type", day.type);
    w.member("value", day.value);
    w.member("family", "HEALTH");
    w.endObject();
    w.endObject();
  }
  w.endArray();
  // The writer is given up to finish, so nothing may be written to it after this.
  return std::move(w).finish();
}

// The native end of the bridge benchmarks. The script calls the exported methods, and finish hands
// a number to the benchmark thread blocked in waitFinished. There is one slot for that number, so
// only one run may be under way at a time, and each run must end with one finish call because the
// wait has no timeout.
class BenchModule : public rn::RCTBridgeModule {
 public:
  std::string className() const override { return "BenchModule"; }
  // The script uses the part of each signature before the first colon as the method name. The
  // methods marked with a final true are those whose result the script or evaluate takes directly,
  // without a promise or callback, and finish, which only signals.
  std::vector<rn::ExportRecord> exportedMethods() override {
    return {
        rn::exportMethod("", "ping:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &BenchModule::ping),
        rn::exportMethod("", "pingCallback:(RCTResponseSenderBlock)callback", &BenchModule::pingCallback),
        rn::exportMethod("", "records:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &BenchModule::records),
        rn::exportMethod("", "recordsTree:(RCTPromiseResolveBlock)resolve reject:(RCTPromiseRejectBlock)reject", &BenchModule::recordsTree),
        rn::exportMethod("", "finish:(double)n", &BenchModule::finish, true),
        rn::exportMethod("", "countKeys:(NSDictionary *)options", &BenchModule::countKeys, true),
        rn::exportMethod("", "add:(double)a b:(double)b", &BenchModule::add, true),
    };
  }
  ns::Value add(double a, double b) { return a + b; }
  void ping(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(1); }
  // Passes an empty error first, then the result. The script's step function takes no parameters
  // and ignores both.
  void pingCallback(rn::RCTResponseSenderBlock callback) { callback(ns::Value::array({nullptr, 1})); }
  // The text is written anew on each call, so writing it is part of the measured trip; recordsTree
  // likewise builds its tree on each call.
  void records(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(writeDays(days_)); }
  void recordsTree(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock) { resolve(makeRecords(days_)); }
  ns::Value countKeys(ns::Value options) { return options.size(); }
  // The number must not be negative, since waitFinished takes a negative value to mean that
  // nothing has finished yet.
  ns::Value finish(double n) {
    {
      std::lock_guard lock(mutex_);
      finished_ = n;
    }
    cv_.notify_all();
    return nullptr;
  }
  double waitFinished() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so a finish that came before this wait is not
    // missed. Setting the slot back to -1 below makes the next call wait for the next run instead
    // of returning the old number.
    cv_.wait(lock, [&] { return finished_ >= 0; });
    double n = finished_;
    finished_ = -1;
    return n;
  }

  // Built once with the module, so making the 100,000 source records is not part of a measured
  // trip. Being const, it can be read without the mutex.
  const std::vector<BenchDay> days_ = makeDays(100000);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  double finished_ = -1;
};

// Owns the module and the bridge that the benchmarks share. Members with initialisers are set
// before the constructor body runs, so module already exists when the bridge is created.
struct Fixture {
  Fixture() {
    rn::BridgeOptions options;
    // Hands the bridge the very object the benchmarks wait on; a new module here would receive
    // finish calls that nobody sees. The lambda keeps this, so a Fixture must stay at its address.
    options.modules = {[this] { return module; }};
    options.console = [](std::string_view, std::string_view) {};
    bridge = rn::RCTBridge::create(std::move(options));
    // promiseLoop awaits each ping before the next, so one trip is in flight at a time.
    // callbackLoop passes step as its own callback: with n = 2, left goes 2, 1, 0, giving two
    // pingCallback calls and then finish(2).
    bridge->loadScript(R"(
      const B = NativeModules.BenchModule;
      global.promiseLoop = async function (n) { for (let i = 0; i < n; i++) await B.ping(); B.finish(n); };
      global.callbackLoop = function (n) {
        let left = n;
        const step = () => { if (left-- === 0) { B.finish(n); return; } B.pingCallback(step); };
        step();
      };
      global.fetchRecords = function () { B.records().then(list => B.finish(list.length)); };
      global.fetchRecordsTree = function () { B.recordsTree().then(list => B.finish(list.length)); };
      global.syncLoop = function (n) { let s = 0; for (let i = 0; i < n; i++) s = B.add(s, 1); return s; };
      global.wide = {};
      for (let i = 0; i < 100000; i++) wide['key' + i] = i;
    )", "bench.js");
    // The script (and its 100,000-key object) is made before any timing starts.
    (void)bridge->evaluate("true");
  }
  std::shared_ptr<BenchModule> module = std::make_shared<BenchModule>();
  std::shared_ptr<rn::RCTBridge> bridge;
};

// Created by the first benchmark that asks, ahead of its timed loop, and never deleted, so the
// bridge is not torn down during static destruction.
Fixture& fixture() {
  static auto* f = new Fixture();
  return *f;
}

// Trips made in each iteration. The item count multiplies by it, so 5 iterations report 5,000
// items and the rate is that of single trips.
constexpr int kTrips = 1000;

void BM_PromiseRoundTrip(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.bridge->loadScript("promiseLoop(" + std::to_string(kTrips) + ")", "run.js");
    // The iteration lasts until the script calls finish, even if loadScript returns earlier.
    benchmark::DoNotOptimize(f.module->waitFinished());
  }
  state.SetItemsProcessed(state.iterations() * kTrips);
}
// Wall-clock time is needed because this thread sleeps in waitFinished while the trips run
// elsewhere; its own CPU time would leave them out.
BENCHMARK(BM_PromiseRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CallbackRoundTrip(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.bridge->loadScript("callbackLoop(" + std::to_string(kTrips) + ")", "run.js");
    benchmark::DoNotOptimize(f.module->waitFinished());
  }
  state.SetItemsProcessed(state.iterations() * kTrips);
}
BENCHMARK(BM_CallbackRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole trip of a 100,000-record answer: call, resolve, conversion, delivery.
void BM_HundredThousandRecordsThroughBridge(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.bridge->loadScript("fetchRecords()", "run.js");
    // The script sends back the length of the list it received, so a short answer is reported
    // instead of being timed as a full one.
    if (f.module->waitFinished() != 100000) state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HundredThousandRecordsThroughBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same trip for records built as a tree and answered as one.
void BM_HundredThousandRecordsAsTree(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.bridge->loadScript("fetchRecordsTree()", "run.js");
    if (f.module->waitFinished() != 100000) state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HundredThousandRecordsAsTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// One call from JavaScript with an object of 100,000 keys, until the method has it.
void BM_CallWithHundredThousandKeyObject(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto n = f.bridge->evaluate("NativeModules.BenchModule.countKeys(wide)");
    // The keys key0 to key99999 are all different, so the method must count exactly 100,000.
    if (!n.ok() || *n != 100000.0) state.SkipWithError("keys lost");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CallWithHundredThousandKeyObject)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor of a round trip: the two queue hops the contract requires (the JavaScript thread to the
// module's queue and back), with no work in between.
void BM_TwoHopFloor(benchmark::State& state) {
  auto js = dispatch::makeSerialQueue("bench.js");
  auto module = dispatch::makeSerialQueue("bench.module");
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    auto left = std::make_shared<int>(kTrips);
    std::function<void()> turn;
    turn = [&] {
      // With left starting at 1,000, turn runs 1,001 times on the js queue: 1,000 turns go through
      // the module queue and the last one ends the iteration.
      if ((*left)-- == 0) {
        std::lock_guard lock(mutex);
        done = true;
        // Notified while the lock is held, so the waiting thread cannot leave wait and destroy cv
        // before notify_all has returned.
        cv.notify_all();
        return;
      }
      module->async([&] { js->async(turn); });
    };
    js->async(turn);
    std::unique_lock lock(mutex);
    // The queued lambdas refer to this iteration's local variables, so the iteration must not end
    // before the last turn has set done.
    cv.wait(lock, [&] { return done; });
  }
  state.SetItemsProcessed(state.iterations() * kTrips);
}
BENCHMARK(BM_TwoHopFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kSyncCalls = 100000;

// A synchronous method called from JavaScript in a loop.
void BM_SyncMethod(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Each call adds 1 to the previous result, so the sum equals the number of calls and a lost
    // one shows.
    auto n = f.bridge->evaluate("syncLoop(" + std::to_string(kSyncCalls) + ")");
    if (!n.ok() || *n != static_cast<double>(kSyncCalls)) state.SkipWithError("sync calls lost");
  }
  state.SetItemsProcessed(state.iterations() * kSyncCalls);
}
BENCHMARK(BM_SyncMethod)->Unit(benchmark::kMillisecond)->UseRealTime();

// A missing argument counts as 0. No exception slot is passed to the conversions, so a value that
// cannot be converted gives NaN and no error.
JSValueRef benchRawAdd(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
  double a = argc > 0 ? JSValueToNumber(ctx, argv[0], nullptr) : 0;
  double b = argc > 1 ? JSValueToNumber(ctx, argv[1], nullptr) : 0;
  return JSValueMakeNumber(ctx, a + b);
}

// Floor of a synchronous method: the same loop over a raw JavaScriptCore C function.
void BM_RawJSCFunctionFloor(benchmark::State& state) {
  rn::JSCRuntime js;
  js.setProperty(js.global(), "rawAdd", JSObjectMakeFunctionWithCallback(js.context(), nullptr, benchRawAdd));
  // The loop is defined before timing starts; only running it is measured.
  auto defined = js.evaluate("function rawLoop(n) { let s = 0; for (let i = 0; i < n; i++) s = rawAdd(s, 1); return s; }", "raw.js");
  if (!defined.ok()) state.SkipWithError("no loop");
  const std::string run = "rawLoop(" + std::to_string(kSyncCalls) + ")";
  for (auto _ : state) {
    auto n = js.evaluate(run, "run.js");
    if (!n.ok() || JSValueToNumber(js.context(), *n, nullptr) != kSyncCalls) state.SkipWithError("raw calls lost");
  }
  state.SetItemsProcessed(state.iterations() * kSyncCalls);
}
BENCHMARK(BM_RawJSCFunctionFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor of a large answer: JSON.parse in JavaScript of the same records as one text.
void BM_JSONParseInJavaScriptFloor(benchmark::State& state) {
  rn::JSCRuntime js;
  const std::string text = makeRecords(100000).dump();
  // Made as JavaScript makes the text of an ASCII literal: one byte a character.
  JSStringRef textRef = JSStringCreateWithUTF8CString(text.c_str());
  js.setProperty(js.global(), "recordsText", JSValueMakeString(js.context(), textRef));
  // Drops this function's own reference; the value stored on the global object keeps the string
  // alive for the loop.
  JSStringRelease(textRef);
  for (auto _ : state) {
    auto n = js.evaluate("JSON.parse(recordsText).length", "parse.js");
    if (!n.ok() || JSValueToNumber(js.context(), *n, nullptr) != 100000) state.SkipWithError("records lost");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_JSONParseInJavaScriptFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two ways of making the JavaScript value of an answer, alone.
void BM_ToJSThroughJSONText(benchmark::State& state) {
  rn::JSCRuntime js;
  // The tree is built before the loop, so only its conversion is timed. BM_ToJSValueByValue uses
  // an equal tree, which makes the two times comparable.
  const ns::Value records = makeRecords(100000);
  for (auto _ : state) benchmark::DoNotOptimize(js.toJS(records));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ToJSThroughJSONText)->Unit(benchmark::kMillisecond);

void BM_ToJSValueByValue(benchmark::State& state) {
  rn::JSCRuntime js;
  const ns::Value records = makeRecords(100000);
  for (auto _ : state) benchmark::DoNotOptimize(js.toJSDirect(records));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ToJSValueByValue)->Unit(benchmark::kMillisecond);

// The two steps of a written answer on the answering thread, alone: writing the text, and making
// the engine's string of it.
void BM_WriteHundredThousandRecords(benchmark::State& state) {
  const std::vector<BenchDay> days = makeDays(100000);
  for (auto _ : state) benchmark::DoNotOptimize(writeDays(days));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_WriteHundredThousandRecords)->Unit(benchmark::kMillisecond);

void BM_EngineStringOfRecordsText(benchmark::State& state) {
  const rn::JSONText text = writeDays(makeDays(100000));
  for (auto _ : state) {
    JSStringRef ref = JSStringCreateWithUTF8CString(text.text().c_str());
    benchmark::DoNotOptimize(ref);
    // Each created string must be released, or every iteration would leave another copy of the
    // text in memory. The time therefore includes freeing it.
    JSStringRelease(ref);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_EngineStringOfRecordsText)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
