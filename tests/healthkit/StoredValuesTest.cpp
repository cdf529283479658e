// Values the store cannot keep are refused when saved or imported; rows it cannot read (written by
// an older build or another program) are skipped and named, never the end of a read or an export.
#include "StoreFixture.h"
#include "tests/support/Patience.h"

#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthArchive.h"
#include "tests/support/HealthStoreSql.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ns::Value;

constexpr double kMarch5 = 1709625600;  // 2024-03-05T08:00:00Z

// Adds to the store fixture a way to damage rows behind the store's back and a builder for
// workouts. Saves and imports test what is refused on the way in, while sql creates what the store
// itself would not have written.
class StoredValuesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    authorizeAll();
  }

  // Runs SQL straight on the store's file, as another program would.
  void sql(const std::string& text) { runOnHealthStoreFile(dir_, text); }

  // Half an hour of one activity type with no events. Energy and distance are passed separately so
  // that a test can make one of them overflow and leave the other out.
  std::shared_ptr<hk::Workout> workout(std::optional<hk::Quantity> energy, std::optional<hk::Quantity> distance) {
    return hk::Workout::workoutWithActivityType(37, ns::Date{kMarch5}, ns::Date{kMarch5 + 1800}, {}, std::move(energy),
                                                std::move(distance));
  }
};

// Finite in the unit given, but past the largest double in the unit the store keeps: refused with
// the store's words, and nothing is kept that a reader would meet as null.
TEST_F(StoredValuesTest, ASaveThatOverflowsInTheStoresUnitIsRefusedAndNothingIsStored) {
  // The words are compared in full, so they fix the number format, the unit as given by the caller
  // and the type named in the message.
  struct Case {
    const char* name;
    hk::ObjectPtr object;
    const char* words;
  };
  const Case cases[] = {
      {"walking distance of 1e308 miles", sample("DistanceWalkingRunning", 1e308, "mi", kMarch5, kMarch5 + 60),
       "Value 1e+308 mi is too large to store for HKQuantityTypeIdentifierDistanceWalkingRunning"},
      {"height of 1e308 miles", sample("Height", 1e308, "mi", kMarch5, kMarch5),
       "Value 1e+308 mi is too large to store for HKQuantityTypeIdentifierHeight"},
      {"workout distance of 1e308 miles",
       workout(std::nullopt, hk::Quantity::quantityWithUnit(hk::Unit::mileUnit(), 1e308)),
       "Workout distance 1e+308 mi is too large to store"},
  };
  // A mile is 1609.344 metres, so 1e308 miles is about 1.6e311 metres, while a double ends near
  // 1.8e308. The number is fine as the caller wrote it and fails when converted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = save(c.object);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription(), c.words);
    // The list holds plain objects, and the type to query is known to samples alone, hence the
    // cast. Each case has a type of its own, so an empty result speaks for that case and not for
    // an earlier one.
    const auto* sampleObject = dynamic_cast<const hk::Sample*>(c.object.get());
    ASSERT_NE(sampleObject, nullptr);
    auto stored = query(sampleObject->sampleType());
    ASSERT_TRUE(stored.results.has_value());
    EXPECT_TRUE(stored.results->empty());
  }
}

// 1e308 joules is a finite number of kilocalories: kept, and read back as it was saved, although
// the step through the base units alone would overflow.
TEST_F(StoredValuesTest, AnEnergyThatOnlyOverflowsOnTheWayIsKept) {
  // 1e308 joules divided by 4184 is about 2.4e304 kilocalories, well inside the range of a double.
  // A conversion that first multiplies up to smaller units and then divides would lose the value
  // to infinity.
  ASSERT_FALSE(save(workout(hk::Quantity::quantityWithUnit(hk::Unit::jouleUnit(), 1e308), std::nullopt)).has_value());
  auto stored = query(Q::workoutType());
  ASSERT_TRUE(stored.results && stored.results->size() == 1u);
  auto w = std::dynamic_pointer_cast<const hk::Workout>(stored.results->front());
  ASSERT_TRUE(w && w->totalEnergyBurned());
  auto joules = w->totalEnergyBurned()->doubleValueForUnit(hk::Unit::jouleUnit());
  ASSERT_TRUE(joules.ok()) << joules.error().localizedDescription();
  // The values are divided by the expected size before comparing. Neighbouring doubles near 1e308
  // lie about 2e292 apart, so an absolute tolerance would mean nothing there, while 1e-12 around 1
  // is a relative one.
  EXPECT_NEAR(*joules / 1e308, 1, 1e-12);
  auto kilocalories = w->totalEnergyBurned()->doubleValueForUnit(hk::Unit::kilocalorieUnit());
  ASSERT_TRUE(kilocalories.ok());
  EXPECT_NEAR(*kilocalories / (1e308 / 4184), 1, 1e-12);
}

