/*
 * Turns a fixed table of rows into one set of ObjectType objects, built on first use and never
 * freed, and hands out pointers into it. The getters go through lookup, which matches kind and
 * identifier and then tests the device version and test hiding afresh on each call, so nullptr can
 * mean unknown, too new for the device or hidden. isKnownIdentifier reads the table without those
 * last two tests. The value and membership checks work from fields copied out of a type's row.
 */
#include "platform/healthkit/ObjectType.h"

#include "platform/foundation/Device.h"
#include "platform/healthkit/TestHooks.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace hk {

// The constructor's input, filled by position in kRows. Optional fields have defaults and come
// last, so a row can stop early: a characteristic gives just its identifier and kind.
struct ObjectType::Row {
  std::string_view identifier;
  ObjectKind kind;
  AggregationStyle style = AggregationStyle::discrete;
  std::string_view unit = "count";
  // Zero means no version limit, and lookup then doesn't ask for the device version.
  int minimumOSMajor = 0;
  // Both ends are inclusive and are read only for category types.
  long long minCategory = 0, maxCategory = 0;
  int stagedSleepOSMajor = 0;  // category values above asleepUnspecified+1 need this version
  // Read only for correlations: the start a member's identifier must have. Left empty, it admits
  // no members.
  std::string_view memberPrefix = {};
};

