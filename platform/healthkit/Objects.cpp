/*
 * Builds health records and converts their metadata to and from bridge values. The factory
 * functions work out what can be derived, such as an end date or a count, call the public
 * constructor and pass the result through fresh for its UUID. The constructors take those derived
 * values as arguments instead and leave the UUID empty, which suits records being read back.
 * Workouts, routes, heartbeat series and electrocardiograms find their own type through
 * ObjectType, while the other records are given one.
 */
#include "platform/healthkit/Objects.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UUID.h"
#include "platform/healthkit/HealthError.h"

#include <cmath>

namespace hk {

// An empty bundle identifier is replaced by a fixed one, so the source's identifier is never
// empty.
Source Source::defaultSource() {
  std::string id = ns::Bundle::main().bundleIdentifier();
  return Source{"Moodmere", id.empty() ? "co.norvelle.moodmere" : id};
}

// The type is held by plain pointer and not owned, which works because types live for the whole
// process. It may be nullptr where a lookup found none. The UUID and source revision start empty.
Object::Object(const ObjectType* type, std::optional<Metadata> metadata)
    : type_(type), metadata_(std::move(metadata)) {}

namespace {

// What the factories make is new, so it gets a new identifier; records read back keep theirs.
template <class T>
std::shared_ptr<T> fresh(std::shared_ptr<T> object) {
  // Replaces whatever UUID the object had. The same pointer is returned with its concrete class,
  // so a factory can return the result directly.
  object->setUUID(ns::UUID().uuidString());
  return object;
}

}  // namespace

// Stops at the first bad entry and returns the error, so a caller never gets part of the metadata.
ns::Result<Metadata> metadataFromValue(const ns::Value& value) {
  auto bad = [](const std::string& key) {
    return makeError(ErrorCode::invalidArgument, "Invalid metadata value for key " + key);
  };
  if (!value.is_object()) return makeError(ErrorCode::invalidArgument, "Metadata must be a dictionary");
  Metadata out;
  for (const auto& [key, v] : value.items()) {
    // The message then ends right after "key", as there is no name to show.
    if (key.empty()) return bad(key);
    if (v.is_string()) {
      out.emplace(key, v.get<std::string>());
    } else if (v.is_boolean()) {
      out.emplace(key, v.get<bool>());
    } else if (v.is_number()) {
      // MetadataValue holds numbers only as double, so a whole number such as 3 is kept as 3.0.
      double d = v.get<double>();
      if (!std::isfinite(d)) return bad(key);
      out.emplace(key, d);
    } else if (v.is_object() && v.size() == 1 && v.contains("date") && v["date"].is_number()) {
      // The object must have "date" and nothing else; an extra key makes the entry an error.
      // {"date": 86400} becomes the moment one day after the start of 1970.
      double d = v["date"].get<double>();
      if (!std::isfinite(d)) return bad(key);
      out.emplace(key, ns::Date{d});
    } else if (v.is_object() && v.size() == 2 && v.contains("quantity") && v["quantity"].is_number() &&
               v.contains("unit") && v["unit"].is_string()) {
      auto unit = Unit::unitFromString(v["unit"].get<std::string>());
      double d = v["quantity"].get<double>();
      // The unit is tested before it is dereferenced below. Unknown unit text fails the whole
      // conversion, just as a non-finite number does.
      if (!unit || !std::isfinite(d)) return bad(key);
      out.emplace(key, Quantity::quantityWithUnit(*unit, d));
    } else {
      // Near misses land here too, such as {"quantity": 5} with no unit.
      return bad(key);
    }
  }
  return out;
}

// Starts from an explicit object, so empty metadata still comes out as a dictionary, the only form
// metadataFromValue accepts.
ns::Value metadataToValue(const Metadata& metadata) {
  ns::Value out = ns::Value::object();
  for (const auto& [key, v] : metadata) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // The choice must be made at compile time: the lambda is compiled once for each
          // alternative, and a string or a bool has no secondsSince1970.
          if constexpr (std::is_same_v<T, ns::Date>) {
            out[key] = {{"date", x.secondsSince1970}};
          } else if constexpr (std::is_same_v<T, Quantity>) {
            // The number and its unit text are written together, because the number alone couldn't
            // be read back as a quantity.
            out[key] = {{"quantity", x.value()}, {"unit", x.unit().unitString()}};
          } else {
            // Text, numbers and booleans are left, and these need no wrapper.
            out[key] = x;
          }
        },
        v);
  }
  return out;
}

