/*
 * Answers the calls that read and store body measurements such as weight, height and body fat.
 * Each method looks up a row by its own name, with health::rowFor on one of three constant tables,
 * and hands that row, the input and the callback to a shared routine: readLatestQuantity,
 * readQuantitySamples or saveQuantity. What differs between two measurements therefore sits in the
 * rows, not in the methods. The tables are never written, so the methods share no changing state
 * here.
 */
#include "health/RCTVitalhold.h"

// The body-measurement methods: rows of the three tables below, run by the shared reader and
// saver of RCTVitalhold.

namespace {

using health::convertedError;
using health::fixedUnit;
using health::loggedError;
using health::unitOption;
using hk::Unit;
using SaveResult = health::QuantitySaveRow::Result;

// HealthKit's own identifier strings, matched as text, so they must stay letter for letter as they
// are. Using one constant in several tables keeps reading and saving of a measurement on the same
// type.
constexpr const char* kBodyMass = "HKQuantityTypeIdentifierBodyMass";
constexpr const char* kBodyMassIndex = "HKQuantityTypeIdentifierBodyMassIndex";
constexpr const char* kHeight = "HKQuantityTypeIdentifierHeight";
constexpr const char* kWaist = "HKQuantityTypeIdentifierWaistCircumference";
constexpr const char* kPeakFlow = "HKQuantityTypeIdentifierPeakExpiratoryFlowRate";
constexpr const char* kBodyFat = "HKQuantityTypeIdentifierBodyFatPercentage";
constexpr const char* kLeanBodyMass = "HKQuantityTypeIdentifierLeanBodyMass";
constexpr const char* kBodyTemperature = "HKQuantityTypeIdentifierBodyTemperature";

// The columns are method name, type, unit rule, a factor and the error form. Body fat carries 100
// because HealthKit's percent unit counts a fraction, 0.25 for 25 percent; the other rows carry 1.
// The unit rule takes the address of a unit maker and not a finished unit, which lets the whole
// table be a compile-time constant. Lean body mass has a fixed unit here, whereas its samples and
// save rows use unitOption.
constexpr health::LatestQuantityRow kBodyLatest[] = {
    {"body_getLatestWeight", kBodyMass, unitOption(&Unit::poundUnit), 1, convertedError()},
    {"body_getLatestBodyMassIndex", kBodyMassIndex, fixedUnit(&Unit::countUnit), 1, convertedError()},
    {"body_getLatestHeight", kHeight, unitOption(&Unit::inchUnit), 1,
     loggedError("error getting latest height: %@", "error getting latest height")},
    {"body_getLatestWaistCircumference", kWaist, unitOption(&Unit::inchUnit), 1,
     loggedError("error getting latest waist circumference: %@", "error getting latest wait circumference")},
    {"body_getLatestPeakFlow", kPeakFlow, unitOption(&health::literPerMinuteUnit), 1,
     loggedError("error getting latest peak flow: %@", "error getting latest peak flow")},
    {"body_getLatestBodyFatPercentage", kBodyFat, fixedUnit(&Unit::percentUnit), 100, convertedError()},
    {"body_getLatestLeanBodyMass", kLeanBodyMass, fixedUnit(&Unit::poundUnit), 1, convertedError()},
};

// These rows have another shape than the latest ones: a flag, true throughout, stands where the
// factor was, so a row cannot be copied across unchanged. A new row needs a method name of its
// own, since that name is the key for the lookup.
constexpr health::QuantitySamplesRow kBodySamples[] = {
    {"body_getWeightSamples", kBodyMass, unitOption(&Unit::poundUnit), true, convertedError()},
    {"body_getBodyMassIndexSamples", kBodyMassIndex, fixedUnit(&Unit::countUnit), true, convertedError()},
    {"body_getHeightSamples", kHeight, unitOption(&Unit::inchUnit), true, convertedError()},
    {"body_getWaistCircumferenceSamples", kWaist, unitOption(&Unit::inchUnit), true, convertedError()},
    {"body_getPeakFlowSamples", kPeakFlow, unitOption(&health::literPerMinuteUnit), true, convertedError()},
    {"body_getBodyFatPercentageSamples", kBodyFat, fixedUnit(&Unit::percentUnit), true,
     loggedError("error getting body fat percentage samples: %@", "error getting body fat percentage samples:")},
    {"body_getLeanBodyMassSamples", kLeanBodyMass, unitOption(&Unit::poundUnit), true,
     loggedError("error getting lean body mass samples: %@", "error getting lean body mass samples:")},
};

// The fourth column is "startDate" for weight, body temperature and lean body mass but "date" for
// the other rows, so check it when using a row as a pattern. Body fat carries 100 here as in the
// latest table; the two belong together, and changing one alone would put saved and read values on
// different scales.
constexpr health::QuantitySaveRow kBodySaves[] = {
    {"body_saveWeight", kBodyMass, unitOption(&Unit::poundUnit), "startDate", 1, 0, {}, SaveResult::savedNumber,
     convertedError()},
    {"body_saveBodyMassIndex", kBodyMassIndex, fixedUnit(&Unit::countUnit), "date", 1, 0, {}, SaveResult::savedNumber,
     convertedError()},
    {"body_saveHeight", kHeight, unitOption(&Unit::inchUnit), "date", 1, 0, {}, SaveResult::savedNumber,
     convertedError()},
    {"body_saveWaistCircumference", kWaist, unitOption(&Unit::inchUnit), "date", 1, 0, {}, SaveResult::savedNumber,
     convertedError()},
    {"body_savePeakFlow", kPeakFlow, unitOption(&health::literPerMinuteUnit), "date", 1, 0, {},
     SaveResult::savedNumber, convertedError()},
    {"body_saveBodyFatPercentage", kBodyFat, fixedUnit(&Unit::percentUnit), "date", 100, 0, {},
     SaveResult::savedNumber,
     loggedError("error saving body fat percent sample: %@", "error saving body fat percent sample")},
    {"body_saveBodyTemperature", kBodyTemperature, unitOption(&Unit::degreeFahrenheitUnit), "startDate", 1, 0, {},
     SaveResult::savedNumber,
     loggedError("error saving body temperature sample: %@", "error saving body temperature sample")},
    {"body_saveLeanBodyMass", kLeanBodyMass, unitOption(&Unit::poundUnit), "startDate", 1, 0, {},
     SaveResult::savedNumber, loggedError("error saving lean body mass sample: %@", "error saving lean body mass sample")},
};

}  // namespace

