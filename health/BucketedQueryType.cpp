/*
 * Maps a record type name to the HealthKit quantities behind it and turns one bucket of statistics
 * into a value text. A constant row per quantity holds the identifier, the statistics to request,
 * the unit rule and the value rule; a BucketedQueryType is a thin pointer to such a row. A caller
 * first gets the types for a name, then asks each for its quantity type and unit, runs the query,
 * and passes every resulting bucket to valueFromStatistics with that same unit.
 */
#include "health/BucketedQueryType.h"

#include "health/BucketSupport.h"
#include "health/VitalholdError.h"

#include <array>
#include <cctype>

namespace health {
namespace {

using Row = BucketedQueryType::Row;
using UnitRule = BucketedQueryType::UnitRule;
using ValueRule = BucketedQueryType::ValueRule;

// In each row the requested statistics must cover what the value rule reads, because a statistic
// that was not requested is missing from the bucket and the day would then have no value. Steps
// add up, so they are summed; the other rows measure a level and use discrete statistics.
constexpr Row kSteps{"BucketedSteps", "HKQuantityTypeIdentifierStepCount", hk::statisticsOptionCumulativeSum,
                     UnitRule::count, ValueRule::sum};
// The only rule that needs three statistics, hence the three flags.
constexpr Row kHeartRate{"BucketedHeartRate", "HKQuantityTypeIdentifierHeartRate",
                         hk::statisticsOptionDiscreteAverage | hk::statisticsOptionDiscreteMin |
                             hk::statisticsOptionDiscreteMax,
                         UnitRule::countPerMinute, ValueRule::minAverageMax};
constexpr Row kWeight{"BucketedWeight", "HKQuantityTypeIdentifierBodyMass", hk::statisticsOptionDiscreteMostRecent,
                      UnitRule::kgOrPound, ValueRule::mostRecent};
constexpr Row kHeartRateVariability{"BucketedHeartRateVariability", "HKQuantityTypeIdentifierHeartRateVariabilitySDNN",
                                    hk::statisticsOptionDiscreteAverage, UnitRule::milliseconds, ValueRule::average};
constexpr Row kBodyTemperature{"BucketedBodyTemperature", "HKQuantityTypeIdentifierBodyTemperature",
                               hk::statisticsOptionDiscreteAverage, UnitRule::celsiusOrFahrenheit, ValueRule::average};
constexpr Row kBasalBodyTemperature{"BucketedBasalBodyTemperature", "HKQuantityTypeIdentifierBasalBodyTemperature",
                                    hk::statisticsOptionDiscreteMin, UnitRule::celsiusOrFahrenheit, ValueRule::minimum};
constexpr Row kRestingHeartRate{"BucketedRestingHeartRate", "HKQuantityTypeIdentifierRestingHeartRate",
                                hk::statisticsOptionDiscreteAverage, UnitRule::countPerMinute, ValueRule::average};
constexpr Row kSystolic{"BucketedSystolicBloodPressure", "HKQuantityTypeIdentifierBloodPressureSystolic",
                        hk::statisticsOptionDiscreteAverage, UnitRule::mmHg, ValueRule::average};
constexpr Row kDiastolic{"BucketedDiastolicBloodPressure", "HKQuantityTypeIdentifierBloodPressureDiastolic",
                         hk::statisticsOptionDiscreteAverage, UnitRule::mmHg, ValueRule::average};

// The order of the rows matters: a caller that joins values by position gets them in this order,
// systolic before diastolic for "PRESSURE".
struct RecordType {
  std::string_view name;
  std::array<const Row*, 2> rows;  // the second may be empty
};

// Names must be upper case, since the lookup upper-cases the caller's text before comparing.
constexpr std::array<RecordType, 8> kRecordTypes{{
    {"STEPS", {&kSteps, nullptr}},
    {"HEART", {&kHeartRate, nullptr}},
    {"WEIGHT", {&kWeight, nullptr}},
    {"HEART_RATE_VARIABILITY", {&kHeartRateVariability, nullptr}},
    {"BODY_TEMPERATURE", {&kBodyTemperature, nullptr}},
    {"BASAL_BODY_TEMPERATURE", {&kBasalBodyTemperature, nullptr}},
    {"RESTING_HEART_RATE", {&kRestingHeartRate, nullptr}},
    {"PRESSURE", {&kSystolic, &kDiastolic}},
}};

// Takes the value without a check, so pass only unit texts that are known to parse.
hk::Unit unitNamed(const char* text) { return hk::Unit::unitFromString(text).value(); }

using ValueText = ns::Result<std::optional<std::string>>;

// Has three outcomes: an empty optional when the bucket lacks the quantity, an error when the
// conversion fails, else the formatted number. Callers must keep the first two apart, since an
// empty one only skips a bucket.
ValueText valueIn(const std::optional<hk::Quantity>& quantity, const hk::Unit& unit) {
  if (!quantity) return std::optional<std::string>();
  ns::Result<double> value = sumInUnit(*quantity, unit);
  if (!value.ok()) return value.error();
  return std::optional<std::string>(formatStatisticValue(*value));
}

}  // namespace

const hk::ObjectType* BucketedQueryType::quantityType() const {
  return hk::ObjectType::quantityTypeForIdentifier(row_->identifier);
}

// The caller's name counts for two rules only, and the match is exact: "pound" gives pounds, while
// "Pound", "kg" or no name at all gives kilograms. Likewise anything but "fahrenheit" gives
// Celsius.
hk::Unit BucketedQueryType::unitForName(const std::optional<std::string>& name) const {
  switch (row_->unit) {
    case UnitRule::count:
      return hk::Unit::countUnit();
    case UnitRule::countPerMinute:
      return hk::Unit::countUnit().unitDividedByUnit(hk::Unit::minuteUnit());
    case UnitRule::kgOrPound:
      return name == "pound" ? hk::Unit::poundUnit() : unitNamed("kg");
    case UnitRule::milliseconds:
      return unitNamed("ms");
    case UnitRule::celsiusOrFahrenheit:
      return name == "fahrenheit" ? hk::Unit::degreeFahrenheitUnit() : hk::Unit::degreeCelsiusUnit();
    case UnitRule::mmHg:
      break;
  }
  return unitNamed("mmHg");
}

ns::Result<std::optional<std::string>> BucketedQueryType::valueFromStatistics(const hk::Statistics& statistics,
                                                                              const hk::Unit& unit) const {
  switch (row_->value) {
    case ValueRule::sum:
      return valueIn(statistics.sumQuantity(), unit);
    case ValueRule::average:
      return valueIn(statistics.averageQuantity(), unit);
    case ValueRule::minimum:
      return valueIn(statistics.minimumQuantity(), unit);
    case ValueRule::mostRecent:
      return valueIn(statistics.mostRecentQuantity(), unit);
    case ValueRule::minAverageMax:
      break;
  }
  // Joins the three texts in fixed order: 52, 71.456 and 140 become "52/71.46/140".
  ValueText minimum = valueIn(statistics.minimumQuantity(), unit);
  ValueText average = valueIn(statistics.averageQuantity(), unit);
  ValueText maximum = valueIn(statistics.maximumQuantity(), unit);
  // Errors are looked for first, so a failed conversion is reported even when another of the three
  // is missing.
  for (const ValueText* part : {&minimum, &average, &maximum})
    if (!*part) return part->error();
  if (!*minimum || !*average || !*maximum) return std::optional<std::string>();
  return std::optional<std::string>(**minimum + "/" + **average + "/" + **maximum);
}

std::optional<std::vector<BucketedQueryType>> bucketTypesForRecordType(std::string_view recordType) {
  std::string upper(recordType);
  // The cast to unsigned char is required: toupper has undefined behaviour for negative values,
  // which a plain char can hold for non-ASCII text.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const RecordType& type : kRecordTypes) {
    if (type.name != upper) continue;
    std::vector<BucketedQueryType> types;
    for (const Row* row : type.rows) {
      // The new object points into a static row, so it can be copied freely and outlive this call.
      if (row != nullptr) types.emplace_back(*row);
    }
    return types;
  }
  return std::nullopt;
}

}  // namespace health
