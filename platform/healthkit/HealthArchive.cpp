/*
 * Moves the records of a health store to and from a JSON archive, and fills a store with generated
 * data. Both imports feed an ArchiveImportReader inside one HealthStore::importStreamed
 * transaction: each record goes through sampleFromRecord and build to the store, and finish then
 * settles which fault is named and hands back the characteristics and summaries. Both exports walk
 * the store through forEachRecord, which turns a sample into its record and reads that record back
 * with the import's own code before passing it on. What fails this test is noted in a LeftOut
 * while the walk goes on, and the export ends with an error naming it. Reading and writing
 * therefore mirror each other, and a change to the layout has to be made on both sides.
 */
#include "platform/healthkit/HealthArchive.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/ClockText.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonDocument.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UUID.h"
#include "platform/healthkit/GeneratedActivityRecords.h"
#include "platform/healthkit/GeneratedHeartRecords.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/StoreWrites.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace hk {
namespace {

using ns::Value;

// A clinical record's resource as stored: JSON text of an object (or list), else why not.
ns::Result<Value> fhirData(const std::string& text) {
  // Valid JSON is not enough: a bare 5 or "x" parses but is refused, because the import takes only
  // an object or a list under "data" and would turn the exported record down.
  auto parsed = ns::json::parse(text);
  if (!parsed.ok() || (!parsed->is_object() && !parsed->is_array()))
    return makeError(ErrorCode::databaseInaccessible, "its FHIR data is not a JSON object");
  return std::move(parsed.value());
}

// The place of a name is the number of its enum value: import casts the index found here to
// BiologicalSex, and export indexes with the stored value. "male" at index 2 is read as value 2,
// so reordering or inserting a name changes what existing archives and stores mean.
constexpr const char* kSexNames[] = {"notSet", "female", "male", "other"};
// Indexed by the BloodType value in the same two ways, so "A-" stands for 2 and "O-" for 8.
constexpr const char* kBloodNames[] = {"notSet", "A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};

ns::Error bad(const std::string& what) { return makeError(ErrorCode::invalidArgument, what); }

// An integer within [low, high] under key: nothing when absent, an error for anything else
// (a fraction, 1e300, a number past the range, text), so no value is ever cast out of range.
ns::Result<std::optional<long long>> wholeNumberAt(const Value& record, const char* key, long long low, long long high) {
  const Value* v = ns::member(record, key);
  if (v == nullptr) return std::optional<long long>();
  auto wrong = [&] {
    // The faulty value may itself hold text that is not UTF-8. A plain dump would throw on it
    // while the message is being made, so such bytes are replaced instead.
    std::string shown = v->dump(-1, ' ', false, Value::error_handler_t::replace);
    return bad(std::string("\"") + key + "\" must be an integer from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not " + shown);
  };
  // Unsigned values come first because the library counts them as integers too, and reading
  // 18446744073709551615 as a long long would give -1, which a negative low bound lets through.
  // Comparing with high alone is enough here as long as callers pass a low of 0 or less.
  if (v->is_number_unsigned()) {
    auto u = v->get<unsigned long long>();
    if (u > static_cast<unsigned long long>(high)) return wrong();
    return std::optional<long long>(static_cast<long long>(u));
  }
  if (v->is_number_integer()) {
    auto i = v->get<long long>();
    if (i < low || i > high) return wrong();
    return std::optional<long long>(i);
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // A number written as 3.0 is taken as 3, while 3.5 is refused. The range is tested before the
    // cast because casting a double such as 1e300 to an integer is undefined.
    if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(low) || d > static_cast<double>(high))
      return wrong();
    return std::optional<long long>(static_cast<long long>(d));
  }
  return wrong();
}

// The limits of an int held in a wider type, so that wholeNumberAt can compare before its caller
// narrows the result to int.
constexpr long long kIntMin = std::numeric_limits<int>::min();
constexpr long long kIntMax = std::numeric_limits<int>::max();

// A number under key, or the fallback when absent; a value of another kind is an error.
ns::Result<double> numberAt(const Value& record, const char* key, double fallback = 0) {
  const Value* v = ns::member(record, key);
  if (v == nullptr) return fallback;
  if (!v->is_number()) return bad(std::string("\"") + key + "\" must be a number");
  return v->get<double>();
}

// A number under key, or nothing when absent; a value of another kind is an error.
ns::Result<std::optional<double>> optionalNumberAt(const Value& record, const char* key) {
  // Unlike numberAt, this keeps an absent number apart from a zero: a workout without
  // "totalDistance" gets no distance, while one with 0 gets a distance of 0 metres.
  const Value* v = ns::member(record, key);
  if (v == nullptr) return std::optional<double>();
  if (!v->is_number()) return bad(std::string("\"") + key + "\" must be a number");
  return std::optional<double>(v->get<double>());
}

ns::Result<bool> boolAt(const Value& record, const char* key, bool fallback) {
  const Value* v = ns::member(record, key);
  if (v == nullptr) return fallback;
  // Numbers do not stand in for truth values, so a "gap" of 0 or 1 is an error.
  if (!v->is_boolean()) return bad(std::string("\"") + key + "\" must be true or false");
  return v->get<bool>();
}

// A list under key, or nullptr when absent; a value of another kind is an error.
ns::Result<const Value*> listAt(const Value& record, const char* key) {
  const Value* v = ns::member(record, key);
  // Absence is a success that holds a null pointer, so callers test the result for an error first
  // and then the pointer. The cast gives the null the pointer type that the result holds.
  if (v == nullptr) return static_cast<const Value*>(nullptr);
  if (!v->is_array()) return bad(std::string("\"") + key + "\" must be a list");
  return v;
}

// A text under key, or nothing when absent; a value of another kind is an error.
ns::Result<std::optional<std::string>> textAt(const Value& record, const char* key) {
  const Value* v = ns::member(record, key);
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return bad(std::string("\"") + key + "\" must be text");
  return std::optional<std::string>(v->get<std::string>());
}

ns::Result<ns::Date> dateAt(const Value& record, const char* key) {
  const Value* v = ns::member(record, key);
  // A missing date is an error here, unlike in the other readers, which is why callers look for
  // "end" with contains before they ask for it.
  if (v == nullptr || !v->is_string()) return bad(std::string("\"") + key + "\" must be a date text");
  const std::string& text = v->get_ref<const std::string&>();
  // A sample's end is mostly its start: the last text read on this thread is read once.
  thread_local std::string lastText;
  // Kept per thread, so that readings on different threads need no lock and cannot see each
  // other's last date.
  thread_local std::optional<ns::Date> lastDate;
  if (!lastDate || text != lastText) {
    // Only a success is worth remembering: after a text that is no date, lastDate is empty, so the
    // next call parses again even if it is given the same text.
    lastDate = ns::ISO8601DateFormatter::parseAny(text);
    lastText = lastDate ? text : std::string();
  }
  if (!lastDate) return bad(std::string("\"") + key + "\" is not a date: " + text);
  return *lastDate;
}

// An instant as the store holds it, to the last bit: the whole second, and then the fewest digits
// of its fraction (three at least, so whole milliseconds read as they always have) that the
// archive's date reader turns back into exactly this instant.
std::string writtenDateText(ns::Date d) {
  ns::ISO8601DateFormatter wholeSeconds;
  wholeSeconds.withFractionalSeconds = false;
  // Rounding down, not towards zero, keeps the fraction from being negative before 1970: -0.25
  // splits into second -1 and fraction 0.75, written as 1969-12-31T23:59:59.750Z.
  const double second = std::floor(d.secondsSince1970);
  auto text = wholeSeconds.stringFromDate(ns::Date{second});
  // The fraction goes in just before the final "Z", so a text of another shape cannot be completed
  // and gives an empty result.
  if (!text || text->empty() || text->back() != 'Z') return "";
  const double fraction = d.secondsSince1970 - second;  // exact, but within the second before 1970
  char digits[64];
  // The shortest text that works wins. For 1700000000.1234, three places give .123, whose sum with
  // the second is another instant; four places give .1234, which adds up to the same double, so
  // the text ends in ".1234Z".
  for (int places = 3; places <= 40; ++places) {
    const int n = std::snprintf(digits, sizeof digits, "%.*f", places, fraction);
    // A fraction of 0.9996 prints as "1.000" at three places, which would have to carry into the
    // seconds. Such a result, or one that does not fit the buffer, is passed over, and the next
    // round prints "0.9996".
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof digits || digits[0] != '0') continue;
    double back = 0;
    // The sum is compared rather than the fraction, since it is the whole instant that has to come
    // back unchanged. Testing from_chars first keeps a failed reading from counting as 0.
    if (std::from_chars(digits, digits + n, back).ec != std::errc() || second + back != d.secondsSince1970) continue;
    text->insert(text->size() - 1, digits + 1);  // ".ddd" before the "Z"
    return *text;
  }
  // Reached when no number of places gives the instant back. The ordinary formatter's text is then
  // used, or an empty text if it has none.
  return ns::ISO8601DateFormatter().stringFromDate(d).value_or("");
}

// The same, remembering the last few instants of this thread: a sample's end is mostly its start,
// and an export writes each record's dates again when it checks the record.
std::string dateText(ns::Date d) {
  struct Memo {
    // NaN equals nothing, not even itself, so a slot that was never filled cannot match an
    // instant.
    double seconds = std::numeric_limits<double>::quiet_NaN();
    std::string text;
  };
  thread_local std::array<Memo, 2> memo;
  thread_local std::size_t next = 0;
  for (const Memo& m : memo)
    if (m.seconds == d.secondsSince1970) return m.text;
  // The two slots are overwritten in turn. A sample's start and its different end can thus both
  // stay known until the same record's dates are written again.
  Memo& slot = memo[next];
  next = (next + 1) % memo.size();
  slot.seconds = d.secondsSince1970;
  slot.text = writtenDateText(d);
  return slot.text;
}

