/*
 * Answers the JavaScript calls for activity sums, day sums, samples, workouts and routes, and
 * saves steps, distances and workouts. A table-driven method looks up its row by its own name and
 * passes it to a shared reader, which turns the options into typed values, refuses unusable ones
 * and starts a query or a save. The result arrives later in a completion block, which sends it to
 * the JavaScript callback. On each path the callback is answered once, either by an early return
 * or by the completion, so a new check must return right after it answers.
 */
#include "health/RCTVitalhold.h"

#include "health/Answers.h"
#include "health/OptionReaders.h"
#include "health/Predicates.h"
#include "health/RequiredSaveDates.h"
#include "health/SampleRecords.h"
#include "health/SampleTypeNames.h"
#include "health/UnitTable.h"
#include "health/VitalholdError.h"
#include "health/WorkoutTypes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Value.h"
#include "platform/react/JSError.h"

// The activity, fitness and workout methods: bucketed sums, day sums and the step and distance
// saves are table rows run by shared readers; samples, workouts and routes have their own.

namespace {

using hk::Unit;

// Hourly (or "period"-minute) sums over a range.
struct BucketedSumRow {
  // The key that rowFor searches by; it has to equal the text the public method passes.
  std::string_view selector;
  std::string_view typeIdentifier;
  // A function instead of a Unit, so the constant table holds just an address and the unit is made
  // when a method runs.
  Unit (*defaultUnit)();
  // When false, a "limit" given by the caller is ignored and 0 is passed on.
  bool readsLimit;
};

constexpr BucketedSumRow kBucketedSums[] = {
    {"activity_getActiveEnergyBurned", "HKQuantityTypeIdentifierActiveEnergyBurned", &Unit::kilocalorieUnit, false},
    {"activity_getBasalEnergyBurned", "HKQuantityTypeIdentifierBasalEnergyBurned", &Unit::kilocalorieUnit, false},
    {"activity_getAppleExerciseTime", "HKQuantityTypeIdentifierAppleExerciseTime", &Unit::secondUnit, false},
    {"activity_getAppleStandTime", "HKQuantityTypeIdentifierAppleStandTime", &Unit::secondUnit, false},
    {"fitness_getDailyStepSamples", "HKQuantityTypeIdentifierStepCount", &Unit::countUnit, true},
    {"fitness_getDailyDistanceWalkingRunningSamples", "HKQuantityTypeIdentifierDistanceWalkingRunning",
     &Unit::meterUnit, true},
    {"fitness_getDailyDistanceSwimmingSamples", "HKQuantityTypeIdentifierDistanceSwimming", &Unit::meterUnit, true},
    {"fitness_getDailyDistanceCyclingSamples", "HKQuantityTypeIdentifierDistanceCycling", &Unit::meterUnit, true},
    {"fitness_getDailyFlightsClimbedSamples", "HKQuantityTypeIdentifierFlightsClimbed", &Unit::countUnit, true},
};

// The sum over one day of the device calendar.
struct DaySumRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  // Asked through unitFor(input), so runDaySum need not know whether the row was built by
  // fixedUnit or unitOption.
  health::UnitChoice unit;
};

// Steps and flights are counts and name a fixed unit; the distances go through unitOption, with
// metres as the unit handed to it.
constexpr DaySumRow kDaySums[] = {
    {"fitness_getStepCountOnDay", "HKQuantityTypeIdentifierStepCount", health::fixedUnit(&Unit::countUnit)},
    {"fitness_getDistanceWalkingRunningOnDay", "HKQuantityTypeIdentifierDistanceWalkingRunning",
     health::unitOption(&Unit::meterUnit)},
    {"fitness_getDistanceSwimmingOnDay", "HKQuantityTypeIdentifierDistanceSwimming", health::unitOption(&Unit::meterUnit)},
    {"fitness_getDistanceCyclingOnDay", "HKQuantityTypeIdentifierDistanceCycling", health::unitOption(&Unit::meterUnit)},
    {"fitness_getFlightsClimbedOnDay", "HKQuantityTypeIdentifierFlightsClimbed", health::fixedUnit(&Unit::countUnit)},
};

