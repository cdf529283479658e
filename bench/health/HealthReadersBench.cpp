// Per-day health records end to end, as JavaScript sees them (a call through NativeModules.Vitalhold
// on the JavaScript runtime until its promise settles), beside the store's own query for the same
// data: the difference is the module's share (grouping, day keys, value texts, the hand-over). A
// week of heart-rate samples is read the same way, beside SQLite reading its rows.
//
// The store holds 5 years of per-minute steps and heart rate and 5 years of nights; it is seeded
// once per run into a temporary device directory, removed when the run ends. Each call is awaited
// without polling: the settled promise says so through the console, which wakes the main queue. A
// rejected promise fails the benchmark rather than being timed as a result.

#include "health/RCTVitalhold.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/react/RCTBridge.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <sys/resource.h>

namespace {

constexpr double kStart = 1577836800;  // 2020-01-01T00:00:00Z
constexpr const char* kStartText = "2020-01-01T00:00:00.000Z";

// 5 years unless MOODMERE_BENCH_HEALTH_DAYS asks for fewer (a quick look on a busy machine).
int dayCount() {
  const char* text = std::getenv("MOODMERE_BENCH_HEALTH_DAYS");
  const int asked = text != nullptr ? std::atoi(text) : 0;
  return asked > 0 && asked < 5 * 365 ? asked : 5 * 365;
}
const int kDays = dayCount();

std::string endText() {
  return *ns::ISO8601DateFormatter().stringFromDate(ns::Date{kStart + (kDays - 1) * 86400.0});
}

const hk::ObjectType* quantity(const char* name) {
  return hk::ObjectType::quantityTypeForIdentifier(std::string("HKQuantityTypeIdentifier") + name);
}
const hk::ObjectType* sleepType() {
  return hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
}

// The store answers on queues of its own, so a plain wait serves.
template <class T>
T await(std::future<T> f) {
  return f.get();
}

bool saveAll(hk::HealthStore& store, const std::vector<hk::ObjectPtr>& objects) {
  std::promise<bool> done;
  store.saveObjects(objects, [&](bool ok, hk::OptionalError) { done.set_value(ok); });
  return await(done.get_future());
}

// A device directory of this run's own, never in the source or build tree.
// Never destroyed, so the exit handler that removes it can still read it.
const std::filesystem::path& benchDevice() {
  static const std::filesystem::path* device = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "moodmere-bench-health-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return new std::filesystem::path(pattern);
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(benchDevice(), ignored);
    }) == 0;
  }();
  (void)removedAtExit;
  return *device;
}

void seedOnce() {
  static bool seeded = false;
  ns::Device::setDirectory(benchDevice());
  if (seeded) return;
  seeded = true;
  const std::filesystem::path& device = benchDevice();
  std::fprintf(stderr, "seeding %d days of health data into %s ...\n", kDays, device.c_str());
  hk::HealthStore store;
  std::set<const hk::ObjectType*> types{quantity("StepCount"), quantity("HeartRate"), sleepType()};
  std::promise<bool> asked;
  store.requestAuthorizationToShareTypes(types, types, [&](bool ok, hk::OptionalError) { asked.set_value(ok); });
  if (!await(asked.get_future())) std::abort();
  const hk::Unit count = hk::Unit::countUnit();
  const hk::Unit bpm = count.unitDividedByUnit(hk::Unit::minuteUnit());
  for (int day = 0; day < kDays; ++day) {
    std::vector<hk::ObjectPtr> objects;
    objects.reserve(2 * 1440 + 4);
    const double midnight = kStart + day * 86400.0;
    for (int minute = 0; minute < 1440; ++minute) {
      const double t = midnight + minute * 60.0;
      objects.push_back(hk::QuantitySample::quantitySampleWithType(
          quantity("StepCount"), hk::Quantity::quantityWithUnit(count, (minute * 7 + day) % 40), ns::Date{t},
          ns::Date{t + 60}));
      objects.push_back(hk::QuantitySample::quantitySampleWithType(
          quantity("HeartRate"), hk::Quantity::quantityWithUnit(bpm, 55 + (minute * 13 + day) % 50), ns::Date{t},
          ns::Date{t}));
    }
    // A night: in bed from 22:30, core, deep and REM sleep, a short wake.
    const double night = midnight - 1.5 * 3600;
    objects.push_back(hk::CategorySample::categorySampleWithType(sleepType(), 0, ns::Date{night}, ns::Date{night + 8.5 * 3600}));
    objects.push_back(hk::CategorySample::categorySampleWithType(sleepType(), 3, ns::Date{night + 1800}, ns::Date{night + 4 * 3600}));
    objects.push_back(hk::CategorySample::categorySampleWithType(sleepType(), 2, ns::Date{night + 4 * 3600}, ns::Date{night + 4.2 * 3600}));
    objects.push_back(hk::CategorySample::categorySampleWithType(sleepType(), 4, ns::Date{night + 4.2 * 3600}, ns::Date{night + 8 * 3600}));
    if (!saveAll(store, objects)) std::abort();
    if (day % 100 == 99) std::fprintf(stderr, "  %d of %d days\n", day + 1, kDays);
  }
}