namespace {

using K = ObjectKind;
constexpr auto cum = AggregationStyle::cumulative;
constexpr auto dis = AggregationStyle::discrete;

// Joins adjacent literals, so Q("Height") becomes "HKQuantityTypeIdentifierHeight". It works on
// string literals only, not on variables.
#define Q(name) "HKQuantityTypeIdentifier" name
#define DIETARY(name, unit) {Q("Dietary" name), K::quantity, cum, unit}

// Searches take the first match, so an identifier should appear once. allTypes keeps this order.
// In the sleep row, 0, 0, 5, 16 reads as no minimum version, values 0 to 5, and the full range
// from version 16.
const ObjectType::Row kRows[] = {
    {Q("Height"), K::quantity, dis, "m"},
    {Q("BodyMass"), K::quantity, dis, "kg"},
    {Q("BodyMassIndex"), K::quantity, dis, "count"},
    {Q("LeanBodyMass"), K::quantity, dis, "kg"},
    {Q("BodyFatPercentage"), K::quantity, dis, "%"},
    {Q("WaistCircumference"), K::quantity, dis, "m"},
    {Q("StepCount"), K::quantity, cum, "count"},
    {Q("DistanceWalkingRunning"), K::quantity, cum, "m"},
    {Q("DistanceCycling"), K::quantity, cum, "m"},
    {Q("DistanceSwimming"), K::quantity, cum, "m"},
    {Q("BasalEnergyBurned"), K::quantity, cum, "kcal"},
    {Q("ActiveEnergyBurned"), K::quantity, cum, "kcal"},
    {Q("FlightsClimbed"), K::quantity, cum, "count"},
    {Q("NikeFuel"), K::quantity, cum, "count"},
    {Q("AppleExerciseTime"), K::quantity, cum, "min"},
    {Q("AppleStandTime"), K::quantity, cum, "min"},
    {Q("RunningSpeed"), K::quantity, dis, "m/s", 16},
    {Q("RunningPower"), K::quantity, dis, "W", 16},
    {Q("RunningStrideLength"), K::quantity, dis, "m", 16},
    {Q("RunningVerticalOscillation"), K::quantity, dis, "cm", 16},
    {Q("RunningGroundContactTime"), K::quantity, dis, "ms", 16},
    {Q("HeartRate"), K::quantity, dis, "count/min"},
    {Q("RestingHeartRate"), K::quantity, dis, "count/min"},
    {Q("WalkingHeartRateAverage"), K::quantity, dis, "count/min"},
    {Q("HeartRateVariabilitySDNN"), K::quantity, dis, "ms"},
    {Q("RespiratoryRate"), K::quantity, dis, "count/min"},
    {Q("OxygenSaturation"), K::quantity, dis, "%"},
    {Q("BodyTemperature"), K::quantity, dis, "degC"},
    {Q("BasalBodyTemperature"), K::quantity, dis, "degC"},
    {Q("BloodPressureSystolic"), K::quantity, dis, "mmHg"},
    {Q("BloodPressureDiastolic"), K::quantity, dis, "mmHg"},
    {Q("BloodGlucose"), K::quantity, dis, "mg/dL"},
    {Q("InsulinDelivery"), K::quantity, cum, "IU"},
    {Q("BloodAlcoholContent"), K::quantity, dis, "%"},
    {Q("PeakExpiratoryFlowRate"), K::quantity, dis, "L/min"},
    {Q("VO2Max"), K::quantity, dis, "mL/kg*min"},
    {Q("EnvironmentalAudioExposure"), K::quantity, dis, "dBASPL"},
    {Q("HeadphoneAudioExposure"), K::quantity, dis, "dBASPL"},
    DIETARY("Biotin", "g"), DIETARY("Caffeine", "g"), DIETARY("Calcium", "g"), DIETARY("Carbohydrates", "g"),
    DIETARY("Chloride", "g"), DIETARY("Cholesterol", "g"), DIETARY("Copper", "g"), DIETARY("EnergyConsumed", "kcal"),
    DIETARY("FatMonounsaturated", "g"), DIETARY("FatPolyunsaturated", "g"), DIETARY("FatSaturated", "g"),
    DIETARY("FatTotal", "g"), DIETARY("Fiber", "g"), DIETARY("Folate", "g"), DIETARY("Iodine", "g"),
    DIETARY("Iron", "g"), DIETARY("Magnesium", "g"), DIETARY("Manganese", "g"), DIETARY("Molybdenum", "g"),
    DIETARY("Niacin", "g"), DIETARY("PantothenicAcid", "g"), DIETARY("Phosphorus", "g"), DIETARY("Potassium", "g"),
    DIETARY("Protein", "g"), DIETARY("Riboflavin", "g"), DIETARY("Selenium", "g"), DIETARY("Sodium", "g"),
    DIETARY("Sugar", "g"), DIETARY("Thiamin", "g"), DIETARY("VitaminA", "g"), DIETARY("VitaminB12", "g"),
    DIETARY("VitaminB6", "g"), DIETARY("VitaminC", "g"), DIETARY("VitaminD", "g"), DIETARY("VitaminE", "g"),
    DIETARY("VitaminK", "g"), DIETARY("Zinc", "g"), DIETARY("Water", "L"),
    {"HKCategoryTypeIdentifierSleepAnalysis", K::category, dis, "count", 0, 0, 5, 16},
    {"HKCategoryTypeIdentifierMindfulSession", K::category, dis, "count", 0, 0, 0},
    {"HKCharacteristicTypeIdentifierBiologicalSex", K::characteristic},
    {"HKCharacteristicTypeIdentifierBloodType", K::characteristic},
    {"HKCharacteristicTypeIdentifierDateOfBirth", K::characteristic},
    {"HKCorrelationTypeIdentifierBloodPressure", K::correlation, dis, "count", 0, 0, 0, 0, Q("BloodPressure")},
    {"HKCorrelationTypeIdentifierFood", K::correlation, dis, "count", 0, 0, 0, 0, Q("Dietary")},
    {"HKWorkoutTypeIdentifier", K::workout},
    {"HKWorkoutRouteTypeIdentifier", K::workoutRoute},
    {"HKDataTypeIdentifierHeartbeatSeries", K::heartbeatSeries},
    {"HKDataTypeIdentifierElectrocardiogram", K::electrocardiogram},
    {"HKActivitySummaryTypeIdentifier", K::activitySummary},
    {"HKClinicalTypeIdentifierAllergyRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierConditionRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierCoverageRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierImmunizationRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierLabResultRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierMedicationRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierProcedureRecord", K::clinicalRecord},
    {"HKClinicalTypeIdentifierVitalSignRecord", K::clinicalRecord},
};

#undef DIETARY
#undef Q

// The static local is filled once, on the first call, even when threads race to it. Each type has
// its own allocation, and neither it nor the vector is deleted, so the addresses given out stay
// valid even while other statics are destroyed at exit.
const std::vector<std::unique_ptr<ObjectType>>& table() {
  static const auto* types = [] {
    auto* v = new std::vector<std::unique_ptr<ObjectType>>();
    for (const auto& row : kRows) v->push_back(std::make_unique<ObjectType>(row));
    return v;
  }();
  return *types;
}

}  // namespace

// The unit text must be one that unitFromString accepts, as value() has no fallback. Types that
// aren't quantities still get a unit, the row's default "count".
ObjectType::ObjectType(const Row& row)
    : identifier_(row.identifier),
      kind_(row.kind),
      style_(row.style),
      unit_(Unit::unitFromString(row.unit).value()),
      minimumOSMajor_(row.minimumOSMajor),
      minCategory_(row.minCategory),
      maxCategory_(row.maxCategory),
      stagedSleepOSMajor_(row.stagedSleepOSMajor),
      memberPrefix_(row.memberPrefix) {}

// atoi stops at the first character that isn't part of a number, so "16.4" gives 16. Text with no
// leading number gives 0, which leaves out every type that has a minimum version.
int deviceOSMajorVersion() {
  std::string version = ns::DeviceSettings::get("osVersion", "17.5");
  return std::atoi(version.c_str());
}

