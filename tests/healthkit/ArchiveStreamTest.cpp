/*
 * Exercises the archive's stream-based JSON import and export against its in-memory versions. Two
 * builder functions supply sample documents, and the fixture's helpers feed text into the store
 * and read it back out, so a test can compare the streamed result with the whole-document one by
 * value, by bytes or by error text. Round trips go through further stores in sibling directories:
 * the device directory is switched first, the store is made and destroyed inside a block, and the
 * directory is removed once the dispatch queues are idle. The refusal tests then check that a
 * failed import leaves neither records nor used-up anchors behind.
 */
#include "StoreFixture.h"
#include "tests/support/Patience.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/JsonDocument.h"
#include "platform/healthkit/HealthArchive.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ns::Value;

// Every kind of record, the series kinds with every field they keep.
Value fullDocument() {
  // Tests address these records by position, so their order matters: 0 steps, 1 blood pressure
  // with two members, 2 workout, 3 route, 4 heartbeats, 5 electrocardiogram. The route refers to
  // the workout by UUID and comes after it. The second voltage is at 0.001953125 s, which is 1/512
  // and exact in binary, so it can be compared without a tolerance.
  return Value::parse(R"({
    "samples": [
      {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00.000Z", "end": "2024-03-05T08:30:00.000Z",
       "value": 120, "metadata": {"HKWasUserEntered": true, "note": "walk"}},
      {"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z",
       "uuid": "AAAAAAAA-0000-4000-8000-000000000001", "objects": [
        {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-05T08:00:00.000Z", "value": 121,
         "uuid": "AAAAAAAA-0000-4000-8000-000000000002"},
        {"type": "HKQuantityTypeIdentifierBloodPressureDiastolic", "start": "2024-03-05T08:00:00.000Z", "value": 79,
         "uuid": "AAAAAAAA-0000-4000-8000-000000000003"}]},
      {"type": "HKWorkoutTypeIdentifier", "uuid": "11111111-2222-3333-4444-555555555555",
       "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37,
       "totalEnergyBurned": 410, "totalDistance": 6200, "events": [{"type": 1, "start": "2024-03-05T17:20:00.000Z"}]},
      {"type": "HKWorkoutRouteTypeIdentifier", "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z",
       "workout": "11111111-2222-3333-4444-555555555555",
       "locations": [{"latitude": 52.5, "longitude": 13.4, "altitude": 34, "horizontalAccuracy": 3.5,
                      "verticalAccuracy": 2.25, "course": 90, "speed": 2.5, "speedAccuracy": 0.5,
                      "timestamp": "2024-03-05T17:00:00.000Z"}]},
      {"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-05T09:00:00.000Z",
       "beats": [{"time": 0, "gap": false}, {"time": 0.8, "gap": false}, {"time": 2.5, "gap": true}]},
      {"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-05T10:00:00.000Z", "classification": 1,
       "averageHeartRate": 71, "samplingFrequency": 512, "voltages": [[0, 12.5], [0.001953125, -4.25]]}
    ],
    "characteristics": {"biologicalSex": "female", "bloodType": "O+", "dateOfBirth": "1990-06-15"},
    "activitySummaries": [{"date": "2024-03-05", "activeEnergyBurned": 523.9, "activeEnergyBurnedGoal": 500,
                           "appleExerciseTime": 31, "appleExerciseTimeGoal": 30, "appleStandHours": 10, "appleStandHoursGoal": 12}]
  })");
}

class ArchiveStreamTest : public StoreTest {
 protected:
  // The name "in.json" is handed over with the stream. The test for broken JSON gives the same
  // name to the whole-file parser, since the two error texts are compared in full.
  ns::Status importText(const std::string& text) {
    std::istringstream in(text);
    return hk::HealthArchive(*store_).importJSON(in, "in.json");
  }
  // The check is an EXPECT because a helper that returns a value cannot use ASSERT. After a failed
  // export the caller still gets whatever text had been written.
  std::string exportText() {
    std::ostringstream out;
    auto s = hk::HealthArchive(*store_).exportJSON(out);
    EXPECT_TRUE(s.ok()) << s.error().localizedDescription();
    return out.str();
  }
  // Finds the first record of a type by a linear scan. The result points into the document passed
  // in, so that document must outlive it and must not be changed meanwhile; a temporary would
  // leave it dangling. A null result means no record has the type, hence the ASSERT_NE after each
  // lookup.
  static const Value* recordOfType(const Value& document, const char* type) {
    for (const auto& r : document["samples"])
      if (r["type"] == type) return &r;
    return nullptr;
  }
};