// A sample over a range of the "value" option.
struct RangeSaveRow {
  std::string_view selector;
  std::string_view typeIdentifier;
  health::UnitChoice unit;
};

constexpr RangeSaveRow kRangeSaves[] = {
    {"fitness_saveSteps", "HKQuantityTypeIdentifierStepCount", health::fixedUnit(&Unit::countUnit)},
    {"fitness_saveWalkingRunningDistance", "HKQuantityTypeIdentifierDistanceWalkingRunning",
     health::unitOption(&Unit::meterUnit)},
};

// Takes two texts: line is the format for the log, with %@ as the place of the error, and text is
// the message for JavaScript. Both go into one conversion that answerWithError applies.
void fitnessLoggedError(const rn::RCTResponseSenderBlock& callback, std::string_view line, std::string_view text,
                        const hk::OptionalError& error) {
  health::answerWithError(callback, health::loggedError(line, text), error);
}

}  // namespace

// ---- Shared readers of the tables

namespace {

// Reads every option before checking any, then refuses a missing start and an unknown type before
// a query begins. Without "period" the sums cover 60 minutes each, so a range from 08:00 to 11:00
// is asked for in hourly steps.
void runBucketedSum(RCTVitalhold& module, const BucketedSumRow& row, const ns::Value& input,
                    const rn::RCTResponseSenderBlock& callback) {
  const Unit fallback = row.defaultUnit();
  // The fallback is given twice on purpose: once for an absent option, and once in value_or for a
  // reader that returns no unit at all.
  const Unit unit = health::hkUnitFromOptions(input, "unit", fallback).value_or(fallback);
  const std::uint64_t limit = row.readsLimit ? health::uintFromOptions(input, "limit", 0) : 0;
  const bool ascending = health::boolFromOptions(input, "ascending", false);
  // The default is empty rather than now, so a missing start stays visible and is refused below.
  // The end, by contrast, may be left out.
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  const std::uint64_t period = health::uintFromOptions(input, "period", 60);
  const bool includeManuallyAdded = health::boolFromOptions(input, "includeManuallyAdded", true);
  if (!start) return health::refuse(callback, health::kStartDateRequired);
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
  if (type == nullptr) return health::answerWithError(callback, health::convertedError(),
                                                      health::typeUnavailableError(row.typeIdentifier));
  // An end that does not parse reads as now, as an absent one does.
  const ns::Date until = end.value_or(ns::Clock::now());
  module.fetchCumulativeSumStatisticsCollection(
      type, unit, period, *start, until, ascending, limit, includeManuallyAdded,
      [callback](std::optional<ns::Value> records, hk::OptionalError error) {
        // Missing records mark the failure, not a set error, so an empty list still counts as a
        // successful answer.
        if (!records) return health::answerWithError(callback, health::convertedError(), error);
        health::answer(callback, std::move(*records));
      });
}

// Sums one type over the day that holds the "date" option. The result is a single object with the
// value and the bounds of the day, not a list as in runBucketedSum.
void runDaySum(RCTVitalhold& module, const DaySumRow& row, const ns::Value& input,
               const rn::RCTResponseSenderBlock& callback) {
  const Unit unit = row.unit.unitFor(input);
  // An absent date means today. A date that is given but cannot be parsed leaves this empty and is
  // refused, so a mistyped day does not silently give today's sum.
  const std::optional<ns::Date> day = health::dateFromOptions(input, "date", ns::Clock::now());
  const bool includeManuallyAdded = health::boolFromOptions(input, "includeManuallyAdded", true);
  if (!day) return health::refuse(callback, "could not parse date from options.date");
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
  if (type == nullptr) return health::answerWithError(callback, health::convertedError(),
                                                      health::typeUnavailableError(row.typeIdentifier));
  module.fetchSumOfSamplesOnDayForType(
      type, unit, includeManuallyAdded, *day,
      [callback](double value, std::optional<ns::Date> start, std::optional<ns::Date> end, hk::OptionalError error) {
        // The error decides here, because the value is a plain double and has no empty state that
        // could signal failure.
        if (error) return health::answerWithError(callback, health::convertedError(), error);
        // The keys startDate and endDate are present even when a bound is unknown; they then hold
        // null.
        health::answer(callback, ns::Value{{"value", value},
                                          {"startDate", start ? health::dateValue(*start) : ns::Value(nullptr)},
                                          {"endDate", end ? health::dateValue(*end) : ns::Value(nullptr)}});
      });
}

// Stores one quantity sample. The checks run in the order dates, type, unit, and the first that
// fails gives the answer, so nothing is written unless all three pass. It takes the store itself
// because it needs nothing else of the module.
void runRangeSave(const std::shared_ptr<hk::HealthStore>& store, const RangeSaveRow& row, const ns::Value& input,
                  const rn::RCTResponseSenderBlock& callback) {
  // An absent value reads as 0 and goes through the same steps as a given one.
  const double value = health::doubleFromOptions(input, "value", 0);
  const Unit unit = row.unit.unitFor(input);
  ns::Result<health::SaveDates> dates = health::requiredSaveDates(input);
  if (!dates) return health::refuse(callback, dates.error().localizedDescription());
  const hk::ObjectType* type = hk::ObjectType::quantityTypeForIdentifier(row.typeIdentifier);
  if (type == nullptr) return health::answerWithError(callback, health::convertedError(),
                                                      health::typeUnavailableError(row.typeIdentifier));
  // Has to come before the sample is built: the unit can be the caller's choice, and one of
  // another dimension, such as a mass for a distance, ends here as an error answer.
  if (!type->isCompatibleWithUnit(unit)) {
    return health::answerWithError(callback, health::convertedError(), health::incompatibleUnitError(*type, unit));
  }
  auto sample = hk::QuantitySample::quantitySampleWithType(type, hk::Quantity::quantityWithUnit(unit, value),
                                                           dates->start, dates->end);
  store->saveObject(sample, [callback, value](bool success, hk::OptionalError error) {
    if (!success) return health::answerWithError(callback, health::convertedError(), error);
    // Echoes the number as the caller gave it, in the caller's unit. Saving 2 with a kilometre
    // unit answers 2, not 2000.
    health::answer(callback, value);
  });
}

}  // namespace

