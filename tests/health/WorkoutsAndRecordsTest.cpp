/*
 * Tests step sums, workouts, routes, sleep, characteristics, activity summaries, mindful sessions
 * and clinical record types against a store filled from a JSON document. Samples are written in
 * UTC while the device is set to Berlin time, so day limits and returned dates depend on the
 * conversion between the two. Calls go through the inherited helper and give null followed by a
 * result, or an error object first. Tests that depend on the present moment set a virtual clock
 * and put the real one back at the end.
 */
#include "ImportedStore.h"

#include "health/AnchorText.h"
#include "health/HealthDates.h"
#include "health/SampleRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both ids are spelled out again inside the fixture text, so a change here has to be made there
// too. The route finds its workout through the first one.
constexpr const char* kRunId = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSwimId = "22222222-2222-4222-8222-222222222222";

// A device in Europe/Berlin: steps on both sides of each daylight-saving change of 2024, two
// workouts (one with a route of 250 locations, delivered in three batches), sleep, mindful
// sessions, characteristics and two activity summaries.
const char* const kWorkoutsFixture = R"({"samples": [
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-30T23:30:00Z", "end": "2024-03-30T23:40:00Z", "value": 100},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-31T21:30:00Z", "end": "2024-03-31T21:40:00Z", "value": 200},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-03-31T22:30:00Z", "end": "2024-03-31T22:40:00Z", "value": 400},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-10-26T22:30:00Z", "end": "2024-10-26T22:40:00Z", "value": 10},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-10-27T22:30:00Z", "end": "2024-10-27T22:40:00Z", "value": 20},
  {"type": "HKQuantityTypeIdentifierStepCount", "start": "2024-10-27T23:30:00Z", "end": "2024-10-27T23:40:00Z", "value": 40},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "11111111-1111-4111-8111-111111111111", "start": "2024-03-05T07:00:00Z",
   "end": "2024-03-05T07:30:00Z", "activityType": 37, "totalEnergyBurned": 300, "totalDistance": 5000,
   "events": [{"type": 1, "start": "2024-03-05T07:10:00Z", "end": "2024-03-05T07:10:00Z"}]},
  {"type": "HKWorkoutTypeIdentifier", "uuid": "22222222-2222-4222-8222-222222222222", "start": "2024-03-06T07:00:00Z",
   "end": "2024-03-06T07:45:00Z", "activityType": 46},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-05T22:00:00Z", "end": "2024-03-06T01:00:00Z", "value": 3},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-06T01:00:00Z", "end": "2024-03-06T02:00:00Z", "value": 5},
  {"type": "HKCategoryTypeIdentifierSleepAnalysis", "start": "2024-03-06T02:00:00Z", "end": "2024-03-06T02:10:00Z", "value": 2},
  {"type": "HKCategoryTypeIdentifierMindfulSession", "start": "2024-03-05T08:00:00Z", "end": "2024-03-05T08:10:00Z", "value": 0},
  {"type": "HKCategoryTypeIdentifierMindfulSession", "start": "2024-03-06T08:00:00Z", "end": "2024-03-06T08:10:00Z", "value": 0},
  {"type": "HKCategoryTypeIdentifierMindfulSession", "start": "2024-03-07T08:00:00Z", "end": "2024-03-07T08:10:00Z", "value": 0}
 ],
 "characteristics": {"biologicalSex": "female", "bloodType": "AB-", "dateOfBirth": "1990-06-15"},
 "activitySummaries": [
  {"date": "2024-03-05", "activeEnergyBurned": 523.9, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 30.5,
   "appleExerciseTimeGoal": 30, "appleStandHours": 10, "appleStandHoursGoal": 12},
  {"date": "2024-03-06", "activeEnergyBurned": 100, "activeEnergyBurnedGoal": 500, "appleExerciseTime": 5,
   "appleExerciseTimeGoal": 30, "appleStandHours": 3, "appleStandHoursGoal": 12}]
})";

// Ten locations share each minute: index 95 gives 07:09 and index 249 gives 07:24, inside the run
// that ends at 07:30. Timestamps therefore tie within a minute, and only the latitude, which grows
// by 0.0001 per location, tells whether the order was kept.
ns::Value routeRecord() {
  ns::Value locations = ns::Value::array();
  for (int i = 0; i < 250; ++i) {
    locations.push_back(ns::Value{{"latitude", 52.5 + i * 1e-4}, {"longitude", 13.4}, {"altitude", 34},
                                  {"speed", 2.5}, {"speedAccuracy", 0.5},
                                  {"timestamp", "2024-03-05T07:" + std::string(i / 10 < 10 ? "0" : "") +
                                                    std::to_string(i / 10) + ":00Z"}});
  }
  return ns::Value{{"type", "HKWorkoutRouteTypeIdentifier"}, {"workout", kRunId}, {"start", "2024-03-05T07:00:00Z"},
                   {"end", "2024-03-05T07:30:00Z"}, {"locations", locations}};
}