// Every record, series included, comes back from an export and a streamed import on another device.
TEST_F(ArchiveStreamTest, AnExportImportsBackToTheSameRecords) {
  ASSERT_TRUE(importText(fullDocument().dump()).ok());
  std::string text = exportText();
  auto whole = hk::HealthArchive(*store_).exportJSON();
  ASSERT_TRUE(whole.ok());
  // The streamed text holds the document the whole export answers; only its layout may differ.
  EXPECT_EQ(Value::parse(text), *whole);

  // These fields are looked at one by one because the comparison above would also hold if both
  // exports had dropped the same field.
  const Value* route = recordOfType(*whole, "HKWorkoutRouteTypeIdentifier");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ((*route)["locations"][0]["horizontalAccuracy"], 3.5);
  EXPECT_EQ((*route)["locations"][0]["verticalAccuracy"], 2.25);
  EXPECT_EQ((*route)["locations"][0]["course"], 90.0);
  const Value* series = recordOfType(*whole, "HKDataTypeIdentifierHeartbeatSeries");
  ASSERT_NE(series, nullptr);
  // The input wrote the first time as the integer 0 and this expects 0.0; the two compare equal as
  // JSON numbers, so the check is on the value and not on its spelling.
  EXPECT_EQ((*series)["beats"], Value::parse(R"([{"time": 0.0, "gap": false}, {"time": 0.8, "gap": false},
                                                  {"time": 2.5, "gap": true}])"));
  const Value* ecg = recordOfType(*whole, "HKDataTypeIdentifierElectrocardiogram");
  ASSERT_NE(ecg, nullptr);
  EXPECT_EQ((*ecg)["voltages"], Value::parse("[[0.0, 12.5], [0.001953125, -4.25]]"));

  // The second device's directory is a sibling of the test's own and carries its name, so it lies
  // outside the store under test.
  auto other = dir_.parent_path() / (dir_.filename().string() + "-again");
  // The switch has to come before the second store is constructed, as the store is given no path
  // of its own.
  ns::Device::setDirectory(other);
  {
    hk::HealthStore second;
    std::istringstream in(text);
    auto status = hk::HealthArchive(second).importJSON(in, "export.json");
    ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
    std::ostringstream again;
    ASSERT_TRUE(hk::HealthArchive(second).exportJSON(again).ok());
    // Here the bytes are compared, not parsed values: layout, key order and number spelling must
    // survive the trip too.
    EXPECT_EQ(again.str(), text);
  }
  // The inner block has already destroyed the second store. Waiting for the queues before deleting
  // keeps leftover work from touching a directory that is being removed.
  dispatch::waitUntilIdle(patience::kSeconds);
  std::filesystem::remove_all(other);
}

// Every kind of record with instants finer than a millisecond, as a phone's sensors take them.
Value finelyTimedDocument() {
  // Starts from the full document, sharpens the times of records 0 and 2 to 5 in place, and
  // appends records 6 to 8. The fractions run from one digit to seven, so a writer that stopped at
  // milliseconds would lose some of them.
  Value doc = fullDocument();
  auto& samples = doc["samples"];
  samples[0]["start"] = "2024-03-05T08:00:00.1234567Z";
  samples[0]["end"] = "2024-03-05T08:29:59.9999999Z";
  samples[2]["events"][0]["start"] = "2024-03-05T17:20:00.000250Z";
  samples[3]["locations"][0]["timestamp"] = "2024-03-05T17:00:00.0004Z";
  samples[4]["start"] = "2024-03-05T09:00:00.3333333Z";
  samples[5]["start"] = "2024-03-05T08:07:15.9765432Z";
  // The start lies before 1970, at -3599.5 seconds, so a fraction on a negative time is covered;
  // the end, 21600.000001, is on the other side of zero.
  samples.push_back(Value::parse(R"({"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "1969-12-31T23:00:00.5Z",
                                     "end": "1970-01-01T06:00:00.000001Z", "value": 0})"));
  samples.push_back(Value::parse(R"({"type": "HKCategoryTypeIdentifierMindfulSession", "start": "2024-03-05T07:15:00.0625Z",
                                     "end": "2024-03-05T07:25:00.07Z", "value": 0})"));
  samples.push_back(Value::parse(R"({"type": "HKClinicalTypeIdentifierAllergyRecord", "start": "2024-03-01T10:00:00.001Z",
                                     "displayName": "Peanuts", "fhir": {"resourceType": "AllergyIntolerance",
                                     "identifier": "a-1", "fhirVersion": "4.0.1", "data": {"code": "peanut"}}})"));
  return doc;
}

