// Statistics collections answered from the store's slot summaries against the same questions
// answered by reading every row: the answers must be equal to the last bit, bucket by bucket.
#include "StoreFixture.h"

#include "platform/foundation/Calendar.h"
#include "tests/support/Patience.h"

#include <sqlite3.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using hk::IntervalComponents;
using hk::Predicate;

constexpr const char* kHeart = "HKQuantityTypeIdentifierHeartRate";
// The length of a slot in seconds, a quarter of an hour. A slot's number is its start divided by
// this, so four slots make up one of the hours that are summarised separately.
constexpr double kSlot = 900;
// Two spans of data, each over a daylight-saving change: St John's (-03:30) on 2024-03-10 and
// Berlin on 2024-03-31.
constexpr double kMarch9 = 1709942400;   // 2024-03-09 00:00 UTC
constexpr double kMarch30 = 1711756800;  // 2024-03-30 00:00 UTC
// Two and a half days from either midnight reach past the clock change on the following day: to
// noon UTC on March 11 and on April 1.
constexpr double kSpan = 2.5 * 86400;

// Asking for all discrete statistics, and for each source apart, lets one query per case cover
// everything that the comparison looks at.
constexpr unsigned kEveryStatistic = hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin |
                                     hk::statisticsOptionDiscreteMax | hk::statisticsOptionDiscreteMostRecent |
                                     hk::statisticsOptionSeparateBySource;

