/*
 * Pins the lookup tables of the health module: unit names, workout types, workout events, event
 * names and sample types. Each test keeps its own copy of the expected entries and compares the
 * module's answers with it, including what unknown names or numbers give. Order counts as well as
 * content, because several checks pair entries by index, so an entry added to the module has to be
 * added here in the same place.
 */
#include "health/HealthEvents.h"
#include "health/SampleTypeNames.h"
#include "health/UnitTable.h"
#include "health/WorkoutTypes.h"

#include "TempDevice.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(UnitTable, EveryNameGivesItsUnitAndNothingElseMatches) {
  struct Case {
    const char* name;
    const char* unit;
  };
  const Case cases[] = {
      {"gram", "g"}, {"kg", "kg"}, {"stone", "st"}, {"pound", "lb"}, {"meter", "m"}, {"cm", "cm"},
      {"inch", "in"}, {"mile", "mi"}, {"foot", "ft"}, {"second", "s"}, {"minute", "min"},
      {"hour", "hr"}, {"day", "d"}, {"joule", "J"}, {"calorie", "cal"}, {"count", "count"},
      {"percent", "%"}, {"bpm", "count/min"}, {"fahrenheit", "degF"}, {"celsius", "degC"},
      {"mmhg", "mmHg"}, {"mmolPerL", "mmol<180.15588000005408>/L"}, {"literPerMinute", "L/min"},
      {"mgPerdL", "mg/dL"}, {"mlPerKgMin", "mL/kg*min"},
  };
  const hk::Unit fallback = hk::Unit::meterUnit();
  // Must hold before the loop indexes both tables together. It also catches a unit added to the
  // module but not listed here.
  ASSERT_EQ(health::unitNames().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(health::unitNames()[i].name, cases[i].name);
    auto expected = hk::Unit::unitFromString(cases[i].unit);
    ASSERT_TRUE(expected.ok()) << cases[i].unit;
    // The name is looked up under the key "unit" of the options, and the fallback is given too, so
    // the comparison with the expected unit shows which of them was used.
    auto unit = health::hkUnitFromOptions({{"unit", cases[i].name}}, "unit", fallback);
    ASSERT_TRUE(unit.has_value()) << cases[i].name;
    EXPECT_TRUE(*unit == *expected) << cases[i].name << " gave " << unit->unitString();
  }
  // "bpm" is a rate, "count" a bare count.
  EXPECT_FALSE(*health::hkUnitFromOptions({{"unit", "bpm"}}, "unit", fallback) ==
               *health::hkUnitFromOptions({{"unit", "count"}}, "unit", fallback));
  // Near misses: wrong case, a longer name, a unit string in place of its name, empty text and
  // values that are not text. None of them matches, so each gives the fallback.
  for (ns::Value other : {ns::Value("KG"), ns::Value("kilogram"), ns::Value("mg/dL"), ns::Value(""),
                          ns::Value(9), ns::Value(true), ns::Value(nullptr)}) {
    auto unit = health::hkUnitFromOptions({{"unit", other}}, "unit", fallback);
    ASSERT_TRUE(unit.has_value()) << other.dump();
    EXPECT_TRUE(*unit == fallback) << other.dump();
    // With no fallback to return, an unknown name gives no unit at all, and callers that pass none
    // have to handle that.
    EXPECT_FALSE(health::hkUnitFromOptions({{"unit", other}}, "unit", std::nullopt).has_value());
  }
}