// An export, imported into a fresh device, exports again to the same bytes: every instant to the
// last digit the store holds (an electrocardiogram's end, made from its start, included).
TEST_F(ArchiveStreamTest, AnExportImportedOnAFreshDeviceExportsTheSameBytes) {
  // A case is only a way to fill an empty archive. The export and the second trip are the same for
  // each of them.
  struct Case {
    const char* name;
    std::function<ns::Status(hk::HealthArchive&)> fill;
  };
  const Case cases[] = {
      {"every kind, finely timed", [](hk::HealthArchive& a) { return a.importJSON(finelyTimedDocument()); }},
      {"the fixtures", [](hk::HealthArchive& a) { return a.importJSON(fullDocument()); }},
      {"a generated store",
       [](hk::HealthArchive& a) {
         // The virtual clock has a fraction of a second, so times derived from it are not whole
         // either. The result is kept in a variable so that the real clock is back before the
         // lambda returns, whether or not generating worked.
         ns::Clock::setVirtual(ns::Date{1710000000.123456789});
         auto made = a.generate(12, 7);
         ns::Clock::useReal();
         return made;
       }},
  };
  // The counter runs on across the cases: three cases of two passes use the suffixes -round-0 to
  // -round-5, and no directory is used twice.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first, second;
    // The first pass fills a device from the case and writes its export to first; the second
    // imports first into another device and writes to second. The order of the two pointers is
    // therefore essential.
    for (std::string* text : {&first, &second}) {
      auto device = dir_.parent_path() / (dir_.filename().string() + "-round-" + std::to_string(round++));
      ns::Device::setDirectory(device);
      {
        hk::HealthStore store;
        hk::HealthArchive archive(store);
        std::istringstream in(first);
        // Comparing addresses tells which pass this is. On the first pass the stream was made from
        // a still empty string and is not read.
        auto filled = text == &first ? c.fill(archive) : archive.importJSON(in, "export.json");
        ASSERT_TRUE(filled.ok()) << filled.error().localizedDescription();
        std::ostringstream out;
        auto written = archive.exportJSON(out);
        ASSERT_TRUE(written.ok()) << written.error().localizedDescription();
        *text = out.str();
      }
      dispatch::waitUntilIdle(patience::kSeconds);
      std::filesystem::remove_all(device);
    }
    // Two nearly empty exports would be equal as well, so a minimum size is required before
    // equality counts for anything.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(first, second);
  }
  // What is written reads back as exactly the instant taken, not one a rounding away.
  Value exported = Value::parse([&] {
    // The cases above used stores of their own, so the fixture's store is still empty and its
    // export holds just this document.
    hk::HealthArchive archive(*store_);
    EXPECT_TRUE(archive.importJSON(finelyTimedDocument()).ok());
    return exportText();
  }());
  const Value* ecg = recordOfType(exported, "HKDataTypeIdentifierElectrocardiogram");
  ASSERT_NE(ecg, nullptr);
  EXPECT_EQ((*ecg)["start"], "2024-03-05T08:07:15.9765432Z");
  // Its end is its last voltage, 1/512 s after the start, to the bit.
  auto start = ns::ISO8601DateFormatter::parseAny((*ecg)["start"].get<std::string>());
  // The end was not in the input. The expected value is 15.9765432 + 0.001953125 = 15.978496325
  // seconds past 08:07, which has more digits than the start; comparing the parsed seconds shows
  // that the text kept enough of them.
  auto end = ns::ISO8601DateFormatter::parseAny((*ecg)["end"].get<std::string>());
  ASSERT_TRUE(start && end);
  EXPECT_EQ(end->secondsSince1970, start->adding(0.001953125).secondsSince1970);
  // Each instant given reads back from the export as exactly the one the file gave (a route's
  // own dates are those of its first and last location).
  const Value given = finelyTimedDocument();
  // Equal sizes, nine records each, are what allows the loop below to use one index for both
  // lists.
  ASSERT_EQ(exported["samples"].size(), given["samples"].size());
  // The document gives the route a start of 17:00:00.000, but its single location is stamped
  // 17:00:00.0004, and the location's time is the one expected.
  EXPECT_EQ(exported["samples"][3]["start"], given["samples"][3]["locations"][0]["timestamp"]);
  for (std::size_t i = 0; i < given["samples"].size(); ++i) {
    for (const char* key : {"start", "end"}) {
      // Records 1, 4, 5 and 8 give no end, so there is nothing to compare for that key. Index 3 is
      // the route, whose dates come from its locations and were checked above.
      if (!given["samples"][i].contains(key) || i == 3) continue;
      // Both sides are parsed because equal instants may be spelled differently: a given "00.5Z"
      // comes out as "00.500Z".
      auto in = ns::ISO8601DateFormatter::parseAny(given["samples"][i][key].get<std::string>());
      auto out = ns::ISO8601DateFormatter::parseAny(exported["samples"][i][key].get<std::string>());
      ASSERT_TRUE(in && out) << i << key;
      EXPECT_EQ(in->secondsSince1970, out->secondsSince1970) << "samples[" << i << "]." << key;
    }
  }
  const Value* night = recordOfType(exported, "HKCategoryTypeIdentifierSleepAnalysis");
  ASSERT_NE(night, nullptr);
  // The exported fraction is padded to three digits when it is shorter, .5 to .500, and runs
  // longer when the instant needs it, as in the six digits of the end.
  EXPECT_EQ((*night)["start"], "1969-12-31T23:00:00.500Z");
  EXPECT_EQ((*night)["end"], "1970-01-01T06:00:00.000001Z");
}