class WorkoutsAndRecords : public ImportedStore {
 protected:
  // Keeps the base class from importing its own samples, so the counts and sums below follow from
  // this file's records alone.
  bool importsFixture() const override { return false; }
  void SetUp() override {
    ImportedStore::SetUp();
    // Local days are counted in this zone: 31 March 2024, for example, starts at 23:00 UTC on 30
    // March.
    setSetting("timeZone", "Europe/Berlin");
    ns::Value document = ns::Value::parse(kWorkoutsFixture);
    document["samples"].push_back(routeRecord());
    ns::Status imported = hk::HealthArchive(*store_).importJSON(document);
    // A fatal failure during set-up makes the framework skip the test body, so no test runs on a
    // store that was only partly filled.
    ASSERT_TRUE(imported.ok()) << imported.error().localizedDescription();
  }
  // Adds workouts of 20 minutes, one per hour from midnight UTC. The date is put together as text
  // with a fixed zero, so the day must be from 1 to 9 and the count at most 24.
  void addWorkouts(int count, int day) {
    ns::Value samples = ns::Value::array();
    for (int i = 0; i < count; ++i) {
      const std::string hour = (i < 10 ? "0" : "") + std::to_string(i);
      samples.push_back(ns::Value{{"type", "HKWorkoutTypeIdentifier"},
                                  {"start", "2024-04-0" + std::to_string(day) + "T" + hour + ":00:00Z"},
                                  {"end", "2024-04-0" + std::to_string(day) + "T" + hour + ":20:00Z"},
                                  {"activityType", 52}});
    }
    ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(ns::Value{{"samples", samples}}).ok());
  }
  // A successful answer turns into a fixed text that matches no expected message, so a call that
  // should have failed shows up as a readable difference.
  static std::string errorText(const ns::Value& answer) {
    return answer[0].is_object() ? answer[0].value("message", std::string()) : std::string("not an error");
  }
};

struct DaySumCase {
  const char* name;
  const char* date;
  double steps;
};
// The test framework finds this overload through the argument's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const DaySumCase& c, std::ostream* os) { *os << c.name; }

class StepDays : public WorkoutsAndRecords, public ::testing::WithParamInterface<DaySumCase> {};