TEST_F(StoredValuesTest, AnImportThatOverflowsNamesTheRecordAndStoresNothing) {
  Value doc = Value::parse(R"({"samples": [
    {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00.000Z", "value": 12},
    {"type": "HKQuantityTypeIdentifierDistanceWalkingRunning", "start": "2024-03-05T08:00:00.000Z", "value": 1e308, "unit": "mi"}
  ]})");
  // The first record is good and the second is not. The message counts from zero, so samples[1] is
  // the second, and the empty step query afterwards shows that one bad record keeps the good one
  // out as well.
  auto status = hk::HealthArchive(*store_).importJSON(doc);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().localizedDescription(),
            "samples[1]: Value 1e+308 mi is too large to store for HKQuantityTypeIdentifierDistanceWalkingRunning");
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
}

// A value is kept only when it is a finite number in every unit its type is read in: 1e308 kg is
// one, but not in pounds, so it is refused rather than kept to fail every later read in pounds.
TEST_F(StoredValuesTest, ASaveThatOverflowsInAReadersUnitIsRefused) {
  struct Case {
    const char* name;
    hk::ObjectPtr object;
    const char* words;
  };
  // In a reader's unit these go past about 1.798e308: 1e308 kg is about 2.2e308 pounds, 1e307 m is
  // 1e309 cm, and 1e308 degC is about 1.8e308 degF. The steps are refused too, although 1e308 is
  // itself a finite double, so the bound does not depend on a conversion alone.
  const Case cases[] = {
      {"weight of 1e308 kg", sample("BodyMass", 1e308, "kg", kMarch5, kMarch5),
       "Value 1e+308 kg is too large to store for HKQuantityTypeIdentifierBodyMass"},
      {"height of 1e307 m", sample("Height", 1e307, "m", kMarch5, kMarch5),
       "Value 1e+307 m is too large to store for HKQuantityTypeIdentifierHeight"},
      {"temperature of 1e308 degC", sample("BodyTemperature", 1e308, "degC", kMarch5, kMarch5),
       "Value 1e+308 degC is too large to store for HKQuantityTypeIdentifierBodyTemperature"},
      {"1e308 steps", sample("StepCount", 1e308, "count", kMarch5, kMarch5 + 60),
       "Value 1e+308 count is too large to store for HKQuantityTypeIdentifierStepCount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = save(c.object);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription(), c.words);
  }
  // What is kept reads in every unit: the largest weight kept reads in pounds too.
  const double largest = std::numeric_limits<double>::max() / hk::ObjectType::readingHeadroom;
  // This value is the largest double divided by readingHeadroom, which is the room left for
  // conversions. Pounds need a factor of about 2.2 of it. A smaller headroom could let the save
  // pass and the read below fail.
  ASSERT_FALSE(save(sample("BodyMass", largest, "kg", kMarch5, kMarch5)).has_value());
  auto kept = query(quantity("BodyMass"));
  ASSERT_TRUE(kept.results && kept.results->size() == 1u);
  auto weight = std::dynamic_pointer_cast<const hk::QuantitySample>(kept.results->front());
  ASSERT_TRUE(weight);
  EXPECT_TRUE(weight->quantity().doubleValueForUnit(hk::Unit::poundUnit()).ok());
}

// Each sum is a number or no answer at all: a sum of kept values past the largest double in the
// unit asked has no number there.
TEST_F(StoredValuesTest, ASumThatOverflowsInTheUnitAskedHasNoValue) {
  const double largest = std::numeric_limits<double>::max() / hk::ObjectType::readingHeadroom;
  std::vector<hk::ObjectPtr> burns;
  // The samples last one second each and follow one another, so all 300 end within the first five
  // minutes and share one hourly bucket. Together they come to 300 / readingHeadroom of the
  // largest double in kilocalories and 4184 times that in joules. The test needs the first below 1
  // and the second above it, so the count has to be looked at again if the headroom changes.
  for (int i = 0; i < 300; ++i)
    burns.push_back(sample("ActiveEnergyBurned", largest, "kcal", kMarch5 + i, kMarch5 + i + 1));
  // Placed two hours later, this small burn gets a bucket of its own and shows that the overflow
  // of one hour does not spoil another.
  burns.push_back(sample("ActiveEnergyBurned", 5, "kcal", kMarch5 + 7200, kMarch5 + 7260));
  ASSERT_FALSE(save(burns).has_value());
  auto done = promised<std::optional<hk::Statistics>>();
  auto f = done->get_future();
  store_->executeQuery(std::make_shared<hk::StatisticsQuery>(
      quantity("ActiveEnergyBurned"), std::nullopt, hk::statisticsOptionCumulativeSum,
      [done](std::optional<hk::Statistics> s, hk::OptionalError) { done->set_value(std::move(s)); }));
  auto day = await(f);
  ASSERT_TRUE(day && day->sumQuantity());
  // The same sum is asked for in two units. The quantity exists either way; it is the conversion
  // to joules that reports an error instead of returning infinity.
  EXPECT_TRUE(day->sumQuantity()->doubleValueForUnit(hk::Unit::kilocalorieUnit()).ok());
  EXPECT_FALSE(day->sumQuantity()->doubleValueForUnit(hk::Unit::jouleUnit()).ok());

  hk::IntervalComponents hour;
  hour.hour = 1;
  auto hours = collect(quantity("ActiveEnergyBurned"), hk::statisticsOptionCumulativeSum, kMarch5, hour);
  ASSERT_TRUE(hours.collection);
  std::vector<bool> answered;
  // The range covers three hours, but the middle one has no burns and adds no entry, so two
  // answers are expected. The test on the sum keeps a bucket without one from being dereferenced.
  hours.collection->enumerateStatisticsFromDate(ns::Date{kMarch5}, ns::Date{kMarch5 + 3 * 3600},
                                                [&](const hk::Statistics& bucket, bool&) {
                                                  if (auto sum = bucket.sumQuantity())
                                                    answered.push_back(sum->doubleValueForUnit(hk::Unit::jouleUnit()).ok());
                                                });
  // The overflowing hour has no number in joules; the hour of five kilocalories has its own.
  EXPECT_EQ(answered, (std::vector<bool>{false, true}));
}

// One way to spoil a single record. The name becomes part of the test's name, so it has to be
// unique and made of letters and digits. The flag counts for quantity types alone, since the test
// runs statistics for no other kind.
struct DamagedRow {
  const char* name;
  const char* type;    // the record damaged, by type
  const char* update;  // SQL with %s for its UUID
  // Statistics read only the columns they add up; metadata is not among them.
  bool damagesWhatStatisticsRead = true;
};

// GoogleTest finds this by its argument type and uses it in failure messages. Without it the
// struct would be printed as raw bytes.
void PrintTo(const DamagedRow& row, std::ostream* os) { *os << row.name; }

// Rows as an older build or another program could have left them.
const DamagedRow kDamagedRows[] = {
    {"WorkoutEnergyNull", "HKWorkoutTypeIdentifier",
     "UPDATE samples SET payload = json_set(payload, '$.energy', json('null')) WHERE uuid = '%s'"},
    {"WorkoutEventStartText", "HKWorkoutTypeIdentifier",
     "UPDATE samples SET payload = json_set(payload, '$.events[0].start', 'soon') WHERE uuid = '%s'"},
    {"QuantityValueNull", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET value = NULL WHERE uuid = '%s'"},
    {"QuantityValueInfinite", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET value = 9e999 WHERE uuid = '%s'"},
    {"CategoryValueHuge", "HKCategoryTypeIdentifierSleepAnalysis", "UPDATE samples SET value = 1e300 WHERE uuid = '%s'"},
    {"MetadataNotJSON", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET metadata = '{oops' WHERE uuid = '%s'",
     false},
    {"HeartRateOfAnECGAsText", "HKDataTypeIdentifierElectrocardiogram",
     "UPDATE samples SET payload = json_set(payload, '$.averageHeartRate', 'fast') WHERE uuid = '%s'"},
    {"ClinicalPayloadNotJSON", "HKClinicalTypeIdentifierAllergyRecord", "UPDATE samples SET payload = 'x' WHERE uuid = '%s'"},
    {"ClinicalDataNotJSON", "HKClinicalTypeIdentifierAllergyRecord",
     "UPDATE samples SET payload = json_set(payload, '$.data', '{not json') WHERE uuid = '%s'"},
    {"QuantityValueText", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET value = 'abc' WHERE uuid = '%s'"},
    {"QuantityValueBlob", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET value = x'00ff' WHERE uuid = '%s'"},
    {"QuantityValueNegative", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET value = -5 WHERE uuid = '%s'"},
    {"QuantityValueBeyondEveryUnit", "HKQuantityTypeIdentifierStepCount",
     "UPDATE samples SET value = 1e308 WHERE uuid = '%s'"},
    {"StartMinusInfinite", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET start = -9e999 WHERE uuid = '%s'"},
    {"StartFarAhead", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET start = 1e300 WHERE uuid = '%s'"},
    {"StartText", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET start = 'yesterday' WHERE uuid = '%s'"},
    {"EndBeforeStart", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET end = start - 60 WHERE uuid = '%s'"},
    {"SourceGone", "HKQuantityTypeIdentifierStepCount", "UPDATE samples SET source_id = 999 WHERE uuid = '%s'"},
    {"CategoryValueText", "HKCategoryTypeIdentifierSleepAnalysis", "UPDATE samples SET value = 'x' WHERE uuid = '%s'"},
    {"WorkoutPayloadNull", "HKWorkoutTypeIdentifier", "UPDATE samples SET payload = NULL WHERE uuid = '%s'"},
    {"RouteSeriesNotJSON", "HKWorkoutRouteTypeIdentifier", "UPDATE samples SET series = 'x' WHERE uuid = '%s'"},
    {"RouteSeriesNull", "HKWorkoutRouteTypeIdentifier", "UPDATE samples SET series = NULL WHERE uuid = '%s'"},
    {"RouteSeriesShortRow", "HKWorkoutRouteTypeIdentifier", "UPDATE samples SET series = '[[1,2],[3]]' WHERE uuid = '%s'"},
    {"BeatsNotJSON", "HKDataTypeIdentifierHeartbeatSeries", "UPDATE samples SET series = 'garbage' WHERE uuid = '%s'"},
    {"BeatTimeText", "HKDataTypeIdentifierHeartbeatSeries",
     "UPDATE samples SET series = json_set(series, '$[0][0]', 'x') WHERE uuid = '%s'"},
    {"VoltagesNull", "HKDataTypeIdentifierElectrocardiogram", "UPDATE samples SET series = NULL WHERE uuid = '%s'"},
    {"VoltageText", "HKDataTypeIdentifierElectrocardiogram",
     "UPDATE samples SET series = json_set(series, '$[0][1]', 'hi') WHERE uuid = '%s'"},
};

// Nine records, with two step counts and two workouts. The route belongs to workout 4, and the
// test below damages the last record of a type, which is workout 5. The route therefore keeps its
// workout and exactly one record is left out. Swapping the two workouts or dropping the second
// would make the export leave out the route as well.
const char* const kEveryKind = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "uuid": "00000000-0000-4000-8000-000000000001",
   "start": "2024-03-05T08:00:00.000Z", "value": 120, "metadata": {"note": "walk"}},
  {"type": "HKQuantityTypeIdentifierStepCount", "uuid": "00000000-0000-4000-8000-000000000002",
   "start": "2024-03-05T09:00:00.000Z", "value": 80},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "uuid": "00000000-0000-4000-8000-000000000003",
   "start": "2024-03-04T23:00:00.000Z", "end": "2024-03-05T06:00:00.000Z", "value": 0},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "00000000-0000-4000-8000-000000000004",
   "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37,
   "totalEnergyBurned": 410, "totalDistance": 6200, "events": [{"type": 1, "start": "2024-03-05T17:20:00.000Z"}]},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "00000000-0000-4000-8000-000000000005",
   "start": "2024-03-06T17:00:00.000Z", "end": "2024-03-06T17:30:00.000Z", "activityType": 52, "totalEnergyBurned": 120},
  {"type": "HKDataTypeIdentifierElectrocardiogram", "uuid": "00000000-0000-4000-8000-000000000006",
   "start": "2024-03-05T10:00:00.000Z", "classification": 1, "averageHeartRate": 71, "samplingFrequency": 512,
   "voltages": [[0, 12.5]]},
  {"type": "HKClinicalTypeIdentifierAllergyRecord", "uuid": "00000000-0000-4000-8000-000000000007",
   "start": "2024-03-01T10:00:00.000Z", "displayName": "Peanuts",
   "fhir": {"resourceType": "AllergyIntolerance", "identifier": "a-1", "data": {"code": "peanut"}}},
  {"type": "HKWorkoutRouteTypeIdentifier", "uuid": "00000000-0000-4000-8000-000000000008",
   "start": "2024-03-05T17:00:00.000Z", "workout": "00000000-0000-4000-8000-000000000004",
   "locations": [{"latitude": 52.5, "longitude": 13.4, "altitude": 30, "timestamp": "2024-03-05T17:01:00.000Z"},
                 {"latitude": 52.6, "longitude": 13.5, "altitude": 31, "timestamp": "2024-03-05T17:02:00.000Z"}]},
  {"type": "HKDataTypeIdentifierHeartbeatSeries", "uuid": "00000000-0000-4000-8000-000000000009",
   "start": "2024-03-05T03:00:00.000Z", "beats": [{"time": 0}, {"time": 0.98}, {"time": 6.5, "gap": true}]}
]})";

// The parameter comes in through WithParamInterface because the fixture already derives from
// GoogleTest's Test class, and TestWithParam would add a second one.
class UnreadableRowTest : public StoredValuesTest, public ::testing::WithParamInterface<DamagedRow> {};

// The damaged record is skipped with one log line naming it; every other record is read, and the
// export writes them all and then fails naming the one it left out.
TEST_P(UnreadableRowTest, IsSkippedAndNamedAndEverythingElseIsRead) {
  const DamagedRow& damage = GetParam();
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(Value::parse(kEveryKind)).ok());
  const Value given = Value::parse(kEveryKind);
  std::string uuid;
  // Later matches overwrite earlier ones, so the last record of the type is chosen: step count 2
  // and workout 5. For the kinds with one record it is that record.
  for (const auto& r : given["samples"])
    if (r["type"] == damage.type) uuid = r["uuid"];
  char update[512];
  // Each update holds exactly one %s for the UUID. The longest is far below 512 characters with
  // the UUID filled in; a longer one would be cut off and run as broken SQL.
  std::snprintf(update, sizeof update, damage.update, uuid.c_str());
  sql(update);

  const hk::ObjectType* type = Q::typeForIdentifier(damage.type);
  ASSERT_NE(type, nullptr);
  // The capture starts after the import and the damage, so the lines counted come from this read.
  ns::LogCapture log;
  auto read = query(type);
  ASSERT_TRUE(read.results.has_value()) << (read.error ? read.error->localizedDescription() : "");
  std::size_t sameType = 0;
  for (const auto& r : given["samples"]) sameType += r["type"] == damage.type ? 1 : 0;
  // For step counts this leaves 2 - 1 = 1 record. For a kind with a single record it leaves 0, and
  // the query must still answer with an empty list and not with an error.
  EXPECT_EQ(read.results->size(), sameType - 1);
  for (const auto& s : *read.results) EXPECT_NE(s->uuid(), uuid);
  std::size_t lines = 0;
  for (const auto& line : log.lines()) lines += line.find(uuid) != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1u) << "one log line names the record skipped";

  // The statistics leave out the same row, and name it the same way.
  if (type->kind() == hk::ObjectKind::quantity && damage.damagesWhatStatisticsRead) {
    // A second capture counts the statistics' own log line apart from the one written by the query
    // above. Unreadable metadata is left out of this part: the sum would be 120 + 80 = 200 there,
    // while the query returns just the 120.
    ns::LogCapture statisticsLog;
    auto done = promised<std::optional<hk::Statistics>>();
    auto f = done->get_future();
    store_->executeQuery(std::make_shared<hk::StatisticsQuery>(
        type, std::nullopt, hk::statisticsOptionCumulativeSum,
        [done](std::optional<hk::Statistics> s, hk::OptionalError) { done->set_value(std::move(s)); }));
    auto total = await(f);
    ASSERT_TRUE(total && total->sumQuantity());
    // The expected total is added up from the records the query returned, 120 here, in the type's
    // own unit. Reader and statistics must therefore agree on which rows can be read.
    double readable = 0;
    for (const auto& sample : *read.results)
      readable += *std::dynamic_pointer_cast<const hk::QuantitySample>(sample)->quantity().doubleValueForUnit(
          type->canonicalUnit());
    EXPECT_EQ(*total->sumQuantity()->doubleValueForUnit(type->canonicalUnit()), readable);
    std::size_t named = 0;
    for (const auto& line : statisticsLog.lines()) named += line.find(uuid) != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 1u) << "the statistics name the record they leave out";
  }

  // This form writes to a stream and reports its status separately, so the output can be examined
  // although the export failed.
  std::ostringstream out;
  auto exported = hk::HealthArchive(*store_).exportJSON(out);
  ASSERT_FALSE(exported.ok());
  EXPECT_NE(exported.error().localizedDescription().find("1 record of the store could not be read and was left out: " + uuid),
            std::string::npos)
      << exported.error().localizedDescription();
  // Parsing the text shows that leaving out a record still gives a complete document, with no
  // stray comma or missing bracket.
  Value written = Value::parse(out.str());
  std::vector<std::string> uuids;
  for (const auto& r : written["samples"]) uuids.push_back(r["uuid"]);
  std::vector<std::string> expected;
  for (const auto& r : given["samples"])
    if (r["uuid"] != uuid) expected.push_back(r["uuid"]);
  // The comparison includes the order: the remaining records must come out in the order of the
  // imported document, which is not the order of their dates.
  EXPECT_EQ(uuids, expected);
  // The form without a stream returns either a document or an error. One unreadable record makes
  // it an error with the same words, so a caller who wants the remaining records has to use the
  // stream.
  auto whole = hk::HealthArchive(*store_).exportJSON();
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().localizedDescription(), exported.error().localizedDescription());
}