// Declared ahead because build calls it for the members of a correlation, while it calls build for
// every record.
ns::Result<std::shared_ptr<Sample>> sampleFromRecord(const Value& r, const std::string& path, bool inCorrelation);

// Reads each of `keys` with `read` into `out`, in order, stopping at the first fault.
template <std::size_t N, class Read>
ns::Status readEach(const char* const (&keys)[N], double* const (&out)[N], Read read) {
  // Keys and targets pair up by position, and the shared N makes arrays of different lengths a
  // compile error. After a fault the targets before it have already been written, so the caller
  // has to drop the whole object.
  for (std::size_t i = 0; i < N; ++i) {
    auto v = read(keys[i]);
    if (!v) return v.error();
    *out[i] = *v;
  }
  return ns::Status::success();
}

ns::Result<std::shared_ptr<Sample>> build(const Value& r, const std::string& path, const ObjectType* type, ns::Date start,
                                          ns::Date end, std::optional<Metadata> metadata) {
  // Reads only what is particular to the kind; sampleFromRecord has already read the type, dates
  // and metadata, and sets identifier and source afterwards. Not every kind uses both dates: a
  // route is built from its locations alone, and a heartbeat series from its start and its beats.
  switch (type->kind()) {
    case ObjectKind::quantity: {
      auto value = optionalNumberAt(r, "value");
      // An absent value and one that is not a number end in the same error, since a quantity
      // cannot do without it.
      if (!value || !*value) return bad("\"value\" must be a number");
      auto unitText = textAt(r, "unit");
      if (!unitText) return unitText.error();
      // A record without "unit" is read in the type's canonical unit. Export writes the unit next
      // to the value, so its own records do not depend on this.
      Unit unit = type->canonicalUnit();
      if (*unitText) {
        // An archive names few units, each many times: the last one read on this thread is kept.
        thread_local std::string lastText;
        thread_local std::optional<Unit> lastUnit;
        if (!lastUnit || **unitText != lastText) {
          // A text that is no unit returns before the remembered pair is touched, so lastText and
          // lastUnit go on belonging together.
          auto parsed = Unit::unitFromString(**unitText);
          if (!parsed) return parsed.error();
          lastUnit = *parsed;
          lastText = **unitText;
        }
        unit = *lastUnit;
      }
      return std::shared_ptr<Sample>(QuantitySample::quantitySampleWithType(
          type, Quantity::quantityWithUnit(unit, **value), start, end, std::move(metadata)));
    }
    case ObjectKind::category: {
      const Value* v = ns::member(r, "value");
      // Presence has to be settled here, because wholeNumberAt reports an absent key as success
      // with nothing in it, and the value is dereferenced below without another test.
      if (!v || !v->is_number()) return bad("\"value\" must be an integer");
      auto value = wholeNumberAt(r, "value", 0, kIntMax);
      if (!value) return value.error();
      return std::shared_ptr<Sample>(
          CategorySample::categorySampleWithType(type, **value, start, end, std::move(metadata)));
    }
    case ObjectKind::correlation: {
      const Value* objects = ns::readArray(r, "objects");
      if (!objects) return bad("\"objects\" must be a list");
      std::vector<SamplePtr> members;
      for (std::size_t i = 0; i < objects->size(); ++i) {
        // The path grows with the nesting, as in "samples[3].objects[1]", so a fault in a member
        // names the member. The last argument makes the callee refuse a correlation inside this
        // one.
        auto m = sampleFromRecord((*objects)[i], path + ".objects[" + std::to_string(i) + "]", true);
        if (!m) return m.error();
        members.push_back(*m);
      }
      return std::shared_ptr<Sample>(Correlation::correlationWithType(type, start, end, members, std::move(metadata)));
    }
    case ObjectKind::workout: {
      std::vector<WorkoutEvent> events;
      auto list = listAt(r, "events");
      if (!list) return list.error();
      if (*list) {
        for (const auto& e : **list) {
          if (!e.is_object()) return bad("events: an event must be an object");
          auto es = dateAt(e, "start");
          if (!es) return bad("events: " + es.error().localizedDescription());
          // An event without an end is a moment: it ends where it starts. The test for the key is
          // needed because dateAt treats a missing date as a fault.
          auto ee = e.contains("end") ? dateAt(e, "end") : es;
          if (!ee) return bad("events: " + ee.error().localizedDescription());
          auto eventType = wholeNumberAt(e, "type", kIntMin, kIntMax);
          if (!eventType) return bad("events: " + eventType.error().localizedDescription());
          // An event without a "type" is taken as type 0. The range given to wholeNumberAt makes
          // the narrowing to int exact.
          events.push_back(WorkoutEvent{static_cast<int>(eventType->value_or(0)), *es, *ee, std::nullopt});
        }
      }
      std::optional<Quantity> energy, distance;
      auto kcal = optionalNumberAt(r, "totalEnergyBurned");
      if (!kcal) return kcal.error();
      // The archive fixes energy to kilocalories and distance to metres and names no unit, so
      // recordOf has to convert to these same units when it writes.
      if (*kcal) energy = Quantity::quantityWithUnit(Unit::kilocalorieUnit(), **kcal);
      auto metres = optionalNumberAt(r, "totalDistance");
      if (!metres) return metres.error();
      if (*metres) distance = Quantity::quantityWithUnit(Unit::meterUnit(), **metres);
      // The number is required, and its lower bound of 0 is what lets it be cast to unsigned below
      // without changing.
      auto activity = wholeNumberAt(r, "activityType", 0, 100000);
      if (!activity || !*activity) return bad("\"activityType\" must be a workout type number");
      // Without a duration the workout lasts from start to end. One that is given is used as it
      // stands, so it may be shorter than that span, as with a pause.
      auto duration = numberAt(r, "duration", end.secondsSince(start));
      if (!duration) return duration.error();
      return std::shared_ptr<Sample>(std::make_shared<Workout>(static_cast<unsigned>(**activity), start, end, *duration,
                                                               events, energy, distance, std::move(metadata)));
    }
    case ObjectKind::workoutRoute: {
      auto workout = textAt(r, "workout");
      auto list = listAt(r, "locations");
      if (!workout) return workout.error();
      if (!list) return list.error();
      // Both keys have to be present, but an empty "locations" list gets past this point and is
      // passed on.
      if (!*workout || !*list) return bad("a route needs \"workout\" and \"locations\"");
      std::vector<Location> locations;
      for (const auto& l : **list) {
        if (!l.is_object()) return bad("locations: a location must be an object");
        auto when = dateAt(l, "timestamp");
        if (!when) return bad("locations: " + when.error().localizedDescription());
        Location location;
        location.timestamp = *when;
        location.course = -1;
        static constexpr const char* kKeys[] = {"latitude", "longitude", "altitude", "horizontalAccuracy",
                                                "verticalAccuracy", "course", "speed", "speedAccuracy"};
        // Each pointer belongs to the key at the same position in kKeys, so a new key needs its
        // field at the same place in this list. Two fields swapped here would still compile and
        // exchange, for instance, latitude and longitude.
        double* const fields[] = {&location.latitude, &location.longitude, &location.altitude, &location.horizontalAccuracy,
                                  &location.verticalAccuracy, &location.course, &location.speed, &location.speedAccuracy};
        // An absent course becomes -1, which Core Location uses for an unknown direction, since 0
        // would mean due north. The other absent numbers become 0.
        if (auto s = readEach(kKeys, fields, [&](const char* key) {
              return numberAt(l, key, std::string_view(key) == "course" ? -1.0 : 0.0);
            });
            !s)
          return bad("locations: " + s.error().localizedDescription());
        locations.push_back(location);
      }
      return std::shared_ptr<Sample>(WorkoutRoute::routeWithLocations(**workout, locations, std::move(metadata)));
    }
    case ObjectKind::heartbeatSeries: {
      std::vector<Heartbeat> beats;
      auto list = listAt(r, "beats");
      if (!list) return list.error();
      if (*list) {
        for (const auto& b : **list) {
          if (!b.is_object()) return bad("beats: a beat must be an object");
          auto time = numberAt(b, "time");
          if (!time) return bad("beats: " + time.error().localizedDescription());
          auto gap = boolAt(b, "gap", false);
          if (!gap) return bad("beats: " + gap.error().localizedDescription());
          beats.push_back(Heartbeat{*time, *gap});
        }
      }
      return std::shared_ptr<Sample>(HeartbeatSeriesSample::seriesWithBeats(start, beats, std::move(metadata)));
    }
    case ObjectKind::electrocardiogram: {
      std::vector<VoltageMeasurement> voltages;
      auto list = listAt(r, "voltages");
      if (!list) return list.error();
      if (*list) {
        for (const auto& v : **list) {
          // The size is tested before the elements are looked at, because indexing past the end of
          // a constant JSON list is undefined.
          if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            return bad("voltages: each must be a pair [seconds, microvolts] of numbers");
          voltages.push_back(VoltageMeasurement{v[0].get<double>(), v[1].get<double>()});
        }
      }
      auto rate = optionalNumberAt(r, "averageHeartRate");
      if (!rate) return rate.error();
      std::optional<Quantity> hr;
      if (*rate) hr = Quantity::quantityWithUnit(Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()), **rate);
      auto frequency = optionalNumberAt(r, "samplingFrequency");
      if (!frequency) return frequency.error();
      // Without a frequency the recording has none; one that is given must be one.
      if (*frequency && !(**frequency > 0))
        return bad("\"samplingFrequency\" must be a number of hertz above 0, not " + shownNumber(**frequency));
      // A missing classification is stored as 0. The int range is checked first so that the cast
      // below cannot change the number.
      auto classification = wholeNumberAt(r, "classification", kIntMin, kIntMax);
      if (!classification) return classification.error();
      return std::shared_ptr<Sample>(Electrocardiogram::electrocardiogramWithVoltages(
          start, static_cast<int>(classification->value_or(0)), hr, frequency->value_or(0), voltages,
          std::move(metadata)));
    }
    case ObjectKind::clinicalRecord: {
      const Value* fhir = ns::member(r, "fhir");
      if (!fhir || !fhir->is_object()) return bad("\"fhir\" must be an object");
      auto resourceType = textAt(*fhir, "resourceType");
      auto identifier = textAt(*fhir, "identifier");
      auto version = textAt(*fhir, "fhirVersion");
      auto name = textAt(r, "displayName");
      for (const auto* text : {&resourceType, &identifier, &version})
        if (!*text) return bad("fhir: " + text->error().localizedDescription());
      if (!name) return name.error();
      // Looked up directly so that "data": null counts as present. Null is neither an object nor a
      // list and is refused, while an absent "data" becomes an empty object.
      const auto found = fhir->find("data");
      const Value* data = found == fhir->end() ? nullptr : &*found;
      // The resource as the provider sent it: a JSON object (or list), never a bare value.
      if (data && !data->is_object() && !data->is_array()) return bad("fhir: \"data\" must be a JSON object");
      // The resource is kept as text again, dumped from the parsed value, so spacing from the file
      // is not preserved. A missing version is taken as 4.0.1.
      FHIRResource resource{resourceType->value_or(""), identifier->value_or(""), data ? data->dump() : "{}",
                            FHIRVersion{version->value_or("4.0.1")}};
      return std::shared_ptr<Sample>(
          ClinicalRecord::clinicalRecordWithType(type, start, end, name->value_or(""), resource, std::move(metadata)));
    }
    // Reached by types that have a valid identifier but whose kind has no reader above.
    default:
      return bad("objects of type " + type->identifier() + " are not samples");
  }
}