// This method and the table-driven ones after it differ only in the row they name. The text must
// match the selector in the table, so renaming a method means changing both places.
void RCTVitalhold::activity_getActiveEnergyBurned(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "activity_getActiveEnergyBurned"), input, callback);
}

void RCTVitalhold::activity_getBasalEnergyBurned(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "activity_getBasalEnergyBurned"), input, callback);
}

void RCTVitalhold::activity_getAppleExerciseTime(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "activity_getAppleExerciseTime"), input, callback);
}

void RCTVitalhold::activity_getAppleStandTime(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "activity_getAppleStandTime"), input, callback);
}

void RCTVitalhold::fitness_getDailyStepSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "fitness_getDailyStepSamples"), input, callback);
}

void RCTVitalhold::fitness_getDailyDistanceWalkingRunningSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "fitness_getDailyDistanceWalkingRunningSamples"), input, callback);
}

void RCTVitalhold::fitness_getDailyDistanceSwimmingSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "fitness_getDailyDistanceSwimmingSamples"), input, callback);
}

void RCTVitalhold::fitness_getDailyDistanceCyclingSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "fitness_getDailyDistanceCyclingSamples"), input, callback);
}

void RCTVitalhold::fitness_getDailyFlightsClimbedSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runBucketedSum(*this, health::rowFor(kBucketedSums, "fitness_getDailyFlightsClimbedSamples"), input, callback);
}

// The day sums follow the same pattern with kDaySums; a selector from another table would not be
// found here.
void RCTVitalhold::fitness_getStepCountOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runDaySum(*this, health::rowFor(kDaySums, "fitness_getStepCountOnDay"), input, callback);
}

void RCTVitalhold::fitness_getDistanceWalkingRunningOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runDaySum(*this, health::rowFor(kDaySums, "fitness_getDistanceWalkingRunningOnDay"), input, callback);
}

