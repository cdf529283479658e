/*
 * Serves the bridge methods from three constant tables, one for reads, one for saves and one for
 * deletes. A method looks its row up by its own name and hands the row, its argument and the
 * callback to the shared routine for that action. The row supplies the sample type, the error
 * texts and, for reads and saves, the unit, so what differs between the kinds of sample sits in
 * the tables. The identifier that a save answers is what the delete of the same kind takes.
 */
#include "health/RCTVitalhold.h"
#include "health/SampleEdits.h"

// The blood-glucose, carbohydrate and insulin-delivery methods: reads, saves and deletes are rows
// run by the shared reader, saver and deleter.

namespace {

using health::fixedUnit;
using health::loggedError;
using health::unitOption;
using hk::Unit;

// One constant per type serves its read, save and delete rows, so a saved sample is looked for
// under the same type when it is deleted.
constexpr const char* kGlucoseType = "HKQuantityTypeIdentifierBloodGlucose";
constexpr const char* kCarbohydratesType = "HKQuantityTypeIdentifierDietaryCarbohydrates";
constexpr const char* kInsulinType = "HKQuantityTypeIdentifierInsulinDelivery";

// Millimoles per litre. The molar mass ties moles to grams, so mass units convert too: at about
// 180 g/mol, 5.5 mmol/L is about 99 mg/dL. Without it a mass per volume would be another
// dimension.
Unit bloodGlucoseUnit() {
  return Unit::moleUnitWithMetricPrefix(hk::MetricPrefix::milli, hk::glucoseMolarMass).unitDividedByUnit(Unit::literUnit());
}

// Units are held as function addresses, because the table is constexpr while a unit is built at
// run time. Insulin has fixedUnit because international units convert to neither mass nor volume.
constexpr health::QuantitySamplesRow kResultsSamples[] = {
    {"results_getBloodGlucoseSamples", kGlucoseType, unitOption(&bloodGlucoseUnit), true,
     loggedError("An error occured while retrieving the glucose sample %@. The error was: ",
                 "An error occured while retrieving the glucose sample")},
    {"results_getCarbohydratesSamples", kCarbohydratesType, unitOption(&Unit::gramUnit), true,
     loggedError("An error occured while retrieving the carbohydates sample %@. The error was: ",
                 "An error occured while retrieving the carbohydates sample")},
    {"results_getInsulinDeliverySamples", kInsulinType, fixedUnit(&Unit::internationalUnit), true,
     loggedError("An error occured while retrieving the insulin delivery sample %@. The error was: ",
                 "An error occured while retrieving the insulin delivery sample")},
};

// The two lists of keys decide which dates a save looks at. Glucose takes startDate, or date when
// startDate is not there. Carbohydrates have an empty end key, so a date of 08:00 with an endDate
// of 09:00 is stored as 08:00 to 08:00. Insulin has no second start key, so a lone date is not
// read and the start is now.
constexpr health::IdentifiedSaveRow kResultsSaves[] = {
    {"results_saveBloodGlucoseSample", kGlucoseType, unitOption(&bloodGlucoseUnit), {"startDate", "date"}, "endDate",
     loggedError("An error occured while saving the glucose sample %@. The error was: ",
                 "An error occured while saving the glucose sample")},
    {"results_saveCarbohydratesSample", kCarbohydratesType, unitOption(&Unit::gramUnit), {"date", ""}, "",
     loggedError("An error occured while saving the carbohydrate sample %@. The error was: ",
                 "An error occured while saving the carbohydrate sample")},
    {"results_saveInsulinDeliverySample", kInsulinType, fixedUnit(&Unit::internationalUnit), {"startDate", ""},
     "endDate",
     loggedError("An error occured while saving the insulin sample %@. The error was: ",
                 "An error occured while saving the insulin sample")},
};

// The type counts as much as the identifier: the deleter asks for objects of the row's type with
// that UUID, so a glucose UUID given to the carbohydrate method does not match the glucose sample.
constexpr health::SampleDeleteRow kResultsDeletes[] = {
    {"results_deleteBloodGlucoseSample", kGlucoseType,
     loggedError("An error occured while deleting the glucose sample %@. The error was: ",
                 "An error occured while deleting the glucose sample")},
    {"results_deleteCarbohydratesSample", kCarbohydratesType,
     loggedError("An error occured while deleting the carbohydrate sample %@. The error was: ",
                 "An error occured while deleting the carbohydrate sample")},
    {"results_deleteInsulinDeliverySample", kInsulinType,
     loggedError("An error occured while deleting the insulin delivery sample %@. The error was: ",
                 "An error occured while deleting the insulin delivery sample")},
};

}  // namespace

// ---- Implementations

void RCTVitalhold::results_getBloodGlucoseSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  // The text has to equal the first field of the row; rename one and the other must follow.
  readQuantitySamples(health::rowFor(kResultsSamples, "results_getBloodGlucoseSamples"), input, callback);
}
void RCTVitalhold::results_getCarbohydratesSamples(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kResultsSamples, "results_getCarbohydratesSamples"), input, callback);
}
void RCTVitalhold::results_getInsulinDeliverySamples(const ns::Value& input,
                                                     const rn::RCTResponseSenderBlock& callback) {
  readQuantitySamples(health::rowFor(kResultsSamples, "results_getInsulinDeliverySamples"), input, callback);
}
// A delivery reason, which HealthKit expects on insulin samples, has to come in the caller's
// metadata option; the shared saver adds none.
void RCTVitalhold::results_saveInsulinDeliverySample(const ns::Value& input,
                                                     const rn::RCTResponseSenderBlock& callback) {
  saveIdentifiedQuantity(health::rowFor(kResultsSaves, "results_saveInsulinDeliverySample"), input, callback);
}
void RCTVitalhold::results_deleteInsulinDeliverySample(const ns::Value& oid,
                                                       const rn::RCTResponseSenderBlock& callback) {
  deleteSampleWithIdentifier(health::rowFor(kResultsDeletes, "results_deleteInsulinDeliverySample"), oid, callback);
}
void RCTVitalhold::results_saveCarbohydratesSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveIdentifiedQuantity(health::rowFor(kResultsSaves, "results_saveCarbohydratesSample"), input, callback);
}
void RCTVitalhold::results_deleteCarbohydratesSample(const ns::Value& oid,
                                                     const rn::RCTResponseSenderBlock& callback) {
  deleteSampleWithIdentifier(health::rowFor(kResultsDeletes, "results_deleteCarbohydratesSample"), oid, callback);
}
void RCTVitalhold::results_saveBloodGlucoseSample(const ns::Value& input, const rn::RCTResponseSenderBlock& callback) {
  saveIdentifiedQuantity(health::rowFor(kResultsSaves, "results_saveBloodGlucoseSample"), input, callback);
}
void RCTVitalhold::results_deleteBloodGlucoseSample(const ns::Value& oid, const rn::RCTResponseSenderBlock& callback) {
  deleteSampleWithIdentifier(health::rowFor(kResultsDeletes, "results_deleteBloodGlucoseSample"), oid, callback);
}