ns::Result<std::shared_ptr<Sample>> sampleFromRecord(const Value& r, const std::string& path, bool inCorrelation) {
  // All reading happens in this inner function, so that every early return passes through the one
  // place below that puts the record's path before the message.
  auto built = [&]() -> ns::Result<std::shared_ptr<Sample>> {
  if (!r.is_object()) return bad("a record must be an object");
  auto id = ns::readString(r, "type");
  if (!id) return bad("\"type\" must be a type identifier");
  const ObjectType* type = ObjectType::typeForIdentifier(*id);
  if (!type) return bad("unknown type " + *id);
  // Checked before anything inside is read, so nesting of any depth costs one level.
  if (inCorrelation && type->kind() == ObjectKind::correlation)
    return bad("a correlation holds samples, not correlations (" + *id + ")");
  auto start = dateAt(r, "start");
  if (!start) return start.error();
  // A record without an end is taken as a single instant.
  auto end = r.contains("end") ? dateAt(r, "end") : start;
  if (!end) return end.error();
  std::optional<Metadata> metadata;
  if (const Value* m = ns::member(r, "metadata")) {
    auto parsed = metadataFromValue(*m);
    if (!parsed) return parsed.error();
    metadata = std::move(*parsed);
  }
  auto sample = build(r, path, type, *start, *end, std::move(metadata));
  if (!sample) return sample;
  auto uuid = textAt(r, "uuid");
  if (!uuid) return uuid.error();
  if (*uuid) {
    // The identifier is set from its parsed form, not from the file's spelling, so two texts for
    // one UUID that differ only in case end up equal.
    auto parsed = ns::UUID::fromString(**uuid);
    if (!parsed) return bad("\"uuid\" is not a UUID: " + **uuid);
    (*sample)->setUUID(parsed->uuidString());
  }
  // The device is kept as the product type of the source revision, and recordOf writes it back
  // from there. The layout has no member for the source's version, so both branches below set
  // "1.0".
  auto device = textAt(r, "device");
  if (!device) return device.error();
  const Value* source = ns::member(r, "source");
  if (source && !source->is_object()) return bad("\"source\" must be an object with \"name\" and \"bundleId\"");
  if (source) {
    auto name = ns::readString(*source, "name");
    auto bundle = ns::readString(*source, "bundleId");
    // The name may be empty, but the bundle identifier may not.
    if (!name || !bundle || bundle->empty()) return bad("\"source\" needs \"name\" and \"bundleId\"");
    (*sample)->setSourceRevision(SourceRevision{Source{*name, *bundle}, "1.0", *device});
  } else {
    (*sample)->setSourceRevision(SourceRevision{Source{"Health", "com.apple.Health"}, "1.0", *device});
  }
  return sample;
  }();
  // An empty path asks for the bare message. The check of an export uses this, since it names the
  // record by its identifier instead.
  if (built || path.empty()) return built;
  // Errors from a member already carry their own path.
  std::string what = built.error().localizedDescription();
  // For "samples[3]", a message starting "samples[3].objects[1]:" is already located more closely
  // and goes on unchanged. Without this test, each level would put its own path in front once
  // more.
  if (what.rfind(path, 0) == 0 && what.size() > path.size() && (what[path.size()] == '.' || what[path.size()] == ':'))
    return built;
  return bad(path + ": " + what);
}

template <class Table>
std::optional<int> indexIn(const Table& table, const std::string& name) {
  // The match is exact, case included, so "Female" is not found.
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (name == table[i]) return static_cast<int>(i);
  return std::nullopt;
}

int daysInMonth(int year, int month) {
  // The month has to be from 1 to 12, since it indexes this table unchecked; dayFrom tests it
  // first. By the rule below, 2000 and 2024 are leap years and 1900 is not.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD" of a day that exists in the Gregorian calendar (2024-02-29 does, 2023-02-29 does not).
std::optional<DayComponents> dayFrom(const std::string& text) {
  // Length and dashes are settled before any digit is read, so the fixed positions below exist.
  // With those positions all digits, std::stoi can neither throw nor meet a sign or a space.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  DayComponents d;
  d.year = std::stoi(text.substr(0, 4));
  d.month = std::stoi(text.substr(5, 2));
  d.day = std::stoi(text.substr(8, 2));
  // The order of these tests matters: daysInMonth is reached only once the month is known to be in
  // range. Year 0 is refused.
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > daysInMonth(d.year, d.month)) return std::nullopt;
  return d;
}

ns::Result<Characteristics> characteristicsFrom(const Value& c) {
  if (!c.is_object()) return bad("characteristics: must be an object with biologicalSex, bloodType and dateOfBirth");
  // This first pass is there for values of the wrong kind. It makes a number under "bloodType" an
  // error before the optional readings below could take it for an absent text.
  for (const char* key : {"biologicalSex", "bloodType", "dateOfBirth"})
    if (auto text = textAt(c, key); !text) return bad("characteristics: " + text.error().localizedDescription());
  Characteristics out;
  if (auto sex = ns::readString(c, "biologicalSex")) {
    // The index is cast straight to the enum value, which works because the table follows the
    // enum's order. An absent key leaves the default of Characteristics in place.
    auto i = indexIn(kSexNames, *sex);
    if (!i) return bad("characteristics: unknown biologicalSex " + *sex);
    out.biologicalSex = static_cast<BiologicalSex>(*i);
  }
  if (auto blood = ns::readString(c, "bloodType")) {
    auto i = indexIn(kBloodNames, *blood);
    if (!i) return bad("characteristics: unknown bloodType " + *blood);
    out.bloodType = static_cast<BloodType>(*i);
  }
  if (auto dob = ns::readString(c, "dateOfBirth")) {
    out.dateOfBirth = dayFrom(*dob);
    if (!out.dateOfBirth) return bad("characteristics: dateOfBirth must be a day YYYY-MM-DD that exists, not " + *dob);
  }
  return out;
}

ns::Result<ActivitySummary> summaryFrom(const Value& s) {
  if (!s.is_object()) return bad("a summary must be an object");
  auto date = ns::readString(s, "date");
  // A missing date is tried as an empty text, which fails on its length, so both cases share one
  // error. The text is quoted only when there was one.
  auto day = dayFrom(date.value_or(""));
  if (!day) return bad("\"date\" must be a day YYYY-MM-DD that exists" + (date ? ", not " + *date : std::string()));
  ActivitySummary a;
  a.day = *day;
  auto kcal = Unit::kilocalorieUnit(), min = Unit::minuteUnit(), count = Unit::countUnit();
  // Each row ties a key to the field it fills and to the unit its number is in. summaryRecord
  // holds the same rows for writing, so a key or unit changed in one has to change in the other. A
  // number that is absent reads as 0.
  for (const auto& [key, quantity, unit] : {std::tuple{"activeEnergyBurned", &a.activeEnergyBurned, &kcal},
                                            std::tuple{"activeEnergyBurnedGoal", &a.activeEnergyBurnedGoal, &kcal},
                                            std::tuple{"appleExerciseTime", &a.appleExerciseTime, &min},
                                            std::tuple{"appleExerciseTimeGoal", &a.appleExerciseTimeGoal, &min},
                                            std::tuple{"appleStandHours", &a.appleStandHours, &count},
                                            std::tuple{"appleStandHoursGoal", &a.appleStandHoursGoal, &count}}) {
    auto n = numberAt(s, key);
    if (!n) return n.error();
    *quantity = Quantity::quantityWithUnit(*unit, *n);
  }
  return a;
}

}  // namespace