// What the last call's promise did, told by the JavaScript side through the console.
struct Settlement {
  std::mutex mutex;
  bool settled = false;
  bool rejected = false;
  double records = 0;
  std::string message;
};

Settlement& settlement() {
  static Settlement s;
  return s;
}

void noteConsoleLine(std::string_view text) {
  constexpr std::string_view kResolved = "bench-resolved:", kRejected = "bench-rejected:";
  Settlement& s = settlement();
  {
    std::lock_guard lock(s.mutex);
    if (text.substr(0, kResolved.size()) == kResolved) {
      s.records = std::atof(std::string(text.substr(kResolved.size())).c_str());
    } else if (text.substr(0, kRejected.size()) == kRejected) {
      s.rejected = true;
      s.message = std::string(text.substr(kRejected.size()));
    } else {
      return;
    }
    s.settled = true;
  }
  // Wakes the main queue's loop, which looks at the settlement after each task.
  dispatch::mainQueue()->async([] {});
}

// The JavaScript runtime with the health module, made once.
rn::RCTBridge& bridge() {
  static std::shared_ptr<rn::RCTBridge> instance = [] {
    rn::BridgeOptions options;
    options.modules = {[] { return std::static_pointer_cast<rn::RCTBridgeModule>(RCTVitalhold::allocWithZone()); }};
    options.console = [](std::string_view, std::string_view text) { noteConsoleLine(text); };
    options.errors = [](std::string_view text) { std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data()); };
    return rn::RCTBridge::create(std::move(options));
  }();
  return *instance;
}