// Fixture for asking the same question in two ways, from the summaries and from the rows. It also
// opens the database file directly, to look at the summary tables or to change them where the
// store's own interface offers no way.
class SlotSummaryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }

  std::filesystem::path dbPath() const { return dir_ / "Health" / "healthdb.sqlite"; }

  // Runs SQL straight on the store's file, as another process would.
  long long sql(const std::string& text) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    // The store may have the file locked for a write, so wait up to five seconds before giving up
    // as busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the statement yields no row, as with UPDATE or DROP, or does not compile. A
    // NULL in the first column reads as 0.
    long long out = -1;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      // One step is enough: a statement that changes data runs to its end in it, and of a SELECT
      // just the first row is wanted.
      int rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
      else EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    } else {
      ADD_FAILURE() << text << ": " << sqlite3_errmsg(db);
    }
    // The statement must be finalized before the connection is closed, since SQLite refuses to
    // close with one outstanding. It is null if preparing failed, and finalizing null does
    // nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // Builds a heart rate sample that appears to come from a numbered device. The source is set
  // before saving, so the statistics by source have several sources to keep apart.
  hk::ObjectPtr heart(double value, double start, double end, int source) {
    auto s = sample("HeartRate", value, "count/min", start, end);
    const std::string name = "Device" + std::to_string(source);
    s->setSourceRevision(hk::SourceRevision{hk::Source{name, "com.example." + name}, "1", std::nullopt});
    return s;
  }

  // Irregular samples: fractional values (so the order of additions shows in the last bit), starts
  // on, just before and just after slot edges, spans across slot and bucket edges, equal dates, three
  // sources, saved out of time order in several batches.
  std::vector<hk::ObjectPtr> irregularSamples(unsigned seed, double from) {
    // The seed is fixed, so a failure can be repeated with the same samples.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(38.0, 190.0);
    std::uniform_real_distribution<double> offset(0, kSpan);
    std::uniform_int_distribution<int> source(0, 2), shape(0, 9);
    std::vector<hk::ObjectPtr> out;
    for (int i = 0; i < 1500; ++i) {
      double start = from + offset(rng);
      // The start of the slot that holds the drawn moment. A draw 1000 seconds after midnight UTC
      // gives an edge at 900.
      double edge = std::floor(start / kSlot) * kSlot;
      double end = start;
      // Shapes 0 to 4 come up one time in ten each; the other half are ordinary samples of one
      // minute. Shapes 0 to 2 move the start to the edge and leave the end at the drawn moment.
      switch (shape(rng)) {
        case 0: start = edge; break;
        case 1: start = std::nextafter(edge, -1e300); break;
        case 2: start = std::nextafter(edge, 1e300); break;
        case 3: end = start + offset(rng) / 60; break;   // up to an hour: across slots and buckets
        case 4: start = edge + 0.25, end = edge + 0.25; break;  // the same dates again and again
        default: end = start + 60; break;
      }
      // If the drawn moment lay exactly on the edge, shape 2 would put the start just behind the
      // end. Taking the later of the two avoids a sample that save would refuse.
      out.push_back(heart(value(rng), start, std::max(start, end), source(rng)));
    }
    // Shuffling makes the order of saving differ from the order of time, so the two readings must
    // agree on the order in which they add up the values.
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  }

  void saveInBatches(std::vector<hk::ObjectPtr> all) {
    // 1500 samples go in as three batches of 400 and one of 300.
    for (std::size_t i = 0; i < all.size(); i += 400) {
      std::vector<hk::ObjectPtr> batch(all.begin() + static_cast<long>(i),
                                       all.begin() + static_cast<long>(std::min(all.size(), i + 400)));
      ASSERT_FALSE(save(batch));
    }
  }

  // Deletes the samples at index 0, every, 2 * every and so on, waiting for each deletion before
  // the next. With 1500 samples and a step of 37 that makes 41.
  void deleteSome(const std::vector<hk::ObjectPtr>& saved, std::size_t every) {
    for (std::size_t i = 0; i < saved.size(); i += every) {
      auto done = promised<bool>();
      auto f = done->get_future();
      store_->deleteObject(saved[i], [done](bool ok, hk::OptionalError) { done->set_value(ok); });
      ASSERT_TRUE(await(f));
    }
  }

  // Leaves 1459 samples in the first span and 3000 in the second. The store is not reopened
  // afterwards, so slots made stale by the deletions are still stale when the queries run.
  void buildIrregularStore() {
    auto first = irregularSamples(7, kMarch9);
    auto second = irregularSamples(8, kMarch30);
    saveInBatches(first);
    saveInBatches(second);
    deleteSome(first, 37);
    // More samples into slots that deletions made stale.
    saveInBatches(irregularSamples(9, kMarch30));
  }

  // The old store is destroyed and its remaining work done before a new one takes over the same
  // files.
  void reopenStore() {
    store_.reset();
    ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    store_ = std::make_unique<hk::HealthStore>();
  }

  // Asks one question in one of the two ways; a caller makes two calls to compare them. The switch
  // applies beyond this query, so it is turned off again once the answer is in, and later queries
  // use the summaries by default.
  CollectionAnswer collectBoth(bool rowByRow, unsigned options, double anchor, IntervalComponents interval,
                               const std::optional<Predicate>& predicate) {
    hk::testing::readStatisticsRowByRow(rowByRow);
    auto answer = collect(quantity("HeartRate"), options, anchor, interval, predicate);
    hk::testing::readStatisticsRowByRow(false);
    return answer;
  }
};

