// A generated health store with one cell damaged at a time, as a failing disk, an older build or
// another program can leave it, read by every reader and the export: each answers, none answers a
// record with a number its row does not hold, the statistics leave out what the sample readers
// leave out, and every record left out is named. MOODMERE_DAMAGED_CELLS sets how many stores are
// damaged (a small count by default), MOODMERE_DAMAGED_CELLS_SEED the first seed.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthArchive.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/TestHooks.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr double kNow = 1710000000;  // 2024-03-09T16:00:00Z

unsigned damagedCellsSetting(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// A small connection of the test's own to a store file.
class File {
 public:
  explicit File(const fs::path& path) { sqlite3_open(path.c_str(), &db_); }
  ~File() { sqlite3_close(db_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  int changes() const { return sqlite3_changes(db_); }
  // The rows of a query, each column as text (NULL as "<null>") with its SQLite type first.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row.push_back(text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c))) : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }
  // The rows of a query, each column a number where it holds one.
  std::vector<std::vector<std::optional<double>>> numbers(const std::string& sql) {
    std::vector<std::vector<std::optional<double>>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::optional<double>> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const int type = sqlite3_column_type(st, c);
        row.push_back(type == SQLITE_INTEGER || type == SQLITE_FLOAT ? std::optional<double>(sqlite3_column_double(st, c))
                                                                     : std::nullopt);
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }
  // A number column of the one row a query picks, when it holds a number.
  std::optional<double> number(const std::string& sql) {
    std::optional<double> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    if (sqlite3_step(st) == SQLITE_ROW) {
      const int type = sqlite3_column_type(st, 0);
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) out = sqlite3_column_double(st, 0);
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Damages: numbers no record can hold, instants far away, texts and blobs where numbers belong,
// JSON of the wrong shape; and sound numbers, which a record may then hold.
const char* const kUnsound[] = {"NULL", "'abc'", "x'00ff'", "9e999", "-9e999", "1e300", "-1e300", "'yesterday'",
                                "'[[1,2],[3]]'", "'garbage'", "'{}'", "'null'", "'[]'", "'2024-02-31'", "-5"};
const char* const kSound[] = {"0", "2.5", "999", "1709900000", "1"};

struct Table {
  const char* name;
  const char* key;  // what picks one row
  std::vector<const char*> columns;
  bool soundNumbers;  // whether a sound number may go in (a summary so changed is one no reader can tell)
};

const Table kTables[] = {
    {"samples", "rowid",
     {"uuid", "type", "start", "end", "value", "source_id", "version", "device", "user_entered", "parent", "metadata",
      "payload", "series"},
     true},
    {"sources", "rowid", {"id", "name", "bundle_id"}, false},
    {"activity_summaries", "rowid", {"day", "energy", "energy_goal", "exercise", "exercise_goal", "stand", "stand_goal"}, true},
    {"sample_slots", "type, slot, source_id",
     {"slot", "n", "total", "minimum", "maximum", "last_end", "recent_value", "recent_start", "recent_end", "recent_anchor",
      "source_id"},
     false},
    {"sample_hours", "type, slot, source_id",
     {"slot", "n", "total", "minimum", "maximum", "last_end", "recent_value", "recent_start", "recent_end", "recent_anchor",
      "source_id"},
     false},
};

template <class T>
std::optional<T> answered(std::future<T>& f) {
  if (f.wait_for(std::chrono::duration<double>(patience::kSeconds)) != std::future_status::ready) return std::nullopt;
  return f.get();
}

class DamagedCell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    root_ = new fs::path(fs::temp_directory_path() / ("moodmere-cells-" + std::to_string(random())));
    fs::create_directories(*root_ / "template");
    ns::Device::setDirectory(*root_ / "template");
    hk::testing::reset();
    ns::Clock::setVirtual(ns::Date{kNow});
    {
      hk::HealthStore store;
      ASSERT_TRUE(hk::HealthArchive(store).generate(1, 7).ok());
    }
    ns::Clock::useReal();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
    root_ = nullptr;
  }
  void TearDown() override { ns::Clock::useReal(); }

  static fs::path* root_;
};
fs::path* DamagedCell::root_ = nullptr;

struct Read {
  bool answered = false;
  std::vector<hk::SamplePtr> samples;
};

Read readAll(hk::HealthStore& store, const hk::ObjectType* type, bool newestOnly) {
  auto done = std::make_shared<std::promise<std::optional<std::vector<hk::SamplePtr>>>>();
  auto f = done->get_future();
  store.executeQuery(std::make_shared<hk::SampleQuery>(
      type, std::nullopt, newestOnly ? 1 : 0, std::vector<hk::SortDescriptor>{{hk::SortKey::endDate, !newestOnly}},
      [done](std::optional<std::vector<hk::SamplePtr>> r, hk::OptionalError) { done->set_value(std::move(r)); }));
  auto result = answered(f);
  Read out;
  out.answered = result.has_value() && result->has_value();
  if (out.answered) out.samples = std::move(**result);
  return out;
}

// The number a record shows for its row's "value" column, where it shows one.
std::optional<double> shownValue(const hk::Sample& s) {
  if (const auto* q = dynamic_cast<const hk::QuantitySample*>(&s))
    return q->quantity().doubleValueForUnit(s.sampleType()->canonicalUnit()).value();
  if (const auto* c = dynamic_cast<const hk::CategorySample*>(&s)) return static_cast<double>(c->value());
  if (const auto* w = dynamic_cast<const hk::Workout*>(&s)) return w->duration();
  return std::nullopt;
}

// One trial: the template copied, one cell damaged, every reader run and checked.
void runTrial(const fs::path& root, unsigned seed) {
  std::mt19937 rng(seed);
  const fs::path device = root / ("trial-" + std::to_string(seed));
  fs::create_directories(device / "Health");
  for (const char* name : {"healthdb.sqlite", "healthdb.sqlite-wal"})
    if (fs::exists(root / "template" / "Health" / name))
      fs::copy_file(root / "template" / "Health" / name, device / "Health" / name);
  const fs::path dbPath = device / "Health" / "healthdb.sqlite";

  std::string damage, damagedColumn;
  {
    File file(dbPath);
    for (int attempt = 0; attempt < 20 && damage.empty(); ++attempt) {
      const Table& table = kTables[std::discrete_distribution<int>({60, 5, 10, 12, 13})(rng)];
      const std::string column = table.columns[rng() % table.columns.size()];
      std::string where;
      if (std::string(table.name) == "samples") {
        // A kind first, so the rare kinds are damaged as often as the minute-by-minute heart rate.
        auto types = file.rows("SELECT DISTINCT type FROM samples");
        const std::string type = types[rng() % types.size()][0];
        auto count = file.number("SELECT count(*) FROM samples WHERE type = " + quoted(type));
        where = "rowid = (SELECT rowid FROM samples WHERE type = " + quoted(type) + " LIMIT 1 OFFSET " +
                std::to_string(rng() % static_cast<unsigned>(count.value_or(1))) + ")";
      } else {
        auto count = file.number(std::string("SELECT count(*) FROM ") + table.name).value_or(0);
        if (count < 1) continue;
        where = std::string("(") + table.key + ") IN (SELECT " + table.key + " FROM " + table.name + " LIMIT 1 OFFSET " +
                std::to_string(rng() % static_cast<unsigned>(count)) + ")";
      }
      const bool sound = table.soundNumbers && rng() % 4 == 0;
      const std::string value = sound ? kSound[rng() % std::size(kSound)] : kUnsound[rng() % std::size(kUnsound)];
      const std::string update = std::string("UPDATE ") + table.name + " SET " + column + " = " + value + " WHERE " + where;
      // A value a constraint refuses (NULL where none may be, an identifier twice) is no damage: try another.
      if (file.exec(update) && file.changes() == 1) {
        damage = update;
        damagedColumn = column;
      }
    }
    ASSERT_FALSE(damage.empty()) << "no cell could be damaged";
  }
  SCOPED_TRACE("seed " + std::to_string(seed) + ": " + damage);

  ns::Device::setDirectory(device);
  hk::testing::reset();
  ns::LogCapture log;
  hk::HealthStore store;
  File file(dbPath);

  // Sample readers: every record holds the numbers of its row.
  struct RowNumbers {
    std::optional<double> start, end, value, energy;
  };
  std::map<std::string, RowNumbers> rows;
  const auto uuids = file.rows("SELECT uuid FROM samples ORDER BY rowid");
  const auto numbers = file.numbers(
      "SELECT start, end, value, CASE WHEN json_valid(payload) THEN json_extract(payload, '$.energy') END "
      "FROM samples ORDER BY rowid");
  ASSERT_EQ(numbers.size(), uuids.size());
  for (std::size_t i = 0; i < uuids.size() && i < numbers.size(); ++i)
    rows[uuids[i][0]] = RowNumbers{numbers[i][0], numbers[i][1], numbers[i][2], numbers[i][3]};
  std::set<std::string> read;
  std::map<const hk::ObjectType*, std::vector<hk::SamplePtr>> byType;
  for (const hk::ObjectType* type : hk::ObjectType::allTypes()) {
    if (!type->isSampleType()) continue;
    Read all = readAll(store, type, false);
    ASSERT_TRUE(all.answered) << type->identifier() << " did not answer";
    for (const hk::SamplePtr& s : all.samples) {
      read.insert(s->uuid());
      const RowNumbers& row = rows[s->uuid()];
      EXPECT_EQ(row.start, std::optional<double>(s->startDate().secondsSince1970)) << s->uuid();
      EXPECT_EQ(row.end, std::optional<double>(s->endDate().secondsSince1970)) << s->uuid();
      if (auto shown = shownValue(*s)) {
        EXPECT_EQ(row.value, shown) << s->uuid();
      }
      if (auto w = std::dynamic_pointer_cast<const hk::Workout>(s); w && w->totalEnergyBurned()) {
        EXPECT_EQ(row.energy, w->totalEnergyBurned()->doubleValueForUnit(hk::Unit::kilocalorieUnit()).value());
      }
    }
    // The latest is the latest readable record.
    Read latest = readAll(store, type, true);
    ASSERT_TRUE(latest.answered);
    ASSERT_EQ(latest.samples.empty(), all.samples.empty()) << type->identifier();
    if (!all.samples.empty()) {
      EXPECT_EQ(latest.samples[0]->endDate(), all.samples.back()->endDate()) << type->identifier();
    }
    byType[type] = std::move(all.samples);
  }

  // Series: each readable record's points are answered, as many as it counts.
  for (const auto& s : byType[hk::ObjectType::electrocardiogramType()]) {
    auto ecg = std::dynamic_pointer_cast<const hk::Electrocardiogram>(s);
    auto done = std::make_shared<std::promise<std::size_t>>();
    auto f = done->get_future();
    auto count = std::make_shared<std::size_t>(0);
    store.executeQuery(std::make_shared<hk::ElectrocardiogramQuery>(
        ecg, [done, count](std::optional<hk::VoltageMeasurement> v, bool finished, hk::OptionalError) {
          if (v) ++*count;
          if (finished) done->set_value(*count);
        }));
    EXPECT_EQ(answered(f), std::optional<std::size_t>(ecg->numberOfVoltageMeasurements()));
  }
  for (const auto& s : byType[hk::ObjectType::workoutRouteType()]) {
    auto route = std::dynamic_pointer_cast<const hk::WorkoutRoute>(s);
    auto done = std::make_shared<std::promise<std::size_t>>();
    auto f = done->get_future();
    auto count = std::make_shared<std::size_t>(0);
    store.executeQuery(std::make_shared<hk::WorkoutRouteQuery>(
        route, [done, count](std::optional<std::vector<hk::Location>> batch, bool finished, hk::OptionalError) {
          if (batch) *count += batch->size();
          if (finished) done->set_value(*count);
        }));
    EXPECT_EQ(answered(f), std::optional<std::size_t>(route->count()));
  }

  // Statistics leave out what the sample readers leave out. They read the columns they add up, so a
  // row whose metadata alone is damaged still counts there.
  for (const auto& [type, samples] : byType) {
    if (type->kind() != hk::ObjectKind::quantity || samples.empty() || damagedColumn == "metadata") continue;
    const bool cumulative = type->aggregationStyle() == hk::AggregationStyle::cumulative;
    auto done = std::make_shared<std::promise<std::optional<hk::Statistics>>>();
    auto f = done->get_future();
    store.executeQuery(std::make_shared<hk::StatisticsQuery>(
        type, std::nullopt,
        cumulative ? hk::statisticsOptionCumulativeSum : hk::statisticsOptionDiscreteMin | hk::statisticsOptionDiscreteMax,
        [done](std::optional<hk::Statistics> s, hk::OptionalError) { done->set_value(std::move(s)); }));
    auto statistics = answered(f);
    ASSERT_TRUE(statistics && *statistics) << type->identifier() << " statistics did not answer";
    double sum = 0, low = INFINITY, high = -INFINITY;
    for (const auto& s : samples) {
      const double v = *shownValue(*s);
      sum += v;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const hk::Unit& unit = type->canonicalUnit();
    if (cumulative) {
      EXPECT_NEAR((*statistics)->sumQuantity()->doubleValueForUnit(unit).value(), sum, 1e-9 * std::fabs(sum))
          << type->identifier();
    } else {
      EXPECT_EQ((*statistics)->minimumQuantity()->doubleValueForUnit(unit).value(), low) << type->identifier();
      EXPECT_EQ((*statistics)->maximumQuantity()->doubleValueForUnit(unit).value(), high) << type->identifier();
    }
  }

  // Daily buckets, from the summaries where they answer: the same extremes per day as the rows.
  for (const char* name : {"HKQuantityTypeIdentifierHeartRate", "HKQuantityTypeIdentifierBodyMass"}) {
    if (damagedColumn == "metadata") break;
    const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(name);
    auto done = std::make_shared<std::promise<std::optional<hk::StatisticsCollection>>>();
    auto f = done->get_future();
    auto query = std::make_shared<hk::StatisticsCollectionQuery>(
        type, std::nullopt, hk::statisticsOptionDiscreteMin | hk::statisticsOptionDiscreteMax, ns::Date{kNow - 5 * 86400},
        hk::IntervalComponents{.day = 1});
    query->setInitialResultsHandler(
        [done](std::optional<hk::StatisticsCollection> c, hk::OptionalError) { done->set_value(std::move(c)); });
    store.executeQuery(query);
    auto collection = answered(f);
    ASSERT_TRUE(collection && *collection) << name << " buckets did not answer";
    std::map<long long, std::pair<double, double>> expected;
    for (const auto& s : byType[type]) {
      const long long day = static_cast<long long>(std::floor((s->startDate().secondsSince1970 - (kNow - 5 * 86400)) / 86400));
      const double v = *shownValue(*s);
      auto [it, fresh] = expected.try_emplace(day, v, v);
      if (!fresh) it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
    }
    std::map<long long, std::pair<double, double>> got;
    for (const auto& bucket : (*collection)->statistics()) {
      const long long day =
          static_cast<long long>(std::floor((bucket.startDate().secondsSince1970 - (kNow - 5 * 86400)) / 86400));
      got[day] = {bucket.minimumQuantity()->doubleValueForUnit(type->canonicalUnit()).value(),
                  bucket.maximumQuantity()->doubleValueForUnit(type->canonicalUnit()).value()};
    }
    EXPECT_EQ(got, expected) << name;
  }

  // Activity summaries: each holds its row's numbers; one left out is named.
  {
    auto done = std::make_shared<std::promise<std::optional<std::vector<hk::ActivitySummary>>>>();
    auto f = done->get_future();
    store.executeQuery(std::make_shared<hk::ActivitySummaryQuery>(
        std::nullopt,
        [done](std::optional<std::vector<hk::ActivitySummary>> list, hk::OptionalError) { done->set_value(std::move(list)); }));
    auto summaries = answered(f);
    ASSERT_TRUE(summaries && *summaries) << "activity summaries did not answer";
    std::set<std::string> days;
    for (const auto& a : **summaries) {
      const std::string day = hk::dayKey(a.day);
      days.insert(day);
      EXPECT_EQ(file.number("SELECT energy FROM activity_summaries WHERE day = " + quoted(day)),
                a.activeEnergyBurned.doubleValueForUnit(hk::Unit::kilocalorieUnit()).value());
    }
    for (const auto& row : file.rows("SELECT day FROM activity_summaries"))
      if (!days.contains(row[0])) {
        EXPECT_TRUE(log.contains("skipping the activity summary of " + row[0])) << row[0] << " left out unnamed";
      }
  }

  // The export answers, writes only records the readers read, and names every other one.
  auto exported = hk::HealthArchive(store).exportJSON();
  std::set<std::string> written;
  std::string named;
  if (exported) {
    for (const auto& r : (*exported)["samples"]) {
      written.insert(r["uuid"].get<std::string>());
      if (r.contains("objects"))
        for (const auto& m : r["objects"]) written.insert(m["uuid"].get<std::string>());
    }
  } else {
    named = exported.error().localizedDescription();
  }
  for (const auto& row : file.rows("SELECT uuid, type FROM samples")) {
    const std::string& uuid = row[0];
    if (!read.contains(uuid) && hk::ObjectType::typeForIdentifier(row[1])) {
      EXPECT_TRUE(log.contains("HealthStore: skipping the record " + uuid + ", which cannot be read: "))
          << uuid << " left out by the readers unnamed";
    }
    if (exported) {
      EXPECT_TRUE(written.contains(uuid)) << uuid << " not exported, yet the export succeeded";
      EXPECT_TRUE(read.contains(uuid)) << uuid << " exported, yet no reader read it";
    } else if (!read.contains(uuid)) {
      EXPECT_NE(named.find(uuid), std::string::npos) << uuid << " left out of the export unnamed";
    }
  }
}

TEST_F(DamagedCell, EveryReaderAnswersFromTheRestAndNamesWhatItLeavesOut) {
  // Each store is read whole by every reader and the export (a second or two under a sanitizer):
  // CI damages two, a long run as many as it is given.
  const unsigned trials = damagedCellsSetting("MOODMERE_DAMAGED_CELLS", 2);
  const unsigned first = damagedCellsSetting("MOODMERE_DAMAGED_CELLS_SEED", 1);
  for (unsigned i = 0; i < trials && !HasFatalFailure(); ++i) {
    runTrial(*root_, first + i);
    std::error_code ignored;
    fs::remove_all(*root_ / ("trial-" + std::to_string(first + i)), ignored);
  }
}

}  // namespace
