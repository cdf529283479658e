// The health store's statistics and sample queries over five years of data, each beside the same
// work done directly in SQL over the same table and in one pass over samples held in memory.
// The data set (about 2.6 million heart-rate samples) is made once and kept in
// $TMPDIR/moodmere-bench-health; delete that folder to make it anew.
#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Five years of 365 days and one leap day. Data::start, the day slots of the in-memory passes and
// the generated data all depend on this count.
constexpr int kDays = 1826;
constexpr double kDay = 86400;
constexpr const char* kHeart = "HKQuantityTypeIdentifierHeartRate";
constexpr const char* kSteps = "HKQuantityTypeIdentifierStepCount";

// What the three kinds of benchmark share: the folder that holds the store, the time range they
// query, and a copy of the samples for the in-memory passes.
struct Data {
  fs::path dir;
  double start = 0;  // local (UTC) midnight of the first day
  // The midnight after the last day; the SQL and in-memory year queries treat it as exclusive.
  double end = 0;
  struct Row {
    double start, end, value;
  };
  // Filled once by data() in order of start time, and only read afterwards.
  std::vector<Row> heart, steps;
};

// Builds the shared data on the first call and returns the same object after that. It also points
// the device at the data folder and fixes the clock, so a benchmark calls it before it makes a
// store or opens the database. The object is never freed.
Data& data() {
  static Data* d = [] {
    auto* out = new Data();
    out->dir = fs::temp_directory_path() / "moodmere-bench-health";
    ns::Device::setDirectory(out->dir);
    (void)ns::DeviceSettings::set("timeZone", "UTC");
    ns::Clock::setVirtual(ns::Date{1735689600});  // 2025-01-01: the data ends the day before
    // The marker is written only after generate has succeeded, so a run that stops earlier leaves
    // none and the next run calls generate again. A new marker name has the same effect on a
    // folder that already holds data.
    fs::path marker = out->dir / "bench-data-v2";  // v2: the store keeps slot summaries
    if (!fs::exists(marker)) {
      std::fprintf(stderr, "making %d days of data in %s (once)...\n", kDays, out->dir.c_str());
      hk::HealthStore store;
      auto status = hk::HealthArchive(store).generate(kDays, 42);
      if (!status) {
        std::fprintf(stderr, "generate failed: %s\n", status.error().localizedDescription().c_str());
        std::exit(1);
      }
      std::ofstream(marker) << "ok\n";
    }
    // The same instant as the virtual clock above; the two have to change together. Going back
    // 1826 days from 2025-01-01 puts the start at 2020-01-02.
    out->end = 1735689600;
    out->start = out->end - kDays * kDay;
    // Reads the table through a connection of its own, not through the store, so the in-memory
    // copy holds exactly the rows that the SQL benchmarks see.
    sqlite3* db = nullptr;
    sqlite3_open_v2((out->dir / "Health" / "healthdb.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Each pair ties a type to the vector that receives its rows, so one loop loads both.
    for (auto [type, rows] : {std::pair{kHeart, &out->heart}, std::pair{kSteps, &out->steps}}) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT start, end, value FROM samples WHERE type = ? ORDER BY start", -1, &st, nullptr);
      // SQLITE_STATIC tells SQLite to use the pointer without copying the text, which holds here
      // because the identifiers are literals that outlive the statement.
      sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW)
        rows->push_back({sqlite3_column_double(st, 0), sqlite3_column_double(st, 1), sqlite3_column_double(st, 2)});
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    std::fprintf(stderr, "%zu heart-rate and %zu step samples\n", out->heart.size(), out->steps.size());
    return out;
  }();
  return *d;
}

const hk::ObjectType* type(const char* id) { return hk::ObjectType::quantityTypeForIdentifier(id); }

// --- the store -----------------------------------------------------------------------------

void storeCollection(benchmark::State& state, const char* id, unsigned options) {
  Data& d = data();
  hk::HealthStore store;
  for (auto _ : state) {
    std::promise<std::size_t> done;
    // With the strict start option a sample belongs to the range by its start time, as in the SQL
    // conditions. The anchor at d.start makes the daily buckets begin at the same midnights as the
    // SQL day numbers.
    auto q = std::make_shared<hk::StatisticsCollectionQuery>(
        type(id), hk::Predicate::predicateForSamplesWithStartDate(ns::Date{d.start}, ns::Date{d.end}, hk::queryOptionStrictStartDate),
        options, ns::Date{d.start}, hk::IntervalComponents{.day = 1});
    q->setInitialResultsHandler([&](std::optional<hk::StatisticsCollection> c, hk::OptionalError) {
      done.set_value(c ? c->statistics().size() : 0);
    });
    store.executeQuery(q);
    benchmark::DoNotOptimize(done.get_future().get());
  }
}

void BM_Store_HeartRateByDay(benchmark::State& s) {
  // The same three figures that the SQL and in-memory versions compute; a change here has to be
  // made there too, or the ratios compare different work.
  storeCollection(s, kHeart, hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin | hk::statisticsOptionDiscreteMax);
}
// Every discrete statistic at once, by source too, under the readers' predicate (start and end inside).
void BM_Store_HeartRateByDayEveryStatistic(benchmark::State& state) {
  Data& d = data();
  hk::HealthStore store;
  // This benchmark has no SQL or in-memory counterpart, so it shows up in the normal report but
  // not in the ratio table.
  const unsigned options = hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin |
                           hk::statisticsOptionDiscreteMax | hk::statisticsOptionDiscreteMostRecent |
                           hk::statisticsOptionSeparateBySource;
  for (auto _ : state) {
    std::promise<std::size_t> done;
    auto q = std::make_shared<hk::StatisticsCollectionQuery>(
        type(kHeart),
        hk::Predicate::predicateForSamplesWithStartDate(ns::Date{d.start}, ns::Date{d.end},
                                                        hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate),
        options, ns::Date{d.start}, hk::IntervalComponents{.day = 1});
    q->setInitialResultsHandler([&](std::optional<hk::StatisticsCollection> c, hk::OptionalError) {
      done.set_value(c ? c->statistics().size() : 0);
    });
    store.executeQuery(q);
    benchmark::DoNotOptimize(done.get_future().get());
  }
}
void BM_Store_StepsByDay(benchmark::State& s) { storeCollection(s, kSteps, hk::statisticsOptionCumulativeSum); }

void BM_Store_HeartRateSamplesOneYear(benchmark::State& state) {
  Data& d = data();
  hk::HealthStore store;
  for (auto _ : state) {
    std::promise<std::size_t> done;
    // The limit of 0 means no limit, as in HealthKit. The range is the last 365 days, from
    // 2024-01-02 up to 2025-01-01, in ascending order of start like the SQL version.
    store.executeQuery(std::make_shared<hk::SampleQuery>(
        type(kHeart),
        hk::Predicate::predicateForSamplesWithStartDate(ns::Date{d.end - 365 * kDay}, ns::Date{d.end}, hk::queryOptionStrictStartDate),
        0, std::vector<hk::SortDescriptor>{{hk::SortKey::startDate, true}},
        [&](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError) { done.set_value(r ? r->size() : 0); }));
    benchmark::DoNotOptimize(done.get_future().get());
  }
}

// --- SQL straight over the same table ---------------------------------------------------------

struct Sql {
  // Opened by the constructor, which calls data() first so that the database exists, and closed by
  // the destructor. A benchmark makes one before its loop, so opening the file is not timed.
  sqlite3* db = nullptr;
  Sql() { sqlite3_open_v2((data().dir / "Health" / "healthdb.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
  ~Sql() { sqlite3_close(db); }
  // Runs one query to its end and returns the number of rows. The statements share one numbering:
  // ?1 and ?3 are the start of the range, ?2 the type, ?4 the end. The statement is prepared on
  // every call, so preparing is part of the measured time.
  std::size_t rows(const char* sql, const char* typeId, double from, double to) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_bind_double(st, 1, from);
    sqlite3_bind_text(st, 2, typeId, -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 3, from);
    sqlite3_bind_double(st, 4, to);
    std::size_t n = 0;
    double sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 1 is the average or sum in the daily queries and the end time in the samples query.
      // Adding it up and handing the sum to DoNotOptimize keeps the read from being dropped.
      sink += sqlite3_column_double(st, 1);
      ++n;
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sink);
    return n;
  }
};

void BM_Sql_HeartRateByDay(benchmark::State& state) {
  Data& d = data();
  Sql sql;
  // The day number is the whole part of the days since the range began: a sample 90,000 seconds in
  // gives 1.04, so day 1. The WHERE clause keeps out earlier starts, so the number is never
  // negative.
  for (auto _ : state)
    benchmark::DoNotOptimize(sql.rows("SELECT CAST((start - ?1) / 86400 AS INTEGER) AS day, avg(value), min(value), max(value) "
                                      "FROM samples WHERE type = ?2 AND start >= ?3 AND start < ?4 GROUP BY day",
                                      kHeart, d.start, d.end));
}

void BM_Sql_StepsByDay(benchmark::State& state) {
  Data& d = data();
  Sql sql;
  // Grouping looks at the start alone, so a step sample that crosses midnight counts in full for
  // the day it began.
  for (auto _ : state)
    benchmark::DoNotOptimize(sql.rows("SELECT CAST((start - ?1) / 86400 AS INTEGER) AS day, sum(value) "
                                      "FROM samples WHERE type = ?2 AND start >= ?3 AND start < ?4 GROUP BY day",
                                      kSteps, d.start, d.end));
}

void BM_Sql_HeartRateSamplesOneYear(benchmark::State& state) {
  Data& d = data();
  Sql sql;
  // The term 0 * ?1 leaves the start time unchanged and only gives the first parameter a place in
  // this statement. The join fetches each sample's source name and bundle identifier.
  for (auto _ : state)
    benchmark::DoNotOptimize(sql.rows("SELECT s.start + 0 * ?1, s.end, s.value, s.uuid, s.metadata, src.name, src.bundle_id, s.device "
                                      "FROM samples s JOIN sources src ON src.id = s.source_id "
                                      "WHERE s.type = ?2 AND s.start >= ?3 AND s.start < ?4 ORDER BY s.start",
                                      kHeart, d.end - 365 * kDay, d.end));
}

// --- one pass over samples in memory ----------------------------------------------------------

void BM_Memory_HeartRateByDay(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    // The extreme starting values make the first sample of a day replace both minimum and maximum.
    // A day without samples keeps them, with n at 0.
    struct Day {
      double total = 0, min = 1e300, max = -1e300;
      long n = 0;
    };
    // One slot more than there are days, so a start exactly at d.end, which gives index 1826,
    // still has a place.
    std::vector<Day> days(kDays + 1);
    for (const auto& r : d.heart) {
      auto& day = days[static_cast<std::size_t>((r.start - d.start) / kDay)];
      day.total += r.value;
      day.min = std::min(day.min, r.value);
      day.max = std::max(day.max, r.value);
      ++day.n;
    }
    benchmark::DoNotOptimize(days.data());
  }
}

void BM_Memory_StepsByDay(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    std::vector<double> days(kDays + 1);
    // The same day index as in the heart-rate pass; the vector starts out as zeros, so sums can be
    // added directly.
    for (const auto& r : d.steps) days[static_cast<std::size_t>((r.start - d.start) / kDay)] += r.value;
    benchmark::DoNotOptimize(days.data());
  }
}