void RCTVitalhold::fitness_getDistanceSwimmingOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runDaySum(*this, health::rowFor(kDaySums, "fitness_getDistanceSwimmingOnDay"), input, callback);
}

void RCTVitalhold::fitness_getDistanceCyclingOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runDaySum(*this, health::rowFor(kDaySums, "fitness_getDistanceCyclingOnDay"), input, callback);
}

void RCTVitalhold::fitness_getFlightsClimbedOnDay(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runDaySum(*this, health::rowFor(kDaySums, "fitness_getFlightsClimbedOnDay"), input, callback);
}

// The saves fetch the store through _initializeHealthStore() at each call and hand it over as a
// shared pointer.
void RCTVitalhold::fitness_saveSteps(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runRangeSave(_initializeHealthStore(), health::rowFor(kRangeSaves, "fitness_saveSteps"), input, callback);
}

void RCTVitalhold::fitness_saveWalkingRunningDistance(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  runRangeSave(_initializeHealthStore(), health::rowFor(kRangeSaves, "fitness_saveWalkingRunningDistance"), input,
               callback);
}

// ---- Samples and workouts

void RCTVitalhold::fitness_getSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Not const, unlike in the other readers, because the type name can still replace it below.
  Unit unit = health::hkUnitFromOptions(input, "unit", Unit::countUnit()).value_or(Unit::countUnit());
  const std::uint64_t limit = health::uintFromOptions(input, "limit", 0);
  const bool ascending = health::boolFromOptions(input, "ascending", false);
  const std::string name = health::stringFromOptions(input, "type", "Walking").value_or("Walking");
  // Read once, so that both defaults are the same instant. With neither date given, the range
  // starts and ends at this moment.
  const ns::Date now = ns::Clock::now();
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", now);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", now);
  // With the strict start option a sample has to begin inside the range. For a start of 09:00, one
  // running from 08:50 to 09:10 is left out although it overlaps.
  const hk::Predicate predicate =
      hk::Predicate::predicateForSamplesWithStartDate(start, end, hk::queryOptionStrictStartDate);
  const hk::ObjectType* type = health::quantityTypeFromName(name);
  // These two names are answered in miles whatever "unit" says; other names keep the unit read
  // above.
  if (name == "Running" || name == "Cycling") unit = Unit::mileUnit();
  fetchSamplesOfType(type, unit, predicate, ascending, limit,
                     [callback](std::optional<ns::Value> records, hk::OptionalError error) {
                       if (!records) {
                         return fitnessLoggedError(callback, "error getting samples: %@", "error getting samples:", error);
                       }
                       health::answer(callback, std::move(*records));
                     });
}

// Fetches workouts from where an earlier query stopped. Unlike the bucketed sums it does not
// refuse a missing start: the empty date is passed on. The anchor goes both into the predicate and
// into the fetch, and an anchor text that does not decode is treated as none.
void RCTVitalhold::workout_getAnchoredQuery(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::uint64_t limit = health::uintFromOptions(input, "limit", 0);
  const std::optional<health::QueryAnchor> anchor = health::hkAnchorFromOptions(input);
  const std::optional<ns::Date> start = health::dateFromOptions(input, "startDate", std::nullopt);
  const std::optional<ns::Date> end = health::dateFromOptions(input, "endDate", ns::Clock::now());
  fetchAnchoredWorkouts(hk::ObjectType::workoutType(), health::predicateForAnchoredQueries(anchor, start, end), anchor,
                        limit, [callback](std::optional<ns::Value> result, hk::OptionalError error) {
                          if (!result) {
                            return fitnessLoggedError(callback, "error getting samples: %@", "error getting samples",
                                                      error);
                          }
                          health::answer(callback, std::move(*result));
                        });
}