// The last argument names each case after its row, so a failure shows as WorkoutEnergyNull, for
// example, and not as a number.
INSTANTIATE_TEST_SUITE_P(EveryKind, UnreadableRowTest, ::testing::ValuesIn(kDamagedRows),
                         [](const ::testing::TestParamInfo<DamagedRow>& row) { return std::string(row.param.name); });

// Rows no reader of one type meets are still named by the export: a sample of a type no device
// knows, a sample whose source is gone, summaries whose day is no day or whose value is no number.
TEST_F(StoredValuesTest, TheExportNamesRowsOfNoTypeAndSummariesItCannotRead) {
  Value document = Value::parse(kEveryKind);
  document["activitySummaries"] = Value::parse(R"([
    {"date": "2024-03-04", "activeEnergyBurned": 400}, {"date": "2024-03-05", "activeEnergyBurned": 410},
    {"date": "2024-03-06", "activeEnergyBurned": 420}])");
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(document).ok());
  // The four updates hit four different rows. The third leaves the day alone, so that summary is
  // named by its date. The fourth replaces the day itself, so the broken text is all that is left
  // to name it by.
  sql("UPDATE samples SET type = 'HKQuantityTypeIdentifierNoSuchThing' WHERE uuid = '00000000-0000-4000-8000-000000000002'");
  sql("UPDATE samples SET source_id = 999 WHERE uuid = '00000000-0000-4000-8000-000000000001'");
  sql("UPDATE activity_summaries SET energy = 'x' WHERE day = '2024-03-05'");
  sql("UPDATE activity_summaries SET day = 'yesterday' WHERE day = '2024-03-06'");
  ns::LogCapture log;
  auto exported = hk::HealthArchive(*store_).exportJSON();
  ASSERT_FALSE(exported.ok());
  const std::string words = exported.error().localizedDescription();
  for (const char* named : {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                            "the activity summary of 2024-03-05", "the activity summary of yesterday"})
    EXPECT_NE(words.find(named), std::string::npos) << named << " in " << words;
  // The summary of March 4 was not touched. Finding its date in the message would mean that
  // readable rows are reported as well.
  EXPECT_EQ(words.find("2024-03-04"), std::string::npos) << words;
  std::size_t lines = 0;
  for (const auto& line : log.lines()) lines += line.find("cannot be read") != std::string::npos ? 1 : 0;
  // One line for each damaged row: two samples and two summaries. More would mean that a row is
  // reported twice.
  EXPECT_EQ(lines, 4u);
}

