/*
 * Answers the vital-sign calls made from JavaScript, each through its callback. A plain read or
 * save finds its constant row by method name and passes it on with the options and the callback.
 * The other three methods require a start date, start a fetch and answer from its completion.
 * Blood pressure also checks its types and unit before fetching, because it converts two members
 * of each correlation itself.
 */
#include "health/RCTVitalhold.h"

#include "health/Answers.h"
#include "health/UnitTable.h"
#include "health/VitalholdError.h"
#include "platform/react/JSError.h"

// The vital-sign methods: the quantity reads and the heart-rate save are rows run by the shared
// reader and saver; blood pressure, heartbeat series and electrocardiograms have readers of their
// own below.

namespace {

using health::convertedError;
using health::fixedUnit;
using health::formattedError;
using health::loggedError;
using health::unitOption;
using hk::Unit;

// Shared by the heart rate, resting heart rate and walking average rows, so a failure in any of
// the three reads as one about heart rate samples.
constexpr health::ErrorAnswer kHeartRateSamplesError =
    loggedError("error getting heart rate samples: %@", "error getting heart rate samples:");

// The first field of a row is the key its method passes to health::rowFor, so the two strings have
// to change together. Resting heart rate has two rows for the same type, which differ in their
// error answer. Heart rate variability and oxygen saturation have a fixed unit; the other rows go
// through unitOption.
constexpr health::QuantitySamplesRow kVitalSamples[] = {
    {"vitals_getHeartRateSamples", "HKQuantityTypeIdentifierHeartRate", unitOption(&health::countPerMinuteUnit), true,
     kHeartRateSamplesError},
    {"vitals_getRestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate", unitOption(&health::countPerMinuteUnit),
     true, kHeartRateSamplesError},
    {"vitals_getWalkingHeartRateAverage", "HKQuantityTypeIdentifierWalkingHeartRateAverage",
     unitOption(&health::countPerMinuteUnit), true, kHeartRateSamplesError},
    {"vitals_getRestingHeartRateSamples", "HKQuantityTypeIdentifierRestingHeartRate",
     unitOption(&health::countPerMinuteUnit), true, convertedError()},
    {"vitals_getHeartRateVariabilitySamples", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN",
     fixedUnit(&Unit::secondUnit), true,
     loggedError("error getting heart rate variability samples: %@", "error getting heart rate variability samples:")},
    {"vitals_getBodyTemperatureSamples", "HKQuantityTypeIdentifierBodyTemperature",
     unitOption(&Unit::degreeCelsiusUnit), true,
     loggedError("error getting body temperature samples: %@", "error getting body temperature samples:")},
    {"vitals_getRespiratoryRateSamples", "HKQuantityTypeIdentifierRespiratoryRate",
     unitOption(&health::countPerMinuteUnit), true,
     loggedError("error getting respiratory rate samples: %@", "error getting respiratory rate samples:")},
    {"vitals_getVo2MaxSamples", "HKQuantityTypeIdentifierVO2Max", unitOption(&health::milliliterPerKilogramMinuteUnit),
     false, formattedError("error getting Vo2Max samples: %@")},
    {"vitals_getOxygenSaturationSamples", "HKQuantityTypeIdentifierOxygenSaturation", fixedUnit(&Unit::percentUnit),
     true, loggedError("error getting oxygen saturation: %@", "error getting oxygen saturation:")},
};

// The type and the unit function are the same as in the vitals_getHeartRateSamples row. Change
// them together, so that saving and reading keep agreeing on the unit.
constexpr health::QuantitySaveRow kVitalSaves[] = {
    {"vitals_saveHeartRateSample", "HKQuantityTypeIdentifierHeartRate", unitOption(&health::countPerMinuteUnit), "date",
     1, -99, "heartRateValue is required in options", health::QuantitySaveRow::Result::one,
     loggedError("An error occured saving the heart rate sample: %@", "An error occured saving the heart rate sample")},
};

// Used for every blood pressure failure after the start date check: unavailable types, an
// unsuitable unit, a failed fetch and a failed conversion.
constexpr health::ErrorAnswer kBloodPressureError =
    loggedError("error getting blood pressure samples: %@", "error getting blood pressure samples:");

// Any one member of the type in the unit; 0 when the correlation has none.
ns::Result<double> vitalSignsMemberValue(const hk::Correlation& correlation, const hk::ObjectType* type,
                                         const hk::Unit& unit) {
  // The first quantity sample met decides the result, and a failed conversion is returned as its
  // error instead of trying the next member.
  for (const hk::SamplePtr& member : correlation.objectsForType(type)) {
    if (const auto* quantity = dynamic_cast<const hk::QuantitySample*>(member.get())) {
      return quantity->quantity().doubleValueForUnit(unit);
    }
  }
  // A correlation holding only a systolic value of 120 therefore gives a reading of 120 over 0,
  // not an error.
  return 0.0;
}

}  // namespace

// ---- Implementations

void RCTVitalhold::vitals_saveHeartRateSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // The literal must equal the first field of a row in kVitalSaves; the read methods below depend
  // on kVitalSamples in the same way.
  saveQuantity(health::rowFor(kVitalSaves, "vitals_saveHeartRateSample"), input, callback);
}

void RCTVitalhold::vitals_getHeartRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getHeartRateSamples"), input, callback);
}

void RCTVitalhold::vitals_getRestingHeartRate(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Reads the same type as vitals_getRestingHeartRateSamples, but reports failures with the shared
  // heart rate message.
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getRestingHeartRate"), input, callback);
}

void RCTVitalhold::vitals_getWalkingHeartRateAverage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getWalkingHeartRateAverage"), input, callback);
}