namespace {

// Reads an archive as its text goes by and stores each record as soon as it is read, in the one
// transaction of HealthStore::importStreamed. Faults are kept, not acted on at once, so that the
// one named is the one a reading of the whole file first would name: the text not being JSON, then
// the file's shape, a record that is not one, a UUID given twice, the characteristics, the
// summaries, and last what the store refuses. Nothing more is stored after a fault.
class ArchiveImportReader final : public ns::JsonDocumentHandler {
 public:
  explicit ArchiveImportReader(HealthStore::ImportSink& store) : store_(store) {}

  // Only "samples" is handed over element by element, so that a long list is never held as a
  // whole. The other members arrive complete through member().
  bool splits(const std::string& key) override { return key == "samples"; }

  bool elementsBegin(const std::string&) override {
    // "samples" given again: as in any object, the last value wins.
    restartSamples();
    return true;
  }

  bool element(const std::string&, std::size_t index, Value&& record) override {
    // Reading goes on after a fault instead of stopping, because broken JSON later in the text
    // takes precedence over it. Records are no longer interpreted, since the first bad one has
    // been found.
    if (shapeError_ || recordError_) return true;
    auto sample = sampleFromRecord(record, "samples[" + std::to_string(index) + "]", false);
    if (!sample) {
      recordError_ = sample.error();
      return true;
    }
    // Placed after the reading of the record, not before it: a bad record further on outranks a
    // repeated UUID or a refusal by the store, so records still have to be read once storing has
    // stopped.
    if (twiceError_ || storeError_) return true;
    // Set before the call, so that a later restart also clears whatever a failed store call may
    // have begun.
    stored_ = true;
    if (auto s = store_.store(*sample, index); !s) keepStoreError(s.error());
    return true;
  }

  bool member(const std::string& key, Value&& value) override {
    // "samples" arrives here only when it is not a list. Whatever an earlier list stored is
    // dropped, and a proper list that follows clears this fault again through elementsBegin.
    if (key == "samples") {
      restartSamples();
      samplesNotList_ = true;
    } else if (key == "characteristics") {
      // Kept unread until finish(), because its faults rank behind those of the records, which may
      // come later in the text. A repeated key replaces the earlier value, and unknown keys are
      // ignored.
      characteristics_ = std::move(value);
    } else if (key == "activitySummaries") {
      summaries_ = std::move(value);
    }
    return true;
  }

  bool notAnObject(Value&&) override {
    shapeError_ = bad("the file must hold a JSON object");
    return true;
  }

  // Once the whole text is read: the first fault, or what is left to store.
  ns::Result<HealthStore::ImportExtras> finish() {
    // Has to come before the tests below: settling can still bring up a refusal of a record handed
    // over earlier, and keepStoreError may turn that into the repeated UUID that ranks higher. An
    // error already kept is the earlier one and stays.
    if (auto s = store_.settle(); !s && !twiceError_ && !storeError_) keepStoreError(s.error());
    if (shapeError_) return *shapeError_;
    if (samplesNotList_) return bad("\"samples\" must be a list");
    if (recordError_) return *recordError_;
    if (twiceError_) return *twiceError_;
    HealthStore::ImportExtras extras;
    if (characteristics_) {
      auto parsed = characteristicsFrom(*characteristics_);
      if (!parsed) return parsed.error();
      extras.characteristics = *parsed;
    }
    if (summaries_) {
      const Value& list = *summaries_;
      if (!list.is_array()) return bad("\"activitySummaries\" must be a list");
      // Maps a day to the index of its first summary, so that a repeat can point back to it.
      std::map<std::string, std::size_t> days;
      for (std::size_t i = 0; i < list.size(); ++i) {
        std::string path = "activitySummaries[" + std::to_string(i) + "]";
        auto a = summaryFrom(list[i]);
        if (!a) return bad(path + ": " + a.error().localizedDescription());
        // emplace leaves an existing entry alone, so on a repeat the iterator still shows the
        // first index. With the same day at 0 and 4, the message is about activitySummaries[4] and
        // names activitySummaries[0] as the first.
        auto [it, fresh] = days.emplace(dayKey(a->day), i);
        if (!fresh)
          return bad(path + ": a second summary for " + it->first + " (the first is activitySummaries[" +
                     std::to_string(it->second) + "])");
        extras.summaries.push_back(*a);
      }
    }
    // Comes last because anything wrong with the file itself is named before what the store
    // refused.
    if (storeError_) return *storeError_;
    return extras;
  }

  // What the store said when it could not start again.
  std::optional<ns::Error> restartError_;

 private:
  void keepStoreError(ns::Error error) {
    const std::string what = error.localizedDescription();
    // The store's message is the only sign of a repeated UUID, so this phrase has to stay the same
    // as the store's wording. If they drift apart, the error would still be reported, but ranked
    // behind the characteristics and summaries.
    if (what.find(" is already that of samples[") != std::string::npos) twiceError_ = std::move(error);
    else storeError_ = std::move(error);
  }

  void restartSamples() {
    // The store is asked to start over only if it was given something since the last start. A
    // failure to do so is kept apart in restartError_, because the faults cleared below belong to
    // the list being dropped and this one does not.
    if (stored_) {
      if (auto s = store_.restart(); !s && !restartError_) restartError_ = s.error();
    }
    stored_ = false;
    samplesNotList_ = false;
    recordError_.reset();
    twiceError_.reset();
    storeError_.reset();
  }

  HealthStore::ImportSink& store_;
  bool stored_ = false;
  bool samplesNotList_ = false;
  std::optional<ns::Error> shapeError_, recordError_, twiceError_, storeError_;
  std::optional<Value> characteristics_, summaries_;
};

}  // namespace

ns::Status HealthArchive::importJSON(const Value& document) {
  // Asked first, so that a store that could not be opened reports its own reason and no
  // transaction is begun.
  if (auto opened = store_.storeStatus(); !opened) return opened.error();
  return store_.importStreamed([&](HealthStore::ImportSink& store) -> ns::Result<HealthStore::ImportExtras> {
    ArchiveImportReader reader(store);
    // Makes the same calls that the streaming reader would make for a text, so both imports share
    // one order of faults. The document is constant and the handler takes values it may consume,
    // so each piece is copied.
    if (!document.is_object()) {
      (void)reader.notAnObject(Value(document));
    } else {
      for (const auto& [key, value] : document.items()) {
        if (key == "samples" && value.is_array()) {
          (void)reader.elementsBegin(key);
          for (std::size_t i = 0; i < value.size(); ++i) (void)reader.element(key, i, Value(value[i]));
        } else {
          (void)reader.member(key, Value(value));
        }
      }
    }
    // Tested before finish(), since after a failed restart the store may still hold records of the
    // list that was replaced.
    if (reader.restartError_) return *reader.restartError_;
    return reader.finish();
  });
}

ns::Status HealthArchive::importJSON(std::istream& in, const std::string& name) {
  if (auto opened = store_.storeStatus(); !opened) return opened.error();
  return store_.importStreamed([&](HealthStore::ImportSink& store) -> ns::Result<HealthStore::ImportExtras> {
    ArchiveImportReader reader(store);
    // An error here means that the text is not readable as JSON, which outranks anything the
    // reader has kept, so its faults are not looked at. Returning the error from within the
    // transaction gives up the records stored so far.
    if (auto read = ns::readJsonDocument(in, name, reader); !read) return read.error();
    if (reader.restartError_) return *reader.restartError_;
    return reader.finish();
  });
}