// Compares two answers bucket by bucket, every statistic, every source: exactly.
void expectSameCollections(const hk::StatisticsCollection& fast, const hk::StatisticsCollection& plain) {
  const hk::Unit unit = hk::Unit::countUnit().unitDividedByUnit(hk::Unit::minuteUnit());
  // A missing quantity stays missing, so a bucket without data is not taken for one whose value is
  // zero. The numbers are compared without tolerance.
  auto number = [&](const std::optional<hk::Quantity>& q) -> std::optional<double> {
    if (!q) return std::nullopt;
    return *q->doubleValueForUnit(unit);
  };
  // The loop indexes both lists by the same position, so a difference in length has to end the
  // comparison here.
  ASSERT_EQ(fast.statistics().size(), plain.statistics().size());
  for (std::size_t i = 0; i < fast.statistics().size(); ++i) {
    const hk::Statistics& a = fast.statistics()[i];
    const hk::Statistics& b = plain.statistics()[i];
    SCOPED_TRACE("bucket from " + std::to_string(b.startDate().secondsSince1970));
    EXPECT_EQ(a.startDate(), b.startDate());
    EXPECT_EQ(a.endDate(), b.endDate());
    EXPECT_EQ(number(a.averageQuantity()), number(b.averageQuantity()));
    EXPECT_EQ(number(a.minimumQuantity()), number(b.minimumQuantity()));
    EXPECT_EQ(number(a.maximumQuantity()), number(b.maximumQuantity()));
    EXPECT_EQ(number(a.mostRecentQuantity()), number(b.mostRecentQuantity()));
    auto ia = a.mostRecentQuantityDateInterval(), ib = b.mostRecentQuantityDateInterval();
    // Both or neither must have an interval before either is read below.
    ASSERT_EQ(ia.has_value(), ib.has_value());
    if (ia) {
      EXPECT_EQ(ia->start, ib->start);
      EXPECT_EQ(ia->end, ib->end);
    }
    auto sa = a.sources(), sb = b.sources();
    // The loop asks both answers for the same sources, so the lists have to agree first.
    ASSERT_EQ(sa, sb);
    for (const auto& source : sb) {
      SCOPED_TRACE(source.name);
      EXPECT_EQ(number(a.averageQuantityForSource(source)), number(b.averageQuantityForSource(source)));
      EXPECT_EQ(number(a.minimumQuantityForSource(source)), number(b.minimumQuantityForSource(source)));
      EXPECT_EQ(number(a.maximumQuantityForSource(source)), number(b.maximumQuantityForSource(source)));
      EXPECT_EQ(number(a.mostRecentQuantityForSource(source)), number(b.mostRecentQuantityForSource(source)));
    }
  }
}

struct PeriodCase {
  const char* name;
  IntervalComponents interval;
  // For 10:07:13.5 this is 36000 + 420 + 13.5 = 36433.5, and for a quarter to the hour 2700.
  double anchorShift;  // seconds after the zone's local midnight
};

struct PredicateCase {
  const char* name;
  // A plain function pointer, which the lambdas below convert to because they capture nothing; the
  // range comes in as arguments.
  std::optional<Predicate> (*make)(double from, double to);
};

// Some of these periods are made of whole slots and others cut through them. Buckets of 15 minutes
// from midnight match the slots, while 20 minutes are 1200 seconds, no multiple of 900, and an
// anchor at seven minutes past cuts a slot at each bucket edge.
const PeriodCase kPeriods[] = {
    {"day", {.day = 1}, 0},
    {"day from 10:07:13.5", {.day = 1}, 36433.5},
    {"week", {.day = 7}, 0},
    {"month", {.month = 1}, 0},
    {"hour", {.hour = 1}, 0},
    {"two hours from :45", {.hour = 2}, 2700},
    {"hour from :07", {.hour = 1}, 420},
    {"15 minutes", {.minute = 15}, 0},
    {"20 minutes", {.minute = 20}, 0},
    {"10 minutes", {.minute = 10}, 0},
};