// Kept outside the unnamed namespace so that it is the function ObjectType names as a friend; it
// reads private fields.
const ObjectType* lookup(ObjectKind kind, std::string_view identifier) {
  for (const auto& type : table()) {
    // The kind must match as well, so asking for the step count as a category type finds nothing.
    if (type->identifier_ != identifier || type->kind_ != kind) continue;
    // RunningSpeed has minimum 16: a device on 15 gets nullptr, one on 16 gets the type.
    if (type->minimumOSMajor_ > 0 && deviceOSMajorVersion() < type->minimumOSMajor_) return nullptr;
    // Hiding affects only the answer. The type stays in the table, so pointers fetched earlier
    // remain valid.
    if (testing::isTypeHidden(identifier)) return nullptr;
    return type.get();
  }
  return nullptr;
}

// Sleep analysis on version 15 has its top value lowered from 5 to awake, 2, so asleepCore, 3, is
// refused; on 16 it is accepted. A mindful session takes only 0.
bool ObjectType::allowsCategoryValue(long long value) const {
  if (kind_ != ObjectKind::category) return false;
  long long max = maxCategory_;
  if (stagedSleepOSMajor_ > 0 && deviceOSMajorVersion() < stagedSleepOSMajor_)
    max = static_cast<long long>(SleepAnalysis::awake);
  return value >= minCategory_ && value <= max;
}

// Divides the limit instead of multiplying the value, so the test itself can't overflow. The bound
// is about 1.8e302; NaN and infinities fail the first test.
bool ObjectType::readsFiniteInEveryUnit(double value) const {
  return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<double>::max() / readingHeadroom;
}

bool ObjectType::holdsValue(double value) const {
  if (kind_ != ObjectKind::quantity || !readsFiniteInEveryUnit(value)) return false;
  // Temperatures leave before the sign test, so -5 degC is accepted.
  if (unit_.isCompatible(Unit::kelvinUnit())) return true;
  // Fractions are kept as 0 to 1, not 0 to 100: an oxygen saturation of 0.97 passes and 97 is
  // refused.
  return value >= 0 && (!unit_.isCompatible(Unit::percentUnit()) || value <= 1);
}

// rfind with position 0 tests only the start of the text. The blood pressure correlation thus
// takes BloodPressureSystolic but not BloodGlucose. The empty test matters because an empty prefix
// would match every quantity type.
bool ObjectType::allowsMemberType(const ObjectType& member) const {
  return kind_ == ObjectKind::correlation && member.kind_ == ObjectKind::quantity && !memberPrefix_.empty() &&
         member.identifier_.rfind(memberPrefix_, 0) == 0;
}

const ObjectType* ObjectType::quantityTypeForIdentifier(std::string_view id) { return lookup(K::quantity, id); }
const ObjectType* ObjectType::categoryTypeForIdentifier(std::string_view id) { return lookup(K::category, id); }
const ObjectType* ObjectType::characteristicTypeForIdentifier(std::string_view id) {
  return lookup(K::characteristic, id);
}
const ObjectType* ObjectType::correlationTypeForIdentifier(std::string_view id) {
  return lookup(K::correlation, id);
}
// Series come in two kinds, so both are tried. An identifier belongs to one kind, so a hidden
// heartbeat series still ends in nullptr after the second try.
const ObjectType* ObjectType::seriesTypeForIdentifier(std::string_view id) {
  if (const ObjectType* t = lookup(K::heartbeatSeries, id)) return t;
  return lookup(K::workoutRoute, id);
}
const ObjectType* ObjectType::clinicalTypeForIdentifier(std::string_view id) {
  return lookup(K::clinicalRecord, id);
}
// Even these fixed types can be nullptr, when a test hides them.
const ObjectType* ObjectType::workoutType() { return lookup(K::workout, "HKWorkoutTypeIdentifier"); }
const ObjectType* ObjectType::workoutRouteType() { return lookup(K::workoutRoute, "HKWorkoutRouteTypeIdentifier"); }
const ObjectType* ObjectType::electrocardiogramType() {
  return lookup(K::electrocardiogram, "HKDataTypeIdentifierElectrocardiogram");
}
const ObjectType* ObjectType::activitySummaryType() {
  return lookup(K::activitySummary, "HKActivitySummaryTypeIdentifier");
}

// The first pass only finds the identifier's kind; lookup then applies the version and hiding
// tests, so a known type can still give nullptr.
const ObjectType* ObjectType::typeForIdentifier(std::string_view id) {
  for (const auto& type : table())
    if (type->identifier_ == id) return lookup(type->kind_, id);
  return nullptr;
}

// RunningPower is known here even on version 15, where typeForIdentifier gives nullptr. This lets
// a caller tell an unavailable type from a misspelt one.
bool ObjectType::isKnownIdentifier(std::string_view id) {
  for (const auto& type : table())
    if (type->identifier_ == id) return true;
  return false;
}

// Builds a new list on each call, since availability can change between calls. Each entry is
// searched for again through lookup, so the work grows with the square of the table's size.
std::vector<const ObjectType*> ObjectType::allTypes() {
  std::vector<const ObjectType*> out;
  for (const auto& type : table())
    if (const ObjectType* t = lookup(type->kind_, type->identifier_)) out.push_back(t);
  return out;
}

}  // namespace hk
