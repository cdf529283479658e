/*
 * Tests the health archive's in-memory JSON import and export, its generator of sample data, and
 * the command line tool that wraps them. A shared document is imported whole, or with one thing
 * changed so that it must be refused with a message naming the place. The generator is run under a
 * virtual clock, which is put back to real time right after, and its output is judged through
 * queries or through the export. Tests that need another device switch the device directory before
 * making a store, let the store go out of scope, wait for the dispatch queues and then delete the
 * directory.
 */
#include "StoreFixture.h"
#include "tests/support/Patience.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/ClockText.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/healthkit/HealthArchive.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

using ns::Value;

// The positions are relied on below: 0 steps, 1 body mass, 2 sleep, 3 blood pressure, 4 workout, 5
// route. Only the workout carries a UUID, because the route refers to it. Inputs vary on purpose,
// with a weight in pounds and one date without milliseconds, so an export need not repeat this
// text word for word.
Value document() {
  return Value::parse(R"({
    "samples": [
      {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T08:00:00.000Z", "end": "2024-03-05T08:30:00.000Z",
       "value": 120, "unit": "count", "source": {"name": "Pedometer", "bundleId": "com.example.pedometer"},
       "metadata": {"HKWasUserEntered": true, "note": "walk"}},
      {"type": "HKQuantityTypeIdentifierBodyMass", "start": "2024-03-05T07:00:00Z", "value": 154, "unit": "lb"},
      {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-04T23:00:00.000Z",
       "end": "2024-03-05T06:00:00.000Z", "value": 0},
      {"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z", "objects": [
        {"type": "HKQuantityTypeIdentifierBloodPressureSystolic", "start": "2024-03-05T08:00:00.000Z", "value": 121},
        {"type": "HKQuantityTypeIdentifierBloodPressureDiastolic", "start": "2024-03-05T08:00:00.000Z", "value": 79}]},
      {"type": "HKWorkoutTypeIdentifier", "uuid": "11111111-2222-3333-4444-555555555555",
       "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z", "activityType": 37,
       "totalEnergyBurned": 410, "totalDistance": 6200,
       "events": [{"type": 1, "start": "2024-03-05T17:20:00.000Z"}, {"type": 2, "start": "2024-03-05T17:22:00.000Z"}]},
      {"type": "HKWorkoutRouteTypeIdentifier", "start": "2024-03-05T17:00:00.000Z", "end": "2024-03-05T17:45:00.000Z",
       "workout": "11111111-2222-3333-4444-555555555555",
       "locations": [{"latitude": 52.5, "longitude": 13.4, "altitude": 34, "timestamp": "2024-03-05T17:00:00.000Z"},
                     {"latitude": 52.51, "longitude": 13.41, "altitude": 35, "timestamp": "2024-03-05T17:01:00.000Z"}]}
    ],
    "characteristics": {"biologicalSex": "female", "bloodType": "O+", "dateOfBirth": "1990-06-15"},
    "activitySummaries": [{"date": "2024-03-05", "activeEnergyBurned": 523.9, "activeEnergyBurnedGoal": 500,
                           "appleExerciseTime": 31, "appleExerciseTimeGoal": 30.5, "appleStandHours": 10, "appleStandHoursGoal": 12}]
  })");
}

class ArchiveTest : public StoreTest {};

// Imports the document, exports it, and passes that export through a second device. The two
// exports are compared with each other and not with the input, whose units and date spellings may
// differ from what is written.
TEST_F(ArchiveTest, ImportExportRoundTrip) {
  hk::HealthArchive archive(*store_);
  ASSERT_TRUE(archive.importJSON(document()).ok());
  auto first = archive.exportJSON();
  ASSERT_TRUE(first.ok()) << first.error().localizedDescription();
  // Members travel inside their correlation only.
  EXPECT_EQ((*first)["samples"].size(), 6u);
  EXPECT_EQ((*first)["characteristics"]["bloodType"], "O+");
  EXPECT_EQ((*first)["activitySummaries"][0]["activeEnergyBurned"], 523.9);
  // Stays null if the export has no route; the size check below then sees 0 locations and stops
  // the test.
  Value route;
  for (const auto& r : (*first)["samples"])
    if (r["type"] == "HKWorkoutRouteTypeIdentifier") route = r;
  ASSERT_EQ(route["locations"].size(), 2u);
  EXPECT_EQ(route["workout"], "11111111-2222-3333-4444-555555555555");

  // The export imports into a fresh device and exports the same again.
  auto other = dir_.parent_path() / (dir_.filename().string() + "-other");
  // Set before the second store is constructed, so that it starts empty and the UUIDs in the
  // export cannot clash with those already in the first.
  ns::Device::setDirectory(other);
  {
    hk::HealthStore second;
    hk::HealthArchive again(second);
    ASSERT_TRUE(again.importJSON(*first).ok());
    auto round = again.exportJSON();
    ASSERT_TRUE(round.ok());
    // Value equality covers the UUIDs too, so the second device must keep the ones in the file
    // instead of drawing new ones.
    EXPECT_EQ(*round, *first);
  }
  // The second store is gone by now; what it may have queued must finish before its directory is
  // deleted.
  dispatch::waitUntilIdle(patience::kSeconds);
  std::filesystem::remove_all(other);
}