// The ranges differ in how they treat the slots at their ends: a bound may lie inside a slot,
// exactly on an edge, or be open. Samples that start on an edge or next to it make a wrong choice
// visible.
const PredicateCase kPredicates[] = {
    {"none", [](double, double) -> std::optional<Predicate> { return std::nullopt; }},
    {"start and end inside",
     [](double from, double to) -> std::optional<Predicate> {
       return Predicate::predicateForSamplesWithStartDate(ns::Date{from}, ns::Date{to},
                                                          hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate);
     }},
    {"start inside",
     [](double from, double to) -> std::optional<Predicate> {
       return Predicate::predicateForSamplesWithStartDate(ns::Date{from}, ns::Date{to}, hk::queryOptionStrictStartDate);
     }},
    {"start after an edge, open end",
     [](double from, double) -> std::optional<Predicate> {
       // The test passes 03:02:03.25 as the start, so the bound becomes 03:00:00. A sample exactly
       // there is out, while one starting the smallest step later is in, so the slot cannot be
       // taken whole.
       return Predicate::predicateForSamplesWithDateKey(hk::DateKey::startDate, hk::Comparison::greater,
                                                        ns::Date{std::floor(from / kSlot) * kSlot});
     }},
    {"start up to an edge and on it, end strictly before",
     [](double from, double to) -> std::optional<Predicate> {
       using hk::Comparison;
       using hk::DateKey;
       // The test's upper moment is 07:00:17, which makes the edge 07:00:00. A sample starting
       // exactly on it still counts although the rest of its slot does not, and the end has a
       // bound of its own.
       return Predicate::andPredicateWithSubpredicates(
           {Predicate::predicateForSamplesWithDateKey(DateKey::startDate, Comparison::greaterOrEqual, ns::Date{from}),
            Predicate::predicateForSamplesWithDateKey(DateKey::startDate, Comparison::lessOrEqual,
                                                      ns::Date{std::floor(to / kSlot) * kSlot}),
            Predicate::predicateForSamplesWithDateKey(DateKey::endDate, Comparison::less, ns::Date{to})});
     }},
    {"overlapping",  // not a plain date range: always the row scan, still the same answers
     [](double from, double to) -> std::optional<Predicate> {
       return Predicate::predicateForSamplesWithStartDate(ns::Date{from}, ns::Date{to}, hk::queryOptionNone);
     }},
};

TEST_F(SlotSummaryTest, SummariesAnswerAsTheRowScanForEveryPeriodZoneAndPredicate) {
  buildIrregularStore();
  ASSERT_GT(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 0) << "deletions leave stale slots";
  // The offsets are chosen against the UTC slots and hours. Midnight in Kathmandu is 18:15 UTC and
  // in Kolkata 18:30 UTC: on a slot edge but inside an hour. Berlin and St John's also change
  // their clocks within the data.
  const char* zones[] = {"UTC", "Asia/Kolkata", "Asia/Kathmandu", "Europe/Berlin", "America/St_Johns"};
  std::size_t buckets = 0;
  for (const char* zone : zones) {
    // The zone must be set before the calendar is fetched, because both the anchor and the
    // calendar buckets depend on it.
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", zone).ok());
    const ns::Calendar calendar = ns::Calendar::current();
    for (const PeriodCase& period : kPeriods) {
      // March 9 at 00:00 UTC is already 05:30 in Kolkata, so the anchor there goes back to 18:30
      // UTC of the day before.
      const double midnight = calendar.startOfDayForDate(ns::Date{kMarch9})->secondsSince1970;
      const double anchor = midnight + period.anchorShift;
      for (const PredicateCase& predicate : kPredicates) {
        SCOPED_TRACE(std::string(zone) + ", " + period.name + ", " + predicate.name);
        // From a moment inside a slot to one inside the second span.
        auto made = predicate.make(kMarch9 + 3 * 3600 + 123.25, kMarch30 + 86400 + 7 * 3600 + 17);
        // The two calls differ in the first argument alone, so a difference between the answers
        // can come just from the way of reading.
        auto fast = collectBoth(false, kEveryStatistic, anchor, period.interval, made);
        auto plain = collectBoth(true, kEveryStatistic, anchor, period.interval, made);
        ASSERT_TRUE(fast.collection) << (fast.error ? fast.error->localizedDescription() : "");
        ASSERT_TRUE(plain.collection);
        expectSameCollections(*fast.collection, *plain.collection);
        buckets += plain.collection->statistics().size();
      }
    }
  }
  // Five zones, ten periods and six predicates make 300 comparisons. They would pass just as well
  // on empty answers, so this checks that there was enough to compare.
  EXPECT_GT(buckets, 1000u);
}

