/*
 * Runs quantity methods from table rows: one reader for the latest sample, one for a date range,
 * and one saver. Each first resolves the row's type and unit into a QuantityTarget, then refuses
 * bad input, and only then calls the store, whose completion answers the callback. Failures go
 * through answerWithError in the form the row asks for, while faults in the options are refused
 * with a plain text. The completions hold the row by reference, so rows must outlive the call, as
 * those of a static table do.
 */
#include "health/QuantityMethods.h"

#include "health/Answers.h"
#include "health/OptionReaders.h"
#include "health/Predicates.h"
#include "health/RCTVitalhold.h"
#include "health/SampleRecords.h"
#include "health/UnitTable.h"
#include "health/VitalholdError.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"
#include "platform/react/JSError.h"

#include <string>

namespace health {

void answerWithError(const rn::RCTResponseSenderBlock& callback, const ErrorAnswer& answer,
                     const std::optional<ns::Error>& error) {
  // Where a HealthKit error would be printed, an absent one reads "(null)".
  const std::string description = error ? error->localizedDescription() : "(null)";
  switch (answer.form) {
    case ErrorAnswer::Form::converted:
      return callback(ns::Value::array({rn::RCTJSErrorFromNSError(error)}));
    // The log line and the answer use different texts: the format goes only to the log, and the
    // answer starts from the row's text, with the error added when there is one.
    case ErrorAnswer::Form::logged:
      ns::logf(answer.format, {description});
      return callback(ns::Value::array({error ? rn::RCTMakeError(answer.text, *error) : rn::RCTMakeError(answer.text)}));
    // The log and the answer share one text here. A format "Failed: %@" with no error gives
    // "Failed: (null)" in both.
    case ErrorAnswer::Form::formatted: {
      const std::string text = ns::formatLine(answer.format, {description});
      ns::log(text);
      return health::refuse(callback, text);
    }
  }
}

hk::Predicate RangeOptions::predicate() const { return predicateForSamplesBetweenDates(startDate, endDate); }

RangeOptions rangeOptionsFrom(const ns::Value& options) {
  // The values follow the member order of RangeOptions. The two dates have the same type, so
  // swapping them would still compile and turn the range around.
  return RangeOptions{uintFromOptions(options, "limit", 0), boolFromOptions(options, "ascending", false),
                      dateFromOptions(options, "startDate", std::nullopt),
                      dateFromOptions(options, "endDate", ns::Clock::now())};
}

hk::Unit UnitChoice::unitFor(const ns::Value& options) const {
  // Called even when the option decides the unit, so every row must set defaultUnit; its initial
  // null pointer cannot be called. The result also serves when the option gives no unit.
  const hk::Unit fallback = defaultUnit();
  if (!readsOption) return fallback;
  return hkUnitFromOptions(options, "unit", fallback).value_or(fallback);
}

hk::Unit countPerMinuteUnit() { return hk::Unit::countUnit().unitDividedByUnit(hk::Unit::minuteUnit()); }

hk::Unit literPerMinuteUnit() { return hk::Unit::literUnit().unitDividedByUnit(hk::Unit::minuteUnit()); }

hk::Unit milliliterPerKilogramMinuteUnit() {
  // The product is built first so that both parts land below the line: mL/(kg·min). Dividing by
  // kilograms and then multiplying by minutes would give mL·min/kg.
  return hk::Unit::literUnitWithMetricPrefix(hk::MetricPrefix::milli)
      .unitDividedByUnit(hk::Unit::gramUnitWithMetricPrefix(hk::MetricPrefix::kilo).unitMultipliedByUnit(hk::Unit::minuteUnit()));
}

}  // namespace health

namespace {

// The type and unit of a row, or the error that refuses them (a type the device lacks, a unit of
// another dimension).
struct QuantityTarget {
  const hk::ObjectType* type = nullptr;
  hk::Unit unit;
  std::optional<ns::Error> refusal;
};

// Records a refusal instead of answering it, so each caller decides which fault is reported first.
// The null test must precede the unit test, which reads through the type.
QuantityTarget quantityMethodsTarget(std::string_view identifier, const health::UnitChoice& choice,
                                     const ns::Value& options) {
  QuantityTarget target{hk::ObjectType::quantityTypeForIdentifier(identifier), choice.unitFor(options), std::nullopt};
  if (target.type == nullptr) {
    target.refusal = health::typeUnavailableError(identifier);
  } else if (!target.type->isCompatibleWithUnit(target.unit)) {
    target.refusal = health::incompatibleUnitError(*target.type, target.unit);
  }
  return target;
}

}  // namespace