void RCTVitalhold::vitals_getVo2MaxSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // This row is the only one using formattedError, so its failures take a different form from
  // those of the other reads.
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getVo2MaxSamples"), input, callback);
}

void RCTVitalhold::vitals_getBodyTemperatureSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getBodyTemperatureSamples"), input, callback);
}

void RCTVitalhold::vitals_getRespiratoryRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getRespiratoryRateSamples"), input, callback);
}

void RCTVitalhold::vitals_getHeartRateVariabilitySamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // The row fixes the unit to seconds, as this variability is a length of time and not a rate.
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getHeartRateVariabilitySamples"), input, callback);
}

void RCTVitalhold::vitals_getRestingHeartRateSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Failures here are answered with convertedError, without the heart rate message used by
  // vitals_getRestingHeartRate.
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getRestingHeartRateSamples"), input, callback);
}

void RCTVitalhold::vitals_getOxygenSaturationSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // HealthKit's percent unit expresses 97 percent as 0.97.
  readQuantitySamples(health::rowFor(kVitalSamples, "vitals_getOxygenSaturationSamples"), input, callback);
}

// Each correlation becomes one reading with a systolic and a diastolic value in the same unit. The
// checks run from the options to the types to the unit, and nothing is fetched until all have
// passed.
void RCTVitalhold::vitals_getBloodPressureSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const hk::ObjectType* correlationType =
      hk::ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierBloodPressure");
  const hk::ObjectType* systolic = hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierBloodPressureSystolic");
  const hk::ObjectType* diastolic =
      hk::ObjectType::quantityTypeForIdentifier("HKQuantityTypeIdentifierBloodPressureDiastolic");
  // The fallback is a real unit, so the optional is never empty and `value()` cannot throw. An
  // unknown unit name is therefore read as millimeters of mercury, not refused.
  const hk::Unit unit = health::hkUnitFromOptions(input, "unit", Unit::millimeterOfMercuryUnit()).value();
  const health::RangeOptions range = health::rangeOptionsFrom(input);
  // A missing start date is refused ahead of the type and unit checks, so it is what the caller
  // hears about even if those would fail too.
  if (!range.startDate) return health::refuse(callback, health::kStartDateRequired);
  // Has to come before the unit check, which calls through `systolic`.
  if (correlationType == nullptr || systolic == nullptr || diastolic == nullptr) {
    return health::answerWithError(callback, kBloodPressureError,
                                   health::typeUnavailableError("HKCorrelationTypeIdentifierBloodPressure"));
  }
  // Both members are pressures, so checking one type covers the pair. A unit such as bpm is turned
  // away here, before any query runs.
  if (!systolic->isCompatibleWithUnit(unit)) {
    return health::answerWithError(callback, kBloodPressureError, health::incompatibleUnitError(*systolic, unit));
  }
  // The callback, the types and the unit are captured by value, since the completion can run after
  // this method has returned.
  fetchCorrelationSamplesOfType(
      correlationType, unit, range.predicate(), range.ascending, range.limit,
      [callback, systolic, diastolic, unit](std::optional<std::vector<health::CorrelationRecord>> records,
                                            hk::OptionalError error) {
        if (!records) return health::answerWithError(callback, kBloodPressureError, error);
        ns::Value readings = ns::Value::array();
        for (const health::CorrelationRecord& record : *records) {
          // Both members are converted before either error is looked at, and the systolic error is
          // reported first if both fail. One failed conversion abandons the readings collected so
          // far, so the callback gets either the full list or one error.
          ns::Result<double> systolicValue = vitalSignsMemberValue(*record.correlation, systolic, unit);
          ns::Result<double> diastolicValue = vitalSignsMemberValue(*record.correlation, diastolic, unit);
          if (!systolicValue) return health::answerWithError(callback, kBloodPressureError, systolicValue.error());
          if (!diastolicValue) return health::answerWithError(callback, kBloodPressureError, diastolicValue.error());
          readings.push_back(ns::Value{{"bloodPressureSystolicValue", *systolicValue},
                                       {"bloodPressureDiastolicValue", *diastolicValue},
                                       {"startDate", record.startDate},
                                       {"endDate", record.endDate}});
        }
        // With no correlations in the range, this answers an empty array and not an error.
        health::answer(callback, std::move(readings));
      });
}

// The fetch runs one inner query per series and completes once, after the last series is done or
// at the first failure. The callback therefore gets all series with their beats or a single error,
// and an empty array when there are no series.
void RCTVitalhold::vitals_getHeartbeatSeriesSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  const health::RangeOptions range = health::rangeOptionsFrom(input);
  if (!range.startDate) return health::refuse(callback, health::kStartDateRequired);
  fetchHeartbeatSeriesSamples(range.predicate(), range.ascending, range.limit,
                              [callback](std::optional<ns::Value> records, hk::OptionalError error) {
                                if (!records) return health::answerWithError(callback, convertedError(), error);
                                health::answer(callback, std::move(*records));
                              });
}

// Works like the heartbeat read, with voltage pairs in place of beats. A measurement without lead
// 1 adds no pair, so a recording of three measurements with one such gap lists two.
void RCTVitalhold::vitals_getElectrocardiogramSamples(const ns::Value& input,
                                                      const rn::RCTResponseSenderBlock& callback) {
  const health::RangeOptions range = health::rangeOptionsFrom(input);
  if (!range.startDate) return health::refuse(callback, health::kStartDateRequired);
  // The limit counts recordings, not voltage measurements, so even a small limit can bring back a
  // long answer.
  fetchElectrocardiogramSamples(range.predicate(), range.ascending, range.limit,
                                [callback](std::optional<ns::Value> records, hk::OptionalError error) {
                                  if (!records) return health::answerWithError(callback, convertedError(), error);
                                  health::answer(callback, std::move(*records));
                                });
}
