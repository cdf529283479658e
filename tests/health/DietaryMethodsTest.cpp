/*
 * Exercises the saving and reading of food and water through the module's JavaScript-named
 * methods, against a health store held by the fixture. A test saves through a method or imports
 * samples, checks the answer (an array of error, then result), and reads the data back through the
 * read methods or as food correlations. The later part runs a table of failing calls through one
 * parameterised test, which checks the error and the log and that no protein or water was stored.
 * Query failures are injected through free functions, so that test resets them before it reads
 * back.
 */
#include "ImportedStore.h"

#include "health/HealthDates.h"
#include "platform/healthkit/HealthError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

using ::testing::HasSubstr;
using Method = std::string_view;  // an exported method's JavaScript name, as the fixture calls it

constexpr const char* kDietaryMeal = "2024-03-10T08:15:00.000+0530";
// Local midnight of the meal's day, so the meal lies after the start. No unit is given, so a read
// answers in its default unit.
const ns::Value kDietaryFromMeal = {{"startDate", "2024-03-10T00:00:00.000+0530"}};

class DietaryMethods : public ImportedStore {
 protected:
  // The tests compare exact counts and sums, which samples beyond their own would upset.
  bool importsFixture() const override { return false; }

  // The food correlations of the store, each as its members' values in their types' default units
  // by type, with the correlation's own metadata.
  struct SavedFood {
    std::map<std::string, double> nutrients;
    ns::Value metadata;
  };
  // Turns the asynchronous correlation fetch into a return value by waiting on a promise that the
  // completion fills. Reading correlations shows how nutrients were grouped into a food, which the
  // per-nutrient read methods can't show.
  std::vector<SavedFood> savedFoods() {
    // Shared with the completion, because the waiting thread can wake and return while the
    // completion is still inside set_value.
    auto found = std::make_shared<std::promise<std::vector<SavedFood>>>();
    module->fetchCorrelationSamplesOfType(
        hk::ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierFood"), hk::Unit::gramUnit(),
        std::nullopt, true, 0,
        [found](std::optional<std::vector<health::CorrelationRecord>> records, hk::OptionalError) {
          std::vector<SavedFood> foods;
          // A failed fetch has no records and counts as an empty list, so it shows up as a wrong
          // number of foods in the calling test.
          for (const health::CorrelationRecord& record : records.value_or(std::vector<health::CorrelationRecord>{})) {
            SavedFood food;
            food.metadata = record.correlation->metadata() ? hk::metadataToValue(*record.correlation->metadata())
                                                           : ns::Value(nullptr);
            for (const hk::SamplePtr& member : record.correlation->objects()) {
              const auto* quantity = dynamic_cast<const hk::QuantitySample*>(member.get());
              // A member that isn't a quantity sample has no amount to convert and is left out.
              if (quantity == nullptr) continue;
              ns::Result<double> amount = quantity->quantity().doubleValueForUnit(member->sampleType()->canonicalUnit());
              // A failed conversion is kept as -1, which can't match an expected amount, as those
              // are above 0. Two members of one type would leave one entry, the later one's.
              food.nutrients[member->sampleType()->identifier()] = amount ? *amount : -1;
            }
            foods.push_back(std::move(food));
          }
          found->set_value(std::move(foods));
        });
    auto future = found->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }
};