TEST(WorkoutTypes, EveryNameMapsToItsNumberAndBack) {
  // The position in this list is the expected number less one, following HealthKit's numbering
  // from 1. Running is at index 36 and has to map to 37, so inserting a name in the middle would
  // shift all that follow.
  const char* names[] = {
      "AmericanFootball", "Archery", "AustralianFootball", "Badminton", "Baseball", "Basketball",
      "Bowling", "Boxing", "Climbing", "Cricket", "CrossTraining", "Curling", "Cycling", "Dance",
      "DanceInspiredTraining", "Elliptical", "EquestrianSports", "Fencing", "Fishing",
      "FunctionalStrengthTraining", "Golf", "Gymnastics", "Handball", "Hiking", "Hockey", "Hunting",
      "Lacrosse", "MartialArts", "MindAndBody", "MixedMetabolicCardioTraining", "PaddleSports", "Play",
      "PreparationAndRecovery", "Racquetball", "Rowing", "Rugby", "Running", "Sailing", "SkatingSports",
      "SnowSports", "Soccer", "Softball", "Squash", "StairClimbing", "SurfingSports", "Swimming",
      "TableTennis", "Tennis", "TrackAndField", "TraditionalStrengthTraining", "Volleyball", "Walking",
      "WaterFitness", "WaterPolo", "WaterSports", "Wrestling", "Yoga", "Barre", "CoreTraining",
      "CrossCountrySkiing", "DownhillSkiing", "Flexibility", "HighIntensityIntervalTraining", "JumpRope",
      "Kickboxing", "Pilates", "Snowboarding", "Stairs", "StepTraining", "WheelchairWalkPace",
      "WheelchairRunPace", "TaiChi", "MixedCardio", "HandCycling", "DiscSports", "FitnessGaming",
      "CardioDance", "SocialDance", "Pickleball", "Cooldown",
  };
  const auto& dictionary = health::getStringToWorkoutActivityTypeDictionary();
  // Equal addresses show that each call returns the same dictionary instead of building a new one.
  EXPECT_EQ(&dictionary, &health::getStringToWorkoutActivityTypeDictionary());
  // The 80 names above and "Other".
  ASSERT_EQ(dictionary.size(), 81u);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::uint64_t value = i + 1;
    EXPECT_EQ(health::hkWorkoutActivityTypeFromOptions({{"type", names[i]}}, "type", 0), value) << names[i];
    EXPECT_EQ(health::stringForHKWorkoutActivityType(static_cast<std::int64_t>(value)), names[i]);
  }
  EXPECT_EQ(health::hkWorkoutActivityTypeFromOptions({{"type", "Other"}}, "type", 0), 3000u);
  // Numbers outside 1 to 80 all read as "Other", among them 0, a negative one and the 3000 that
  // "Other" itself maps to.
  for (std::int64_t unnamed : {0, 81, 82, 3000, -1}) {
    EXPECT_EQ(health::stringForHKWorkoutActivityType(unnamed), "Other") << unnamed;
  }
  // Only an exactly spelled name is accepted. 37 is the number of Running, yet given as a number
  // it yields the fallback, here 52.
  for (ns::Value other : {ns::Value("running"), ns::Value(37), ns::Value(nullptr)}) {
    EXPECT_EQ(health::hkWorkoutActivityTypeFromOptions({{"type", other}}, "type", 52), 52u) << other.dump();
  }
}

class WorkoutEvents : public TempDevice {};

TEST_F(WorkoutEvents, EveryTypeIsNamedAndKeepsItsNumber) {
  // A number without a name, such as 4, gets an empty name but still appears in eventTypeInt, so
  // no event is lost from the list.
  const std::pair<std::int64_t, const char*> named[] = {
      {1, "pause"}, {2, "resume"}, {3, "lap"}, {4, ""}, {5, "motion paused"},
      {6, "motion resumed"}, {7, "segment"}, {8, "pause or resume request"}, {9, ""}, {0, ""}, {-3, ""},
  };
  std::vector<health::WorkoutEvent> events;
  // The dates are seconds since 1970: 1709647629.120 is 14:07:09.120 UTC on 2024-03-05. The
  // fraction shows that milliseconds survive, and the whole second of the end shows that they are
  // written even when zero.
  for (auto [type, name] : named) events.push_back({type, ns::Date{1709647629.120}, ns::Date{1709647689}});
  ns::Value formatted = health::formatWorkoutEvents(events);
  ASSERT_EQ(formatted.size(), std::size(named));
  for (std::size_t i = 0; i < std::size(named); ++i) {
    EXPECT_EQ(formatted[i]["eventTypeInt"], named[i].first);
    EXPECT_EQ(formatted[i]["eventType"], named[i].second);
    EXPECT_EQ(formatted[i]["startDate"], "2024-03-05T14:07:09.120+0000");
    EXPECT_EQ(formatted[i]["endDate"], "2024-03-05T14:08:09.000+0000");
  }
  // No events give an empty array, not null.
  EXPECT_EQ(health::formatWorkoutEvents({}), ns::Value::array());
}