TEST_F(ArchiveTest, ABadRecordIsNamedAndNothingIsStored) {
  // One faulty record and a fragment its refusal must contain. The fragment is short because the
  // position in the message is checked separately.
  struct Case {
    const char* what;
    Value record;
    const char* fragment;
  };
  const Case cases[] = {
      {"unknown type", Value{{"type", "HKQuantityTypeIdentifierNope"}, {"start", "2024-03-05T08:00:00.000Z"}}, "unknown type"},
      {"bad date", Value{{"type", "HKQuantityTypeIdentifierStepCount"}, {"start", "yesterday"}, {"value", 1}}, "not a date"},
      {"wrong unit", Value{{"type", "HKQuantityTypeIdentifierStepCount"}, {"start", "2024-03-05T08:00:00.000Z"}, {"value", 1}, {"unit", "kg"}},
       "incompatible"},
      {"fractional category", Value{{"type", "HKCategoryTypeIdentifierSleepAnalysis"}, {"start", "2024-03-05T08:00:00.000Z"}, {"value", 1.5}},
       "integer"},
  };
  for (const auto& c : cases) {
    Value doc = document();
    // The bad record goes in at position 2, behind a valid step count and a valid body mass. An
    // import that stored records as it went would leave that step count behind for the query at
    // the end to find.
    doc["samples"].insert(doc["samples"].begin() + 2, c.record);
    auto status = hk::HealthArchive(*store_).importJSON(doc);
    ASSERT_FALSE(status.ok()) << c.what;
    auto text = status.error().localizedDescription();
    EXPECT_NE(text.find("samples[2]"), std::string::npos) << text;
    EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
  }
  authorizeAll();
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
  // The document also sets the blood type to O+, so this shows that characteristics are held back
  // along with the samples.
  EXPECT_EQ(*store_->bloodType(), hk::BloodType::notSet);
}

// The last moment of the device's day of 2024-03-09T16:00Z: every generated record of that day
// is past then.
ns::Date lastMomentOfDay() {
  // The next midnight is found with the calendar and not by adding 86400 seconds, since a day with
  // a clock change has 23 or 25 hours. With the device in UTC the result is 2024-03-09T23:59:59Z.
  auto start = ns::Calendar::current().startOfDayForDate(ns::Date{1710000000});
  auto next = ns::Calendar::current().dateByAddingUnit(ns::CalendarUnit::day, 1, *start);
  return ns::Date{next->secondsSince1970 - 1};
}

