// Costs of the rolling scheduler's work at each top-up: finding the first future occurrence of old
// reminders, and a whole rebalance of ten reminders against the notification centre.
#include "notifications/RollingOperations.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

namespace {

constexpr std::int64_t kNowMs = 1'780'272'000'000;  // 2026-06-01T00:00:00Z
constexpr std::int64_t kYearMs = 365LL * 24 * 3'600'000;

void useTemporaryDevice() {
  static const bool done = [] {
    auto dir = std::filesystem::temp_directory_path() / "moodmere-bench-rolling";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ns::Device::setDirectory(dir);
    (void)ns::DeviceSettings::set("timeZone", "America/New_York");
    ns::Clock::setVirtual(ns::Date::fromMilliseconds(static_cast<double>(kNowMs)));
    // The rebalance posts its additions to the main queue; someone has to run it.
    std::thread([] { dispatch::runMain(); }).detach();
    return true;
  }();
  (void)done;
}

ns::Value hourlyFrom1970() { return ns::Value{{"type", 0}, {"timestamp", 1'000}, {"repeatFrequency", 0}}; }

void HourlyOccurrencesFrom1970Direct(benchmark::State& state) {
  useTemporaryDevice();
  ns::Value trigger = hourlyFrom1970();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(trigger, kNowMs, 32));
  }
}
BENCHMARK(HourlyOccurrencesFrom1970Direct);

void HourlyOccurrencesFrom1970StepByStep(benchmark::State& state) {
  useTemporaryDevice();
  ns::Value trigger = hourlyFrom1970();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        RollingTimestampTriggers::rollingTimestampOccurrencesWalkingFromAnchor(trigger, kNowMs, 32));
  }
}
BENCHMARK(HourlyOccurrencesFrom1970StepByStep)->Unit(benchmark::kMillisecond);

// Ten reminders anchored years ago: hourly, daily, weekly and monthly.
ns::Value tenOldReminders() {
  ns::Value records = ns::Value::object();
  for (int i = 0; i < 10; ++i) {
    std::string id = "reminder-" + std::to_string(i);
    records[id] = ns::Value{{"publicId", id},
                            {"notification", {{"id", id}, {"title", "Write"}, {"body", "How was today?"}}},
                            {"trigger",
                             {{"type", 0},
                              {"timestamp", kNowMs - (3 + i) * kYearMs + i * 60'000},
                              {"repeatFrequency", i % 4}}},
                            {"scheduledIds", ns::Value::array()},
                            {"createdAtMs", kNowMs - kYearMs}};
  }
  return records;
}

void PlanRebalanceOfTenOldReminders(benchmark::State& state) {
  useTemporaryDevice();
  ns::Value records = tenOldReminders();
  for (auto _ : state) {
    auto states = RollingRebalance::rollingRebalanceStatesFromRecords(records, kNowMs, std::nullopt);
    if (!states.ok() || !RollingRebalance::dealRollingQuotas(*states, 0).ok() ||
        !RollingRebalance::prepareRollingRebalanceDesiredSchedulesForStates(*states, kNowMs).ok()) {
      state.SkipWithError("rebalance plan failed");
      break;
    }
    benchmark::DoNotOptimize(states);
  }
}
BENCHMARK(PlanRebalanceOfTenOldReminders)->Unit(benchmark::kMillisecond);

void RebalanceTenOldRemindersInTheCentre(benchmark::State& state) {
  useTemporaryDevice();
  ns::Value records = tenOldReminders();
  un::UNUserNotificationCenter& center = un::UNUserNotificationCenter::current();
  for (auto _ : state) {
    auto pending = RollingOperations::pendingNotificationRequests(center);
    ns::Status status = RollingRebalance::rebalanceRollingTimestampTriggerRecords(records, center, pending, kNowMs,
                                                                                  std::nullopt, std::nullopt);
    if (!status.ok()) {
      state.SkipWithError("rebalance failed");
      break;
    }
  }
}
BENCHMARK(RebalanceTenOldRemindersInTheCentre)->Unit(benchmark::kMillisecond);

}  // namespace