void BM_Memory_HeartRateSamplesOneYear(benchmark::State& state) {
  Data& d = data();
  double from = d.end - 365 * kDay;
  for (auto _ : state) {
    std::vector<Data::Row> out;
    // Looks at all five years instead of searching for the first match in the sorted rows, so the
    // time covers the full scan as well as copying one year.
    for (const auto& r : d.heart)
      if (r.start >= from && r.start < d.end) out.push_back(r);
    benchmark::DoNotOptimize(out.data());
  }
}

// The ratio table finds results by function name, as BM_, the kind, an underscore and the query
// name, so renaming a function also means changing the names in main.
BENCHMARK(BM_Store_HeartRateByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_HeartRateByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_HeartRateByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_HeartRateByDayEveryStatistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_StepsByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_StepsByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_StepsByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_HeartRateSamplesOneYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_HeartRateSamplesOneYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_HeartRateSamplesOneYear)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark; without, its one run.
    for (const auto& r : runs) {
      // Only the first plain run is stored. With three repetitions of 12, 10 and 11 ms, 12 is kept
      // until the median aggregate replaces it with 11.
      if (r.run_type == Run::RT_Iteration && !times.count(r.run_name.function_name))
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Keyed by function name, in the unit the benchmark was registered with; the ratios rely on all
  // of them using milliseconds.
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Makes and loads the data before any benchmark starts, so neither falls into a measured time.
  data();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-28s %12s %12s\n", "query", "store/SQL", "store/memory");
  for (const char* name : {"HeartRateByDay", "StepsByDay", "HeartRateSamplesOneYear"}) {
    // Gives 0 for a benchmark that has no stored time, for example one left out by a filter on the
    // command line.
    auto t = [&](const char* kind) {
      auto it = reporter.times.find(std::string("BM_") + kind + "_" + name);
      return it == reporter.times.end() ? 0.0 : it->second;
    };
    // A row needs all three times, which also rules out dividing by zero. Times of 30 ms for the
    // store, 20 for SQL and 15 in memory print as 1.500 and 2.00.
    if (t("Store") > 0 && t("Sql") > 0 && t("Memory") > 0)
      std::printf("%-28s %12.3f %12.2f\n", name, t("Store") / t("Sql"), t("Store") / t("Memory"));
  }
  benchmark::Shutdown();
  return 0;
}