TEST_F(ArchiveTest, GenerateMakesWholeDays) {
  // At the last second of the day today is as complete as yesterday, so the counts below are exact
  // multiples of two days. The real clock returns once the data is made.
  ns::Clock::setVirtual(lastMomentOfDay());
  ASSERT_TRUE(hk::HealthArchive(*store_).generate(2, 3).ok());
  ns::Clock::useReal();
  authorizeAll();
  // One heart rate a minute gives 1440 a day, 2880 in all; step counts come 15 a day, 30 in all.
  EXPECT_EQ(query(quantity("HeartRate")).results->size(), 2u * 1440);
  EXPECT_EQ(query(quantity("StepCount")).results->size(), 2u * 15);
  EXPECT_EQ(query(Q::correlationTypeForIdentifier("HKCorrelationTypeIdentifierBloodPressure")).results->size(), 2u);
  auto sleep = query(Q::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis"));
  // Sleep is given a lower bound only: more than ten records over the two days.
  EXPECT_GT(sleep.results->size(), 2u * 5);
  // A heartbeat series and an electrocardiogram for each of the last days.
  auto series = query(Q::seriesTypeForIdentifier("HKDataTypeIdentifierHeartbeatSeries"));
  ASSERT_EQ(series.results->size(), 2u);
  EXPECT_GT(std::dynamic_pointer_cast<const hk::HeartbeatSeriesSample>((*series.results)[0])->count(), 40u);
  auto ecgs = query(Q::electrocardiogramType());
  ASSERT_EQ(ecgs.results->size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<const hk::Electrocardiogram>((*ecgs.results)[0])->numberOfVoltageMeasurements(),
            30u * 512);
  // Asking for zero days is an error, not an empty success.
  EXPECT_FALSE(hk::HealthArchive(*store_).generate(0).ok());
}

// Today is a workout day and a mindfulness day; yesterday is neither. What is made exports as a
// file that imports into a fresh device.
TEST_F(ArchiveTest, GenerateMakesWorkoutsWithRoutesMindfulnessAndSummaries) {
  ns::Clock::setVirtual(lastMomentOfDay());
  ASSERT_TRUE(hk::HealthArchive(*store_).generate(2, 3).ok());
  ns::Clock::useReal();
  auto exported = hk::HealthArchive(*store_).exportJSON();
  ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
  // The export is sorted into three lists by type so that the exact count of each can be asserted
  // before its first element is used.
  std::vector<Value> workouts, routes, mindful;
  for (const auto& r : (*exported)["samples"]) {
    if (r["type"] == "HKWorkoutTypeIdentifier") workouts.push_back(r);
    if (r["type"] == "HKWorkoutRouteTypeIdentifier") routes.push_back(r);
    if (r["type"] == "HKCategoryTypeIdentifierMindfulSession") mindful.push_back(r);
  }
  ASSERT_EQ(workouts.size(), 1u);
  ASSERT_EQ(routes.size(), 1u);
  ASSERT_EQ(mindful.size(), 1u);
  const Value& workout = workouts[0];
  // Times are compared as text from here on. The fields run from year to second at fixed widths,
  // so alphabetical order is time order down to the second.
  const std::string start = workout["start"], end = workout["end"];
  EXPECT_LT(start, end);
  EXPECT_GT(workout["totalDistance"].get<double>(), 0);
  EXPECT_GT(workout["totalEnergyBurned"].get<double>(), 0);
  // A set ignores how often a type occurs. The later equality asks for each of pause, resume and
  // lap at least once, and for no other type.
  std::set<int> eventTypes;
  for (const auto& e : workout["events"]) {
    eventTypes.insert(e["type"].get<int>());
    // The events must nest inside the workout: start, event start, event end, workout end, in that
    // order. Equal neighbours are accepted, so an event may touch either end or have no length.
    EXPECT_LE(start, e["start"].get<std::string>());
    EXPECT_LE(e["start"].get<std::string>(), e["end"].get<std::string>());
    EXPECT_LE(e["end"].get<std::string>(), end);
  }
  EXPECT_EQ(eventTypes, (std::set<int>{1, 2, 3}));  // pause, resume, lap

  const Value& route = routes[0];
  EXPECT_EQ(route["workout"], workout["uuid"]);
  // Requires a real track first; with an empty list the loop below would pass without checking
  // anything.
  ASSERT_GT(route["locations"].size(), 100u);
  // Beginning with the workout's start makes the first location subject to the same rule as the
  // rest: none may precede the one before it.
  std::string previous = start;
  for (const auto& l : route["locations"]) {
    // The bounds form a box around the route: latitude between 52.46 and 52.56, longitude between
    // 13.27 and 13.43.
    EXPECT_LT(std::fabs(l["latitude"].get<double>() - 52.51), 0.05);
    EXPECT_LT(std::fabs(l["longitude"].get<double>() - 13.35), 0.08);
    EXPECT_GT(l["speed"].get<double>(), 0);
    const std::string when = l["timestamp"];
    EXPECT_LE(previous, when);
    EXPECT_LE(when, end);
    previous = when;
  }
  EXPECT_EQ(mindful[0]["value"], 0);
  EXPECT_LT(mindful[0]["start"].get<std::string>(), mindful[0]["end"].get<std::string>());

  const Value& summaries = (*exported)["activitySummaries"];
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_NE(summaries[0]["date"], summaries[1]["date"]);
  // The goals are fixed numbers and can be compared exactly, while the energy burned is generated
  // and only has to be above zero.
  for (const auto& a : summaries) {
    EXPECT_EQ(a["activeEnergyBurnedGoal"], 500);
    EXPECT_EQ(a["appleExerciseTimeGoal"], 30);
    EXPECT_EQ(a["appleStandHoursGoal"], 12);
    EXPECT_GT(a["activeEnergyBurned"].get<double>(), 0);
  }
  // The workout day's exercise holds the workout's moving minutes.
  EXPECT_GE(summaries[1]["appleExerciseTime"].get<double>(), 25);

  auto other = dir_.parent_path() / (dir_.filename().string() + "-generated");
  ns::Device::setDirectory(other);
  {
    hk::HealthStore second;
    auto status = hk::HealthArchive(second).importJSON(*exported);
    // An EXPECT, so that a refused import still reaches the cleanup below and leaves no directory
    // behind.
    EXPECT_TRUE(status.ok()) << status.error().localizedDescription();
  }
  dispatch::waitUntilIdle(patience::kSeconds);
  std::filesystem::remove_all(other);
}

// Generated data is the past at any hour: nothing ends after the moment it is made, and today
// holds what has happened by then (a heart rate every minute).
TEST_F(ArchiveTest, GeneratedDataNeverEndsAfterNow) {
  // A moment at which data is made, given as seconds after midnight in the case's own time zone.
  struct Case {
    const char* name;
    const char* zone;
    double secondsIntoToday;
  };
  // The zones include offsets that are not whole hours, and the moments reach from eight minutes
  // past midnight to the last second of the day, so code that took UTC midnight for local midnight
  // would be caught.
  const Case cases[] = {
      {"just after midnight", "UTC", 8 * 60},
      {"night, east of UTC", "Asia/Kolkata", 3 * 3600 + 21 * 60 + 30},
      {"morning", "America/St_Johns", 9 * 3600 + 56 * 60},
      {"evening, workout under way", "Europe/Berlin", 17 * 3600 + 20 * 60},
      {"last second", "UTC", 86400 - 1},
  };
  const auto* heart = quantity("HeartRate");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array, 0 to 4, keeps the directories apart.
    auto other = dir_.parent_path() / (dir_.filename().string() + "-" + std::to_string(&c - cases));
    ns::Device::setDirectory(other);
    // The zone is set after the directory switch, so it belongs to this case's device, and before
    // the calendar is asked for today's midnight.
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", c.zone).ok());
    // The day is the local one that contains 2024-03-09T16:00Z. In Asia/Kolkata that instant is
    // 21:30 on 9 March, so today begins at 2024-03-08T18:30Z.
    const ns::Date today = *ns::Calendar::current().startOfDayForDate(ns::Date{1710000000});
    const ns::Date now = today.adding(c.secondsIntoToday);
    {
      hk::HealthStore store;
      ns::Clock::setVirtual(now);
      auto status = hk::HealthArchive(store).generate(1, 7);
      ns::Clock::useReal();
      ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
      auto exported = hk::HealthArchive(store).exportJSON();
      ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
      std::size_t heartToday = 0;
      for (const auto& r : (*exported)["samples"]) {
        // The dates are parsed to seconds here, so the comparison with now does not depend on how
        // many fraction digits were written.
        auto end = ns::ISO8601DateFormatter::parseAny(r["end"].get<std::string>());
        auto start = ns::ISO8601DateFormatter::parseAny(r["start"].get<std::string>());
        ASSERT_TRUE(end && start) << r.dump();
        EXPECT_LE(end->secondsSince1970, now.secondsSince1970) << r["type"] << " " << r["end"];
        // Records from before today's midnight are left out, as the expected number covers today
        // alone.
        if (r["type"] == heart->identifier() && *start >= today) ++heartToday;
      }
      // The division drops the unfinished minute, and the one added is the reading at midnight
      // itself. For 12090 seconds, 03:21:30, it gives 201 + 1 = 202; for 86399 it gives 1439 + 1 =
      // 1440.
      EXPECT_EQ(heartToday, static_cast<std::size_t>(c.secondsIntoToday / 60) + 1);
    }
    dispatch::waitUntilIdle(patience::kSeconds);
    std::filesystem::remove_all(other);
  }
}