// Needs two queries in a row: the first finds the workout by its id, and the second, started from
// inside the first one's completion, fetches the route that belongs to it. Each stage answers its
// own failure.
void RCTVitalhold::workout_getRoute(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Text that is no UUID is a missing id; a number, a flag or a list cannot even be converted.
  if (const ns::Value* given = ns::member(input, "id"); given != nullptr && !given->is_string()) {
    return health::refuse(callback, "Error converting id to uuid");
  }
  // A missing id becomes an empty text, which is no UUID, so it meets the same refusal as
  // malformed text.
  const std::string id = health::stringFromOptions(input, "id", std::string()).value_or(std::string());
  const std::optional<ns::UUID> uuid = ns::UUID::fromString(id);
  if (!uuid) return health::refuse(callback, "An id is required");
  // The completion needs the module again for the second query, but a weak pointer keeps a pending
  // query from extending its life. shared_from_this() requires that a shared pointer already owns
  // the module.
  std::weak_ptr<RCTVitalhold> weak = std::static_pointer_cast<RCTVitalhold>(shared_from_this());
  fetchWorkoutById(
      hk::ObjectType::workoutType(), Unit::countUnit(), hk::Predicate::predicateForObjectWithUUID(uuid->uuidString()),
      false, 0,
      [callback, weak](std::optional<std::vector<std::shared_ptr<const hk::Workout>>> workouts, hk::OptionalError error) {
        if (!workouts) return fitnessLoggedError(callback, "error getting samples: %@", "error getting samples:", error);
        // A well-formed id of no workout answers as a workout without a route.
        std::shared_ptr<RCTVitalhold> self = weak.lock();
        // A module that is gone by now gets the same answer as an unknown id, so the callback is
        // not left waiting. The error may well be empty here, since the query itself succeeded.
        if (workouts->empty() || !self) {
          return fitnessLoggedError(callback, "error getting samples: %@",
                                    "error getting samples. Activity possibly does not have a route.", error);
        }
        // The predicate matched a single id, so the first workout is the one wanted. The local
        // self keeps the module alive while this call starts; the inner completion captures just
        // the callback.
        self->fetchWorkoutRoute(hk::ObjectType::workoutRouteType(),
                                hk::Predicate::predicateForObjectsFromWorkout(workouts->front()->uuid()), std::nullopt,
                                0, [callback](std::optional<ns::Value> route, hk::OptionalError routeError) {
                                  if (!route) {
                                    return fitnessLoggedError(
                                        callback, "error getting samples: %@",
                                        "error getting samples. Activity possibly does not have a route.", routeError);
                                  }
                                  health::answer(callback, std::move(*route));
                                });
      });
}

// Builds a workout from the options and saves it. Energy and distance are optional and stay empty
// when they give no quantity, whereas unusable dates refuse the call before a workout is made.
void RCTVitalhold::workout_save(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const std::uint64_t activity = health::hkWorkoutActivityTypeFromOptions(input, "type", 1);
  ns::Result<health::SaveDates> dates = health::requiredStartAndEndDates(input);
  std::optional<hk::Quantity> energy = health::hkQuantityFromOptions(input, "energyBurned", "energyBurnedUnit");
  std::optional<hk::Quantity> distance = health::hkQuantityFromOptions(input, "distance", "distanceUnit");
  if (!dates) return health::refuse(callback, dates.error().localizedDescription());
  auto workout = hk::Workout::workoutWithActivityType(static_cast<unsigned>(activity), dates->start, dates->end, {},
                                                      energy, distance);
  // The workout has its id as soon as it is created. Copying it here lets the completion log and
  // answer it without holding the workout.
  const std::string uuid = workout->uuid();
  _initializeHealthStore()->saveObject(workout, [callback, uuid](bool success, hk::OptionalError error) {
    if (!success) {
      ns::logf("An error occured saving the workout %@. The error was: %@.",
               {uuid, error ? error->localizedDescription() : "(null)"});
      // A save can fail without an error object, so the message is made with or without one, and
      // the log line above writes (null) in its place.
      return callback(ns::Value::array({error ? rn::RCTMakeError("An error occured saving the workout", *error)
                                              : rn::RCTMakeError("An error occured saving the workout")}));
    }
    // The answer is the new workout's id, which workout_getRoute accepts as its "id" option.
    health::answer(callback, uuid);
  });
}
