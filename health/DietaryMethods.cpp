/*
 * Reads and saves food and water entries for JavaScript callers. The sample reads look up a
 * constant row by name and pass it with the options to the shared reader. The saves build their
 * samples from the options, hand one object to the store and answer 1 once it reports success. The
 * day's water total goes through a fetcher for the sum of one day and is answered with the dates
 * it covers.
 */
#include "health/Answers.h"
#include "health/NutrientTable.h"
#include "health/OptionReaders.h"
#include "health/RCTVitalhold.h"
#include "health/SampleRecords.h"
#include "health/VitalholdError.h"
#include "platform/react/JSError.h"

// The dietary methods: the four nutrient reads and the water samples read are rows run by the
// shared reader; a food, a water save and a day's water total have code of their own below.

namespace {

using health::fixedUnit;
using health::loggedError;
using health::unitOption;
using hk::Unit;

// The first string of a row is the key its method looks up, so the two must stay the same; the
// water row has no "dietary_" prefix because its method has none. Water is tied to liters, while
// the nutrient rows go through unitOption with kilocalories or grams.
constexpr health::QuantitySamplesRow kDietarySamples[] = {
    {"dietary_getEnergyConsumedSamples", "HKQuantityTypeIdentifierDietaryEnergyConsumed",
     unitOption(&Unit::kilocalorieUnit), true,
     loggedError("An error occured while retrieving the energy consumed sample %@. The error was: ",
                 "An error occured while retrieving the energy consumed sample")},
    {"dietary_getProteinSamples", "HKQuantityTypeIdentifierDietaryProtein", unitOption(&Unit::gramUnit), true,
     loggedError("An error occured while retrieving the protein sample %@. The error was: ",
                 "An error occured while retrieving the protein sample")},
    {"dietary_getFiberSamples", "HKQuantityTypeIdentifierDietaryFiber", unitOption(&Unit::gramUnit), true,
     loggedError("An error occured while retrieving the fiber sample %@. The error was: ",
                 "An error occured while retrieving the fiber sample")},
    {"dietary_getTotalFatSamples", "HKQuantityTypeIdentifierDietaryFatTotal", unitOption(&Unit::gramUnit), true,
     loggedError("An error occured while retrieving the total fat sample %@. The error was: ",
                 "An error occured while retrieving the total fat sample")},
    {"getWaterSamples", "HKQuantityTypeIdentifierDietaryWater", fixedUnit(&Unit::literUnit), true,
     loggedError("An error occured while retrieving the water sample %@. The error was: ",
                 "An error occured while retrieving the water sample")},
};

// Shared by the ways a food save can fail once its options are accepted, so a missing type and a
// failed store write are reported under the same text.
constexpr health::ErrorAnswer kSaveFoodError =
    loggedError("An error occured saving the food sample %@. The error was: ", "An error occured saving the food sample");
constexpr health::ErrorAnswer kSaveWaterError = loggedError("An error occured saving the water sample %@. The error was: ",
                                                            "An error occured saving the water sample");
// Shared by the water save and the day's total, so both work on the same type as the water row in
// the table above.
constexpr const char* kWaterType = "HKQuantityTypeIdentifierDietaryWater";

// The food's name and meal, each only when given: a missing one is left out rather than stored
// empty. No metadata at all when neither is given.
std::optional<hk::Metadata> dietaryFoodMetadata(const ns::Value& options) {
  // A request with only a food name yields one entry; one with neither name nor meal yields no
  // metadata object instead of an empty one.
  hk::Metadata metadata;
  if (std::optional<std::string> name = health::stringFromOptions(options, "foodName", std::nullopt)) {
    metadata.emplace(hk::metadataKeyFoodType, *name);
  }
  if (std::optional<std::string> meal = health::stringFromOptions(options, "mealType", std::nullopt)) {
    metadata.emplace(health::kFoodMealMetadataKey, *meal);
  }
  if (metadata.empty()) return std::nullopt;
  return metadata;
}

}  // namespace

// ---- Implementations

void RCTVitalhold::dietary_getEnergyConsumedSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kDietarySamples, "dietary_getEnergyConsumedSamples"), input, callback);
}
void RCTVitalhold::dietary_getProteinSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kDietarySamples, "dietary_getProteinSamples"), input, callback);
}
void RCTVitalhold::dietary_getFiberSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kDietarySamples, "dietary_getFiberSamples"), input, callback);
}
void RCTVitalhold::dietary_getTotalFatSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kDietarySamples, "dietary_getTotalFatSamples"), input, callback);
}

// The JavaScript names of these four are their implementations' names too.

void RCTVitalhold::getWaterSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // The store is set up before the shared reader runs; the returned pointer is not needed here.
  _initializeHealthStore();
  readQuantitySamples(health::rowFor(kDietarySamples, "getWaterSamples"), input, callback);
}