// Type, quantity and dates are stored as given. ObjectType::holdsValue is the test for a value's
// range, and it isn't applied here.
std::shared_ptr<QuantitySample> QuantitySample::quantitySampleWithType(const ObjectType* type, const Quantity& q,
                                                                       ns::Date start, ns::Date end,
                                                                       std::optional<Metadata> metadata) {
  return fresh(std::make_shared<QuantitySample>(type, q, start, end, std::move(metadata)));
}

// The value is kept as a raw number; ObjectType::allowsCategoryValue is the separate test of
// whether the type takes it on this device.
std::shared_ptr<CategorySample> CategorySample::categorySampleWithType(const ObjectType* type, long long value,
                                                                       ns::Date start, ns::Date end,
                                                                       std::optional<Metadata> metadata) {
  return fresh(std::make_shared<CategorySample>(type, value, start, end, std::move(metadata)));
}

// Only the correlation gets a new UUID. Its members are shared, not copied, and keep the ones they
// have.
std::shared_ptr<Correlation> Correlation::correlationWithType(const ObjectType* type, ns::Date start, ns::Date end,
                                                              std::vector<SamplePtr> objects,
                                                              std::optional<Metadata> metadata) {
  return fresh(std::make_shared<Correlation>(type, start, end, std::move(objects), std::move(metadata)));
}

// Compares types by address, which works because each type is made once. Null members are skipped,
// the order is kept, and the samples returned are shared with the correlation.
std::vector<SamplePtr> Correlation::objectsForType(const ObjectType* type) const {
  std::vector<SamplePtr> out;
  for (const auto& o : objects_)
    if (o && o->sampleType() == type) out.push_back(o);
  return out;
}

// The duration is a separate argument, so a workout can carry one that differs from the time
// between its dates. The type is nullptr if workouts are hidden.
Workout::Workout(unsigned activityType, ns::Date start, ns::Date end, double duration, std::vector<WorkoutEvent> events,
                 std::optional<Quantity> energy, std::optional<Quantity> distance, std::optional<Metadata> m)
    : Sample(ObjectType::workoutType(), start, end, std::move(m)),
      activityType_(activityType),
      duration_(duration),
      events_(std::move(events)),
      energy_(std::move(energy)),
      distance_(std::move(distance)) {}

std::shared_ptr<Workout> Workout::workoutWithActivityType(unsigned activityType, ns::Date start, ns::Date end,
                                                          std::vector<WorkoutEvent> events,
                                                          std::optional<Quantity> energy,
                                                          std::optional<Quantity> distance,
                                                          std::optional<Metadata> metadata) {
  // The duration is the whole span from start to end: 09:00 to 09:30 gives 1800 seconds. Pause
  // events are stored but not subtracted.
  return fresh(std::make_shared<Workout>(activityType, start, end, end.secondsSince(start), std::move(events),
                                   std::move(energy), std::move(distance), std::move(metadata)));
}

// The count is given apart from the locations, so a route can report how many points it has while
// carrying none of them.
WorkoutRoute::WorkoutRoute(ns::Date start, ns::Date end, std::string workoutUUID, std::size_t count,
                           std::vector<Location> locations, std::optional<Metadata> m)
    : Sample(ObjectType::workoutRouteType(), start, end, std::move(m)),
      workoutUUID_(std::move(workoutUUID)),
      count_(count),
      locations_(std::move(locations)) {}

std::shared_ptr<WorkoutRoute> WorkoutRoute::routeWithLocations(const std::string& workoutUUID,
                                                                std::vector<Location> locations,
                                                                std::optional<Metadata> metadata) {
  // The dates come from the first and last points, with no sorting, so the locations must already
  // be in time order. With no points, both dates are a default Date and the count is 0.
  ns::Date start = locations.empty() ? ns::Date{} : locations.front().timestamp;
  ns::Date end = locations.empty() ? ns::Date{} : locations.back().timestamp;
  // Counted before the vector is moved on, as a moved-from vector can't be relied on for its size.
  std::size_t n = locations.size();
  return fresh(std::make_shared<WorkoutRoute>(start, end, workoutUUID, n, std::move(locations), std::move(metadata)));
}