namespace {

template <class T>
T waitFor(std::future<T>& f) {
  f.wait();
  return f.get();
}

// The quantity under `key` in `unit`; a record whose quantity has no number there cannot be written.
ns::Status putQuantity(Value& r, const char* key, const std::optional<Quantity>& q, const Unit& unit) {
  // An absent quantity leaves its key out altogether, which the import reads as absent again.
  // Writing 0 would turn "none" into a measured zero.
  if (!q) return ns::Status::success();
  auto v = q->doubleValueForUnit(unit);
  if (!v) return v.error();
  r[key] = *v;
  return ns::Status::success();
}

// An activity summary as the file layout has it; an error when a value has no number in its unit.
ns::Result<Value> summaryRecord(const ActivitySummary& a) {
  auto kcal = Unit::kilocalorieUnit(), min = Unit::minuteUnit(), count = Unit::countUnit();
  Value summary = {{"date", dayKey(a.day)}};
  // The rows of summaryFrom in the other direction. The export reads its own output back and
  // compares it, so a difference between the two tables shows up as summaries left out.
  for (const auto& [key, quantity, unit] : {std::tuple{"activeEnergyBurned", &a.activeEnergyBurned, &kcal},
                                            std::tuple{"activeEnergyBurnedGoal", &a.activeEnergyBurnedGoal, &kcal},
                                            std::tuple{"appleExerciseTime", &a.appleExerciseTime, &min},
                                            std::tuple{"appleExerciseTimeGoal", &a.appleExerciseTimeGoal, &min},
                                            std::tuple{"appleStandHours", &a.appleStandHours, &count},
                                            std::tuple{"appleStandHoursGoal", &a.appleStandHoursGoal, &count}})
    if (auto s = putQuantity(summary, key, *quantity, *unit); !s) return s.error();
  return summary;
}

ns::Result<Value> recordOf(const Sample& s) {
  // The counterpart of sampleFromRecord and build, without the long series, which recordWithSeries
  // adds. Dates go through dateText so that they read back as exactly the same instants.
  Value r = {{"type", s.sampleType()->identifier()}, {"uuid", s.uuid()}, {"start", dateText(s.startDate())},
             {"end", dateText(s.endDate())}};
  const auto& rev = s.sourceRevision();
  r["source"] = {{"name", rev.source.name}, {"bundleId", rev.source.bundleIdentifier}};
  if (rev.productType) r["device"] = *rev.productType;
  if (s.metadata()) r["metadata"] = metadataToValue(*s.metadata());
  if (const auto* q = dynamic_cast<const QuantitySample*>(&s)) {
    // JSON has no form for infinity or NaN, and the library would write null, which the import
    // refuses as a value.
    if (!std::isfinite(q->quantity().value())) return bad("its value is not a finite number");
    // Written in the quantity's own unit rather than the canonical one, so no conversion can alter
    // the number.
    r["value"] = q->quantity().value();
    r["unit"] = q->quantity().unit().unitString();
  } else if (const auto* c = dynamic_cast<const CategorySample*>(&s)) {
    r["value"] = c->value();
  } else if (const auto* group = dynamic_cast<const Correlation*>(&s)) {
    Value members = Value::array();
    for (const auto& m : group->objects()) {
      // Members are written inside their correlation as full records, each with its own identifier
      // and source. One member that cannot be written makes the whole correlation fail rather than
      // shrink.
      auto member = recordOf(*m);
      if (!member) return member.error();
      members.push_back(std::move(*member));
    }
    r["objects"] = members;
  } else if (const auto* w = dynamic_cast<const Workout*>(&s)) {
    r["activityType"] = w->workoutActivityType();
    r["duration"] = w->duration();
    if (auto e = putQuantity(r, "totalEnergyBurned", w->totalEnergyBurned(), Unit::kilocalorieUnit()); !e) return e.error();
    if (auto d = putQuantity(r, "totalDistance", w->totalDistance(), Unit::meterUnit()); !d) return d.error();
    Value events = Value::array();
    for (const auto& e : w->workoutEvents())
      events.push_back({{"type", e.type}, {"start", dateText(e.start)}, {"end", dateText(e.end)}});
    r["events"] = events;
  } else if (const auto* cr = dynamic_cast<const ClinicalRecord*>(&s)) {
    const auto& f = cr->fhirResource();
    r["displayName"] = cr->displayName();
    // The stored text is parsed so that it appears as JSON in the archive, not as a quoted string,
    // which build would refuse under "data".
    auto data = fhirData(f.data);
    if (!data) return data.error();
    r["fhir"] = {{"resourceType", f.resourceType}, {"identifier", f.identifier},
                 {"fhirVersion", f.fhirVersion.stringRepresentation}, {"data", std::move(*data)}};
  }
  return r;
}

}  // namespace

namespace {

// A sample's record with its series, as the file layout has it.
// Voltages, when `withVoltages` is false, are left for the caller to write from the series itself.
ns::Result<Value> recordWithSeries(const Sample& s, const HealthStore::SampleSeries& series, bool withVoltages = true) {
  auto record = recordOf(s);
  if (!record) return record;
  Value& r = *record;
  // Series come from the separate argument rather than from the sample. Kinds without a series
  // fall to the default and keep the record that recordOf made.
  switch (s.sampleType()->kind()) {
    case ObjectKind::workoutRoute: {
      if (const auto* route = dynamic_cast<const WorkoutRoute*>(&s)) r["workout"] = route->workoutUUID();
      Value locations = Value::array();
      for (const auto& l : series.locations)
        locations.push_back({{"latitude", l.latitude}, {"longitude", l.longitude}, {"altitude", l.altitude},
                             {"horizontalAccuracy", l.horizontalAccuracy}, {"verticalAccuracy", l.verticalAccuracy},
                             {"course", l.course}, {"speed", l.speed}, {"speedAccuracy", l.speedAccuracy},
                             {"timestamp", dateText(l.timestamp)}});
      r["locations"] = std::move(locations);
      break;
    }
    case ObjectKind::heartbeatSeries: {
      Value beats = Value::array();
      for (const auto& b : series.beats) beats.push_back({{"time", b.timeSinceSeriesStart}, {"gap", b.precededByGap}});
      r["beats"] = std::move(beats);
      break;
    }
    case ObjectKind::electrocardiogram: {
      if (const auto* ecg = dynamic_cast<const Electrocardiogram*>(&s)) {
        r["classification"] = ecg->classification();
        if (auto h = putQuantity(r, "averageHeartRate", ecg->averageHeartRate(),
                                 Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()));
            !h)
          return h.error();
        if (auto f = putQuantity(r, "samplingFrequency", ecg->samplingFrequency(), Unit::hertzUnit()); !f) return f.error();
      }
      // The key is then missing entirely, not empty, so the text writer can add it as the last
      // member without writing it twice.
      if (!withVoltages) break;
      Value voltages = Value::array();
      // Two numbers in braces become a list such as [0.5, 120], which is the pair that build asks
      // for.
      for (const auto& v : series.voltages) voltages.push_back({v.timeSinceSampleStart, v.leadIMicrovolts});
      r["voltages"] = std::move(voltages);
      break;
    }
    default:
      break;
  }
  return record;
}

std::vector<const ObjectType*> sampleTypes() {
  auto types = ObjectType::allTypes();
  // The walk over the store takes samples only, so types that are not samples are removed from the
  // full list.
  std::erase_if(types, [](const ObjectType* t) { return !t->isSampleType(); });
  return types;
}

}  // namespace

namespace {

// What an export could not write, named; the export writes everything else and then fails with this.
ns::Status leftOutError(const std::vector<std::string>& unreadable, const std::vector<std::string>& refused) {
  if (unreadable.empty() && refused.empty()) return ns::Status::success();
  auto listed = [](const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
  };
  auto counted = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); };
  // With one unreadable and two refused entries, this gives "1 record of the store could not be
  // read and was left out: A; 2 records of the store would not import again and were left out: B,
  // C". Characteristics and summaries are counted among the records.
  std::string text;
  if (!unreadable.empty())
    text = counted(unreadable.size()) + " of the store could not be read and " + (unreadable.size() == 1 ? "was" : "were") +
           " left out: " + listed(unreadable);
  if (!refused.empty())
    text += (text.empty() ? "" : "; ") + counted(refused.size()) + " of the store would not import again and " +
            (refused.size() == 1 ? "was" : "were") + " left out: " + listed(refused);
  return makeError(ErrorCode::databaseInaccessible, text);
}

// Whether every text of a value, keys included, is UTF-8, as a JSON file must be.
bool textIsUtf8(const Value& v) {
  // Descends through lists and objects, since one bad byte in a nested metadata text is enough to
  // make the document unwritable. Numbers, truth values and null carry no text.
  switch (v.type()) {
    case Value::value_t::string:
      return ns::percent::isValidUtf8(v.get_ref<const std::string&>());
    case Value::value_t::array:
      for (const Value& e : v.get_ref<const Value::array_t&>())
        if (!textIsUtf8(e)) return false;
      return true;
    case Value::value_t::object:
      for (const auto& [key, member] : v.get_ref<const Value::object_t&>())
        if (!ns::percent::isValidUtf8(key) || !textIsUtf8(member)) return false;
      return true;
    default:
      return true;
  }
}

// Whether the import made `again` the very sample `stored` is, where a written record can come
// back otherwise: its identifier (the import writes it in its own case), its instants (a series
// ends where its last point does, whatever "end" says), its metadata (read back through its own
// layout), its source, and a correlation's members. Numbers and texts travel exactly.
bool sameSample(const Sample& stored, const Sample& again) {
  if (stored.uuid() != again.uuid() || stored.sampleType() != again.sampleType() ||
      stored.startDate() != again.startDate() || stored.endDate() != again.endDate())
    return false;
  // The version of the source is not compared, because the archive does not carry it and the
  // import always sets its own.
  const SourceRevision &a = stored.sourceRevision(), &b = again.sourceRevision();
  if (a.source.name != b.source.name || a.source.bundleIdentifier != b.source.bundleIdentifier ||
      a.productType != b.productType)
    return false;
  // No metadata and empty metadata are different states, and the comparison of contents below
  // needs both sides to have some.
  if (stored.metadata().has_value() != again.metadata().has_value()) return false;
  // Compared in the written layout, so the two sides count as equal exactly when they would be
  // written alike.
  if (stored.metadata() && metadataToValue(*stored.metadata()) != metadataToValue(*again.metadata())) return false;
  const auto* group = dynamic_cast<const Correlation*>(&stored);
  const auto* groupAgain = dynamic_cast<const Correlation*>(&again);
  // Two samples that are not correlations have nothing more to compare and match; if only one of
  // them is a correlation, they do not.
  if (!group || !groupAgain) return !group && !groupAgain;
  if (group->objects().size() != groupAgain->objects().size()) return false;
  // Members are compared by position, so the same members in another order count as a different
  // sample.
  for (std::size_t i = 0; i < group->objects().size(); ++i)
    if (!sameSample(*group->objects()[i], *groupAgain->objects()[i])) return false;
  return true;
}

// Why importJSON would refuse `record` (written from `stored`, with its voltages), or read it back
// as another record; success when it imports as it stands. The import's own reading and the
// store's checks decide; a route is taken only after its workout, as the store takes it.
ns::Status importsAsWritten(const Value& record, const Sample& stored,
                            const std::unordered_set<std::string>& workoutsWritten) {
  // Tested on its own because the record is checked here as a value and never passes through text,
  // where such bytes would stop the writing.
  if (!textIsUtf8(record)) return bad("it holds text that is not UTF-8");
  auto sample = sampleFromRecord(record, "", false);
  if (!sample) return sample.error();
  // Applies the store's checks without storing anything, so that a record the reader accepts but
  // the store would refuse is found during the export.
  if (auto s = detail::validateSampleContent(**sample); !s) return s;
  if (const auto* route = dynamic_cast<const WorkoutRoute*>(sample->get());
      route && !workoutsWritten.contains(route->workoutUUID()))
    return bad("its workout " + route->workoutUUID() + " is not written before it");
  if (!sameSample(stored, **sample)) return bad("it would import as another record");
  return ns::Status::success();
}

}  // namespace