// A characteristic another program left as no value the store has a name for is an error where it
// is read, and named by the export, never a number past the names.
TEST_F(StoredValuesTest, ACharacteristicThatCannotBeReadIsAnErrorAndNamed) {
  hk::Characteristics c;
  c.biologicalSex = hk::BiologicalSex::female;
  c.bloodType = hk::BloodType::aPositive;
  c.dateOfBirth = hk::DayComponents{1, 1990, 6, 15};
  // Valid values are stored first because the updates below change existing rows; on an empty
  // table they would match nothing and the test would prove nothing.
  ASSERT_TRUE(store_->setCharacteristics(c).ok());
  // The three values fail in different ways: a number with no matching name, text in place of the
  // stored form, and a date that looks right but names a day February does not have.
  sql("UPDATE characteristics SET value = '99' WHERE key = 'biologicalSex'");
  sql("UPDATE characteristics SET value = 'A+' WHERE key = 'bloodType'");
  sql("UPDATE characteristics SET value = '1990-02-31' WHERE key = 'dateOfBirth'");
  EXPECT_FALSE(store_->biologicalSex().ok());
  EXPECT_FALSE(store_->bloodType().ok());
  EXPECT_FALSE(store_->dateOfBirthComponents().ok());
  auto exported = hk::HealthArchive(*store_).exportJSON();
  ASSERT_FALSE(exported.ok());
  // All three names are looked for in one message, so the export must collect the characteristics
  // it cannot read and not stop at the first.
  for (const char* named : {"the characteristic biologicalSex", "the characteristic bloodType", "the characteristic dateOfBirth"})
    EXPECT_NE(exported.error().localizedDescription().find(named), std::string::npos) << named;
}

