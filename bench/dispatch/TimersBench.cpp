// Costs of moving the virtual clock past timers: a year of an hourly rolling reminder, presented in
// the foreground and topped up after each delivery as the app does, and chains of JavaScript
// timers beside the same chains of native timers. An advance stops at each timer that waits, so
// its cost must follow the timers that fire, never every timer made before: the figures to read
// are the time per delivery (or per timer) early and late, which should match.
#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "notifications/RollingOperations.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Value.h"
#include "platform/react/RCTBridge.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr double kStart = 1'780'272'000;  // 2026-06-01T00:00:00Z
constexpr double kHour = 3600;
constexpr double kDay = 24 * kHour;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The main queue runs on a thread of its own, as the application loop would.
void runMainQueue() {
  static const bool started = [] {
    std::thread([] { dispatch::runMain(); }).detach();
    return true;
  }();
  (void)started;
}

// A new device directory for each run, so every year starts from an empty centre.
void useFreshDevice(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("moodmere-bench-timers-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ns::Device::setDirectory(dir);
  (void)ns::DeviceSettings::set("timeZone", "America/New_York");
}

class DeliveryCounter final : public BelltideCoreDelegate {
 public:
  void didReceiveBelltideCoreEvent(const ns::Value& event) override {
    if (ns::readNumber(event, "type") == static_cast<double>(CoreEventType::Delivered)) ++delivered;
  }
  std::atomic<long> delivered{0};
};

// How many days the rolling reminder runs: a year unless MOODMERE_BENCH_TIMERS_DAYS says otherwise.
double reminderDays() {
  const char* text = std::getenv("MOODMERE_BENCH_TIMERS_DAYS");
  const double days = text != nullptr ? std::atof(text) : 365;
  return days >= 12 && days <= 3650 ? days : 365;
}

// One hourly reminder from the first hour on, the app in the foreground: each delivery is
// presented, and the top-up after it keeps the window of pending occurrences full. The year is
// advanced a twelfth at a time, timing each; the counters give the time per delivery in the
// first and the last twelfth and their ratio.
void BM_AdvanceYearHourlyRollingReminder(benchmark::State& state) {
  runMainQueue();
  un::UNUserNotificationCenter& centre = un::UNUserNotificationCenter::current();
  un::UNUserNotificationCenter::setForegroundProvider([] { return true; });
  auto counter = std::make_shared<DeliveryCounter>();
  BelltideCoreDelegateHolder::instance().setDelegate(counter);
  double firstMonth = 0, lastMonth = 0;
  long firstDeliveries = 0, lastDeliveries = 0, deliveries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    useFreshDevice("year");
    ns::Clock::setVirtual(ns::Date{kStart});
    auto asked = std::make_shared<dispatch::Semaphore>();
    centre.requestAuthorizationWithOptions(un::UNAuthorizationOptionAlert, [asked](bool, std::optional<ns::Error>) {
      asked->signal();
    });
    asked->wait(60);
    BelltideCoreUNUserNotificationCenter::instance().observe();
    auto created = std::make_shared<dispatch::Semaphore>();
    auto failed = std::make_shared<std::atomic<bool>>(false);
    ns::Value notification{{"id", "hourly"}, {"title", "Journal"}};
    ns::Value trigger{{"type", 0}, {"timestamp", (kStart + kHour) * 1000}, {"repeatFrequency", 0}};
    RollingOperations::createRollingTriggerNotification(notification, trigger, notification, centre,
                                                        [created, failed](std::optional<ns::Error> error) {
                                                          *failed = error.has_value();
                                                          created->signal();
                                                        });
    if (!created->wait(60) || *failed || !dispatch::waitUntilIdle(60)) {
      state.SkipWithError("the reminder could not be made");
      break;
    }
    counter->delivered = 0;
    state.ResumeTiming();

    constexpr int kMonths = 12;
    const double days = reminderDays();
    for (int month = 0; month < kMonths; ++month) {
      const long before = counter->delivered;
      const auto start = std::chrono::steady_clock::now();
      if (!dispatch::advanceClock(days * kDay / kMonths, 600)) {
        state.SkipWithError("the advance did not settle");
        break;
      }
      const double took = secondsSince(start);
      const long count = counter->delivered - before;
      if (month == 0) firstMonth = took, firstDeliveries = count;
      if (month == kMonths - 1) lastMonth = took, lastDeliveries = count;
    }
    deliveries = counter->delivered;
  }
  ns::Clock::useReal();
  if (firstDeliveries == 0 || lastDeliveries == 0) {
    state.SkipWithError("no deliveries");
    return;
  }
  state.counters["deliveries"] = static_cast<double>(deliveries);
  state.counters["first_ms_per_delivery"] = 1000 * firstMonth / static_cast<double>(firstDeliveries);
  state.counters["last_ms_per_delivery"] = 1000 * lastMonth / static_cast<double>(lastDeliveries);
  state.counters["last_over_first"] =
      (lastMonth / static_cast<double>(lastDeliveries)) / (firstMonth / static_cast<double>(firstDeliveries));
}
BENCHMARK(BM_AdvanceYearHourlyRollingReminder)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// `setTimeout(tick, 1)` chained N times in JavaScript, then `advance 10s` on the virtual clock:
// only the advance is timed. The counter is the time per timer; the floor is the same chain of
// native timers.
void BM_AdvancePastChainedJavaScriptTimers(benchmark::State& state) {
  runMainQueue();
  const auto count = state.range(0);
  ns::Clock::setVirtual(ns::Date{kStart});
  auto bridge = rn::RCTBridge::create({});
  const std::string chain = "global.chain = (count) => { global.left = count; const tick = () => { if (--global.left > 0) "
                            "setTimeout(tick, 1); }; setTimeout(tick, 1); };";
  if (!bridge->evaluate(chain).ok()) {
    state.SkipWithError("the runtime did not start");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)bridge->evaluate("chain(" + std::to_string(count) + ")");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!dispatch::advanceClock(10, 600)) {
      state.SkipWithError("the advance did not settle");
      break;
    }
    total += secondsSince(start);
    state.PauseTiming();
    auto left = bridge->evaluate("global.left");
    if (!left.ok() || !left->is_number() || left->get<double>() != 0) state.SkipWithError("the chain did not end");
    state.ResumeTiming();
  }
  state.counters["us_per_timer"] =
      1e6 * total / static_cast<double>(state.iterations()) / static_cast<double>(count);
  bridge.reset();
  ns::Clock::useReal();
}
BENCHMARK(BM_AdvancePastChainedJavaScriptTimers)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void chainNative(const dispatch::QueuePtr& queue, std::shared_ptr<std::atomic<long>> left) {
  queue->after(0.001, [queue, left] {
    if (--*left > 0) chainNative(queue, left);
  });
}

void BM_AdvancePastChainedNativeTimersFloor(benchmark::State& state) {
  const auto count = state.range(0);
  ns::Clock::setVirtual(ns::Date{kStart});
  auto queue = dispatch::makeSerialQueue("bench.timers");
  double total = 0;
  for (auto _ : state) {
    auto left = std::make_shared<std::atomic<long>>(count);
    chainNative(queue, left);
    const auto start = std::chrono::steady_clock::now();
    if (!dispatch::advanceClock(10, 600) || *left != 0) {
      state.SkipWithError("the chain did not end");
      break;
    }
    total += secondsSince(start);
  }
  state.counters["us_per_timer"] =
      1e6 * total / static_cast<double>(state.iterations()) / static_cast<double>(count);
  ns::Clock::useReal();
}
BENCHMARK(BM_AdvancePastChainedNativeTimersFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