// ---- Implementations

void RCTVitalhold::body_getLatestWeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // The text must equal the first column of a row in the table beside it; renaming a method means
  // changing both. The tables have static storage, so the row still exists if the answer arrives
  // after this method has returned.
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestWeight"), input, callback);
}

void RCTVitalhold::body_getWeightSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getWeightSamples"), input, callback);
}

void RCTVitalhold::body_saveWeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveWeight"), input, callback);
}

void RCTVitalhold::body_getLatestHeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // A height failure goes through loggedError here, with one text that has a placeholder and one
  // that has none, while the samples and save rows for height use convertedError.
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestHeight"), input, callback);
}

void RCTVitalhold::body_getHeightSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getHeightSamples"), input, callback);
}

void RCTVitalhold::body_saveHeight(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveHeight"), input, callback);
}

void RCTVitalhold::body_getLatestWaistCircumference(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestWaistCircumference"), input, callback);
}

void RCTVitalhold::body_getWaistCircumferenceSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getWaistCircumferenceSamples"), input, callback);
}

void RCTVitalhold::body_saveWaistCircumference(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveWaistCircumference"), input, callback);
}

void RCTVitalhold::body_getLatestPeakFlow(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Peak flow takes its unit from health::literPerMinuteUnit, the one unit maker in these tables
  // that does not come from hk::Unit. All three peak flow rows must name the same one to stay
  // comparable.
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestPeakFlow"), input, callback);
}

void RCTVitalhold::body_getPeakFlowSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getPeakFlowSamples"), input, callback);
}

void RCTVitalhold::body_savePeakFlow(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_savePeakFlow"), input, callback);
}

void RCTVitalhold::body_getLatestBodyMassIndex(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // HealthKit keeps this index as a plain count, so all three of its rows use fixedUnit and none
  // uses unitOption.
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestBodyMassIndex"), input, callback);
}

void RCTVitalhold::body_getBodyMassIndexSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getBodyMassIndexSamples"), input, callback);
}

void RCTVitalhold::body_saveBodyMassIndex(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveBodyMassIndex"), input, callback);
}

void RCTVitalhold::body_getLatestBodyFatPercentage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestBodyFatPercentage"), input, callback);
}

void RCTVitalhold::body_getBodyFatPercentageSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getBodyFatPercentageSamples"), input, callback);
}

void RCTVitalhold::body_saveBodyFatPercentage(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveBodyFatPercentage"), input, callback);
}

void RCTVitalhold::body_saveBodyTemperature(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // Body temperature has a save row only. A reading method for it would need its own row in the
  // latest or samples table.
  saveQuantity(health::rowFor(kBodySaves, "body_saveBodyTemperature"), input, callback);
}

void RCTVitalhold::body_getLatestLeanBodyMass(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readLatestQuantity(health::rowFor(kBodyLatest, "body_getLatestLeanBodyMass"), input, callback);
}

void RCTVitalhold::body_getLeanBodyMassSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kBodySamples, "body_getLeanBodyMassSamples"), input, callback);
}

void RCTVitalhold::body_saveLeanBodyMass(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveQuantity(health::rowFor(kBodySaves, "body_saveLeanBodyMass"), input, callback);
}