TEST_F(SlotSummaryTest, WholeHoursAndSlotsAreAnsweredFromTheSummaries) {
  // One sample in the first hour of the day and one at the very start of the second, with 60 and
  // 80 as their values.
  ASSERT_FALSE(save({heart(60, kMarch9 + 60, kMarch9 + 120, 0), heart(80, kMarch9 + 3600, kMarch9 + 3660, 0)}));
  // Summaries that disagree with their rows show which of them answered.
  sql("UPDATE sample_hours SET total = 999, maximum = 999 WHERE slot = " + std::to_string(std::llround(kMarch9 / 3600)));
  // Dividing the start by the slot length gives the slot's number, here 1899936. The hour got 999
  // and the slot gets 998, so a maximum tells which of the two tables it came from.
  sql("UPDATE sample_slots SET total = 998, maximum = 998 WHERE slot = " + std::to_string(std::llround(kMarch9 / kSlot)));
  const hk::Unit unit = hk::Unit::countUnit().unitDividedByUnit(hk::Unit::minuteUnit());
  // Returns the maximum of each day bucket, read either from the summaries or from the rows.
  auto maxima = [&](bool rowByRow, double anchor) {
    auto answer = collectBoth(rowByRow, kEveryStatistic, anchor, IntervalComponents{.day = 1}, std::nullopt);
    std::vector<double> out;
    EXPECT_TRUE(answer.collection);
    if (answer.collection)
      for (const auto& s : answer.collection->statistics()) out.push_back(*s.maximumQuantity()->doubleValueForUnit(unit));
    return out;
  };
  // From midnight both hours lie whole inside the day: the hour summary answers.
  EXPECT_EQ(maxima(false, kMarch9), std::vector<double>{999});
  // From half past midnight the first hour is cut: its slot answers, the next hour is whole.
  EXPECT_EQ(maxima(false, kMarch9 + 1800), (std::vector<double>{998, 80}));
  // The row scan does not see the altered summaries: one whole day gives the larger of 60 and 80,
  // and the shifted days give one value each.
  EXPECT_EQ(maxima(true, kMarch9), std::vector<double>{80});
  EXPECT_EQ(maxima(true, kMarch9 + 1800), (std::vector<double>{60, 80}));

  // Stale summaries are read from their rows instead.
  sql("UPDATE sample_hours SET total = NULL");
  // Just the total is cleared; the false maxima 999 and 998 are still in the tables. Matching the
  // row scan therefore shows that a null total rules out the whole summary, not the average alone.
  sql("UPDATE sample_slots SET total = NULL");
  for (double anchor : {kMarch9, kMarch9 + 1800}) {
    auto stale = collectBoth(false, kEveryStatistic, anchor, IntervalComponents{.day = 1}, std::nullopt);
    auto plain = collectBoth(true, kEveryStatistic, anchor, IntervalComponents{.day = 1}, std::nullopt);
    ASSERT_TRUE(stale.collection && plain.collection);
    expectSameCollections(*stale.collection, *plain.collection);
  }
}