ns::Status HealthArchive::forEachRecord(bool withVoltages, const RecordVisitor& each, LeftOut& leftOut) {
  // The first set holds members that were written inside a correlation and are still to come by
  // themselves; each is removed when met, so it stays small. The second grows over the whole walk,
  // since a route may follow its workout at any distance.
  std::unordered_set<std::string> members, workoutsWritten;
  // Records come in the order they were stored, each correlation before its members, which are
  // written inside it only. A row that cannot be made a record is named and left out.
  auto unreadable = [&](const std::string& uuid) { leftOut.unreadable.push_back(uuid); };
  return store_.forEachSample(sampleTypes(), [&](const SamplePtr& s, const HealthStore::SampleSeries& series) -> ns::Status {
    if (!members.empty())
      if (auto it = members.find(s->uuid()); it != members.end()) {
        // Returning success without calling the visitor skips the sample, which already stands
        // inside its correlation, and lets the walk go on.
        members.erase(it);
        return ns::Status::success();
      }
    // Done before the correlation itself is checked, so its members are passed over when they come
    // even if the correlation is left out.
    if (const auto* c = dynamic_cast<const Correlation*>(s.get()))
      for (const auto& m : c->objects()) members.insert(m->uuid());
    auto record = recordWithSeries(*s, series, withVoltages);
    // A record that cannot be made is noted and reported as success, because an error returned
    // here would end the walk and lose everything after it.
    if (!record) {
      ns::logf("HealthStore: skipping the record %@, which cannot be written: %@",
               {s->uuid(), record.error().localizedDescription()});
      leftOut.unreadable.push_back(s->uuid());
      return ns::Status::success();
    }
    // Checked as the import reads it, voltages and all.
    ns::Status importable = ns::Status::success();
    // The visitor gets the record without voltages and takes them from the series, but the check
    // has to see what the file will hold. They are therefore added to a copy, and the record
    // itself stays as it is for the visitor.
    if (!withVoltages && !series.voltages.empty()) {
      Value whole = *record;
      Value voltages = Value::array();
      for (const auto& v : series.voltages) voltages.push_back({v.timeSinceSampleStart, v.leadIMicrovolts});
      whole["voltages"] = std::move(voltages);
      importable = importsAsWritten(whole, *s, workoutsWritten);
    } else {
      importable = importsAsWritten(*record, *s, workoutsWritten);
    }
    if (!importable) {
      const std::string why = importable.error().localizedDescription();
      ns::logf("HealthStore: skipping the record %@, which cannot be written: %@", {s->uuid(), why});
      leftOut.refused.push_back(s->uuid() + " (" + why + ")");
      return ns::Status::success();
    }
    // Entered only after the check has passed, so a route whose workout was left out is refused as
    // well. Its import would find no workout to belong to.
    if (dynamic_cast<const Workout*>(s.get())) workoutsWritten.insert(s->uuid());
    // The record is given away here, which is why the check comes first. The visitor's status is
    // returned as it is, so a failure to write is not treated like a record left out.
    return each(std::move(*record), series);
  }, unreadable);
}

Value HealthArchive::characteristicsRecord(LeftOut& leftOut) {
  Value characteristics = Value::object();
  // A stored number past the names is no characteristic the import takes.
  auto named = [&](const char* key, auto value, const auto& names) {
    const auto i = static_cast<long long>(value);
    // The table has four names for the sex, so 0 to 3 can be written, and -1 or 4 is reported
    // instead of indexing outside it. Widening to long long first keeps the comparison free of
    // sign mix-ups.
    if (i < 0 || i >= static_cast<long long>(std::size(names))) {
      ns::logf("HealthStore: skipping the characteristic %@, which cannot be written: %@ is no value of it",
               {std::string(key), std::to_string(i)});
      leftOut.refused.push_back(std::string("the characteristic ") + key + " (" + std::to_string(i) + " is no value of it)");
      return;
    }
    characteristics[key] = names[i];
  };
  // One the store cannot read at all is named as unreadable.
  auto unreadable = [&](const char* key, const ns::Error& why) {
    ns::logf("HealthStore: skipping the characteristic %@, which cannot be read: %@",
             {std::string(key), why.localizedDescription()});
    leftOut.unreadable.push_back(std::string("the characteristic ") + key);
  };
  // A characteristic that is not set is left out of the object, and the import then keeps its
  // default. Only a value that cannot be read or named is reported.
  if (auto sex = store_.biologicalSex(); !sex) unreadable("biologicalSex", sex.error());
  else if (*sex != BiologicalSex::notSet) named("biologicalSex", *sex, kSexNames);
  if (auto blood = store_.bloodType(); !blood) unreadable("bloodType", blood.error());
  else if (*blood != BloodType::notSet) named("bloodType", *blood, kBloodNames);
  auto dob = store_.dateOfBirthComponents();
  if (!dob) unreadable("dateOfBirth", dob.error());
  // Both tests are needed: the first excludes a failed reading, already noted above, and the
  // second a birthday that was never entered.
  if (dob && *dob) {
    const std::string day = dayKey(**dob);
    // Read back with the import's own parser, so a stored day such as 30 February is reported
    // rather than written into a file that would then be refused.
    if (dayFrom(day)) {
      characteristics["dateOfBirth"] = day;
    } else {
      ns::logf("HealthStore: skipping the characteristic dateOfBirth, which cannot be written: %@ is no day", {day});
      leftOut.refused.push_back("the characteristic dateOfBirth (" + day + " is no day)");
    }
  }
  return characteristics;
}

Value HealthArchive::summaryRecords(LeftOut& leftOut) {
  // Turns the query's callback into something this function can wait for. The callbacks refer to
  // local variables, so the function must not return before the promise has been fulfilled.
  std::promise<std::optional<std::vector<ActivitySummary>>> done;
  auto f = done.get_future();
  auto query = std::make_shared<ActivitySummaryQuery>(
      std::nullopt, [&](std::optional<std::vector<ActivitySummary>> list, OptionalError) { done.set_value(std::move(list)); });
  // Told before the answer, which this thread waits for.
  query->setUnreadableHandler(
      [&](const std::string& day) { leftOut.unreadable.push_back("the activity summary of " + day); });
  // Starts only after both handlers are in place, since the answer may come at once.
  store_.executeQuery(query);
  Value summaries = Value::array();
  std::set<std::string> days;
  if (auto list = waitFor(f)) {
    for (const auto& a : *list) {
      const std::string day = dayKey(a.day);
      auto summary = summaryRecord(a);
      if (!summary) {
        leftOut.unreadable.push_back("the activity summary of " + day);
        continue;
      }
      // As the import reads it: a day that exists, once, and the same record when written again.
      ns::Status importable = ns::Status::success();
      // Each test runs only if those before it passed. The day is entered in the set last, so a
      // summary that is left out does not claim its day and a later good one for the same day can
      // still be written.
      if (auto read = summaryFrom(*summary); !read) importable = read.error();
      else if (auto valid = detail::validateSummary(*read); !valid) importable = valid;
      else if (auto back = summaryRecord(*read); !back || *back != *summary) importable = bad("it would import as another summary");
      else if (!days.insert(day).second) importable = bad("a second summary for that day");
      if (!importable) {
        const std::string why = importable.error().localizedDescription();
        ns::logf("HealthStore: skipping the activity summary of %@, which cannot be written: %@", {day, why});
        leftOut.refused.push_back("the activity summary of " + day + " (" + why + ")");
        continue;
      }
      summaries.push_back(std::move(*summary));
    }
  }
  return summaries;
}

ns::Result<Value> HealthArchive::exportJSON() {
  if (auto opened = store_.storeStatus(); !opened) return opened.error();
  // Holds the whole archive in memory, voltages included, unlike the stream version, which keeps
  // only a buffer and the current record.
  Value samples = Value::array();
  LeftOut leftOut;
  if (auto s = forEachRecord(true, [&](Value&& r, const HealthStore::SampleSeries&) {
        samples.push_back(std::move(r));
        return ns::Status::success();
      }, leftOut);
      !s)
    return s.error();
  Value out = {{"samples", std::move(samples)}};
  out["characteristics"] = characteristicsRecord(leftOut);
  out["activitySummaries"] = summaryRecords(leftOut);
  // Anything left out makes the call fail without returning the document, so a caller never takes
  // a partial archive for a full one.
  if (auto s = leftOutError(leftOut.unreadable, leftOut.refused); !s) return s.error();
  return out;
}

namespace {

// Writes values as Value::dump(2) would write them inside a document, into a buffer that goes to
// the stream in large pieces.
class ArchiveTextWriter {
 public:
  // The space beyond the flush limit leaves room for the piece that crosses it, so the buffer
  // seldom has to grow.
  explicit ArchiveTextWriter(std::ostream& out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }

  void text(std::string_view t) {
    buffer_.append(t);
    if (buffer_.size() >= kFlushAt) flush();
  }
  // `value` indented as a member at `indent` spaces.
  ns::Status value(const Value& v, unsigned indent) {
    try {
      // The arguments ask for indented output with characters beyond ASCII left as they are, two
      // spaces a level, starting from the given depth. The first line is not indented, since the
      // caller has already written what stands before it.
      serializer_.dump(v, true, false, 2, indent);
    } catch (const Value::exception& e) {
      return bad(std::string("A record could not be written as JSON: ") + e.what());
    }
    if (buffer_.size() >= kFlushAt) flush();
    return ns::Status::success();
  }
  // A sample's record at `indent` spaces, as value() would write it, but with each element of its
  // series (thousands of number pairs) on one line of its own rather than spread over several.
  // `voltages`, when given, are written as the record's last member.
  ns::Status record(const Value& r, unsigned indent, const std::vector<VoltageMeasurement>* voltages = nullptr) {
    // A record without a series, such as one heart rate, is written in the plain way. "voltages"
    // is not looked for among the keys because the export passes them separately.
    if (!r.is_object() || (!voltages && !r.contains("beats") && !r.contains("locations"))) return value(r, indent);
    // With an indent of 4, members stand at 6 spaces and the elements of a series at 8.
    const std::string inner(indent + 2, ' ');
    buffer_.append("{\n");
    bool firstMember = true;
    for (const auto& [key, member] : r.items()) {
      buffer_.append(firstMember ? "" : ",\n");
      firstMember = false;
      buffer_.append(inner);
      // The key is written as a JSON text, so the serializer adds its quotes and any escapes.
      if (auto s = value(Value(key), 0); !s) return s;
      buffer_.append(": ");
      // An empty list is left to value(), which writes it as "[]" on one line; the branch below
      // would put the closing bracket on a line of its own.
      bool series = (key == "voltages" || key == "beats" || key == "locations") && member.is_array() && !member.empty();
      if (!series) {
        if (auto s = value(member, indent + 2); !s) return s;
        continue;
      }
      buffer_.append("[");
      bool firstElement = true;
      for (const auto& element : member) {
        buffer_.append(firstElement ? "\n" : ",\n");
        firstElement = false;
        buffer_.append(inner).append("  ");
        if (auto s = compact(element); !s) return s;
      }
      buffer_.append("\n").append(inner).append("]");
    }
    if (voltages) {
      // The comma depends on whether a member was written before, which keeps the text valid even
      // for an empty object.
      buffer_.append(firstMember ? "" : ",\n").append(inner).append("\"voltages\": [");
      bool firstPair = true;
      for (const auto& v : *voltages) {
        buffer_.append(firstPair ? "\n" : ",\n").append(inner).append("  [");
        firstPair = false;
        // Numbers go through the same serializer as elsewhere, so they get the digits that read
        // back to the same double.
        if (auto s = compact(Value(v.timeSinceSampleStart)); !s) return s;
        buffer_.push_back(',');
        if (auto s = compact(Value(v.leadIMicrovolts)); !s) return s;
        buffer_.push_back(']');
        // Tested within the loop because a series can be long: 30 seconds at 512 hertz are 15360
        // pairs. Waiting for the end of the record would let the buffer grow by all of them.
        if (buffer_.size() >= kFlushAt) flush();
      }
      // With no pairs, the bracket closes at once to give "[]"; otherwise it goes on a line of its
      // own.
      buffer_.append(firstPair ? "]" : "\n" + inner + "]");
    }
    buffer_.append("\n").append(indent, ' ').append("}");
    if (buffer_.size() >= kFlushAt) flush();
    return ns::Status::success();
  }
  ns::Status finish() {
    // A stream keeps its failed state once a write goes wrong, so this one test after the last
    // flush also covers the earlier writes. Without this call, the end of the document would stay
    // in the buffer.
    flush();
    out_.flush();
    if (!out_) return bad("the records could not be written");
    return ns::Status::success();
  }

 private:
  // 2 to the power of 18, so the text goes out in pieces of about 262144 bytes.
  static constexpr std::size_t kFlushAt = 1 << 18;
  ns::Status compact(const Value& v) {
    try {
      serializer_.dump(v, false, false, 0, 0);
    } catch (const Value::exception& e) {
      return bad(std::string("A record could not be written as JSON: ") + e.what());
    }
    return ns::Status::success();
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::ostream& out_;
  std::string buffer_;
  // Writes straight into buffer_, so its output falls in order between the pieces appended by
  // hand. It keeps hold of that buffer, which is declared before it because members are
  // initialised in the order of declaration.
  nlohmann::detail::serializer<Value> serializer_{nlohmann::detail::output_adapter<char>(buffer_), ' '};
};

}  // namespace

ns::Status HealthArchive::exportJSON(std::ostream& out) {
  if (auto opened = store_.storeStatus(); !opened) return opened.error();
  ArchiveTextWriter writer(out);
  bool first = true;
  writer.text("{\n  \"samples\": [");
  LeftOut leftOut;
  auto written = forEachRecord(false, [&](Value&& r, const HealthStore::SampleSeries& series) -> ns::Status {
    // The comma goes before each record except the first, because while one is written it is not
    // known whether another will follow: the rest may all be left out.
    writer.text(first ? "\n    " : ",\n    ");
    first = false;
    // Only an electrocardiogram is given the series; for any other type, a pointer to its empty
    // voltages would add an empty "voltages" member to the record.
    bool ecg = r.is_object() && ns::readString(r, "type").value_or("") == "HKDataTypeIdentifierElectrocardiogram";
    return writer.record(r, 4, ecg ? &series.voltages : nullptr);
  }, leftOut);
  if (!written) return written;
  // Without records, the list closes directly after its opening bracket, as Value::dump(2) would
  // write it.
  writer.text(first ? "],\n  \"characteristics\": " : "\n  ],\n  \"characteristics\": ");
  if (auto s = writer.value(characteristicsRecord(leftOut), 2); !s) return s;
  writer.text(",\n  \"activitySummaries\": ");
  if (auto s = writer.value(summaryRecords(leftOut), 2); !s) return s;
  writer.text("\n}");
  if (auto s = writer.finish(); !s) return s;
  // Comes after finish(), so the stream already holds a complete document with everything that
  // could be written. An error from here means entries are missing from it, not that the text is
  // broken.
  return leftOutError(leftOut.unreadable, leftOut.refused);
}

namespace {

const Source kPhone{"iPhone", "com.apple.health.phone"};
const Source kWatch{"Apple Watch", "com.apple.health.watch"};

// Identifiers for generated records that rise one after the other (random from a random start
// otherwise, in the layout of a random UUID), so that the store's index of identifiers grows at
// its end rather than at random places: years of records then cost the same per day as a month.
class RisingUUIDs {
 public:
  RisingUUIDs() {
    auto random = ns::UUID().bytes();
    // Five random bytes make 40 bits, and the shift by 7 makes them a number below 2 to the power
    // of 47.
    for (int i = 0; i < 5; ++i) next_ = next_ << 8 | random[static_cast<std::size_t>(i)];
    next_ <<= 7;  // room for 2^47 more before the 48 bits run out
  }
  std::string next() {
    auto bytes = ns::UUID().bytes();
    std::uint64_t n = next_++;
    // The number fills the first six bytes, highest byte first, so identifiers sort in the order
    // they were given out: 0x010203040506 becomes 01 02 03 04 05 06. The bytes after these, which
    // hold the version and variant marks of a UUID, stay random.
    for (int i = 5; i >= 0; --i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xFF);
      n >>= 8;
    }
    return ns::UUID(bytes).uuidString();
  }

 private:
  std::uint64_t next_ = 0;
};

template <class T>
std::shared_ptr<T> from(RisingUUIDs& uuids, std::shared_ptr<T> s, const Source& source, const char* product) {
  s->setSourceRevision(SourceRevision{source, "17.5", std::string(product)});
  // Identifiers are handed out in the order of these calls, so objects should be marked in the
  // order in which they are to be stored.
  s->setUUID(uuids.next());
  return s;
}

// Steps, heart rate, weight, temperature, blood pressure and the night of one generated day, each
// drawn from the one random sequence in the same order, so that a seed always makes the same data.
class GeneratedVitals {
 public:
  GeneratedVitals(std::mt19937& rng, RisingUUIDs& uuids, bool stagedSleep) : rng_(rng), uuids_(uuids), staged_(stagedSleep) {
    // This is the first draw from the shared sequence and happens before any day is made. Another
    // draw ahead of it would change every value that follows for the same seed.
    bodyMass_ = uniform(62, 85);
  }

  // A type looked up by name may be missing, and the readings use these pointers without testing
  // them, so this has to be true before day() is called.
  bool typesOffered() const { return steps_ && heart_ && weight_ && temp_ && sys_ && dia_ && bp_ && sleep_; }

  // The day that starts at t0: its readings, then the night that ends that morning.
  void day(double t0, std::vector<ObjectPtr>& batch) {
    // Both parts draw from one sequence, so swapping them would give other values for the same
    // seed.
    readings(t0, batch);
    night(t0, batch);
  }

  static const ObjectType* sleepType() {
    return ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  }

 private:
  static const ObjectType* q(const char* name) {
    return ObjectType::quantityTypeForIdentifier(std::string("HKQuantityTypeIdentifier") + name);
  }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  template <class T>
  std::shared_ptr<T> mark(std::shared_ptr<T> s, const Source& source, const char* product) {
    return from(uuids_, std::move(s), source, product);
  }