TEST_F(DietaryMethods, AFoodIsOneCorrelationReadBackPerNutrient) {
  std::string queue;
  // The last three entries must not affect the store: sugar is 0 and sodium is negative, so
  // neither becomes a sample, and the unit is ignored, so protein stays 10 instead of being scaled
  // from kilograms.
  ns::Value saved = call("saveFood",
                         {{"foodName", "Porridge"}, {"mealType", "Breakfast"}, {"date", kDietaryMeal}, {"energy", 250},
                          {"protein", 10}, {"fiber", 4}, {"fatTotal", 5.5}, {"iron", 0.002}, {"sugar", 0},
                          {"sodium", -1}, {"unit", "kg"}},
                         &queue);
  EXPECT_EQ(saved, (ns::Value{nullptr, 1}));
  EXPECT_EQ(queue, kStoreQueue);

  const ns::Value meal = {{"HKFoodMeal", "Breakfast"}, {"HKFoodType", "Porridge"}};
  std::vector<SavedFood> foods = savedFoods();
  ASSERT_EQ(foods.size(), 1u);
  EXPECT_EQ(foods[0].metadata, meal);
  const std::map<std::string, double> expected = {
      {"HKQuantityTypeIdentifierDietaryEnergyConsumed", 250}, {"HKQuantityTypeIdentifierDietaryProtein", 10},
      {"HKQuantityTypeIdentifierDietaryFiber", 4},           {"HKQuantityTypeIdentifierDietaryFatTotal", 5.5},
      {"HKQuantityTypeIdentifierDietaryIron", 0.002},
  };
  // Comparing the whole map catches extra members too, so a stored sugar or sodium would fail
  // here.
  EXPECT_EQ(foods[0].nutrients, expected);

  struct Read {
    Method method;
    ns::Value options;
    double value;
  };
  // Energy is read twice: 250 without a unit, and 250 * 4184 = 1046000 in joules, which shows that
  // the default is the kilocalorie.
  for (const Read& read : {Read{"getEnergyConsumedSamples", kDietaryFromMeal, 250},
                           Read{"getEnergyConsumedSamples",
                                {{"startDate", "2024-03-10T00:00:00.000+0530"}, {"unit", "joule"}}, 250 * 4184.0},
                           Read{"getProteinSamples", kDietaryFromMeal, 10},
                           Read{"getFiberSamples", kDietaryFromMeal, 4},
                           Read{"getTotalFatSamples", kDietaryFromMeal, 5.5}}) {
    ns::Value answer = call(read.method, read.options, &queue);
    // An error answer has a single element, so index 1 is looked at only after index 0 is known to
    // be null.
    ASSERT_TRUE(answer[0].is_null()) << answer.dump();
    ASSERT_EQ(answer[1].size(), 1u) << answer.dump();
    EXPECT_NEAR(answer[1][0]["value"].get<double>(), read.value, 1e-6);
    EXPECT_EQ(answer[1][0]["startDate"], kDietaryMeal);
    EXPECT_EQ(answer[1][0]["endDate"], kDietaryMeal);
    // The name and meal type are on the nutrient's own sample as well as on the correlation
    // checked above.
    EXPECT_EQ(answer[1][0]["metadata"], meal);
    EXPECT_EQ(queue, kGlobalQueue);
  }
}

TEST_F(DietaryMethods, AFoodWithoutNameOrMealStoresNeither) {
  ASSERT_EQ(call("saveFood", {{"date", kDietaryMeal}, {"protein", 3}}), (ns::Value{nullptr, 1}));
  // A foodName of 7 isn't a string, so it is dropped while the save and the meal type still go
  // through.
  ASSERT_EQ(call("saveFood",
                 {{"date", "2024-03-10T12:00:00.000+0530"}, {"protein", 5}, {"mealType", "Lunch"}, {"foodName", 7}}),
            (ns::Value{nullptr, 1}));
  // The start equals the first meal's time, so finding 2 samples also shows that the start bound
  // is inclusive. Ascending order puts 08:15 at index 0 and 12:00 at index 1.
  ns::Value answer = call("getProteinSamples", {{"startDate", kDietaryMeal}, {"ascending", true}});
  ASSERT_EQ(answer[1].size(), 2u) << answer.dump();
  EXPECT_FALSE(answer[1][0].contains("metadata")) << answer.dump();
  EXPECT_EQ(answer[1][1]["metadata"], (ns::Value{{"HKFoodMeal", "Lunch"}}));
  std::vector<SavedFood> foods = savedFoods();
  ASSERT_EQ(foods.size(), 2u);
  EXPECT_TRUE(foods[0].metadata.is_null());
}

TEST_F(DietaryMethods, WaterIsSavedNowInLitresAndReadAsSamples) {
  // saveWater gets no date here and takes the current time, so the clock is pinned to make that
  // time known.
  ns::Clock::setVirtual(*health::parseISO8601DateFromString("2024-03-10T07:45:00.500+0530"));
  ns::Value saved = call("saveWater", {{"value", 0.5}});
  // Reset straight after the save, since a failing ASSERT leaves the test at once and would skip a
  // later reset.
  ns::Clock::useReal();
  EXPECT_EQ(saved, (ns::Value{nullptr, 1}));
  // A length unit is an error for protein samples, but this method ignores it and still answers
  // 0.5 litres.
  ns::Value answer = call("getWaterSamples",
                          {{"startDate", "2024-03-10T00:00:00.000+0530"}, {"unit", "cm"}});
  ASSERT_TRUE(answer[0].is_null()) << answer.dump();
  ASSERT_EQ(answer[1].size(), 1u);
  EXPECT_EQ(answer[1][0]["value"], 0.5);
  EXPECT_EQ(answer[1][0]["startDate"], "2024-03-10T07:45:00.500+0530");
  EXPECT_FALSE(answer[1][0].contains("metadata"));
}

