// The methods over a store whose rows another program damaged: each damaged row is skipped and
// named, and every method answers from the rest; a value is kept only where every reader can read it.
#include "CallbackProbe.h"
#include "ExportedCall.h"
#include "PromiseProbe.h"
#include "SeededStore.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthArchive.h"
#include "tests/support/HealthStoreSql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Seeds good rows, damages some of them behind the store's back, then calls the exported methods.
// `uuidOf` finds a row before it is damaged, `sql` changes it, and `linesNaming` checks that the
// log mentions it.
class DamagedRows : public SeededStore {
 protected:
  // SQL run straight on the store's file, as another program would.
  void sql(const std::string& text) { runOnHealthStoreFile(dir_, text); }

  // Returns the first matching row's identifier, or an empty string when nothing matches. `where`
  // is pasted into the statement as it is, so it may also carry ORDER BY and LIMIT. Look rows up
  // by value before an update changes that value.
  std::string uuidOf(const std::string& where) {
    std::string uuid;
    sqlite3* db = nullptr;
    sqlite3_open((dir_ / "Health" / "healthdb.sqlite").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT uuid FROM samples WHERE " + where).c_str(), -1, &st, nullptr);
    // SQLite owns the column text and frees it with the statement, so it is copied before the
    // finalize. A failed prepare leaves `st` null, and finalizing null does nothing.
    if (st && sqlite3_step(st) == SQLITE_ROW) uuid = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    // The statement has to go before the connection: `sqlite3_close` refuses to close while one is
    // still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return uuid;
  }

  // The one answer of a callback method: [error] or [null, result].
  ns::Value call(const char* method, const ns::Value& options) {
    // Calls the method by its exported name and waits for its single answer. The size of the
    // returned array tells the outcomes apart: 1 for an error, 2 for a result.
    CallbackProbe probe;
    callExported(*RCTVitalhold::allocWithZone(), method, options, probe.callback());
    EXPECT_TRUE(probe.waitForOne()) << method;
    return probe.only();
  }

  struct Settled {
    bool resolved = false;
    ns::Value value;
  };
  // The promise counterpart of `call`. The local blocks are dropped before the wait so that they
  // are not kept alive here.
  Settled bucketed(const char* recordType, const ns::Value& options) {
    PromiseProbe probe;
    auto blocks = probe.blocks();
    RCTVitalhold::allocWithZone()->readBucketedQuantity(recordType, options, blocks.resolve, blocks.reject);
    blocks = {};
    EXPECT_TRUE(probe.waitForOne()) << recordType;
    return {probe.resolved(), probe.value()};
  }

  // Counts the captured lines that report this record as skipped. Matching the whole phrase with
  // the identifier in it keeps lines about other records out of the count.
  static std::size_t linesNaming(const ns::LogCapture& log, const std::string& uuid) {
    std::size_t n = 0;
    for (const auto& line : log.lines())
      n += line.find("HealthStore: skipping the record " + uuid + ", which cannot be read: ") != std::string::npos;
    return n;
  }
};

// Refused with the method's own save error, rather than kept to fail every later read in another
// unit; what was there before still reads in that unit.
TEST_F(DamagedRows, AValueNoReaderCouldReadIsRefusedAtSave) {
  // One ordinary row per type, so that each later read has something to find and would show it if
  // the refused save had left a second row.
  save({quantitySample("BodyMass", 150, "lb", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z")),
        quantitySample("Height", 70, "in", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z")),
        quantitySample("BodyTemperature", 98.6, "degF", at("2024-03-05T07:00:00Z"), at("2024-03-05T07:00:00Z"))});
  struct Case {
    const char* save;
    ns::Value options;
    const char* read;
    const char* unit;
  };
  // Each value is finite in the unit it is saved in but overflows a double in the unit it is read
  // in: 1e308 kg is about 2.2e308 lb, 1e307 m about 3.9e308 in, and 1e308 degrees Celsius about
  // 1.8e308 Fahrenheit, against a limit near 1.797e308.
  const Case cases[] = {
      {"saveWeight", {{"value", 1e308}, {"unit", "kg"}}, "getWeightSamples", "pound"},
      {"saveHeight", {{"value", 1e307}, {"unit", "meter"}}, "getHeightSamples", "inch"},
      {"saveBodyTemperature", {{"value", 1e308}, {"unit", "celsius"}}, "getBodyTemperatureSamples", "fahrenheit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    ns::Value refused = call(c.save, c.options);
    ASSERT_EQ(refused.size(), 1u) << refused.dump();
    EXPECT_NE(refused[0].dump().find("too large to store"), std::string::npos) << refused.dump();
    // Reads in the very unit that would overflow. Exactly one sample means the seeded row survived
    // and the refused one was not stored.
    ns::Value read = call(c.read, {{"unit", c.unit}, {"startDate", "2024-01-01T00:00:00.000Z"}});
    ASSERT_EQ(read.size(), 2u) << read.dump();
    ASSERT_EQ(read[1].size(), 1u) << read.dump();
  }
}

// One unreadable row hides nothing else: the lists, the latest value, the day sums and the
// per-day readers all answer from the readable rows and name the one they leave out.
TEST_F(DamagedRows, OneUnreadableRowHidesNothingElse) {
  std::vector<hk::ObjectPtr> samples;
  // Weights of 71 to 75 kg on 1 to 5 March. The day is pasted after a literal zero, so this works
  // for single digits only.
  for (int day = 1; day <= 5; ++day) {
    const std::string when = "2024-03-0" + std::to_string(day) + "T07:00:00Z";
    samples.push_back(quantitySample("BodyMass", 70 + day, "kg", at(when.c_str()), at(when.c_str())));
  }
  samples.push_back(quantitySample("StepCount", 5000, "count", at("2024-03-05T08:00:00Z"), at("2024-03-05T09:00:00Z")));
  samples.push_back(quantitySample("StepCount", 3000, "count", at("2024-03-05T10:00:00Z"), at("2024-03-05T11:00:00Z")));
  samples.push_back(quantitySample("StepCount", 40, "count", at("2024-03-05T12:00:00Z"), at("2024-03-05T12:10:00Z")));
  samples.push_back(quantitySample("StepCount", 60, "count", at("2024-03-05T13:00:00Z"), at("2024-03-05T13:10:00Z")));
  save(samples);
  // All three identifiers are fetched now, because the updates below overwrite the values they are
  // found by.
  const std::string latestWeight = uuidOf("type = 'HKQuantityTypeIdentifierBodyMass' ORDER BY end DESC LIMIT 1");
  const std::string huge = uuidOf("type = 'HKQuantityTypeIdentifierStepCount' AND value = 40");
  const std::string infinite = uuidOf("type = 'HKQuantityTypeIdentifierStepCount' AND value = 60");
  // Finite as kilograms, but beyond what any reader's unit holds; no number at all.
  sql("UPDATE samples SET value = 1.7e308 WHERE uuid = '" + latestWeight + "'");
  sql("UPDATE samples SET value = 1e308 WHERE uuid = '" + huge + "'");
  // The literal is beyond the range of a double, so SQLite stores infinity.
  sql("UPDATE samples SET value = 9e999 WHERE uuid = '" + infinite + "'");

  // Has to exist before the calls, since it is their log lines that are checked afterwards.
  ns::LogCapture log;
  ns::Value latest = call("getLatestWeight", {{"unit", "pound"}});
  ASSERT_EQ(latest.size(), 2u) << latest.dump();
  // The 75 kg row of the 5th is the damaged one, so the latest readable weight is the 74 kg of the
  // 4th, about 163.14 lb.
  EXPECT_NEAR(latest[1]["value"].get<double>(), 74 / 0.45359237, 1e-9);
  ns::Value weights = call("getWeightSamples", {{"unit", "pound"}, {"startDate", "2024-03-01T00:00:00.000Z"}});
  ASSERT_EQ(weights.size(), 2u) << weights.dump();
  EXPECT_EQ(weights[1].size(), 4u);
  EXPECT_GE(linesNaming(log, latestWeight), 1u);

  // Of the four step rows of that day, 5000 and 3000 are left. Had either damaged row been added
  // in, the sum would be huge or infinite instead of 8000.
  ns::Value day = call("getStepCount", {{"date", "2024-03-05T12:00:00.000Z"}});
  ASSERT_EQ(day.size(), 2u) << day.dump();
  EXPECT_EQ(day[1]["value"], 8000);
  ns::Value daily = call("getDailyStepCountSamples",
                         {{"startDate", "2024-03-01T00:00:00.000Z"}, {"endDate", "2024-03-08T00:00:00.000Z"}});
  ASSERT_EQ(daily.size(), 2u) << daily.dump();
  // Adds up all buckets, so the check holds however the two readable samples are divided among
  // them.
  double total = 0;
  for (const auto& bucket : daily[1]) total += bucket["value"].get<double>();
  EXPECT_EQ(total, 8000);
  Settled perDay = bucketed("STEPS", {{"startTime", "2024-03-05T00:00:00.000Z"}, {"endTime", "2024-03-06T00:00:00.000Z"}});
  ASSERT_TRUE(perDay.resolved) << perDay.value.dump();
  ASSERT_EQ(perDay.value.size(), 1u) << perDay.value.dump();
  EXPECT_EQ(perDay.value[0]["entry"]["value"], "8000");
  // At least one line, not exactly one, because several of the calls above read the same damaged
  // rows.
  EXPECT_GE(linesNaming(log, huge), 1u);
  EXPECT_GE(linesNaming(log, infinite), 1u);
}

// No stored instant drives a loop: far instants are unreadable rows, and the readers answer.
TEST_F(DamagedRows, FarInstantsAreUnreadableRowsNotLoops) {
  save({quantitySample("StepCount", 100, "count", at("2024-03-05T08:00:00Z"), at("2024-03-05T09:00:00Z")),
        quantitySample("StepCount", 200, "count", at("2024-03-06T08:00:00Z"), at("2024-03-06T09:00:00Z")),
        quantitySample("StepCount", 300, "count", at("2024-03-07T08:00:00Z"), at("2024-03-07T09:00:00Z"))});
  const std::string behind = uuidOf("type = 'HKQuantityTypeIdentifierStepCount' AND value = 100");
  const std::string ahead = uuidOf("type = 'HKQuantityTypeIdentifierStepCount' AND value = 200");
  // One row gets a start of minus infinity but keeps its normal end; the other gets a start and an
  // end that are finite but absurdly far ahead. Both directions are covered, and only the 300
  // steps of the 7th stay readable.
  sql("UPDATE samples SET start = -9e999 WHERE uuid = '" + behind + "'");
  sql("UPDATE samples SET start = 1e300, end = 1e300 WHERE uuid = '" + ahead + "'");

  ns::LogCapture log;
  // Years of empty days surround the one readable row, yet a single bucket comes back.
  ns::Value daily = call("getDailyStepCountSamples",
                         {{"startDate", "2000-01-01T00:00:00.000Z"}, {"endDate", "2031-01-01T00:00:00.000Z"}});
  ASSERT_EQ(daily.size(), 2u) << daily.dump();
  ASSERT_EQ(daily[1].size(), 1u) << daily.dump();
  EXPECT_EQ(daily[1][0]["value"], 300);
  // No end time is given, so nothing in the request limits how far ahead the reader looks. The far
  // row must not stretch the range either.
  Settled perDay = bucketed("STEPS", {{"startTime", "2000-01-01T00:00:00.000Z"}});
  ASSERT_TRUE(perDay.resolved) << perDay.value.dump();
  ASSERT_EQ(perDay.value.size(), 1u) << perDay.value.dump();
  EXPECT_EQ(perDay.value[0]["entry"]["value"], "300");
  EXPECT_GE(linesNaming(log, behind), 1u);
  EXPECT_GE(linesNaming(log, ahead), 1u);
}

// Summaries derived from the rows are checked as rows are: a damaged one is not taken, and its
// rows answer in its place.
TEST_F(DamagedRows, ADamagedSummaryIsReadFromItsRows) {
  save({quantitySample("HeartRate", 60, "count/min", at("2024-03-05T08:00:00Z"), at("2024-03-05T08:00:00Z")),
        quantitySample("HeartRate", 80, "count/min", at("2024-03-05T08:30:00Z"), at("2024-03-05T08:30:00Z")),
        quantitySample("HeartRate", 70, "count/min", at("2024-03-06T08:00:00Z"), at("2024-03-06T08:00:00Z"))});
  // No WHERE clause, so each stored summary is hit, at both levels: infinite totals and maxima in
  // the one table, text in place of a number in the other. The sample rows themselves stay intact.
  sql("UPDATE sample_hours SET total = 9e999, maximum = 9e999");
  sql("UPDATE sample_slots SET minimum = 'x'");
  Settled heart = bucketed("HEART", {{"startTime", "2024-03-05T00:00:00.000Z"}, {"endTime", "2024-03-07T00:00:00.000Z"}});
  ASSERT_TRUE(heart.resolved) << heart.value.dump();
  std::map<std::string, std::string> days;
  for (const auto& record : heart.value) days[record["dateKey"]] = record["entry"]["value"];
  // Worked out from the rows: (60 + 80) / 2 = 70 on the 5th, and a single reading of 70 on the 6th
  // serves as lowest, average and highest alike.
  EXPECT_EQ(days, (std::map<std::string, std::string>{{"20240305", "60/70/80"}, {"20240306", "70/70/70"}}));
}

// A clinical record whose data is not JSON is left out and named; the others are answered.
TEST_F(DamagedRows, AClinicalRecordThatIsNotJSONHidesNoOther) {
  hk::HealthStore store;
  // The records go in through the archive import as valid JSON, with fixed identifiers, so the
  // damage below can address one of them without looking it up.
  ASSERT_TRUE(hk::HealthArchive(store)
                  .importJSON(ns::Value::parse(R"({"samples": [
    {"type": "HKClinicalTypeIdentifierAllergyRecord", "uuid": "00000000-0000-4000-8000-000000000001",
     "start": "2024-03-01T10:00:00.000Z", "displayName": "Peanuts",
     "fhir": {"resourceType": "AllergyIntolerance", "identifier": "a-1", "data": {"code": "peanut"}}},
    {"type": "HKClinicalTypeIdentifierAllergyRecord", "uuid": "00000000-0000-4000-8000-000000000002",
     "start": "2024-03-02T10:00:00.000Z", "displayName": "Pollen",
     "fhir": {"resourceType": "AllergyIntolerance", "identifier": "a-2", "data": {"code": "pollen"}}}]})"))
                  .ok());
  // Replaces only the inner data with text that does not parse. The payload around it is still
  // valid JSON, so the damage shows only when the data itself is read.
  sql("UPDATE samples SET payload = json_set(payload, '$.data', 'not json') "
      "WHERE uuid = '00000000-0000-4000-8000-000000000002'");
  ns::LogCapture log;
  ns::Value records = call("getClinicalRecords", {{"type", "AllergyRecord"}, {"startDate", "2024-01-01T00:00:00.000Z"}});
  ASSERT_EQ(records.size(), 2u) << records.dump();
  ASSERT_EQ(records[1].size(), 1u) << records.dump();
  EXPECT_EQ(records[1][0]["displayName"], "Peanuts");
  // Exactly one line, since a single call read the damaged record once.
  EXPECT_EQ(linesNaming(log, "00000000-0000-4000-8000-000000000002"), 1u);
}

}  // namespace
