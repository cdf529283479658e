/*
 * Rebuilds samples from database rows and refuses a row whose contents do not hold together,
 * giving the reason as text. sampleFromStoredRow checks the dates, metadata, payload and series in
 * that order, then build() makes the object for the type's kind. Numbers are checked for type,
 * finiteness and range before they are cast. Faults come back as values, and the caller decides
 * whether to log them and skip the row. statisticsRowFault applies the date and value checks
 * without building a sample, and eventsToStoredValue writes the form that eventsFromStoredValue
 * reads.
 */
#include "platform/healthkit/StoredSample.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace hk::detail {
namespace {

// Column numbers of kSampleColumns.
enum Column {
  // Positions count from 0 in the SELECT list. StoreCore reads other columns of the same list by
  // plain number, so a change to its order must be made in both places.
  kUUID = 1,
  kStart = 3,
  kEnd = 4,
  kValue = 5,
  kParent = 11,
  kMetadata = 12,
  kPayload = 13,
  kSeries = 14
};

// The texts are phrases without a capital because they end up after the colon in the log line or
// inside a longer reason.
ns::Error unreadable(std::string what) { return makeError(ErrorCode::databaseInaccessible, std::move(what)); }

// SQLite can hold text or NULL in a numeric column and would convert either to a number such as 0.
// Testing the stored type first keeps a damaged row from passing as a real zero.
ns::Result<double> finiteColumn(Statement& row, int column, const char* name) {
  if (row.isNull(column)) return unreadable(std::string("no ") + name);
  if (!row.isNumber(column)) return unreadable(std::string(name) + " is not a number");
  const double v = row.real(column);
  if (!std::isfinite(v)) return unreadable(std::string(name) + " is not a finite number");
  return v;
}

// Works the other way round from a Result: text means a fault, and nothing means the instant can
// be used.
std::optional<std::string> instantFault(Statement& row, int column, const char* name) {
  auto v = finiteColumn(row, column, name);
  if (!v) return v.error().localizedDescription();
  if (!withinStoreRange(*v)) return std::string(name) + " is outside the years 1 to 9999";
  return std::nullopt;
}

// The payload's member `key`: absent is nothing; present, it must be a finite number within
// [low, high] (and whole when asked), so no value is ever cast out of range.
ns::Result<std::optional<double>> payloadNumber(const ns::Value& payload, const char* key, double low, double high,
                                                bool whole = false) {
  auto it = payload.find(key);
  // An absent key is a success holding an empty optional, so callers test twice: `!n` for a bad
  // value and `!*n` for a missing one.
  if (it == payload.end()) return std::optional<double>();
  if (!it->is_number()) return unreadable(std::string("\"") + key + "\" is not a number");
  const double v = it->get<double>();
  // NaN compares false with both limits and would slip through them, hence the separate finite
  // test. With `whole` set, 3.0 passes and 3.5 is refused.
  if (!std::isfinite(v) || v < low || v > high || (whole && std::trunc(v) != v))
    return unreadable(std::string("\"") + key + "\" is out of range");
  return std::optional<double>(v);
}

// A missing key reads as empty text, so only a value of the wrong type is a fault here.
ns::Result<std::string> payloadText(const ns::Value& payload, const char* key) {
  auto it = payload.find(key);
  if (it == payload.end()) return std::string();
  if (!it->is_string()) return unreadable(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

// Used as a limit where any finite number will do.
constexpr double kMaxDouble = std::numeric_limits<double>::max();
// A double holds both int limits exactly, so a whole number that passes them can be cast to int
// without overflow.
constexpr double kIntLow = std::numeric_limits<int>::min();
constexpr double kIntHigh = std::numeric_limits<int>::max();
constexpr double kCountHigh = 9007199254740992.0;  // 2^53: every whole number below it is exact

// The number of points the payload says the series holds, which must be the number it holds.
ns::Result<std::size_t> payloadCount(const ns::Value& payload, std::size_t held) {
  // A payload that says 3 beside a series of 2 points is refused, which catches a series that was
  // cut short or replaced.
  auto n = payloadNumber(payload, "count", 0, kCountHigh, true);
  if (!n) return n.error();
  if (!*n) return unreadable("\"count\" is missing");
  // The cast is in range because payloadNumber has already limited the count to whole numbers from
  // 0 to 2^53.
  if (static_cast<std::size_t>(**n) != held) return unreadable("its series does not hold the points its payload counts");
  return held;
}

// Negative values are allowed here. `unit` must be the one storedColumns converted to for this
// key, as the payload keeps a bare number without its unit.
ns::Result<std::optional<Quantity>> payloadQuantity(const ns::Value& payload, const char* key, const Unit& unit) {
  auto n = payloadNumber(payload, key, -kMaxDouble, kMaxDouble);
  if (!n) return n.error();
  if (!*n) return std::optional<Quantity>();
  return std::optional<Quantity>(Quantity::quantityWithUnit(unit, **n));
}

// A payload without "events" gives an empty list, but one bad event refuses the whole list, and
// the workout with it, instead of returning a workout with events missing.
ns::Result<std::vector<WorkoutEvent>> eventsFromStoredValue(const ns::Value& payload) {
  std::vector<WorkoutEvent> out;
  auto it = payload.find("events");
  if (it == payload.end()) return out;
  if (!it->is_array()) return unreadable("\"events\" is not a list");
  for (const auto& e : *it) {
    if (!e.is_object()) return unreadable("an event is not an object");
    auto type = payloadNumber(e, "type", kIntLow, kIntHigh, true);
    auto start = payloadNumber(e, "start", kFirstStoreInstant, kEndStoreInstant);
    auto end = payloadNumber(e, "end", kFirstStoreInstant, kEndStoreInstant);
    // All three are read first, and the message names the first at fault in the order type, start,
    // end.
    if (!type || !start || !end) return unreadable("an event's " + (!type ? type : !start ? start : end).error().localizedDescription());
    WorkoutEvent event;
    // A missing number becomes 0, and only one that is present but wrong is refused. The int
    // limits checked above keep the cast in range.
    event.type = static_cast<int>(type->value_or(0));
    event.start = ns::Date{start->value_or(0)};
    event.end = ns::Date{end->value_or(0)};
    // Without the key the event keeps no metadata, matching the writer, which leaves the key out.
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
  // NULL means the sample had no metadata and is no fault; text that is present has to parse.
  if (!text) return std::optional<Metadata>();
  auto parsed = ns::json::parse(*text);
  if (!parsed) return unreadable("its metadata is not JSON");
  auto metadata = metadataFromValue(*parsed);
  if (!metadata) return unreadable("its metadata: " + metadata.error().localizedDescription());
  return std::optional<Metadata>(std::move(*metadata));
}

// Called only for kinds that must have a payload, so here NULL is a fault, unlike in
// storedMetadata.
ns::Result<ns::Value> storedPayload(Statement& row) {
  auto text = row.optionalText(kPayload);
  if (!text) return unreadable("it has no payload");
  auto parsed = ns::json::parse(*text);
  // A list or a bare number is valid JSON too, but the lookups by key in build() need an object.
  if (!parsed || !parsed->is_object()) return unreadable("its payload is not a JSON object");
  return std::move(*parsed);
}

// Kinds whose record carries a payload, and kinds with a series of points.
bool usesPayload(ObjectKind kind) {
  // Written as the kinds without a payload, so any other kind is refused when its payload is
  // missing.
  return kind != ObjectKind::quantity && kind != ObjectKind::category && kind != ObjectKind::correlation;
}
bool hasSeries(ObjectKind kind) {
  // Has to agree with the cases of seriesFromStored, whose default refuses every point of a kind
  // it does not know.
  return kind == ObjectKind::workoutRoute || kind == ObjectKind::heartbeatSeries || kind == ObjectKind::electrocardiogram;
}

// One row of a stored series: an array of `width` numbers (a beat's second member is a boolean).
const ns::Value* seriesRow(const ns::Value& r, std::size_t width) {
  // Checks the length first, so the indexing below stays inside the array.
  if (!r.is_array() || r.size() != width) return nullptr;
  for (std::size_t i = 0; i < width; ++i) {
    const bool number = r[i].is_number() && std::isfinite(r[i].get<double>());
    // A boolean passes only in second place of a pair. Pairs are used by beats and voltages alike,
    // so [0.8,true] passes here for both and seriesFromStored then refuses it for a voltage.
    if (!number && !(width == 2 && i == 1 && r[i].is_boolean())) return nullptr;
  }
  return &r;
}

// The record of a row whose common columns have been read.
ns::Result<std::shared_ptr<Sample>> build(Statement& row, const ObjectType* type, ns::Date start, ns::Date end,
                                          std::optional<Metadata> metadata, const ns::Value& payload,
                                          const HealthStore::SampleSeries& series) {
  // The common columns are already checked; each case checks only what its kind adds. Points are
  // not put into the samples: route, heartbeat and electrocardiogram objects get the count and an
  // empty list, and the points travel in `series`.
  switch (type->kind()) {
    case ObjectKind::quantity: {
      auto value = finiteColumn(row, kValue, "value");
      if (!value) return value.error();
      // The stored number is already in the type's canonical unit, the one storedColumns converted
      // it to, so it is compared and wrapped without conversion.
      if (!type->holdsValue(*value))
        return unreadable("value " + ns::Value(*value).dump() + " " + type->canonicalUnit().unitString() +
                          " is not one the store keeps for the type");
      return std::shared_ptr<Sample>(std::make_shared<QuantitySample>(
          type, Quantity::quantityWithUnit(type->canonicalUnit(), *value), start, end, std::move(metadata)));
    }
    case ObjectKind::category: {
      auto value = finiteColumn(row, kValue, "value");
      if (!value) return value.error();
      // Refuses 2.5, -1 and anything above the largest int before the cast below: 2.0 becomes
      // category 2.
      if (std::trunc(*value) != *value || *value < 0 || *value > kIntHigh)
        return unreadable("value is not a category value");
      return std::shared_ptr<Sample>(
          std::make_shared<CategorySample>(type, static_cast<long long>(*value), start, end, std::move(metadata)));
    }
    case ObjectKind::correlation:
      // Left without members on purpose; sampleFromRow reads them by this record's UUID and builds
      // the full correlation.
      return std::shared_ptr<Sample>(
          std::make_shared<Correlation>(type, start, end, std::vector<SamplePtr>{}, std::move(metadata)));
    case ObjectKind::workout: {
      // The parts are all read first and then tested in a fixed order, so a row with several
      // faults reports the same one each time.
      auto duration = finiteColumn(row, kValue, "duration");
      auto activity = payloadNumber(payload, "activityType", 0, std::numeric_limits<unsigned>::max(), true);
      auto energy = payloadNumber(payload, "energy", 0, kMaxDouble);
      auto distance = payloadNumber(payload, "distance", 0, kMaxDouble);
      auto events = eventsFromStoredValue(payload);
      if (!duration) return duration.error();
      if (*duration < 0) return unreadable("duration is negative");
      if (!activity) return activity.error();
      // The activity type is required, while energy and distance may be absent and then stay empty
      // in the workout instead of becoming 0.
      if (!*activity) return unreadable("\"activityType\" is missing");
      if (!energy) return energy.error();
      if (!distance) return distance.error();
      if (!events) return events.error();
      std::optional<Quantity> kcal, metres;
      if (*energy) kcal = Quantity::quantityWithUnit(Unit::kilocalorieUnit(), **energy);
      if (*distance) metres = Quantity::quantityWithUnit(Unit::meterUnit(), **distance);
      // activityType was limited to whole numbers from 0 to the largest unsigned, so this cast
      // keeps its value.
      return std::shared_ptr<Sample>(std::make_shared<Workout>(static_cast<unsigned>(**activity), start, end, *duration,
                                                               std::move(*events), kcal, metres, std::move(metadata)));
    }
    case ObjectKind::workoutRoute: {
      auto count = payloadCount(payload, series.locations.size());
      if (!count) return count.error();
      auto workout = row.optionalText(kParent);
      // The parent column holds the workout's UUID for a route. Only its presence is tested, not
      // whether that workout is in the store.
      if (!workout) return unreadable("it belongs to no workout");
      return std::shared_ptr<Sample>(
          std::make_shared<WorkoutRoute>(start, end, *workout, *count, std::vector<Location>{}, std::move(metadata)));
    }
    case ObjectKind::heartbeatSeries: {
      auto count = payloadCount(payload, series.beats.size());
      if (!count) return count.error();
      return std::shared_ptr<Sample>(
          std::make_shared<HeartbeatSeriesSample>(start, end, *count, std::vector<Heartbeat>{}, std::move(metadata)));
    }
    case ObjectKind::electrocardiogram: {
      auto count = payloadCount(payload, series.voltages.size());
      auto classification = payloadNumber(payload, "classification", kIntLow, kIntHigh, true);
      // Beats per minute, the same unit storedColumns divides out when it saves the rate.
      auto rate = payloadQuantity(payload, "averageHeartRate", Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()));
      auto frequency = payloadQuantity(payload, "samplingFrequency", Unit::hertzUnit());
      if (!count) return count.error();
      if (!classification) return classification.error();
      if (!rate) return rate.error();
      if (!frequency) return frequency.error();
      // A missing classification becomes 0, while a missing heart rate or sampling frequency stays
      // empty.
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
      // Loops over pointers so the five results are tested in place, without copying what may be a
      // long FHIR text.
      for (const auto* text : {&resourceType, &identifier, &data, &version, &name})
        if (!*text) return text->error();
      // Parsed only as a check; the resource keeps the original text and not a rewritten form of
      // it.
      if (!ns::json::parse(*data)) return unreadable("its FHIR data is not JSON");
      FHIRResource resource{*resourceType, *identifier, *data, FHIRVersion{*version}};
      return std::shared_ptr<Sample>(
          std::make_shared<ClinicalRecord>(type, start, end, *name, std::move(resource), std::move(metadata)));
    }
    default:
      return unreadable("its type " + type->identifier() + " is not a sample type");
  }
}

}  // namespace

// For callers that know only the anchor. If the lookup fails or finds no row, the log line still
// reads "the record with anchor 42", so a second fault does not hide the first.
void logUnreadableAnchor(Database& db, long long anchor, const std::string& why) {
  std::string uuid = "with anchor " + std::to_string(anchor);
  if (auto st = db.prepare("SELECT uuid FROM samples WHERE anchor = ?")) {
    st->bind(1, anchor);
    if (st->step()) uuid = st->text(0);
  }
  logUnreadableRecord(uuid, why);
}

// The caller passes the column positions, because its query need not select the columns of
// kSampleColumns. The tests match those a quantity sample passes, so totals and single reads
// refuse the same dates and values.
std::optional<std::string> statisticsRowFault(const ObjectType& type, Statement& row, int start, int end, int value) {
  if (auto fault = instantFault(row, start, "start")) return fault;
  if (auto fault = instantFault(row, end, "end")) return fault;
  // Both columns were found to be finite numbers just above, so the comparison is meaningful.
  // Equal instants are allowed.
  if (row.real(end) < row.real(start)) return std::string("end is before start");
  auto v = finiteColumn(row, value, "value");
  if (!v) return v.error().localizedDescription();
  if (!type.holdsValue(*v))
    return "value " + ns::Value(*v).dump() + " " + type.canonicalUnit().unitString() +
           " is not one the store keeps for the type";
  return std::nullopt;
}

ns::Status seriesFromStored(ObjectKind kind, const std::optional<std::string>& text, HealthStore::SampleSeries& out) {
  // Cleared before anything can return, so an object used for an earlier sample does not keep its
  // old points. After a failure `out` may hold the points read before the bad one.
  out.locations.clear();
  out.beats.clear();
  out.voltages.clear();
  if (!text) return ns::Status::success();  // no points
  auto parsed = ns::json::parse(*text);
  if (!parsed || !parsed->is_array()) return unreadable("its series is not a JSON list");
  // Nine numbers make a location; a beat or a voltage is a pair.
  const std::size_t width = kind == ObjectKind::workoutRoute ? 9 : 2;
  double lastBeat = -1;
  for (const auto& element : *parsed) {
    // Once seriesRow accepts the element it has exactly `width` members, so the fixed indexes
    // below are in bounds.
    const ns::Value* r = seriesRow(element, width);
    if (!r) return unreadable("a point of its series is not " + std::to_string(width) + " numbers");
    auto n = [&](std::size_t i) { return (*r)[i].get<double>(); };
    switch (kind) {
      case ObjectKind::workoutRoute: {
        Location l{n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7), ns::Date{n(8)}};
        // Only latitude, longitude and time have limits here; altitude, accuracies, course and
        // speed need only be finite.
        if (std::fabs(l.latitude) > 90 || std::fabs(l.longitude) > 180 || !withinStoreRange(n(8)))
          return unreadable("a location of its route is out of range");
        out.locations.push_back(l);
        break;
      }
      case ObjectKind::heartbeatSeries:
        // Each time must be no earlier than the one before: 0.0, 0.8, 0.8 passes and 0.8, 0.5 does
        // not. The second member has to be a real boolean, so 0 or 1 is refused.
        if (!(*r)[0].is_number() || !(*r)[1].is_boolean() || n(0) < lastBeat)
          return unreadable("its beats are not times in order");
        lastBeat = n(0);
        out.beats.push_back(Heartbeat{n(0), (*r)[1].get<bool>()});
        break;
      case ObjectKind::electrocardiogram:
        // Needed because seriesRow lets a boolean through in second place of any pair.
        if (!(*r)[1].is_number()) return unreadable("a voltage of its series is not a number");
        out.voltages.push_back(VoltageMeasurement{n(0), n(1)});
        break;
      default:
        return unreadable("its type has no series");
    }
  }
  return ns::Status::success();
}

ns::Result<std::shared_ptr<Sample>> sampleFromStoredRow(Statement& row, const ObjectType* type,
                                                        HealthStore::SampleSeries* series) {
  if (auto fault = instantFault(row, kStart, "start")) return unreadable(*fault);
  if (auto fault = instantFault(row, kEnd, "end")) return unreadable(*fault);
  const ns::Date start{row.real(kStart)}, end{row.real(kEnd)};
  // A sample may start and end at the same instant; only an end before its start is refused.
  if (end < start) return unreadable("end is before start");
  auto metadata = storedMetadata(row);
  if (!metadata) return metadata.error();
  // Kinds without a payload keep this empty object, and anything stored in their payload column is
  // ignored.
  ns::Value payload = ns::Value::object();
  if (usesPayload(type->kind())) {
    auto stored = storedPayload(row);
    if (!stored) return stored.error();
    payload = std::move(*stored);
  }
  HealthStore::SampleSeries points;
  // The series is decoded even when the caller did not ask for it, because build() compares its
  // length with the payload's count. The local object then takes the points and is dropped.
  HealthStore::SampleSeries& held = series ? *series : points;
  if (hasSeries(type->kind())) {
    if (auto s = seriesFromStored(type->kind(), row.optionalText(kSeries), held); !s) return s.error();
  } else {
    // Empties the caller's object as well, so it does not show the points of a sample read before
    // this one.
    held = HealthStore::SampleSeries{};
  }
  auto sample = build(row, type, start, end, std::move(*metadata), payload, held);
  if (!sample) return sample.error();
  (*sample)->setUUID(row.text(kUUID));
  return sample;
}

// The keys are those eventsFromStoredValue looks up, and times are kept as seconds since 1970. An
// empty list is stored as [], not left out.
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

namespace hk {

// `uuid` may also be a phrase such as "with anchor 42", which logUnreadableAnchor passes when it
// finds no UUID.
void logUnreadableRecord(const std::string& uuid, const std::string& why) {
  ns::logf("HealthStore: skipping the record %@, which cannot be read: %@", {uuid, why});
}

}  // namespace hk
