// Costs of the rolling scheduler's work at each top-up: finding the first future occurrence of old
// reminders, and a whole rebalance of ten reminders against the notification centre.
#include "notifications/RollingOperations.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/CalendarRecurrence.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <vector>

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

// The occurrence walk of one reminder: from its anchor to the first occurrence after now, then
// the window of a rebalance. Anchored in 1970 or yesterday (same time of day), for each frequency;
// the two should cost the same.
enum class RollingBenchAnchor { In1970, Yesterday };

ns::Value reminderFor(std::int64_t frequency, RollingBenchAnchor anchor) {
  constexpr std::int64_t kDayMs = 24 * 3'600'000LL;
  // 09:30 New York time on Sunday 31 May 2026, the day before now, or on Sunday 31 May 1970.
  const std::int64_t yesterday = kNowMs - kDayMs + 13 * 3'600'000LL + 30 * 60'000LL;
  const std::int64_t in1970 = 13'008'600'000LL;  // 1970-05-31T13:30:00Z
  return ns::Value{{"type", 0},
                   {"timestamp", anchor == RollingBenchAnchor::Yesterday ? yesterday : in1970},
                   {"repeatFrequency", frequency}};
}

void OccurrenceWalk(benchmark::State& state, std::int64_t frequency, RollingBenchAnchor anchor,
                    std::int64_t maxCount) {
  useTemporaryDevice();
  ns::Value trigger = reminderFor(frequency, anchor);
  for (auto _ : state) {
    auto occurrences = RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(trigger, kNowMs, maxCount);
    if (occurrences.empty()) {
      state.SkipWithError("no occurrence");
      break;
    }
    benchmark::DoNotOptimize(occurrences);
  }
}

#define ROLLING_WALK(name, frequency)                                                                   \
  BENCHMARK_CAPTURE(OccurrenceWalk, name##_1970_first, frequency, RollingBenchAnchor::In1970, 1);        \
  BENCHMARK_CAPTURE(OccurrenceWalk, name##_yesterday_first, frequency, RollingBenchAnchor::Yesterday, 1); \
  BENCHMARK_CAPTURE(OccurrenceWalk, name##_1970_window, frequency, RollingBenchAnchor::In1970, 32);      \
  BENCHMARK_CAPTURE(OccurrenceWalk, name##_yesterday_window, frequency, RollingBenchAnchor::Yesterday, 32)

ROLLING_WALK(hourly, 0);
ROLLING_WALK(daily, 1);
ROLLING_WALK(weekly, 2);
ROLLING_WALK(monthly, 3);

ns::Value hourlyFrom1970() { return ns::Value{{"type", 0}, {"timestamp", 1'000}, {"repeatFrequency", 0}}; }

void HourlyOccurrencesFrom1970Direct(benchmark::State& state) {
  useTemporaryDevice();
  ns::Value trigger = hourlyFrom1970();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RollingTimestampTriggers::rollingTimestampOccurrencesFromTrigger(trigger, kNowMs, 32));
  }
}
BENCHMARK(HourlyOccurrencesFrom1970Direct);

// The same 32 occurrences found by trying every step from the anchor on, one at a time: what the
// direct jump saves.
void HourlyOccurrencesFrom1970StepByStep(benchmark::State& state) {
  useTemporaryDevice();
  for (auto _ : state) {
    ns::CalendarRecurrence series(ns::Calendar::current(), 1'000, ns::CalendarRecurrence::Step::hour, 1);
    std::vector<std::int64_t> occurrences;
    for (std::int64_t k = 0; occurrences.size() < 32; ++k) {
      auto at = series.occurrence(k);
      if (!at) break;
      if (*at > kNowMs) occurrences.push_back(*at);
    }
    benchmark::DoNotOptimize(occurrences);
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
    auto pending = RollingOperations::pendingNotificationRequests(center).value();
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