  void readings(double t0, std::vector<ObjectPtr>& batch) {
    auto at = [&](double hours) { return ns::Date{t0 + hours * 3600}; };
    for (int h = 7; h < 22; ++h) {
      // Fifteen hourly counts from 7:00 to 22:00, with a higher limit for the two hours from 17:00
      // to 19:00. Rounding down keeps steps whole.
      double n = std::floor(uniform(80, h >= 17 && h < 19 ? 2400 : 900));
      batch.push_back(mark(QuantitySample::quantitySampleWithType(steps_, Quantity::quantityWithUnit(count_, n), at(h), at(h + 1)),
                           kPhone, "iPhone15,2"));
    }
    for (int m = 0; m < 1440; ++m) {
      double hour = m / 60.0;
      // The base is 56 until 6:30 and 115 strictly between 17:00 and 18:00, so the readings at
      // exactly those hours still use 72. With the spread added below, the early hours lie between
      // 50 and 65.
      double base = hour < 6.5 ? 56 : (hour > 17 && hour < 18 ? 115 : 72);
      double v = std::round(base + uniform(-6, 9));
      ns::Date when{t0 + m * 60.0};
      batch.push_back(mark(QuantitySample::quantitySampleWithType(heart_, Quantity::quantityWithUnit(bpm_, v), when, when),
                           kWatch, "Watch6,1"));
    }
    // The weight drifts from one day to the next by at most 0.15 kg instead of being drawn afresh.
    // Only the stored reading is rounded, to a tenth, so rounding does not build up in the drift.
    bodyMass_ += uniform(-0.15, 0.15);
    batch.push_back(mark(QuantitySample::quantitySampleWithType(weight_, Quantity::quantityWithUnit(kg_, std::round(bodyMass_ * 10) / 10),
                                                                at(7.5), at(7.5)),
                         kPhone, "iPhone15,2"));
    batch.push_back(mark(QuantitySample::quantitySampleWithType(temp_, Quantity::quantityWithUnit(degC_, std::round(uniform(36.3, 37.0) * 10) / 10),
                                                                at(7.6), at(7.6)),
                         kWatch, "Watch6,1"));
    // The two pressures are made in separate statements, which fixes their order of drawing;
    // inside one call it would be up to the compiler. They reach the store only as members of the
    // correlation below.
    auto s1 = mark(QuantitySample::quantitySampleWithType(sys_, Quantity::quantityWithUnit(mmHg_, std::round(uniform(108, 132))), at(8), at(8)),
                   kPhone, "iPhone15,2");
    auto d1 = mark(QuantitySample::quantitySampleWithType(dia_, Quantity::quantityWithUnit(mmHg_, std::round(uniform(68, 86))), at(8), at(8)),
                   kPhone, "iPhone15,2");
    batch.push_back(mark(Correlation::correlationWithType(bp_, at(8), at(8), {s1, d1}), kPhone, "iPhone15,2"));
  }

  // In bed 23:00-07:00, asleep in stages from about 23:20.
  void night(double t0, std::vector<ObjectPtr>& batch) {
    // The night began on the evening before: one hour before this day's start is 23:00.
    double bed = t0 - 3600, rise = t0 + 7 * 3600;
    batch.push_back(mark(CategorySample::categorySampleWithType(sleep_, static_cast<long long>(SleepAnalysis::inBed),
                                                                ns::Date{bed}, ns::Date{rise}),
                         kPhone, "iPhone15,2"));
    double t = bed + uniform(10, 30) * 60;
    const SleepAnalysis cycle[] = {SleepAnalysis::asleepCore, SleepAnalysis::asleepDeep, SleepAnalysis::asleepCore,
                                   SleepAnalysis::asleepREM, SleepAnalysis::awake};
    for (int i = 0; t < rise - 600; ++i) {
      // Without stages, every sleeping part becomes unspecified, but waking stays. The length
      // depends only on whether the part is awake, so both forms draw the same numbers and all
      // other values are the same.
      SleepAnalysis stage = staged_ ? cycle[i % 5] : (cycle[i % 5] == SleepAnalysis::awake ? SleepAnalysis::awake
                                                                                           : SleepAnalysis::asleepUnspecified);
      double length = stage == SleepAnalysis::awake ? uniform(2, 8) * 60 : uniform(15, 45) * 60;
      // The last part is cut at five minutes before rising. From 6:45 with 30 minutes to go, it
      // ends at 6:55, which is past the loop's limit of 6:50 and ends the night. As a part starts
      // before 6:50, its end is always later than its start.
      double end = std::min(t + length, rise - 300);
      batch.push_back(mark(CategorySample::categorySampleWithType(sleep_, static_cast<long long>(stage), ns::Date{t}, ns::Date{end}),
                           kWatch, "Watch6,1"));
      t = end;
    }
  }

  std::mt19937& rng_;
  RisingUUIDs& uuids_;
  bool staged_;
  double bodyMass_ = 0;
  const ObjectType *steps_ = q("StepCount"), *heart_ = q("HeartRate"), *weight_ = q("BodyMass"),
                   *temp_ = q("BodyTemperature"), *sys_ = q("BloodPressureSystolic"), *dia_ = q("BloodPressureDiastolic");
  const ObjectType* bp_ = ObjectType::correlationTypeForIdentifier("HKCorrelationTypeIdentifierBloodPressure");
  const ObjectType* sleep_ = sleepType();
  Unit count_ = Unit::countUnit(), bpm_ = Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()),
       kg_ = Unit::gramUnitWithMetricPrefix(MetricPrefix::kilo), mmHg_ = Unit::millimeterOfMercuryUnit(),
       degC_ = Unit::degreeCelsiusUnit();
};

}  // namespace

ns::Status HealthArchive::generate(int days, std::uint32_t seed) {
  if (auto opened = store_.storeStatus(); !opened) return opened.error();
  if (days <= 0 || days > 20000) return bad("days must be between 1 and 20000");
  std::mt19937 rng(seed);
  ns::Calendar calendar = ns::Calendar::current();
  const ns::Date now = ns::Clock::now();
  auto today = calendar.startOfDayForDate(now);
  if (!today) return bad("the device calendar has no day for now");
  const ObjectType* sleep = GeneratedVitals::sleepType();
  // Tested before it is used to ask for its allowed values just below; typesOffered would come too
  // late for that.
  if (!sleep) return bad("a needed type is hidden");
  // Identifiers do not come from the seeded generator, so the same seed repeats the values but not
  // the identifiers.
  RisingUUIDs uuids;
  GeneratedVitals vitals(rng, uuids, sleep->allowsCategoryValue(static_cast<long long>(SleepAnalysis::asleepCore)));
  if (!vitals.typesOffered()) return bad("a needed type is hidden");

  // One transaction for the whole set (a partial set is never left behind, and every page of the
  // store's indexes is written once), fed a day at a time so that memory stays bounded.
  return store_.importStreamed([&](HealthStore::ImportSink& store) -> ns::Result<HealthStore::ImportExtras> {
    HealthStore::ImportExtras extras;
    std::vector<ObjectPtr> batch;
    // Runs on across all days, so the index given to the store names one object in the whole run.
    // Objects that are left out do not use up a number.
    std::size_t stored = 0;
    auto flush = [&]() -> ns::Status {
      for (const ObjectPtr& object : batch) {
        // Generated data is the past: a record that would end after now is left out, not cut; so is
        // one that would start before the clock's first day (generated from early in the year 1).
        if (auto sample = std::dynamic_pointer_cast<const Sample>(object);
            sample && (sample->endDate() > now || !ns::isWithinClockRange(sample->startDate())))
          continue;
        if (auto s = store.store(object, stored++); !s) return s;
      }
      batch.clear();
      return ns::Status::success();
    };
    // Counts back from today, so the oldest day is made first and d is 0 for today: with 3 days it
    // runs 2, 1, 0.
    for (int d = days - 1; d >= 0; --d) {
      // Steps by calendar days rather than by 86400 seconds, so each day begins at its own
      // midnight even across a change of the clocks.
      auto dayStart = calendar.dateByAddingUnit(ns::CalendarUnit::day, -d, *today);
      if (!dayStart || !ns::isWithinClockRange(*dayStart)) continue;
      vitals.day(dayStart->secondsSince1970, batch);
      // The last three days also get heart recordings, from a generator of their own so that the
      // other values stay what the seed made them before.
      if (d < 3) {
        // The factor gives neighbouring seeds different day seeds, and unsigned arithmetic wraps
        // without harm. For seed 1, the days d = 2, 1, 0 get 33, 32 and 31, and only the even one,
        // yesterday's, has a gap in its beats.
        for (const ObjectPtr& record : generatedHeartRecords(*dayStart, seed * 31u + static_cast<std::uint32_t>(d)))
          batch.push_back(record);
      }
      // Activity likewise: a summary every day, a mindful session every other day and a workout
      // with its route every fifth day, today included.
      auto year = calendar.component(ns::CalendarUnit::year, *dayStart);
      auto month = calendar.component(ns::CalendarUnit::month, *dayStart);
      auto dayOfMonth = calendar.component(ns::CalendarUnit::day, *dayStart);
      if (!year || !month || !dayOfMonth) return bad("the device calendar has no date for a generated day");
      DayComponents day{1, static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*dayOfMonth)};
      auto activity = generatedActivityDay(*dayStart, day, d % 5 == 0, d % 2 == 0,
                                           seed * 131u + 17u + static_cast<std::uint32_t>(d), now);
      // The order is kept, because a workout comes before its route there and the store takes a
      // route only after its workout.
      for (ObjectPtr& record : activity.records) batch.push_back(std::move(record));
      // Summaries are not stored with the day's records but collected, one per day, and handed
      // over when the callback returns.
      extras.summaries.push_back(activity.summary);
      // Stores and empties the batch at the end of each day, so memory does not grow with the
      // days' records.
      if (auto s = flush(); !s) return s.error();
    }
    // The last chance for the store to report a refusal of something handed over earlier.
    // Returning the error gives up the whole set.
    if (auto s = store.settle(); !s) return s.error();
    return extras;
  });
}

}  // namespace hk