TEST_F(SlotSummaryTest, WritesKeepTheSummariesAndDeletionsMakeThemStaleUntilTheNextOpen) {
  auto samples = irregularSamples(11, kMarch30);
  saveInBatches(samples);
  // Many samples reach across slot edges, yet the sum equals the number of samples: a sample is
  // counted in one slot and in one hour, however long it is.
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_slots"), static_cast<long long>(samples.size()));
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_hours"), static_cast<long long>(samples.size()));
  EXPECT_EQ(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM sample_hours WHERE total IS NULL"), 0);
  // A row written out of anchor order (by another writer) cannot be added in order: its slot goes stale.
  sql("INSERT INTO samples(anchor, uuid, type, start, end, value, source_id) SELECT 0, 'early', type, start, end, 61.5, "
      "source_id FROM samples WHERE start >= " + std::to_string(kMarch30) + " ORDER BY start LIMIT 1");
  // One inserted row spoils exactly one slot and one hour; the others keep their totals.
  EXPECT_EQ(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 1);
  EXPECT_EQ(sql("SELECT count(*) FROM sample_hours WHERE total IS NULL"), 1);
  // Every fifth of 1500 samples makes 300 deletions. Several may fall into the same slot, so the
  // check below asks just for more than none.
  deleteSome(samples, 5);
  EXPECT_GT(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 0);
  reopenStore();
  // The first query opens the store, which summarises the stale slots again.
  auto fast = collectBoth(false, kEveryStatistic, kMarch30, IntervalComponents{.hour = 1}, std::nullopt);
  EXPECT_EQ(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM sample_hours WHERE total IS NULL"), 0);
  // 1500 saved, one inserted and 300 deleted leave 1201 rows. The rebuilt counts are compared with
  // the table itself, so they have to include the row that came from outside.
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_slots"), sql("SELECT count(*) FROM samples"));
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_hours"), sql("SELECT count(*) FROM samples"));
  auto plain = collectBoth(true, kEveryStatistic, kMarch30, IntervalComponents{.hour = 1}, std::nullopt);
  ASSERT_TRUE(fast.collection && plain.collection);
  // The rebuilt summaries must also give the same figures as the rows, not just the same counts.
  expectSameCollections(*fast.collection, *plain.collection);
}

TEST_F(SlotSummaryTest, AStoreWithoutSummariesGetsThemWhenOpened) {
  saveInBatches(irregularSamples(12, kMarch9));
  reopenStore();
  // The store is closed and idle before its tables are taken away underneath it.
  store_.reset();
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  // The store as it was before it kept summaries.
  sql("DROP TRIGGER sample_slots_after_insert");
  // The triggers go before their table: dropping a table in SQLite removes its triggers too, and a
  // later DROP TRIGGER would then fail.
  sql("DROP TRIGGER sample_slots_after_delete");
  sql("DROP TRIGGER sample_slots_after_update");
  sql("DROP TABLE sample_slots");
  sql("DROP TRIGGER sample_hours_after_insert");
  sql("DROP TRIGGER sample_hours_after_delete");
  sql("DROP TRIGGER sample_hours_after_update");
  sql("DROP TABLE sample_hours");
  store_ = std::make_unique<hk::HealthStore>();
  // This first query makes the new store open the file, so the tables exist again before the SQL
  // below reads them.
  auto fast = collectBoth(false, kEveryStatistic, kMarch9, IntervalComponents{.day = 1}, std::nullopt);
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_slots"), sql("SELECT count(*) FROM samples"));
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_hours"), sql("SELECT count(*) FROM samples"));
  // And it keeps them from then on.
  saveInBatches({heart(70.5, kMarch9 + 10, kMarch9 + 20, 1)});
  // The sums have grown with the new row, so the triggers were put back as well as the tables.
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_slots"), sql("SELECT count(*) FROM samples"));
  EXPECT_EQ(sql("SELECT sum(n) FROM sample_hours"), sql("SELECT count(*) FROM samples"));
  // Asked again because a sample was added since the first answer, which is now out of date and is
  // merely checked to exist.
  auto after = collectBoth(false, kEveryStatistic, kMarch9, IntervalComponents{.day = 1}, std::nullopt);
  auto plain = collectBoth(true, kEveryStatistic, kMarch9, IntervalComponents{.day = 1}, std::nullopt);
  ASSERT_TRUE(fast.collection && after.collection && plain.collection);
  expectSameCollections(*after.collection, *plain.collection);
  // The rebuild and the save after it leave nothing stale, so an ordinary save extends a summary
  // instead of spoiling it.
  EXPECT_EQ(sql("SELECT count(*) FROM sample_slots WHERE total IS NULL"), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM sample_hours WHERE total IS NULL"), 0);
}

}  // namespace