// The device tool writes every readable record to standard output, names the others on standard
// error and exits with status 1.
TEST_F(StoredValuesTest, TheToolExportsTheRestNamesTheUnreadableAndFails) {
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(Value::parse(kEveryKind)).ok());
  // The json() call stores a JSON null; a plain 'null' would be kept as a string. This time the
  // damage goes to workout 4, the one the route refers to, so two records are affected.
  sql("UPDATE samples SET payload = json_set(payload, '$.energy', json('null')) "
      "WHERE uuid = '00000000-0000-4000-8000-000000000004'");
  const auto out = dir_ / "export.json", err = dir_ / "export.err";
  // Output and errors go to separate files, so the document can be parsed without messages mixed
  // in. The single quotes keep paths with spaces in one piece.
  const std::string command = std::string(MOODMERE_BINARY_DIR) + "/device/moodmere-device --device '" + dir_.string() +
                              "' health export >'" + out.string() + "' 2>'" + err.string() + "'";
  // The result of system is a wait status and not the exit code. WIFEXITED has to hold before
  // WEXITSTATUS means anything, and it fails if the shell was ended by a signal.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::stringstream errors, written;
  errors << std::ifstream(err).rdbuf();
  written << std::ifstream(out).rdbuf();
  // The count is 1 because the route is readable in itself. It is reported with different words
  // further down and does not add to this number.
  EXPECT_NE(errors.str().find("moodmere-device: 1 record of the store could not be read and was left out: "
                              "00000000-0000-4000-8000-000000000004"),
            std::string::npos)
      << errors.str();
  // The workout's route goes with it: an import refuses a route whose workout is not there.
  EXPECT_NE(errors.str().find("would not import again and was left out: 00000000-0000-4000-8000-000000000008"),
            std::string::npos)
      << errors.str();
  Value document = Value::parse(written.str());
  // Nine records less the workout and its route leave seven. The loop then checks that the two
  // missing ones are the right two.
  EXPECT_EQ(document["samples"].size(), Value::parse(kEveryKind)["samples"].size() - 2);
  for (const auto& r : document["samples"]) {
    EXPECT_NE(r["uuid"], "00000000-0000-4000-8000-000000000004");
    EXPECT_NE(r["uuid"], "00000000-0000-4000-8000-000000000008");
  }
}

}  // namespace