// A day of 23 hours: the sum covers it from local midnight to local midnight.
TEST_F(DietaryMethods, ADaysWaterFollowsTheZonesShortDay) {
  setSetting("timeZone", "America/New_York");
  // New York changes to summer time on this date, so its day runs from 05:00Z to 04:00Z. The
  // samples at 04:50Z and 04:10Z lie ten minutes outside it, those at 05:10Z and 03:50Z ten
  // minutes inside. A fixed 24 hours would end at 05:00Z and add the last sample's 1 litre.
  ASSERT_TRUE(hk::HealthArchive(*store_).importJSON(ns::Value::parse(R"({"samples": [
    {"type": "HKQuantityTypeIdentifierDietaryWater", "start": "2024-03-10T04:50:00.000Z", "value": 2, "unit": "L"},
    {"type": "HKQuantityTypeIdentifierDietaryWater", "start": "2024-03-10T05:10:00.000Z", "value": 0.25, "unit": "L"},
    {"type": "HKQuantityTypeIdentifierDietaryWater", "start": "2024-03-11T03:50:00.000Z", "value": 0.5, "unit": "L"},
    {"type": "HKQuantityTypeIdentifierDietaryWater", "start": "2024-03-10T15:00:00.000Z", "value": 0.1, "unit": "L",
     "metadata": {"HKWasUserEntered": true}},
    {"type": "HKQuantityTypeIdentifierDietaryWater", "start": "2024-03-11T04:10:00.000Z", "value": 1, "unit": "L"}
  ]})")).ok());
  std::string queue;
  // The date only picks the day and doesn't cut the sum off at 14:30: 0.25 + 0.5 + 0.1 = 0.85.
  ns::Value all = call("getWater", {{"date", "2024-03-10T14:30:00.000-0400"}}, &queue);
  ASSERT_TRUE(all[0].is_null()) << all.dump();
  EXPECT_NEAR(all[1]["value"].get<double>(), 0.85, 1e-9);
  // The first and last sample of the day, each in the offset of its own moment.
  EXPECT_EQ(all[1]["startDate"], "2024-03-10T00:10:00.000-0500");
  EXPECT_EQ(all[1]["endDate"], "2024-03-10T23:50:00.000-0400");
  EXPECT_EQ(queue, kStoreQueue);
  // Drops the 0.1 marked as user entered, leaving 0.75. This moment is before the clock change and
  // still selects the same day.
  ns::Value tracked =
      call("getWater", {{"date", "2024-03-10T01:00:00.000-0500"}, {"includeManuallyAdded", false}});
  EXPECT_NEAR(tracked[1]["value"].get<double>(), 0.75, 1e-9) << tracked.dump();
}

TEST_F(DietaryMethods, ADayWithoutWaterIsZeroAtTheMomentAsked) {
  constexpr const char* kAfternoon = "2024-03-10T14:30:00.000+0530";
  EXPECT_EQ(call("getWater", {{"date", kAfternoon}}),
            (ns::Value{nullptr, {{"value", 0.0}, {"startDate", kAfternoon}, {"endDate", kAfternoon}}}));
}