// Records come out in the order they were stored, whatever their types, each correlation's members
// inside it and nowhere else.
TEST_F(ArchiveStreamTest, AnExportListsRecordsInTheOrderTheyWereStored) {
  Value doc = fullDocument();
  // A heart rate after everything else, but earlier than all of it in time.
  doc["samples"].push_back(Value::parse(R"({"type": "HKQuantityTypeIdentifierHeartRate",
      "start": "2024-03-01T07:00:00.000Z", "value": 61, "unit": "count/min"})"));
  ASSERT_TRUE(importText(doc.dump()).ok());
  // The same checks run on the streamed export and on the in-memory one, so neither can sort
  // differently from the other.
  for (const Value& exported : {Value::parse(exportText()), *hk::HealthArchive(*store_).exportJSON()}) {
    std::vector<std::string> types, given;
    for (const auto& r : exported["samples"]) types.push_back(r["type"]);
    for (const auto& r : doc["samples"]) given.push_back(r["type"]);
    // Seven types are expected. Correlation members that leaked to the top level would make nine,
    // and sorting by time would move the heart rate from last to first.
    EXPECT_EQ(types, given);
    const Value& pressure = exported["samples"][1];
    ASSERT_EQ(pressure["objects"].size(), 2u);
    EXPECT_EQ(pressure["objects"][0]["uuid"], "AAAAAAAA-0000-4000-8000-000000000002");
    EXPECT_EQ(pressure["objects"][1]["uuid"], "AAAAAAAA-0000-4000-8000-000000000003");
  }
}

// With no records the comparison can be made on the exact text: the stream must match a dump
// indented by two spaces.
TEST_F(ArchiveStreamTest, AnEmptyStoreExportsAsAWholeDumpDoes) {
  auto whole = hk::HealthArchive(*store_).exportJSON();
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(exportText(), whole->dump(2));
}

// A file that must be refused. A null expected text means the wording is not pinned, and the
// streamed and whole imports only have to agree with each other.
struct RefusedFile {
  const char* name;
  std::string text;
  const char* expected;  // the whole refusal
};

