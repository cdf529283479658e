#pragma once

#include "health/HealthDates.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Objects.h"

#include <optional>
#include <string>
#include <string_view>

// The dictionaries the module's fetchers build per sample. Dates are health date texts; a
// missing value (a device without a product type, a date without a text) is null, never a
// reason to drop the record.
namespace health {

// The health date text of the date, or null; `dates` are those of the answer being built.
ns::Value dateValue(const HealthDateTexts& dates, ns::Date date);
ns::Value dateValue(ns::Date date);

// {"value", "id", "sourceName", "sourceId", "startDate", "endDate", "metadata"?}; an error when
// the quantity cannot be expressed in the unit.
ns::Result<ns::Value> quantitySampleRecord(const HealthDateTexts& dates, const hk::QuantitySample& sample, const hk::Unit& unit);

// {"distance" (unit is the mile) or "quantity", "tracked", "sourceName", "sourceId", "device",
// "start", "end"}.
ns::Result<ns::Value> generalQuantityRecord(const HealthDateTexts& dates, const hk::QuantitySample& sample, const hk::Unit& unit);

// {"activityId", "id", "activityName", "calories", "tracked", "metadata", "sourceName",
// "sourceId", "device", "distance", "start", "end"}.
ns::Value workoutRecord(const HealthDateTexts& dates, const hk::Workout& workout);
// {"activityName", "calories" in kilocalories, "distance" in miles, "startDate", "endDate"}.
ns::Value shortWorkoutRecord(const HealthDateTexts& dates, const hk::Workout& workout, std::string_view activityName);

// False only when the metadata says the sample was entered by hand.
bool trackedFromMetadata(const std::optional<hk::Metadata>& metadata);

// {"id", "sourceName", "sourceId", "startDate", "endDate", "heartbeatSeries": []}.
ns::Value heartbeatSeriesRecord(const HealthDateTexts& dates, const hk::HeartbeatSeriesSample& series);
ns::Value beatRecord(double timeSinceSeriesStart, bool precededByGap);

// {"id", "sourceName", "sourceId", "startDate", "endDate", "classification", "averageHeartRate",
// "samplingFrequency", "device", "algorithmVersion", "voltageMeasurements": []}.
ns::Value electrocardiogramRecord(const HealthDateTexts& dates, const hk::Electrocardiogram& electrocardiogram);
// [seconds since the start, volts of lead 1], or nothing when the measurement has no lead 1.
std::optional<ns::Value> voltagePair(const hk::VoltageMeasurement& measurement);

// "NotSet", "SinusRhythm", ... for 0 to 6; "Unrecognized" for anything else.
std::string electrocardiogramClassificationName(long long raw);

}  // namespace health