// One failing call and its expected answer. Rows with a query kind in failing have valid options
// and depend on the injected failure; the others fail on their own input.
struct DietaryErrorCase {
  const char* name;
  Method method;
  ns::Value options;
  std::optional<hk::testing::QueryKind> failing;
  const char* message;     // what the answer's message starts with
  const char* logLine;     // "" when nothing is logged
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the case as
// raw bytes.
void PrintTo(const DietaryErrorCase& c, std::ostream* os) { *os << c.name; }

class DietaryErrors : public DietaryMethods, public ::testing::WithParamInterface<DietaryErrorCase> {};

TEST_P(DietaryErrors, AnswerOnceAndStoreNothing) {
  const DietaryErrorCase& c = GetParam();
  if (c.failing) {
    hk::testing::failQueries(*c.failing, hk::makeError(hk::ErrorCode::databaseInaccessible, "The store is locked"));
  }
  ns::LogCapture log;
  ns::Value answer = call(c.method, c.options);
  // A single element means an error with no result beside it.
  ASSERT_EQ(answer.size(), 1u) << answer.dump();
  EXPECT_THAT(answer[0]["message"].get<std::string>(), ::testing::StartsWith(c.message));
  if (*c.logLine != '\0') {
    EXPECT_TRUE(log.contains(c.logLine));
  }
  // The injected failure must be cleared first, or a row that fails sample queries would make the
  // reads below fail too.
  hk::testing::reset();
  for (Method read : {"getProteinSamples", "getWaterSamples"}) {
    EXPECT_EQ(call(read, {{"startDate", "2000-01-01T00:00:00.000+0530"}}), (ns::Value{nullptr, ns::Value::array()}));
  }
}

const ns::Value kDietaryNoStart = {{"endDate", "2024-03-11T00:00:00.000+0530"}};
// A date without a time isn't accepted as a start and gets the same message as a missing one.
const ns::Value kDietaryBadStart = {{"startDate", "2024-03-10"}};
constexpr const char* kDietaryStartRequired = "startDate is required in options";

// The rows copy the option values above during initialisation, which follows definition order
// within a file, so the table has to stay below them. A failed day total passes the store's
// message on unchanged, while the other injected failures answer with the method's own text.
const DietaryErrorCase kDietaryErrorCases[] = {
    {"EnergyWithoutStart", "getEnergyConsumedSamples", kDietaryNoStart, {}, kDietaryStartRequired, ""},
    {"ProteinWithAMalformedStart", "getProteinSamples", kDietaryBadStart, {}, kDietaryStartRequired, ""},
    {"FiberWithoutOptions", "getFiberSamples", nullptr, {}, kDietaryStartRequired, ""},
    {"TotalFatWithoutStart", "getTotalFatSamples", kDietaryNoStart, {}, kDietaryStartRequired, ""},
    {"WaterSamplesWithoutStart", "getWaterSamples", kDietaryNoStart, {}, kDietaryStartRequired, ""},
    {"ProteinInAnotherDimension", "getProteinSamples", {{"startDate", kDietaryMeal}, {"unit", "cm"}}, {},
     "An error occured while retrieving the protein sample", "An error occured while retrieving the protein sample"},
    {"FailedEnergyQuery", "getEnergyConsumedSamples", kDietaryFromMeal, hk::testing::QueryKind::sample,
     "An error occured while retrieving the energy consumed sample",
     "An error occured while retrieving the energy consumed sample The store is locked. The error was: "},
    {"FailedWaterQuery", "getWaterSamples", kDietaryFromMeal, hk::testing::QueryKind::sample,
     "An error occured while retrieving the water sample", "An error occured while retrieving the water sample"},
    {"DayOfAnUnparsableDate", "getWater", {{"date", "tomorrow"}}, {},
     "could not parse date from options.date", ""},
    {"FailedDayTotal", "getWater", {{"date", kDietaryMeal}}, hk::testing::QueryKind::statistics, "The store is locked", ""},
    {"FoodAtAnUnparsableDate", "saveFood", {{"date", "10/03/2024"}, {"protein", 3}}, {},
     "date is not a valid date", ""},
    {"FoodWithoutNutrients", "saveFood", {{"foodName", "Air"}, {"protein", 0}}, {},
     "at least one nutrient above 0 is required in options", ""},
    {"FailedFoodSave", "saveFood", {{"protein", 3}}, hk::testing::QueryKind::save, "An error occured saving the food sample",
     "An error occured saving the food sample"},
    {"WaterAtAnUnparsableDate", "saveWater", {{"date", "now"}, {"value", 1}}, {},
     "date is not a valid date", ""},
    {"NegativeWater", "saveWater", {{"value", -1}}, {}, "An error occured saving the water sample",
     "An error occured saving the water sample"},
    {"FailedWaterSave", "saveWater", {{"value", 1}}, hk::testing::QueryKind::save,
     "An error occured saving the water sample", "An error occured saving the water sample"},
};

INSTANTIATE_TEST_SUITE_P(Methods, DietaryErrors, ::testing::ValuesIn(kDietaryErrorCases), CaseName());

}  // namespace