// Runs the tool as a separate process on the test's own device directory: a good import, an export
// read through a pipe, and an import that must fail.
TEST_F(ArchiveTest, DeviceToolImportsAndExports) {
  auto file = dir_ / "in.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it.
  std::ofstream(file) << document().dump();
  // The paths are in single quotes for the shell, and the string ends in a space so that a
  // subcommand can be appended directly.
  std::string tool = std::string(MOODMERE_BINARY_DIR) + "/device/moodmere-device --device '" + dir_.string() + "' health ";
  ASSERT_EQ(std::system((tool + "import '" + file.string() + "' 2>/dev/null").c_str()), 0);
  FILE* pipe = ::popen((tool + "export").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // The pipe has been read to its end before it is closed, so the tool is not cut off while
  // writing; the result of pclose is its exit status.
  EXPECT_EQ(::pclose(pipe), 0);
  // With exceptions switched off, output that is not JSON gives a discarded value, and the object
  // check below fails the test instead of a throw ending it.
  Value exported = Value::parse(out, nullptr, false);
  ASSERT_TRUE(exported.is_object());
  EXPECT_EQ(exported["samples"].size(), 6u);
  // Opening the file again replaces its content. The new record has neither a start nor a value,
  // and the tool must report that through a nonzero exit status.
  std::ofstream(file) << R"({"samples": [{"type": "HKQuantityTypeIdentifierStepCount"}]})";
  EXPECT_NE(std::system((tool + "import '" + file.string() + "' 2>/dev/null").c_str()), 0);
}

// Each refused file names the record and what is wrong with it, and stores nothing.
TEST_F(ArchiveTest, ImportRefusesWhatTheStoreCannotHoldSoundly) {
  // One change to the shared document and part of the refusal it must cause. The change replaces
  // what the path points at, or adds it if nothing is there.
  struct Case {
    const char* name;
    const char* path;  // JSON pointer of what is changed
    Value value;
    const char* fragment;
  };
  // Takes the place of a blood pressure member, so a correlation ends up inside a correlation.
  const Value nested = Value::parse(R"({"type": "HKCorrelationTypeIdentifierBloodPressure", "start": "2024-03-05T08:00:00.000Z", "objects": []})");
  // 1e300 is a valid JSON number but far beyond any integer type, so it has to be refused before
  // it is converted.
  const Value ecg = Value::parse(R"({"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-05T08:00:00.000Z",
                                     "classification": 1e300, "voltages": []})");
  // The UUID is the workout's. The record is otherwise valid, which leaves the repetition as its
  // one fault.
  const Value sameUUID = Value::parse(R"({"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-05T09:00:00.000Z",
                                          "value": 5, "uuid": "11111111-2222-3333-4444-555555555555"})");
  // Builds a complete electrocardiogram and overwrites a single field, so the refusal can only be
  // about that field.
  auto ecgWith = [](const char* key, Value value) {
    Value r = Value::parse(R"({"type": "HKDataTypeIdentifierElectrocardiogram", "start": "2024-03-05T08:00:00.000Z",
                               "classification": 1, "averageHeartRate": 64, "samplingFrequency": 512,
                               "voltages": [[0, 100], [0.001953125, 250]]})");
    r[key] = std::move(value);
    return r;
  };
  // The first beat is valid and has no "gap", which is optional; the fault sits in the second
  // beat, so checking just the first would miss it.
  const Value beats = Value::parse(R"({"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-05T03:00:00.000Z",
                                       "beats": [{"time": 0}, {"time": "x"}]})");
  const Value gap = Value::parse(R"({"type": "HKDataTypeIdentifierHeartbeatSeries", "start": "2024-03-05T03:00:00.000Z",
                                     "beats": [{"time": 0}, {"time": 1, "gap": "yes"}]})");
  const Value clinical = Value::parse(R"({"type": "HKClinicalTypeIdentifierAllergyRecord", "start": "2024-03-05T08:00:00.000Z",
                                          "fhir": {"resourceType": "AllergyIntolerance", "data": null}})");
  // Valid positions in samples are 0 to 5, so "/samples/6" appends a record, and
  // "/activitySummaries/1" appends a second summary in the same way. The category value
  // 18446744073709551615 is 2^64 - 1, which a plain conversion to a signed 64-bit integer would
  // turn into -1. A latitude of 999 passes as a number and fails on its range.
  const Case cases[] = {
      {"NestedCorrelation", "/samples/3/objects/0", nested, "samples[3].objects[0]: a correlation holds samples, not correlations"},
      {"ImpossibleBirthday", "/characteristics/dateOfBirth", "2024-02-31", "dateOfBirth must be a day YYYY-MM-DD that exists"},
      {"CharacteristicsList", "/characteristics", Value::array({1}), "characteristics: must be an object"},
      {"CharacteristicNumber", "/characteristics/bloodType", 3, "\"bloodType\" must be text"},
      {"SecondSummaryForADay", "/activitySummaries/1", Value::parse(R"({"date": "2024-03-05", "activeEnergyBurned": 1})"),
       "activitySummaries[1]: a second summary for 2024-03-05 (the first is activitySummaries[0])"},
      {"ImpossibleSummaryDay", "/activitySummaries/0/date", "2023-02-29", "activitySummaries[0]: \"date\" must be a day"},
      {"SummaryText", "/activitySummaries/0/appleStandHours", "ten", "\"appleStandHours\" must be a number"},
      {"HugeEventType", "/samples/4/events/0/type", 1e300, "samples[4]: events: \"type\" must be an integer"},
      {"HugeClassification", "/samples/6", ecg, "samples[6]: \"classification\" must be an integer"},
      {"HugeCategoryValue", "/samples/2/value", Value(18446744073709551615ULL), "samples[2]: \"value\" must be an integer from 0"},
      {"RepeatedUUID", "/samples/6", sameUUID, "samples[6]: the UUID 11111111-2222-3333-4444-555555555555 is already that of samples[4]"},
      // A field of the wrong kind or range is refused, never dropped or read as 0.
      {"AverageHeartRateText", "/samples/6", ecgWith("averageHeartRate", "fast"), "samples[6]: \"averageHeartRate\" must be a number"},
      {"AverageHeartRateNegative", "/samples/6", ecgWith("averageHeartRate", -5),
       "samples[6]: The average heart rate must be a finite rate of 0 or more, not -5 count/min"},
      {"SamplingFrequencyNegative", "/samples/6", ecgWith("samplingFrequency", -1),
       "samples[6]: \"samplingFrequency\" must be a number of hertz above 0, not -1"},
      {"SamplingFrequencyText", "/samples/6", ecgWith("samplingFrequency", "high"), "samples[6]: \"samplingFrequency\" must be a number"},
      {"VoltageText", "/samples/6", ecgWith("voltages", Value::parse(R"([[0, 100], [0.1, "hi"]])")),
       "samples[6]: voltages: each must be a pair [seconds, microvolts] of numbers"},
      {"VoltagesNotAList", "/samples/6", ecgWith("voltages", "none"), "samples[6]: \"voltages\" must be a list"},
      {"BeatTimeText", "/samples/6", beats, "samples[6]: beats: \"time\" must be a number"},
      {"BeatGapText", "/samples/6", gap, "samples[6]: beats: \"gap\" must be true or false"},
      {"LatitudeText", "/samples/5/locations/0/latitude", "north", "samples[5]: locations: \"latitude\" must be a number"},
      {"LatitudePastThePole", "/samples/5/locations/0/latitude", 999, "samples[5]: Route location is out of range"},
      {"EnergyText", "/samples/4/totalEnergyBurned", "lots", "samples[4]: \"totalEnergyBurned\" must be a number"},
      {"DurationText", "/samples/4/duration", "long", "samples[4]: \"duration\" must be a number"},
      {"EventsNotAList", "/samples/4/events", "none", "samples[4]: \"events\" must be a list"},
      {"UUIDNumber", "/samples/0/uuid", 5, "samples[0]: \"uuid\" must be text"},
      {"UUIDNotAUUID", "/samples/0/uuid", "not-a-uuid", "samples[0]: \"uuid\" is not a UUID: not-a-uuid"},
      {"SourceText", "/samples/0/source", "Pedometer", "samples[0]: \"source\" must be an object"},
      {"DeviceNumber", "/samples/0/device", 7, "samples[0]: \"device\" must be text"},
      {"UnitNumber", "/samples/0/unit", 5, "samples[0]: \"unit\" must be text"},
      {"NegativeSteps", "/samples/0/value", -5, "samples[0]: Value -5 count is out of range for HKQuantityTypeIdentifierStepCount"},
      {"SleepValue99", "/samples/2/value", 99, "samples[2]: Value 99 is out of range for HKCategoryTypeIdentifierSleepAnalysis"},
      {"ClinicalDataNull", "/samples/6", clinical, "samples[6]: fhir: \"data\" must be a JSON object"},
      {"BeforeTheFirstInstant", "/samples/0/start", "0000-12-31T23:59:59.999Z", "samples[0]: "},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps the changes from piling up, so each refusal belongs to one
    // change.
    Value doc = document();
    doc[Value::json_pointer(c.path)] = c.value;
    auto status = hk::HealthArchive(*store_).importJSON(doc);
    ASSERT_FALSE(status.ok()) << c.name;
    // Looks for the fragment anywhere in the message, so entries in the table may leave out the
    // beginning or the end.
    EXPECT_NE(status.error().localizedDescription().find(c.fragment), std::string::npos)
        << c.name << ": " << status.error().localizedDescription();
  }
  authorizeAll();
  EXPECT_TRUE(query(quantity("StepCount")).results->empty());
  EXPECT_FALSE(*store_->dateOfBirthComponents());
  // The leap day exists.
  Value doc = document();
  // Accepting the document with this one change also shows that the refusals above came from the
  // changes made and not from the document itself.
  doc["characteristics"]["dateOfBirth"] = "2024-02-29";
  EXPECT_TRUE(hk::HealthArchive(*store_).importJSON(doc).ok());
}