// Inserts a record before position at in the full document and returns the text. Records from
// there on move up by one: with at = 0 the correlation goes from samples[1] to samples[2]. The
// document has six records, so 6 appends and is the largest position allowed.
std::string withSample(const std::string& record, std::size_t at = 1) {
  Value doc = fullDocument();
  doc["samples"].insert(doc["samples"].begin() + static_cast<std::ptrdiff_t>(at), Value::parse(record));
  return doc.dump();
}

// A file read as it streams is refused with the words a reading of the whole file gives, the
// first fault of the file winning, and nothing is stored.
TEST_F(ArchiveStreamTest, AStreamedFileIsRefusedAsTheWholeFileIs) {
  // The object is left open on purpose; each use adds its own last field and the closing brace.
  const std::string step = R"({"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T09:00:00.000Z", "value": 5)";
  // The positions in the messages follow from the insertions. A record put at 4 leaves the
  // correlation at 1, so a clash with its second member is reported as samples[4] against
  // samples[1].objects[1].
  const RefusedFile cases[] = {
      {"NotAnObject", "[1, 2]", "the file must hold a JSON object"},
      {"SamplesNotAList", R"({"samples": {"type": 1}})", "\"samples\" must be a list"},
      {"CorrelationGivenAnEarlierUUID", withSample(step + R"(, "uuid": "AAAAAAAA-0000-4000-8000-000000000001"})", 0),
       "samples[2]: the UUID AAAAAAAA-0000-4000-8000-000000000001 is already that of samples[0]"},
      {"MemberGivenAgain", withSample(step + R"(, "uuid": "AAAAAAAA-0000-4000-8000-000000000003"})", 4),
       "samples[4]: the UUID AAAAAAAA-0000-4000-8000-000000000003 is already that of samples[1].objects[1]"},
      {"RecordAfterACorrelationGivenAgain",
       withSample(step + R"(, "uuid": "11111111-2222-3333-4444-555555555555"})", 6),
       "samples[6]: the UUID 11111111-2222-3333-4444-555555555555 is already that of samples[2]"},
      {"MemberWithItsCorrelationsUUID",
       withSample(R"({"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z",
                      "uuid": "BBBBBBBB-0000-4000-8000-000000000001", "objects": [
                      {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-05T08:00:00.000Z",
                       "value": 121, "uuid": "BBBBBBBB-0000-4000-8000-000000000001"}]})",
                  3),
       "samples[3].objects[0]: the UUID BBBBBBBB-0000-4000-8000-000000000001 is already that of samples[3]"},
      {"StoreFault", withSample(step + R"(, "end": "2024-03-05T08:00:00.000Z"})", 1),
       "samples[1]: Sample end date must not be before its start date"},
      {"ABadRecordBeatsAnEarlierStoreFault",
       [&] {
         // The record inserted at 1 ends at 08:00, before its 09:00 start. That makes seven
         // records, so the unknown type appended last is samples[7], and it is the one reported
         // although it comes later.
         Value doc = fullDocument();
         doc["samples"].insert(doc["samples"].begin() + 1, Value::parse(step + R"(, "end": "2024-03-05T08:00:00.000Z"})"));
         doc["samples"].push_back(Value::parse(R"({"type": "HKQuantityTypeIdentifierNope", "start": "2024-03-05T08:00:00.000Z"})"));
         return doc.dump();
       }(),
       "samples[7]: unknown type HKQuantityTypeIdentifierNope"},
      {"CharacteristicsBeatAStoreFault",
       [&] {
         // Two faults in one file: a sample that ends before it starts, and 29 February in 2023,
         // which is not a leap year.
         Value doc = Value::parse(withSample(step + R"(, "end": "2024-03-05T08:00:00.000Z"})", 1));
         doc["characteristics"]["dateOfBirth"] = "2023-02-29";
         return doc.dump();
       }(),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value whole = Value::parse(c.text);
    // The whole document goes first and its error becomes the standard for the streamed import.
    // Both use the same store, so anything the first one left behind could change the second one's
    // answer.
    auto expected = hk::HealthArchive(*store_).importJSON(whole);
    ASSERT_FALSE(expected.ok());
    if (c.expected) {
      EXPECT_EQ(expected.error().localizedDescription(), c.expected);
    }
    auto streamed = importText(c.text);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error().localizedDescription(), expected.error().localizedDescription());
    EXPECT_EQ(streamed.error().code, expected.error().code);
  }
  // Checked once after all the cases: the documents built from the full one hold a valid step
  // count and a blood type, so a partial import in any of those would show here.
  authorizeAll();
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
  EXPECT_EQ(*store_->bloodType(), hk::BloodType::notSet);
}