void RCTVitalhold::saveFood(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  // A missing date means now. The date is read once and reused for the nutrients and the food
  // itself, so they all carry the same instant.
  ns::Result<ns::Date> date = health::saveDateFromOptions(input, "date", ns::Clock::now());
  if (!date) return health::refuse(callback, date.error().localizedDescription());
  const std::optional<hk::Metadata> metadata = dietaryFoodMetadata(input);
  std::vector<hk::SamplePtr> nutrients;
  // The table decides which option keys count as nutrients, and each row supplies the key, the
  // type and the unit. A key that is not in the table has no effect.
  for (const health::NutrientRow& row : health::nutrientTable()) {
    const double amount = health::doubleFromOptions(input, row.key, 0);
    // Written as a negated comparison so that NaN is skipped along with zero, negatives and
    // missing keys. A food with 12 for one nutrient and 0 for another produces a single sample.
    if (!(amount > 0)) continue;
    const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
    if (type == nullptr) {
      // Returning from inside the loop leaves nothing half saved, because the samples gathered so
      // far exist only in the local list until the correlation is stored.
      return health::answerWithError(callback, kSaveFoodError, health::typeUnavailableError(row.typeIdentifier));
    }
    // Start and end are the same date, so each nutrient is a point in time, and each carries the
    // food's metadata and can be tied to the meal when read alone.
    nutrients.push_back(hk::QuantitySample::quantitySampleWithType(
        type, hk::Quantity::quantityWithUnit(row.unit(), amount), *date, *date, metadata));
  }
  // A food without any nutrient would be saved where no read ever finds it.
  if (nutrients.empty()) return health::refuse(callback, "at least one nutrient above 0 is required in options");
  const hk::ObjectType* food = hk::ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierFood");
  if (food == nullptr) {
    return health::answerWithError(callback, kSaveFoodError,
                                   health::typeUnavailableError("HKCorrelationTypeIdentifierFood"));
  }
  // The list is moved into the correlation, so it must not be used after this line; the empty
  // check above has to stay ahead of it.
  auto correlation = hk::Correlation::correlationWithType(food, *date, *date, std::move(nutrients), metadata);
  // One save covers the food together with its nutrients, so there is one completion and one
  // answer however many nutrients were given.
  store->saveObject(correlation, [callback](bool success, hk::OptionalError error) {
    if (!success) return health::answerWithError(callback, kSaveFoodError, error);
    health::answer(callback, 1);
  });
}

void RCTVitalhold::saveWater(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(kWaterType);
  // The type is checked before the date, so an unavailable type is reported even when the date is
  // also unreadable.
  if (type == nullptr) return health::answerWithError(callback, kSaveWaterError, health::typeUnavailableError(kWaterType));
  ns::Result<ns::Date> date = health::saveDateFromOptions(input, "date", ns::Clock::now());
  if (!date) return health::refuse(callback, date.error().localizedDescription());
  // The amount is taken as liters whatever other options are present, and the sample starts and
  // ends at the same instant.
  auto sample = hk::QuantitySample::quantitySampleWithType(
      type, hk::Quantity::quantityWithUnit(Unit::literUnit(), health::doubleFromOptions(input, "value", 0)), *date,
      *date);
  store->saveObject(sample, [callback](bool success, hk::OptionalError error) {
    if (!success) return health::answerWithError(callback, kSaveWaterError, error);
    health::answer(callback, 1);
  });
}

void RCTVitalhold::getWater(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  _initializeHealthStore();
  const std::optional<ns::Date> day = health::dateFromOptions(input, "date", ns::Clock::now());
  // A missing date falls back to now, so this refusal is for a date that was given but could not
  // be read.
  if (!day) return health::refuse(callback, "could not parse date from options.date");
  // Manually added water counts unless the caller turns it off, so the default total includes
  // entries typed in by the user.
  const bool includeManuallyAdded = health::boolFromOptions(input, "includeManuallyAdded", true);
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(kWaterType);
  if (type == nullptr) {
    return callback(ns::Value::array({rn::RCTJSErrorFromNSError(health::typeUnavailableError(kWaterType))}));
  }
  fetchSumOfSamplesOnDayForType(
      type, Unit::literUnit(), includeManuallyAdded, *day,
      [callback](double value, std::optional<ns::Date> start, std::optional<ns::Date> end, hk::OptionalError error) {
        // The total is usable only together with both edges of its day; if either is missing, the
        // callback gets the error form even when no error came with it. A total of 0 with both
        // dates is a normal answer.
        if (error || !start || !end) return callback(ns::Value::array({rn::RCTJSErrorFromNSError(error)}));
        health::answer(callback, ns::Value{{"value", value},
                                          {"startDate", health::dateValue(*start)},
                                          {"endDate", health::dateValue(*end)}});
      });
}