void RCTVitalhold::readLatestQuantity(const health::LatestQuantityRow& row, const ns::Value& input,
                                      const rn::RCTResponseSenderBlock& callback) {
  QuantityTarget target = quantityMethodsTarget(row.typeIdentifier, row.unit, input);
  if (target.refusal) return health::answerWithError(callback, row.error, target.refusal);
  // No predicate is given, so no date limits the search. The unit is copied into the completion
  // because target ends with this function.
  fetchMostRecentQuantitySampleOfType(
      target.type, std::nullopt,
      [callback, unit = target.unit, &row](std::optional<hk::Quantity> quantity, std::optional<ns::Date> start,
                                           std::optional<ns::Date> end, hk::OptionalError error) {
        // An empty store also comes here, with no quantity and no error, so the caller gets the
        // row's failure answer and not an empty value.
        if (!quantity || !start || !end) return health::answerWithError(callback, row.error, error);
        ns::Result<double> value = quantity->doubleValueForUnit(unit);
        if (!value) return health::answerWithError(callback, row.error, value.error());
        // The factor applies after the unit conversion: a stored 0.5 with factor 100 is answered
        // as 50.
        health::answer(callback, ns::Value{{"value", *value * row.factor},
                                                  {"startDate", health::dateValue(*start)},
                                                  {"endDate", health::dateValue(*end)}});
      });
}

void RCTVitalhold::readQuantitySamples(const health::QuantitySamplesRow& row, const ns::Value& input,
                                       const rn::RCTResponseSenderBlock& callback) {
  QuantityTarget target = quantityMethodsTarget(row.typeIdentifier, row.unit, input);
  const health::RangeOptions range = health::rangeOptionsFrom(input);
  // Tested before the target's refusal, so a call with both faults hears about the missing start
  // date.
  if (row.startDateRequired && !range.startDate) return health::refuse(callback, health::kStartDateRequired);
  if (target.refusal) return health::answerWithError(callback, row.error, target.refusal);
  fetchQuantitySamplesOfType(target.type, target.unit, range.predicate(), range.ascending, range.limit,
                             [callback, &row](std::optional<ns::Value> records, hk::OptionalError error) {
                               // Only an absent list is a failure; an empty one is answered as a
                               // normal result.
                               if (!records) return health::answerWithError(callback, row.error, error);
                               health::answer(callback, std::move(*records));
                             });
}

void RCTVitalhold::saveQuantity(const health::QuantitySaveRow& row, const ns::Value& input,
                                const rn::RCTResponseSenderBlock& callback) {
  QuantityTarget target = quantityMethodsTarget(row.typeIdentifier, row.unit, input);
  const double given = health::doubleFromOptions(input, "value", row.valueDefault);
  // An absent "value" reads as the default, so the two cannot be told apart: with default 0, a
  // given 0 is refused as well. Without a message the default itself is saved.
  if (!row.missingValueMessage.empty() && given == row.valueDefault) {
    return health::refuse(callback, row.missingValueMessage);
  }
  ns::Result<ns::Date> date = health::saveDateFromOptions(input, row.dateKey, ns::Clock::now());
  if (!date) return health::refuse(callback, date.error().localizedDescription());
  if (target.refusal) return health::answerWithError(callback, row.error, target.refusal);
  // With divisor 100, a given 23.5 is stored as 0.235. The given number is kept for the error text
  // below.
  const double value = given / row.divisor;
  auto sample = hk::QuantitySample::quantitySampleWithType(target.type, hk::Quantity::quantityWithUnit(target.unit, value),
                                                           *date, *date);
  // savedNumber answers the number after the division, 0.235 and not 23.5.
  const ns::Value result = row.result == health::QuantitySaveRow::Result::one ? ns::Value(1) : ns::Value(value);
  _initializeHealthStore()->saveObject(sample, [callback, result, &row, given, unit = target.unit](bool success,
                                                                                                  hk::OptionalError error) {
    // A value the method scaled is refused as its caller gave it (23.5 %, not 0.235 %).
    if (!success && error && row.divisor != 1 && error->userInfo.contains(hk::outOfRangeKey))
      error = hk::valueOutOfRange(hk::shownNumber(given) + " " + unit.unitString(), std::string(row.typeIdentifier));
    if (!success) return health::answerWithError(callback, row.error, error);
    health::answer(callback, result);
  });
}