TEST_F(ArchiveStreamTest, TextThatIsNotJSONIsNamedWhereItBreaksAndNothingIsStored) {
  std::string text = fullDocument().dump(2);
  // The insertion goes in front of the last closing bracket, leaving a comma and then a brace
  // where the parser needs another value.
  text.insert(text.rfind(']'), ",\n    }");  // after every record was read
  auto streamed = importText(text);
  ASSERT_FALSE(streamed.ok());
  auto whole = ns::parseJsonDocument(text, "in.json");
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(streamed.error().localizedDescription(), whole.error().localizedDescription());
  authorizeAll();
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
}

// "samples" given twice: as in any JSON object, the last list wins.
TEST_F(ArchiveStreamTest, ARepeatedSamplesKeyKeepsTheLastList) {
  std::string text = R"({"samples": [{"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00.000Z", "value": 1}],
                         "samples": [{"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T09:00:00.000Z", "value": 2},
                                     {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T10:00:00.000Z", "value": 3}]})";
  ASSERT_TRUE(importText(text).ok());
  authorizeAll();
  auto steps = query(quantity("StepCount"));
  // The lists hold one record and two records. Merging them would give three results and keeping
  // the first would give one, so two results led by the value 2 can only be the last list.
  ASSERT_EQ(steps.results->size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<const hk::QuantitySample>((*steps.results)[0])->quantity().value(), 2);
}

// Anchors drawn for a transaction that is rolled back are given again; none is skipped or repeated.
TEST_F(ArchiveStreamTest, ARefusedImportLeavesTheAnchorsWhereTheyWere) {
  authorizeAll();
  // Reads the store's current anchor by running an anchored query and waiting for its reply. The
  // handler holds its own copy of the pointer to the promise, and -1 stands for a reply without an
  // anchor.
  auto anchorNow = [&] {
    auto done = promised<long long>();
    auto f = done->get_future();
    store_->executeQuery(std::make_shared<hk::AnchoredObjectQuery>(
        quantity("StepCount"), std::nullopt, std::nullopt, 0,
        [done](std::optional<std::vector<hk::SamplePtr>>, std::optional<std::vector<hk::DeletedObject>>,
               std::optional<hk::QueryAnchor> a, hk::OptionalError) {
          done->set_value(a ? static_cast<long long>(a->value) : -1);
        }));
    return await(f);
  };
  ASSERT_TRUE(importText(fullDocument().dump()).ok());
  long long before = anchorNow();
  // The query asks for step counts, yet the anchor counts records of all types: six top-level
  // records plus the two blood pressure members make 8.
  EXPECT_EQ(before, 8);  // six records, two of them members
  // Position 5 puts the unknown type after five good records and before the electrocardiogram, so
  // there is work to undo when it is refused.
  std::string refused = withSample(R"({"type": "HKQuantityTypeIdentifierNope", "start": "2024-03-05T08:00:00.000Z"})", 5);
  // Fresh UUIDs, so that the records before the unknown type are stored before it is refused.
  Value doc = Value::parse(refused);
  // With their old UUIDs the records would be refused as already stored. The route keeps its
  // "workout" field, which names the workout saved by the first import.
  for (auto& r : doc["samples"]) r.erase("uuid");
  for (auto& m : doc["samples"][1]["objects"]) m.erase("uuid");
  ASSERT_FALSE(importText(doc.dump()).ok());
  EXPECT_EQ(anchorNow(), before);
  // One valid sample, at 2024-03-05T08:00:00Z, shows which anchor is handed out next: 9, straight
  // after 8, despite the refused import in between.
  auto one = hk::QuantitySample::quantitySampleWithType(
      quantity("StepCount"), hk::Quantity::quantityWithUnit(hk::Unit::countUnit(), 3), ns::Date{1709625600},
      ns::Date{1709625600});
  ASSERT_FALSE(save(one).has_value());
  EXPECT_EQ(anchorNow(), before + 1);
}

}  // namespace
