#include "platform/healthkit/StoredSample.h"

#include "platform/foundation/Json.h"
#include "platform/healthkit/HealthError.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace hk::detail {
namespace {

// Column numbers of kSampleColumns.
enum Column { kUUID = 1, kStart = 3, kEnd = 4, kValue = 5, kParent = 11, kMetadata = 12, kPayload = 13 };

ns::Error unreadable(std::string what) { return makeError(ErrorCode::databaseInaccessible, std::move(what)); }

ns::Result<double> finiteColumn(Statement& row, int column, const char* name) {
  if (row.isNull(column)) return unreadable(std::string("no ") + name);
  const double v = row.real(column);
  if (!std::isfinite(v)) return unreadable(std::string(name) + " is not a finite number");
  return v;
}

// The payload's member `key`: absent is nothing; present, it must be a finite number within
// [low, high] (and whole when asked), so no value is ever cast out of range.
ns::Result<std::optional<double>> payloadNumber(const ns::Value& payload, const char* key, double low, double high,
                                                bool whole = false) {
  auto it = payload.find(key);
  if (it == payload.end()) return std::optional<double>();
  if (!it->is_number()) return unreadable(std::string("\"") + key + "\" is not a number");
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < low || v > high || (whole && std::trunc(v) != v))
    return unreadable(std::string("\"") + key + "\" is out of range");
  return std::optional<double>(v);
}

