/*
 * Turns health store samples into the keyed values that are answered to the caller. The record
 * builders share small helpers for dates, source device and optional quantities, and take the date
 * formatter as an argument so that one can serve a whole list. Two policies for numbers exist side
 * by side: a quantity sample whose value does not convert gives an error, while optional totals
 * and averages fall back to 0. Key names differ between the records, such as startDate in one and
 * start in another, so a builder cannot be swapped for its neighbour.
 */
#include "health/SampleRecords.h"

#include "health/HealthDates.h"
#include "health/WorkoutTypes.h"
#include "platform/healthkit/ObjectType.h"

#include <array>
#include <cstdlib>

namespace health {
namespace {

constexpr const char* kAlgorithmVersionKey = "HKMetadataKeyAppleECGAlgorithmVersion";

// An unknown device is an explicit null, so the device key is present in the records that use
// this.
ns::Value productTypeValue(const hk::SourceRevision& revision) {
  return revision.productType ? ns::Value(*revision.productType) : ns::Value(nullptr);
}

// The record fields every sample of a series record starts with.
ns::Value seriesRecordStart(const HealthDateTexts& dates, const hk::Sample& sample) {
  const hk::Source& source = sample.sourceRevision().source;
  return ns::Value{{"id", sample.uuid()},
                   {"sourceName", source.name},
                   {"sourceId", source.bundleIdentifier},
                   {"startDate", dateValue(dates, sample.startDate())},
                   {"endDate", dateValue(dates, sample.endDate())}};
}

// The integer value of a metadata entry, as a number or a text gives it; 0 otherwise.
long long recordIntegerValue(const hk::MetadataValue& value) {
  if (const double* number = std::get_if<double>(&value)) return ns::saturatingInt64(*number);
  // strtod reads the leading number and ignores the rest, so "2" and "2 beta" both give 2 and a
  // text with no leading number gives 0. The saturating conversion keeps a huge value such as 1e30
  // within range, where a plain cast would be undefined.
  if (const std::string* text = std::get_if<std::string>(&value)) {
    return ns::saturatingInt64(std::strtod(text->c_str(), nullptr));
  }
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  return 0;
}

// A missing quantity and one that does not convert to the unit both give 0, so a reader of the
// record cannot tell them from a measured zero.
double quantityOrZero(const std::optional<hk::Quantity>& quantity, const hk::Unit& unit) {
  if (!quantity) return 0;
  ns::Result<double> value = quantity->doubleValueForUnit(unit);
  return value ? *value : 0;
}

}  // namespace

// A date the formatter has no text for becomes null, and the record keeps its key.
ns::Value dateValue(const HealthDateTexts& dates, ns::Date date) {
  std::optional<std::string> text = dates.text(date);
  return text ? ns::Value(*text) : ns::Value(nullptr);
}

// Builds a formatter for this one date; code that handles a list should create one and use the
// other overload.
ns::Value dateValue(ns::Date date) { return dateValue(HealthDateTexts(), date); }

ns::Result<ns::Value> quantitySampleRecord(const HealthDateTexts& dates, const hk::QuantitySample& sample, const hk::Unit& unit) {
  ns::Result<double> value = sample.quantity().doubleValueForUnit(unit);
  // The error goes back to the caller instead of a 0, which would look like a real reading. The
  // list fetch logs it and leaves the sample out.
  if (!value) return value.error();
  const hk::Source& source = sample.sourceRevision().source;
  ns::Value record{{"value", *value},
                   {"id", sample.uuid()},
                   {"sourceName", source.name},
                   {"sourceId", source.bundleIdentifier},
                   {"startDate", dateValue(dates, sample.startDate())},
                   {"endDate", dateValue(dates, sample.endDate())}};
  // The key is added only when there is metadata, unlike in the workout record, where it is null.
  if (sample.metadata()) record["metadata"] = hk::metadataToValue(*sample.metadata());
  return record;
}

ns::Result<ns::Value> generalQuantityRecord(const HealthDateTexts& dates, const hk::QuantitySample& sample, const hk::Unit& unit) {
  ns::Result<double> value = sample.quantity().doubleValueForUnit(unit);
  if (!value) return value.error();
  const hk::SourceRevision& revision = sample.sourceRevision();
  // The key follows the unit asked for, not the sample's type: a walk of 2 miles read in miles
  // gives "distance" 2, while the same walk read in metres comes under "quantity".
  const char* valueKey = unit == hk::Unit::mileUnit() ? "distance" : "quantity";
  return ns::Value{{valueKey, *value},
                   {"tracked", trackedFromMetadata(sample.metadata())},
                   {"sourceName", revision.source.name},
                   {"sourceId", revision.source.bundleIdentifier},
                   {"device", productTypeValue(revision)},
                   {"start", dateValue(dates, sample.startDate())},
                   {"end", dateValue(dates, sample.endDate())}};
}

// Energy is given in kilocalories and distance in miles whatever unit the caller asked for, and a
// workout without a total shows 0.
ns::Value workoutRecord(const HealthDateTexts& dates, const hk::Workout& workout) {
  const hk::SourceRevision& revision = workout.sourceRevision();
  return ns::Value{{"activityId", workout.workoutActivityType()},
                   {"id", workout.uuid()},
                   {"activityName", stringForHKWorkoutActivityType(workout.workoutActivityType())},
                   {"calories", quantityOrZero(workout.totalEnergyBurned(), hk::Unit::kilocalorieUnit())},
                   {"tracked", trackedFromMetadata(workout.metadata())},
                   {"metadata", workout.metadata() ? hk::metadataToValue(*workout.metadata()) : ns::Value(nullptr)},
                   {"sourceName", revision.source.name},
                   {"sourceId", revision.source.bundleIdentifier},
                   {"device", productTypeValue(revision)},
                   {"distance", quantityOrZero(workout.totalDistance(), hk::Unit::mileUnit())},
                   {"start", dateValue(dates, workout.startDate())},
                   {"end", dateValue(dates, workout.endDate())}};
}

// The caller supplies the activity name, so it need not be the one that the full record derives
// from the activity type.
ns::Value shortWorkoutRecord(const HealthDateTexts& dates, const hk::Workout& workout, std::string_view activityName) {
  return ns::Value{{"activityName", activityName},
                   {"calories", quantityOrZero(workout.totalEnergyBurned(), hk::Unit::kilocalorieUnit())},
                   {"distance", quantityOrZero(workout.totalDistance(), hk::Unit::mileUnit())},
                   {"startDate", dateValue(dates, workout.startDate())},
                   {"endDate", dateValue(dates, workout.endDate())}};
}

// Samples count as tracked unless the metadata says the user typed them in. A flag of true, the
// number 1 or the text "1" gives 1 and so false; a missing entry, or a flag of false, gives true.
bool trackedFromMetadata(const std::optional<hk::Metadata>& metadata) {
  if (!metadata) return true;
  auto it = metadata->find(hk::metadataKeyWasUserEntered);
  if (it == metadata->end()) return true;
  return recordIntegerValue(it->second) != 1;
}

ns::Value heartbeatSeriesRecord(const HealthDateTexts& dates, const hk::HeartbeatSeriesSample& series) {
  ns::Value record = seriesRecordStart(dates, series);
  // Starts as an empty array, so a series without beats still has the key; beats are not read from
  // the sample here.
  record["heartbeatSeries"] = ns::Value::array();
  return record;
}

ns::Value beatRecord(double timeSinceSeriesStart, bool precededByGap) {
  return ns::Value{{"timeSinceSeriesStart", timeSinceSeriesStart}, {"precededByGap", precededByGap}};
}

ns::Value electrocardiogramRecord(const HealthDateTexts& dates, const hk::Electrocardiogram& electrocardiogram) {
  ns::Value record = seriesRecordStart(dates, electrocardiogram);
  // Stays 0 when there is no metadata or no such entry; a version held as the text "2" comes out
  // as the number 2.
  long long algorithmVersion = 0;
  if (const auto& metadata = electrocardiogram.metadata()) {
    if (auto it = metadata->find(kAlgorithmVersionKey); it != metadata->end()) {
      algorithmVersion = recordIntegerValue(it->second);
    }
  }
  // Counts per minute, so a rate kept as 1.2 counts per second is given as 72.
  const hk::Unit bpm = hk::Unit::countUnit().unitDividedByUnit(hk::Unit::minuteUnit());
  record["classification"] = electrocardiogramClassificationName(electrocardiogram.classification());
  record["averageHeartRate"] = quantityOrZero(electrocardiogram.averageHeartRate(), bpm);
  record["samplingFrequency"] = quantityOrZero(electrocardiogram.samplingFrequency(), hk::Unit::hertzUnit());
  record["device"] = productTypeValue(electrocardiogram.sourceRevision());
  record["algorithmVersion"] = algorithmVersion;
  // Empty at this point: the record describes the recording, and its voltages come separately as
  // the pairs built below.
  record["voltageMeasurements"] = ns::Value::array();
  return record;
}

// Gives time and volts as a two-element array, so 0.5 s at 0.0003 V becomes [0.5, 0.0003]. A
// measurement without lead 1, or one that does not convert to volts, gives nothing rather than a
// false zero.
std::optional<ns::Value> voltagePair(const hk::VoltageMeasurement& measurement) {
  std::optional<hk::Quantity> lead = measurement.quantityForLead(1);
  if (!lead) return std::nullopt;
  ns::Result<double> volts = lead->doubleValueForUnit(hk::Unit::voltUnit());
  if (!volts) return std::nullopt;
  return ns::Value::array({measurement.timeSinceSampleStart, *volts});
}

std::string electrocardiogramClassificationName(long long raw) {
  // The position in the array is the raw value, so the order must not change: 2 gives
  // AtrialFibrillation.
  static constexpr std::array<const char*, 7> kNames{"NotSet",
                                                      "SinusRhythm",
                                                      "AtrialFibrillation",
                                                      "InconclusiveLowHeartRate",
                                                      "InconclusiveHighHeartRate",
                                                      "InconclusivePoorReading",
                                                      "InconclusiveOther"};
  // The range is tested before the cast, which would turn -1 into a huge index. Both -1 and 7 give
  // Unrecognized.
  if (raw < 0 || raw >= static_cast<long long>(kNames.size())) return "Unrecognized";
  return kNames[static_cast<std::size_t>(raw)];
}

}  // namespace health