TEST(HealthEventNames, KindsTimesTemplatesThenSteps) {
  std::vector<std::string> names = health::supportedEvents();
  // 24 kinds with 6 names each make 144, and the single step event at the end makes 145.
  ASSERT_EQ(names.size(), 145u);
  // A set drops duplicates, so an equal size proves that the names are all different.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 145u);
  const char* suffixes[] = {":new", ":failure", ":enabled", ":sample", ":setup:success", ":setup:failure"};
  const auto kinds = health::healthEventTypeNames();
  ASSERT_EQ(kinds.size(), 24u);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (std::size_t t = 0; t < std::size(suffixes); ++t) {
      // The names are grouped by kind, six to a group, so kind k has its suffix t at k * 6 + t.
      // The last kind, 23, therefore starts at 138.
      EXPECT_EQ(names[k * 6 + t], "healthKit:" + std::string(kinds[k]) + suffixes[t]);
    }
  }
  EXPECT_EQ(names.front(), "healthKit:ActiveEnergyBurned:new");
  EXPECT_EQ(names[1], "healthKit:ActiveEnergyBurned:failure");
  EXPECT_EQ(names[138], "healthKit:InsulinDelivery:new");
  EXPECT_EQ(names.back(), "change:steps");
}

class SampleTypeNames : public TempDevice {};

TEST_F(SampleTypeNames, QuantityAndClinicalNames) {
  // A name does not always repeat in its identifier: Running gives the walking and running
  // distance, and StairClimbing gives flights climbed. Walking and StepCount share one type, so a
  // name cannot be recovered from its type.
  const std::pair<const char*, const char*> quantities[] = {
      {"ActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned"},
      {"BasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned"},
      {"Cycling", "HKQuantityTypeIdentifierDistanceCycling"},
      {"HeartRate", "HKQuantityTypeIdentifierHeartRate"},
      {"HeartRateVariabilitySDNN", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN"},
      {"RestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate"},
      {"Running", "HKQuantityTypeIdentifierDistanceWalkingRunning"},
      {"StairClimbing", "HKQuantityTypeIdentifierFlightsClimbed"},
      {"StepCount", "HKQuantityTypeIdentifierStepCount"},
      {"Swimming", "HKQuantityTypeIdentifierDistanceSwimming"},
      {"Vo2Max", "HKQuantityTypeIdentifierVO2Max"},
      {"Walking", "HKQuantityTypeIdentifierStepCount"},
  };
  for (auto [name, identifier] : quantities) {
    const hk::ObjectType* type = health::quantityTypeFromName(name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->identifier(), identifier);
  }
  // Names outside the quantity table give the workout type, not null, so a misspelling such as
  // "stepcount" is not reported as an error.
  for (const char* other : {"Workout", "Sleep", "stepcount", ""}) {
    EXPECT_EQ(health::quantityTypeFromName(other), hk::ObjectType::workoutType()) << other;
  }
  for (const char* clinical : {"AllergyRecord", "ConditionRecord", "ImmunizationRecord", "LabResultRecord",
                               "MedicationRecord", "ProcedureRecord", "VitalSignRecord", "CoverageRecord"}) {
    const hk::ObjectType* type = health::clinicalTypeFromName(clinical);
    ASSERT_NE(type, nullptr) << clinical;
    EXPECT_EQ(type->identifier(), std::string("HKClinicalTypeIdentifier") + clinical);
  }
  // Clinical names behave differently: an unknown one, even if only the case is wrong, gives null,
  // and callers have to check for it.
  EXPECT_EQ(health::clinicalTypeFromName("allergyRecord"), nullptr);

  ns::Value three = {1, 2, 3};
  // The address is kept to show that the array is reversed in place and that the returned
  // reference is the argument itself.
  const ns::Value* before = &three;
  EXPECT_EQ(&health::reverseNSMutableArray(three), before);
  EXPECT_EQ(three, (ns::Value{3, 2, 1}));
  ns::Value one = {1};
  EXPECT_EQ(health::reverseNSMutableArray(one), (ns::Value{1}));
}

}  // namespace