// CPU seconds of the whole process (every thread) so far: on a loaded machine the wall time of a
// call that hops between threads mostly waits for a core, while its CPU time is its own.
double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Calls a reader from JavaScript and waits until its promise has settled there.
void runFromJavaScript(benchmark::State& state, const std::string& call) {
  seedOnce();
  rn::RCTBridge& js = bridge();
  double records = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    {
      Settlement& s = settlement();
      std::lock_guard lock(s.mutex);
      s.settled = s.rejected = false;
      s.records = 0;
      s.message.clear();
    }
    (void)js.evaluate(call + ".then(r => console.log('bench-resolved:' + r.length),"
                             " e => console.log('bench-rejected:' + (e && e.code) + ' ' + (e && e.message)));");
    bool settled = dispatch::runMainUntil(
        [] {
          std::lock_guard lock(settlement().mutex);
          return settlement().settled;
        },
        600);
    std::lock_guard lock(settlement().mutex);
    if (!settled) {
      state.SkipWithError("the promise did not settle within 10 minutes");
      break;
    }
    if (settlement().rejected) {
      state.SkipWithError(("the promise was rejected: " + settlement().message).c_str());
      break;
    }
    records = settlement().records;
  }
  state.counters["records"] = records;
  state.counters["process_cpu_ms"] =
      benchmark::Counter((processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

void storeCollection(benchmark::State& state, const char* type, unsigned options) {
  seedOnce();
  hk::HealthStore store;
  const auto predicate = hk::Predicate::predicateForSamplesWithStartDate(
      ns::Date{kStart}, ns::Date{kStart + (kDays - 1) * 86400.0}, hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate);
  hk::IntervalComponents day;
  day.day = 1;
  double buckets = 0;
  for (auto _ : state) {
    std::promise<std::size_t> done;
    auto query = std::make_shared<hk::StatisticsCollectionQuery>(quantity(type), predicate, options, ns::Date{kStart}, day);
    query->setInitialResultsHandler([&](std::optional<hk::StatisticsCollection> c, hk::OptionalError) {
      done.set_value(c ? c->statistics().size() : 0);
    });
    store.executeQuery(query);
    buckets = static_cast<double>(await(done.get_future()));
  }
  state.counters["buckets"] = buckets;
}

void BM_Store_StepsByDay(benchmark::State& state) { storeCollection(state, "StepCount", hk::statisticsOptionCumulativeSum); }
void BM_JS_ReadBucketedQuantity_Steps(benchmark::State& state) {
  runFromJavaScript(state, std::string("NativeModules.Vitalhold.readBucketedQuantity('steps', {startTime: '") +
                               kStartText + "', endTime: '" + endText() + "'})");
}
void BM_Store_HeartRateByDay(benchmark::State& state) {
  storeCollection(state, "HeartRate",
                  hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin | hk::statisticsOptionDiscreteMax);
}
void BM_JS_ReadBucketedQuantity_Heart(benchmark::State& state) {
  runFromJavaScript(state, std::string("NativeModules.Vitalhold.readBucketedQuantity('heart', {startTime: '") +
                               kStartText + "', endTime: '" + endText() + "'})");
}
void BM_Store_SleepSamples(benchmark::State& state) {
  seedOnce();
  hk::HealthStore store;
  const auto predicate = hk::Predicate::predicateForSamplesWithStartDate(
      ns::Date{kStart}, ns::Date{kStart + (kDays - 1) * 86400.0}, hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate);
  double samples = 0;
  for (auto _ : state) {
    std::promise<std::size_t> done;
    store.executeQuery(std::make_shared<hk::SampleQuery>(
        sleepType(), predicate, 0, std::vector<hk::SortDescriptor>{{hk::SortKey::startDate, true}},
        [&](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError) { done.set_value(r ? r->size() : 0); }));
    samples = static_cast<double>(await(done.get_future()));
  }
  state.counters["samples"] = samples;
}
void BM_JS_ReadBucketedSleep(benchmark::State& state) {
  runFromJavaScript(state, std::string("NativeModules.Vitalhold.readBucketedSleep({startTime: '2019-12-31T18:00:00.000Z', endTime: '") +
                               endText() + "'})");
}

// A week of per-minute heart rate (10,080 samples) as JavaScript reads it with getHeartRateSamples,
// two dates a sample in the device's zone, beside SQLite stepping through the same rows and columns.
constexpr const char* kWeekStartText = "2020-01-01T00:00:00.000+0000";
constexpr const char* kWeekEndText = "2020-01-07T23:59:59.999+0000";
constexpr double kWeekEnd = kStart + 7 * 86400.0 - 0.001;

void BM_JS_HeartRateSamplesWeek(benchmark::State& state) {
  runFromJavaScript(state, std::string("new Promise((resolve, reject) => NativeModules.Vitalhold.getHeartRateSamples("
                                       "{startDate: '") +
                               kWeekStartText + "', endDate: '" + kWeekEndText +
                               "'}, (error, records) => error ? reject(error) : resolve(records)))");
}
void BM_Sql_HeartRateSamplesWeek(benchmark::State& state) {
  seedOnce();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((benchDevice() / "Health" / "healthdb.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("the store cannot be opened");
    return;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT s.uuid, s.start, s.end, s.value, src.name, src.bundle_id, s.metadata FROM samples s "
                     "JOIN sources src ON src.id = s.source_id WHERE s.type = 'HKQuantityTypeIdentifierHeartRate' "
                     "AND s.start >= ? AND s.start <= ? ORDER BY s.end DESC",
                     -1, &st, nullptr);
  double rows = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    sqlite3_bind_double(st, 1, kStart);
    sqlite3_bind_double(st, 2, kWeekEnd);
    std::size_t n = 0, bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++n;
      for (int column : {0, 4, 5, 6}) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, column));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 1) + sqlite3_column_double(st, 2) + sqlite3_column_double(st, 3));
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(bytes);
    rows = static_cast<double>(n);
  }
  state.counters["process_cpu_ms"] =
      benchmark::Counter((processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["records"] = rows;
}

BENCHMARK(BM_Sql_HeartRateSamplesWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JS_HeartRateSamplesWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_StepsByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JS_ReadBucketedQuantity_Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_HeartRateByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JS_ReadBucketedQuantity_Heart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_SleepSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JS_ReadBucketedSleep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