// The spring day runs from 23:00 UTC on 30 March to 22:00 UTC on 31 March and holds 100 + 200 =
// 300; the 400 at 22:30 UTC belongs to 1 April. The autumn day runs from 22:00 UTC on 26 October
// to 23:00 UTC on 27 October and holds 10 + 20 = 30. Adding a fixed 24 hours to the start would
// give 700 and 10 instead.
TEST_P(StepDays, SumTheDeviceDayWhateverItsLength) {
  ns::Value answer = call("getStepCount", ns::Value{{"date", GetParam().date}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  EXPECT_EQ(answer[1]["value"].get<double>(), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(BerlinClockChanges, StepDays,
                         ::testing::Values(DaySumCase{"SpringDayOf23Hours", "2024-03-31T12:00:00.000+0200", 300},
                                           DaySumCase{"DayAfterSpring", "2024-04-01T12:00:00.000+0200", 400},
                                           DaySumCase{"AutumnDayOf25Hours", "2024-10-27T12:00:00.000+0100", 30},
                                           DaySumCase{"DayAfterAutumn", "2024-10-28T12:00:00.000+0100", 40}),
                         CaseName());

TEST_F(WorkoutsAndRecords, DailyStepSamplesAreWholeDaysOfMinutesAcrossBothChanges) {
  // A period of 1440 minutes is a fixed 24 hours: across the spring change the first bucket ends
  // at 01:00 of the next local day, so it holds the step of 00:30 too.
  ns::Value spring = call("getDailyStepCountSamples",
                          ns::Value{{"startDate", "2024-03-31T00:00:00.000+0100"},
                                    {"endDate", "2024-04-02T00:00:00.000+0200"}, {"period", 1440}, {"ascending", true}});
  ASSERT_TRUE(spring[0].is_null()) << spring.dump();
  // The range reaches into a second bucket that starts at 01:00 on 1 April. It holds no steps, and
  // buckets without steps are left out.
  ASSERT_EQ(spring[1].size(), 1u) << spring.dump();
  // All three spring samples fall into the first 24 hours: 100 + 200 + 400.
  EXPECT_EQ(spring[1][0]["value"].get<double>(), 700);
  EXPECT_EQ(spring[1][0]["startDate"], "2024-03-31T00:00:00.000+0100");
  EXPECT_EQ(spring[1][0]["endDate"], "2024-04-01T01:00:00.000+0200");
  // Hourly by default, newest first.
  ns::Value autumn = call("getDailyStepCountSamples",
                          ns::Value{{"startDate", "2024-10-27T00:00:00.000+0200"},
                                    {"endDate", "2024-10-29T00:00:00.000+0100"}});
  ASSERT_TRUE(autumn[0].is_null()) << autumn.dump();
  std::vector<double> values;
  for (const ns::Value& bucket : autumn[1]) values.push_back(bucket["value"].get<double>());
  // The range covers 49 hours, but only the three hours with steps are returned. The samples lie
  // at 00:30 and 23:30 on 27 October and at 00:30 on 28 October, local time, so the oldest bucket
  // comes last.
  EXPECT_EQ(values, (std::vector<double>{40, 20, 10}));
  EXPECT_EQ(autumn[1][2]["startDate"], "2024-10-27T00:00:00.000+0200");
}

// A period longer than the range is one bucket from the start, as long as the period says; the
// longest the option reader gives (2^32 - 1 minutes) included.
TEST_F(WorkoutsAndRecords, BucketPeriodsLongerThanTheRangeGiveOneBucket) {
  const ns::Date start = *health::parseISO8601DateFromString("2024-03-31T00:00:00.000+0100");
  // The first number is passed as the option and the second is the length expected of the bucket.
  // They differ only for 1e12, which is cut to 4294967295.
  struct Period {
    double option;
    double minutes;
  };
  // The range is 47 hours, or 2820 minutes, because its first day lacks an hour; all three periods
  // are far longer.
  for (Period period : {Period{4'000'001, 4'000'001}, Period{5'000'000, 5'000'000}, Period{1e12, 4294967295.0}}) {
    ns::Value answer = call("getDailyStepCountSamples",
                            ns::Value{{"startDate", "2024-03-31T00:00:00.000+0100"},
                                      {"endDate", "2024-04-02T00:00:00.000+0200"}, {"period", period.option}});
    ASSERT_TRUE(answer[0].is_null()) << period.option << ": " << answer.dump();
    ASSERT_EQ(answer[1].size(), 1u) << answer.dump();
    EXPECT_EQ(answer[1][0]["value"].get<double>(), 700);
    EXPECT_EQ(answer[1][0]["startDate"], "2024-03-31T00:00:00.000+0100");
    // The bucket's end is not cut to the end of the range. The longest period comes to
    // 257698037700 seconds, more than 32 bits can hold, so the product is formed in floating
    // point.
    EXPECT_EQ(answer[1][0]["endDate"], health::dateValue(start.adding(period.minutes * 60))) << period.option;
  }
}

TEST_F(WorkoutsAndRecords, BucketedSumsAndDaySumsRefuseMissingDates) {
  // A date that cannot be parsed is reported by this method as if it were missing, while the day
  // sum below has a message of its own for a date it cannot read.
  EXPECT_EQ(errorText(call("getActiveEnergyBurned", ns::Value{{"startDate", "yesterday"}})),
            "startDate is required in options");
  EXPECT_EQ(errorText(call("getStepCount", ns::Value{{"date", "2024-13-01"}})),
            "could not parse date from options.date");
}

TEST_F(WorkoutsAndRecords, AnchoredWorkoutsPageWithTheReturnedAnchor) {
  // With neither anchor nor limit the query starts from the beginning and returns both fixture
  // workouts.
  ns::Value first = call("getAnchoredWorkouts", ns::Value::object());
  ASSERT_TRUE(first[0].is_null()) << first.dump();
  ASSERT_EQ(first[1]["data"].size(), 2u);
  const ns::Value& run = first[1]["data"][0];
  EXPECT_EQ(run["id"], kRunId);
  EXPECT_EQ(run["activityName"], "Running");
  // The length is simply end minus start, 30 minutes of 60 seconds; the event recorded at 07:10
  // takes nothing off.
  EXPECT_EQ(run["duration"].get<double>(), 1800);
  EXPECT_NEAR(run["calories"].get<double>(), 300, 1e-9);
  EXPECT_EQ(run["workoutEvents"].size(), 1u);
  // A workout without metadata answers null here, whereas a route without metadata answers an
  // empty object.
  EXPECT_TRUE(run["metadata"].is_null());

  // Nothing new: an empty page that still carries an anchor.
  ns::Value again = call("getAnchoredWorkouts", ns::Value{{"anchor", first[1]["anchor"]}});
  ASSERT_TRUE(again[0].is_null()) << again.dump();
  EXPECT_TRUE(again[1]["data"].empty());

  addWorkouts(5, 2);
  // This anchor was taken before the five workouts were added, so exactly those five count as new.
  std::string anchor = first[1]["anchor"].get<std::string>();
  std::vector<std::size_t> pages;
  for (int page = 0; page < 4; ++page) {
    // Each page has to continue from the anchor of the page before it. Five new workouts at two a
    // page give 2, 2 and 1, and the fourth request finds nothing left but still returns an anchor.
    ns::Value next = call("getAnchoredWorkouts", ns::Value{{"anchor", anchor}, {"limit", 2}});
    ASSERT_TRUE(next[0].is_null()) << next.dump();
    for (const ns::Value& workout : next[1]["data"]) {
      // The two fixture workouts lie before the starting anchor and must not turn up again.
      EXPECT_NE(workout["id"], kRunId);
      EXPECT_NE(workout["id"], kSwimId);
    }
    pages.push_back(next[1]["data"].size());
    anchor = next[1]["anchor"].get<std::string>();
  }
  EXPECT_EQ(pages, (std::vector<std::size_t>{2, 2, 1, 0}));
}

TEST_F(WorkoutsAndRecords, RouteAnswersOnceWithEveryLocationInOrder) {
  std::string queue;
  ns::Value answer = call("getWorkoutRouteSamples", ns::Value{{"id", kRunId}}, &queue);
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  const ns::Value& data = answer[1]["data"];
  // The locations reach the module in several batches, yet the caller gets one answer holding all
  // of them. The first and last latitudes, 52.5 and 52.5249, show that the batches were joined in
  // order.
  ASSERT_EQ(data["locations"].size(), 250u);
  EXPECT_NEAR(data["locations"][0]["latitude"].get<double>(), 52.5, 1e-9);
  EXPECT_NEAR(data["locations"][249]["latitude"].get<double>(), 52.5 + 249e-4, 1e-9);
  EXPECT_EQ(data["locations"][0]["speedAccuracy"].get<double>(), 0.5);
  EXPECT_EQ(data["metadata"], ns::Value::object());
  EXPECT_TRUE(answer[1]["anchor"].is_string());
  EXPECT_EQ(queue, kStoreQueue);
}

TEST_F(WorkoutsAndRecords, RouteFailuresAnswerOnceWithTheirMessage) {
  const std::string noRoute = "error getting samples. Activity possibly does not have a route.";
  // A workout without a route and an id that belongs to no workout give the same message, so a
  // caller cannot tell the two apart.
  EXPECT_EQ(errorText(call("getWorkoutRouteSamples", ns::Value{{"id", kSwimId}})), noRoute);
  EXPECT_EQ(errorText(call("getWorkoutRouteSamples",
                           ns::Value{{"id", "33333333-3333-4333-8333-333333333333"}})),
            noRoute);
  // Text that is not a UUID is treated like an absent id, and so is null; only a value of another
  // kind gets the conversion message.
  EXPECT_EQ(errorText(call("getWorkoutRouteSamples", ns::Value{{"id", "not-a-uuid"}})), "An id is required");
  EXPECT_EQ(errorText(call("getWorkoutRouteSamples", ns::Value{{"id", nullptr}})), "An id is required");
  // An id that is not text cannot be converted at all.
  for (const ns::Value& id : {ns::Value(42), ns::Value(true), ns::Value{{"uuid", kRunId}}, ns::Value::array({kRunId})}) {
    EXPECT_EQ(errorText(call("getWorkoutRouteSamples", ns::Value{{"id", id}})), "Error converting id to uuid")
        << id.dump();
  }
  // The failure is injected last, so the cases above run against the working query. The text is
  // searched for the usual message and not compared whole, which leaves room for further detail in
  // it.
  hk::testing::failQueries(hk::testing::QueryKind::workoutRoute, ns::Error::make("HKErrorDomain", 1, "route unreadable"));
  ns::Value failed = call("getWorkoutRouteSamples", ns::Value{{"id", kRunId}});
  EXPECT_NE(errorText(failed).find(noRoute), std::string::npos) << failed.dump();
}

TEST_F(WorkoutsAndRecords, SleepSamplesNameTheirStages) {
  ns::Value answer = call("getSleepSamples",
                          ns::Value{{"startDate", "2024-03-05T00:00:00.000+0100"}, {"ascending", true}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  // The fixture stores the stages as 3, 5 and 2 in order of time. Ascending order keeps that
  // sequence, so the names can be compared position by position.
  std::vector<std::string> stages;
  for (const ns::Value& sample : answer[1]) stages.push_back(sample["value"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"CORE", "REM", "AWAKE"}));
  // The sample starts at 22:00 UTC, which is 23:00 in Berlin before the spring change.
  EXPECT_EQ(answer[1][0]["startDate"], "2024-03-05T23:00:00.000+0100");
  EXPECT_EQ(errorText(call("getSleepSamples", ns::Value::object())), "startDate is required in options");
}

TEST_F(WorkoutsAndRecords, CharacteristicsReadTheUsersValues) {
  std::string queue;
  EXPECT_EQ(call("getBiologicalSex", nullptr), (ns::Value{nullptr, {{"value", "female"}}}));
  EXPECT_EQ(call("getBloodType", nullptr), (ns::Value{nullptr, {{"value", "AB-"}}}));
  // The age counts completed years, so the clock is placed on the day before the birthday and then
  // on the birthday itself: 33 on 14 June 2024 and 34 on 15 June.
  ns::Clock::setVirtual(*health::parseISO8601DateFromString("2024-06-14T12:00:00.000+0200"));
  ns::Value before = call("getDateOfBirth", nullptr);
  ns::Clock::setVirtual(*health::parseISO8601DateFromString("2024-06-15T12:00:00.000+0200"));
  ns::Value on = call("getDateOfBirth", nullptr);
  // The birth date has no time of day and is given as local midnight, with the summer offset that
  // applied in June 1990.
  EXPECT_EQ(before, (ns::Value{nullptr, {{"value", "1990-06-15T00:00:00.000+0200"}, {"age", 33}}}));
  EXPECT_EQ(on[1]["age"], 34);
  // A birth date in 2030 lies after the virtual present and has to give an age of 0, not a
  // negative one. Values that are not set are answered as text, not as an error.
  ASSERT_TRUE(store_->setCharacteristics(hk::Characteristics{hk::BiologicalSex::notSet, hk::BloodType::notSet,
                                                             hk::DayComponents{1, 2030, 1, 1}}).ok());
  EXPECT_EQ(call("getDateOfBirth", nullptr)[1]["age"], 0);
  EXPECT_EQ(call("getBloodType", nullptr), (ns::Value{nullptr, {{"value", "unknown"}}}));
  // The virtual clock is shared by the whole process, so it has to be put back before other tests
  // ask for the time.
  ns::Clock::useReal();
}

// Start and end are on the same day but in reverse order, 23:59 and 00:01. One summary still comes
// back, so only the calendar day of each limit counts.
TEST_F(WorkoutsAndRecords, ActivitySummariesTruncateToWholeNumbers) {
  ns::Value answer = call("getActivitySummary",
                          ns::Value{{"startDate", "2024-03-05T23:59:00.000+0100"},
                                    {"endDate", "2024-03-05T00:01:00.000+0100"}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_EQ(answer[1].size(), 1u);
  // The fraction is dropped, not rounded: 523.9 gives 523 where rounding would give 524, and 30.5
  // gives 30.
  EXPECT_EQ(answer[1][0]["activeEnergyBurned"], 523);
  EXPECT_EQ(answer[1][0]["appleExerciseTime"], 30);
  EXPECT_EQ(errorText(call("getActivitySummary", ns::Value::object())), "startDate is required in options");
}

TEST_F(WorkoutsAndRecords, MindfulSessionsNewestFirstAndCheckedSaves) {
  ns::Clock::setVirtual(*health::parseISO8601DateFromString("2024-03-08T12:00:00.000+0100"));
  ns::Value listed = call("getMindfulSession", ns::Value{{"limit", 2.7}});
  ASSERT_TRUE(listed[0].is_null()) << listed.dump();
  // A fractional limit is cut to a whole number, so 2.7 returns two of the three stored sessions,
  // starting with the one of 7 March.
  ASSERT_EQ(listed[1].size(), 2u);
  EXPECT_EQ(listed[1][0]["startDate"], "2024-03-07T09:00:00.000+0100");
  // Only the start is required here: a session without an end and without a value is still saved.
  EXPECT_EQ(call("saveMindfulSession", ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"}}),
            (ns::Value{nullptr, 0}));
  EXPECT_EQ(errorText(call("saveMindfulSession",
                           ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"},
                                     {"endDate", "2024-03-08T09:00:00.000+0100"}})),
            "endDate must not be before startDate");
  // A number as large as 1e300 fits no integer type, so it has to be refused before it is
  // converted to a category value.
  EXPECT_EQ(errorText(call("saveMindfulSession",
                           ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"}, {"value", 1e300}})),
            "value must be a number within the range of a category value");
  EXPECT_EQ(errorText(call("saveMindfulSession", ns::Value{{"endDate", "2024-03-08T09:00:00.000+0100"}})),
            "startDate and endDate are required in options");
  // Three sessions from the fixture and the one saved above make four, which shows that the
  // refused saves stored nothing.
  EXPECT_EQ(call("getMindfulSession", ns::Value::object())[1].size(), 4u);
  ns::Clock::useReal();
}

TEST_F(WorkoutsAndRecords, SavesRefuseBadDatesAndGetSamplesAnUnfittingUnit) {
  // A date that cannot be parsed counts as missing, so it gets the message for absent dates. The
  // order of the two dates matters only once both have been read.
  EXPECT_EQ(errorText(call("saveSteps", ns::Value{{"value", 5}, {"startDate", "soon"}})),
            "startDate and endDate are required in options");
  EXPECT_EQ(errorText(call("saveSteps",
                           ns::Value{{"value", 5}, {"startDate", "2024-03-08T10:00:00.000+0100"},
                                     {"endDate", "2024-03-08T09:00:00.000+0100"}})),
            "endDate must not be before startDate");
  EXPECT_EQ(errorText(call("saveWorkout", ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"},
                                                                 {"endDate", "later"}})),
            "startDate and endDate are required in options");
  // Without an end there is no workout to store (the one listed below is the only one that day).
  EXPECT_EQ(errorText(call("saveWorkout", ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"}, {"type", "Running"}})),
            "startDate and endDate are required in options");
  EXPECT_EQ(errorText(call("saveWorkout", ns::Value{{"endDate", "2024-03-08T11:00:00.000+0100"}})),
            "startDate and endDate are required in options");
  ns::Value saved = call("saveWorkout", ns::Value{{"startDate", "2024-03-08T10:00:00.000+0100"},
                                                  {"endDate", "2024-03-08T11:00:00.000+0100"}});
  // A successful save answers with the identifier of the new workout, which is compared with the
  // listed one further down.
  ASSERT_TRUE(saved[1].is_string()) << saved.dump();
  // Heart rate in the default count unit does not fit: an error, not an empty list.
  ns::Value samples = call("getSamples",
                           ns::Value{{"type", "HeartRate"}, {"startDate", "2024-03-01T00:00:00.000+0100"}});
  // The message is searched for its opening words only, because the text after the colon comes
  // from the failed query.
  EXPECT_NE(errorText(samples).find("error getting samples:"), std::string::npos) << samples.dump();
  ns::Value workouts = call("getSamples", ns::Value{{"type", "Workout"},
                                                                 {"startDate", "2024-03-08T00:00:00.000+0100"},
                                                                 {"endDate", "2024-03-09T00:00:00.000+0100"}});
  // One workout on that day means that the refused saves above left nothing behind.
  ASSERT_EQ(workouts[1].size(), 1u) << workouts.dump();
  EXPECT_EQ(workouts[1][0]["id"], saved[1]);
  // The workout was saved without a type, so this is the activity number given by default.
  EXPECT_EQ(workouts[1][0]["activityId"], 1);
}

TEST_F(WorkoutsAndRecords, ClinicalRecordTypesAreCheckedByName) {
  EXPECT_EQ(errorText(call("getClinicalRecords", ns::Value::object())), "type is required in options");
  // Names are matched with their case: allergyRecord is refused although AllergyRecord is known.
  // Searching from position 0 only makes this a test for a prefix.
  EXPECT_EQ(errorText(call("getClinicalRecords", ns::Value{{"type", "allergyRecord"}})).rfind("invalid type", 0),
            0u);
  // The type is checked before the dates, so reaching the message about startDate proves that the
  // name was accepted.
  EXPECT_EQ(errorText(call("getClinicalRecords", ns::Value{{"type", "AllergyRecord"}})),
            "startDate is required in options");
}

}  // namespace