// There is no dedicated getter for this type, so it is looked up by its identifier among the
// series types.
HeartbeatSeriesSample::HeartbeatSeriesSample(ns::Date start, ns::Date end, std::size_t count,
                                             std::vector<Heartbeat> beats, std::optional<Metadata> m)
    : Sample(ObjectType::seriesTypeForIdentifier("HKDataTypeIdentifierHeartbeatSeries"), start, end, std::move(m)),
      count_(count),
      beats_(std::move(beats)) {}

std::shared_ptr<HeartbeatSeriesSample> HeartbeatSeriesSample::seriesWithBeats(ns::Date start,
                                                                              std::vector<Heartbeat> beats,
                                                                              std::optional<Metadata> metadata) {
  // The last beat's offset sets the end date, so beats must be in time order. Offsets 0.8, 1.6 and
  // 2.5 give an end 2.5 seconds after the start and a count of 3; with no beats the end equals the
  // start.
  double last = beats.empty() ? 0 : beats.back().timeSinceSeriesStart;
  std::size_t n = beats.size();
  return fresh(std::make_shared<HeartbeatSeriesSample>(start, start.adding(last), n, std::move(beats), std::move(metadata)));
}

std::optional<Quantity> VoltageMeasurement::quantityForLead(int lead) const {
  if (lead != 1) return std::nullopt;
  // There are a million microvolts in a volt, so 350 microvolts becomes 0.00035 V.
  return Quantity::quantityWithUnit(Unit::voltUnit(), leadIMicrovolts / 1e6);
}

// The classification stays a plain int, so a number the enum doesn't list is kept unchanged.
Electrocardiogram::Electrocardiogram(ns::Date start, ns::Date end, int classification,
                                     std::optional<Quantity> averageHeartRate,
                                     std::optional<Quantity> samplingFrequency, std::size_t count,
                                     std::vector<VoltageMeasurement> voltages, std::optional<Metadata> m)
    : Sample(ObjectType::electrocardiogramType(), start, end, std::move(m)),
      classification_(classification),
      averageHeartRate_(std::move(averageHeartRate)),
      samplingFrequency_(std::move(samplingFrequency)),
      count_(count),
      voltages_(std::move(voltages)) {}

std::shared_ptr<Electrocardiogram> Electrocardiogram::electrocardiogramWithVoltages(
    ns::Date start, int classification, std::optional<Quantity> averageHeartRate, double samplingFrequencyHz,
    std::vector<VoltageMeasurement> voltages, std::optional<Metadata> metadata) {
  // The end date follows from the last measurement's offset, not from the count and the sampling
  // frequency, so the voltages must be in time order. With none, the recording has zero length.
  double last = voltages.empty() ? 0 : voltages.back().timeSinceSampleStart;
  std::optional<Quantity> frequency;
  // Zero, a negative number or NaN fails this comparison and leaves the frequency empty, so
  // readers see it as unknown.
  if (samplingFrequencyHz > 0) frequency = Quantity::quantityWithUnit(Unit::hertzUnit(), samplingFrequencyHz);
  std::size_t n = voltages.size();
  return fresh(std::make_shared<Electrocardiogram>(start, start.adding(last), classification, std::move(averageHeartRate),
                                             std::move(frequency), n, std::move(voltages), std::move(metadata)));
}

// Matches only at the start and needs the second dot: "1.0.2" is dstu2 and "4.0.1" is r4, while
// "4.0", "4.3.0" and an empty text are unknown.
FHIRRelease FHIRVersion::fhirRelease() const {
  if (stringRepresentation.rfind("1.0.", 0) == 0) return FHIRRelease::dstu2;
  if (stringRepresentation.rfind("4.0.", 0) == 0) return FHIRRelease::r4;
  return FHIRRelease::unknown;
}

// The resource is stored as it comes; its JSON text isn't parsed or compared with the record's
// type.
std::shared_ptr<ClinicalRecord> ClinicalRecord::clinicalRecordWithType(const ObjectType* type, ns::Date start,
                                                                       ns::Date end, std::string displayName,
                                                                       FHIRResource resource,
                                                                       std::optional<Metadata> metadata) {
  return fresh(std::make_shared<ClinicalRecord>(type, start, end, std::move(displayName), std::move(resource),
                                          std::move(metadata)));
}

}  // namespace hk