// The import gives a UUID to records that came without one, and the export writes it out.
// Importing that export into the same store therefore meets a known UUID at the very first record.
TEST_F(ArchiveTest, ReimportingAnExportNamesTheSampleAlreadyStored) {
  hk::HealthArchive archive(*store_);
  ASSERT_TRUE(archive.importJSON(document()).ok());
  auto exported = archive.exportJSON();
  ASSERT_TRUE(exported.ok());
  auto again = archive.importJSON(*exported);
  ASSERT_FALSE(again.ok());
  std::string text = again.error().localizedDescription();
  std::string first = (*exported)["samples"][0]["uuid"];
  EXPECT_NE(text.find("samples[0]: a sample with UUID " + first + " is already in the store"), std::string::npos) << text;
  // The refusal has to speak of the sample; the wording of a database uniqueness constraint must
  // not show through.
  EXPECT_EQ(text.find("UNIQUE"), std::string::npos) << text;
  // Still all or nothing: the export's count is unchanged.
  auto after = archive.exportJSON();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, *exported);
}

}  // namespace

namespace {

// The first and the last instants of the store's range, years 1 to 9999, import and export as given.
TEST_F(ArchiveTest, TheFirstAndLastInstantsOfTheRangeAreKept) {
  // Both are given to the millisecond and compared as text, so a time that shifted by rounding at
  // the far ends of the range would show.
  const char* const instants[] = {"0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"};
  Value doc = Value::parse(R"({"samples": []})");
  for (const char* instant : instants)
    doc["samples"].push_back(Value{{"type", "HKQuantityTypeIdentifierStepCount"}, {"start", instant}, {"value", 1}});
  hk::HealthArchive archive(*store_);
  auto imported = archive.importJSON(doc);
  ASSERT_TRUE(imported.ok()) << imported.error().localizedDescription();
  auto exported = archive.exportJSON();
  ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
  ASSERT_EQ((*exported)["samples"].size(), 2u);
  // The positions can be used directly because records are exported in the order in which they
  // were stored.
  EXPECT_EQ((*exported)["samples"][0]["start"], instants[0]);
  EXPECT_EQ((*exported)["samples"][1]["start"], instants[1]);
  // One millisecond outside either end is refused.
  for (const char* outside : {"0000-12-31T23:59:59.999Z", "10000-01-01T00:00:00.000Z"}) {
    // Each outside instant gets a document of its own, so one refusal cannot hide that the other
    // was accepted.
    Value late = Value::parse(R"({"samples": []})");
    late["samples"].push_back(Value{{"type", "HKQuantityTypeIdentifierStepCount"}, {"start", outside}, {"value", 1}});
    EXPECT_FALSE(archive.importJSON(late).ok()) << outside;
  }
}

// Made early in the year 1, the data begins with the clock's first day: nothing before it is made,
// and the rest is stored and exports whole.
TEST_F(ArchiveTest, GenerateAtTheStartOfTheClockMakesWhatTheRangeHolds) {
  // Seven days that end on 3 January of the year 1 would begin on 28 December of the year before,
  // so four of them lie outside the range and only 1 to 3 January can hold data.
  std::string tool = std::string(MOODMERE_BINARY_DIR) + "/device/moodmere-device --device '" + dir_.string() + "' health ";
  const auto err = dir_ / "generate.err";
  // Error output goes to a file here, since its content is checked next, while the exit status
  // tells whether the run succeeded.
  EXPECT_EQ(std::system((tool + "generate --days 7 --now 0001-01-03T00:00:00Z 2>'" + err.string() + "'").c_str()), 0);
  std::stringstream errors;
  errors << std::ifstream(err).rdbuf();
  // Refusals of a record name it as "samples[...]", so finding that text would mean that a
  // generated record had been turned down.
  EXPECT_EQ(errors.str().find("samples["), std::string::npos) << errors.str();
  // The fixture's store reads what the tool's process wrote, as both use the same device
  // directory.
  auto exported = hk::HealthArchive(*store_).exportJSON();
  ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
  // Some data must exist, or the loop over the start times would prove nothing.
  ASSERT_FALSE((*exported)["samples"].empty());
  for (const auto& r : (*exported)["samples"]) {
    auto start = ns::ISO8601DateFormatter::parseAny(r["start"].get<std::string>());
    ASSERT_TRUE(start) << r.dump();
    EXPECT_GE(start->secondsSince1970, ns::kClockRangeStartSeconds) << r["start"];
  }
}

// Today's activity summary holds the part of the day before now; the days before are whole, and
// the same whatever the hour they are made at.
TEST_F(ArchiveTest, TodaysSummaryCoversOnlyThePartOfTheDayBeforeNow) {
  // A time of day and the upper limits for today's summary at that time. They are limits because
  // the generated amounts vary.
  struct Case {
    const char* name;
    double secondsIntoToday;
    double standHoursAtMost, exerciseMinutesAtMost, energyAtMost;
  };
  // Nothing counts before 07:00, so the first two rows allow zero. By noon five hours have passed
  // since then, which allows 5 stand hours and 5 * 60 = 300 minutes of exercise.
  const Case cases[] = {
      {"half a minute after midnight", 30, 0, 0, 0},
      {"before the day's first hour awake", 6 * 3600 + 59 * 60, 0, 0, 0},
      {"noon", 12 * 3600, 5, 5 * 60, 520},
      {"last second", 86400 - 1, 14, 15 * 60, 2000},
  };
  const double today = 1709942400;  // 2024-03-09T00:00:00Z, the device's zone being UTC
  // Filled by the first case and compared with in the later ones, so it must live outside the
  // loop.
  std::optional<Value> yesterday;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = dir_.parent_path() / (dir_.filename().string() + "-" + std::to_string(&c - cases));
    ns::Device::setDirectory(other);
    {
      hk::HealthStore store;
      ns::Clock::setVirtual(ns::Date{today + c.secondsIntoToday});
      auto status = hk::HealthArchive(store).generate(2, 5);
      ns::Clock::useReal();
      ASSERT_TRUE(status.ok()) << status.error().localizedDescription();
      auto exported = hk::HealthArchive(store).exportJSON();
      ASSERT_TRUE(exported.ok()) << exported.error().localizedDescription();
      const Value& summaries = (*exported)["activitySummaries"];
      ASSERT_EQ(summaries.size(), 2u);
      // Pins the order of the summaries: the second is today and the first is yesterday.
      EXPECT_EQ(summaries[1]["date"], "2024-03-09");
      EXPECT_LE(summaries[1]["appleStandHours"].get<double>(), c.standHoursAtMost);
      EXPECT_LE(summaries[1]["appleExerciseTime"].get<double>(), c.exerciseMinutesAtMost);
      EXPECT_LE(summaries[1]["activeEnergyBurned"].get<double>(), c.energyAtMost);
      if (!yesterday) yesterday = summaries[0];
      // In the first case this compares the summary with itself. From the second on it shows that
      // yesterday does not depend on the hour at which the data is made.
      EXPECT_EQ(summaries[0], *yesterday);
    }
    dispatch::waitUntilIdle(patience::kSeconds);
    std::filesystem::remove_all(other);
  }
  // The directory set last has just been deleted, so the device is pointed back at the test's own.
  ns::Device::setDirectory(dir_);
  ASSERT_TRUE(yesterday);
  // Guards against a yesterday that is the same each time merely because it is empty.
  EXPECT_GE((*yesterday)["appleStandHours"].get<double>(), 7);
}

}  // namespace