ns::Result<std::string> payloadText(const ns::Value& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end()) return std::string();
  if (!it->is_string()) return unreadable(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kIntLow = std::numeric_limits<int>::min();
constexpr double kIntHigh = std::numeric_limits<int>::max();
constexpr double kCountHigh = 9007199254740992.0;  // 2^53: every whole number below it is exact

ns::Result<std::size_t> payloadCount(const ns::Value& payload) {
  auto n = payloadNumber(payload, "count", 0, kCountHigh, true);
  if (!n) return n.error();
  return static_cast<std::size_t>(n->value_or(0));
}

ns::Result<std::optional<Quantity>> payloadQuantity(const ns::Value& payload, const char* key, const Unit& unit) {
  auto n = payloadNumber(payload, key, -kMaxDouble, kMaxDouble);
  if (!n) return n.error();
  if (!*n) return std::optional<Quantity>();
  return std::optional<Quantity>(Quantity::quantityWithUnit(unit, **n));
}

ns::Result<std::vector<WorkoutEvent>> eventsFromStoredValue(const ns::Value& payload) {
  std::vector<WorkoutEvent> out;
  auto it = payload.find("events");
  if (it == payload.end()) return out;
  if (!it->is_array()) return unreadable("\"events\" is not a list");
  for (const auto& e : *it) {
    if (!e.is_object()) return unreadable("an event is not an object");
    auto type = payloadNumber(e, "type", kIntLow, kIntHigh, true);
    auto start = payloadNumber(e, "start", -kMaxDouble, kMaxDouble);
    auto end = payloadNumber(e, "end", -kMaxDouble, kMaxDouble);
    if (!type || !start || !end) return unreadable("an event's " + (!type ? type : !start ? start : end).error().localizedDescription());
    WorkoutEvent event;
    event.type = static_cast<int>(type->value_or(0));
    event.start = ns::Date{start->value_or(0)};
    event.end = ns::Date{end->value_or(0)};
    if (auto m = e.find("metadata"); m != e.end()) {
      auto metadata = metadataFromValue(*m);
      if (!metadata) return unreadable("an event's metadata: " + metadata.error().localizedDescription());
      event.metadata = std::move(*metadata);
    }
    out.push_back(std::move(event));
  }
  return out;
}

ns::Result<std::optional<Metadata>> storedMetadata(Statement& row) {
  auto text = row.optionalText(kMetadata);
  if (!text) return std::optional<Metadata>();
  auto parsed = ns::json::parse(*text);
  if (!parsed) return unreadable("its metadata is not JSON");
  auto metadata = metadataFromValue(*parsed);
  if (!metadata) return unreadable("its metadata: " + metadata.error().localizedDescription());
  return std::optional<Metadata>(std::move(*metadata));
}

ns::Result<ns::Value> storedPayload(Statement& row) {
  auto text = row.optionalText(kPayload);
  if (!text) return ns::Value::object();
  auto parsed = ns::json::parse(*text);
  if (!parsed || !parsed->is_object()) return unreadable("its payload is not a JSON object");
  return std::move(*parsed);
}

// The record of a row whose common columns have been read.
ns::Result<std::shared_ptr<Sample>> build(Statement& row, const ObjectType* type, ns::Date start, ns::Date end,
                                          std::optional<Metadata> metadata, const ns::Value& payload) {
  switch (type->kind()) {
    case ObjectKind::quantity: {
      auto value = finiteColumn(row, kValue, "value");
      if (!value) return value.error();
      return std::shared_ptr<Sample>(std::make_shared<QuantitySample>(
          type, Quantity::quantityWithUnit(type->canonicalUnit(), *value), start, end, std::move(metadata)));
    }
    case ObjectKind::category: {
      auto value = finiteColumn(row, kValue, "value");
      if (!value) return value.error();
      if (std::trunc(*value) != *value || *value < kIntLow || *value > kIntHigh)
        return unreadable("value is not a category value");
      return std::shared_ptr<Sample>(
          std::make_shared<CategorySample>(type, static_cast<long long>(*value), start, end, std::move(metadata)));
    }
    case ObjectKind::correlation:
      return std::shared_ptr<Sample>(
          std::make_shared<Correlation>(type, start, end, std::vector<SamplePtr>{}, std::move(metadata)));
    case ObjectKind::workout: {
      auto duration = finiteColumn(row, kValue, "duration");
      auto activity = payloadNumber(payload, "activityType", 0, std::numeric_limits<unsigned>::max(), true);
      auto energy = payloadQuantity(payload, "energy", Unit::kilocalorieUnit());
      auto distance = payloadQuantity(payload, "distance", Unit::meterUnit());
      auto events = eventsFromStoredValue(payload);
      if (!duration) return duration.error();
      if (!activity) return activity.error();
      if (!energy) return energy.error();
      if (!distance) return distance.error();
      if (!events) return events.error();
      return std::shared_ptr<Sample>(std::make_shared<Workout>(static_cast<unsigned>(activity->value_or(0)), start, end,
                                                               *duration, std::move(*events), *energy, *distance,
                                                               std::move(metadata)));
    }
    case ObjectKind::workoutRoute: {
      auto count = payloadCount(payload);
      if (!count) return count.error();
      return std::shared_ptr<Sample>(std::make_shared<WorkoutRoute>(
          start, end, row.optionalText(kParent).value_or(""), *count, std::vector<Location>{}, std::move(metadata)));
    }
    case ObjectKind::heartbeatSeries: {
      auto count = payloadCount(payload);
      if (!count) return count.error();
      return std::shared_ptr<Sample>(
          std::make_shared<HeartbeatSeriesSample>(start, end, *count, std::vector<Heartbeat>{}, std::move(metadata)));
    }
    case ObjectKind::electrocardiogram: {
      auto count = payloadCount(payload);
      auto classification = payloadNumber(payload, "classification", kIntLow, kIntHigh, true);
      auto rate = payloadQuantity(payload, "averageHeartRate", Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()));
      auto frequency = payloadQuantity(payload, "samplingFrequency", Unit::hertzUnit());
      if (!count) return count.error();
      if (!classification) return classification.error();
      if (!rate) return rate.error();
      if (!frequency) return frequency.error();
      return std::shared_ptr<Sample>(std::make_shared<Electrocardiogram>(
          start, end, static_cast<int>(classification->value_or(0)), *rate, *frequency, *count,
          std::vector<VoltageMeasurement>{}, std::move(metadata)));
    }
    case ObjectKind::clinicalRecord: {
      auto resourceType = payloadText(payload, "resourceType");
      auto identifier = payloadText(payload, "identifier");
      auto data = payloadText(payload, "data");
      auto version = payloadText(payload, "fhirVersion");
      auto name = payloadText(payload, "displayName");
      for (const auto* text : {&resourceType, &identifier, &data, &version, &name})
        if (!*text) return text->error();
      FHIRResource resource{*resourceType, *identifier, *data, FHIRVersion{*version}};
      return std::shared_ptr<Sample>(
          std::make_shared<ClinicalRecord>(type, start, end, *name, std::move(resource), std::move(metadata)));
    }
    default:
      return unreadable("its type " + type->identifier() + " is not a sample type");
  }
}

}  // namespace

ns::Result<std::shared_ptr<Sample>> sampleFromStoredRow(Statement& row, const ObjectType* type) {
  auto start = finiteColumn(row, kStart, "start");
  auto end = finiteColumn(row, kEnd, "end");
  if (!start) return start.error();
  if (!end) return end.error();
  auto metadata = storedMetadata(row);
  if (!metadata) return metadata.error();
  auto payload = storedPayload(row);
  if (!payload) return payload.error();
  auto sample = build(row, type, ns::Date{*start}, ns::Date{*end}, std::move(*metadata), *payload);
  if (!sample) return sample.error();
  (*sample)->setUUID(row.text(kUUID));
  return sample;
}

ns::Value eventsToStoredValue(const std::vector<WorkoutEvent>& events) {
  ns::Value out = ns::Value::array();
  for (const auto& e : events) {
    ns::Value v = {{"type", e.type}, {"start", e.start.secondsSince1970}, {"end", e.end.secondsSince1970}};
    if (e.metadata) v["metadata"] = metadataToValue(*e.metadata);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace hk::detail
