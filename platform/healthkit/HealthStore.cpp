/*
 * Checks, saves, deletes and reads health records, with the database work run as jobs on the store
 * core's work queue. Saves, deletes and authorisation requests return at once and answer later
 * through core->deliver, while the readers of characteristics, summaries and samples block until
 * their job has filled the result. A save stamps the objects with a UUID and a source on the
 * calling thread, then checks and inserts them one by one in a single write transaction, which the
 * first failure rolls back. The functions in namespace detail are shared with the import: they
 * open no transaction of their own, so a caller that needs several writes to stand or fall
 * together must open one.
 */
#include "platform/healthkit/HealthStore.h"

#include "platform/foundation/ClockText.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UUID.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/StoreCore.h"
#include "platform/healthkit/StoreWrites.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

namespace hk {

using detail::invalid;
using detail::StoreCore;
using detail::validateSample;
using detail::withSourceRevision;
using detail::writeCharacteristics;
using detail::writeSummary;

namespace {

// Dates the store takes: the device clock's range, years 1 to 9999 (its first instant included).
bool validDate(ns::Date d) { return ns::isWithinClockRange(d); }

// A quantity as a message shows it: its value as given, short, and its unit ("-1e+308 count").
std::string shownQuantity(const Quantity& q) { return shownNumber(q.value()) + " " + q.unit().unitString(); }

// The quantity is shown in its own unit, not converted to the type's, so that the message matches
// what the caller passed.
ns::Error quantityOutOfRange(const ObjectType& type, const Quantity& q) {
  return valueOutOfRange(shownQuantity(q), type.identifier());
}

bool isTemperature(const ObjectType& type) { return type.canonicalUnit().isCompatible(Unit::kelvinUnit()); }
bool isFraction(const ObjectType& type) { return type.canonicalUnit().isCompatible(Unit::percentUnit()); }

// Missing metadata passes. Only numbers, dates, quantities and the user-entered flag have rules
// here; a value of another kind is accepted as it is.
ns::Status validateMetadata(const std::optional<Metadata>& metadata) {
  if (!metadata) return ns::Status::success();
  for (const auto& [key, value] : *metadata) {
    if (key.empty()) return invalid("Metadata keys must not be empty");
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d))
      return invalid("Invalid metadata value for key " + key);
    if (const ns::Date* d = std::get_if<ns::Date>(&value); d && !validDate(*d))
      return invalid("Invalid metadata value for key " + key);
    if (const Quantity* q = std::get_if<Quantity>(&value); q && !std::isfinite(q->value()))
      return invalid("Invalid metadata value for key " + key);
  }
  // This key must hold a real boolean: the number 1 is refused, although it could be read as true.
  if (auto it = metadata->find(metadataKeyWasUserEntered); it != metadata->end() && !std::holds_alternative<bool>(it->second))
    return invalid("Metadata value for HKWasUserEntered must be a boolean");
  return ns::Status::success();
}

// The order matters: the unit must have the right dimension before the value is converted, so that
// a conversion that then fails can be reported as a value too large rather than a wrong unit.
ns::Status validateQuantity(const ObjectType& type, const Quantity& q) {
  if (!std::isfinite(q.value())) return invalid("Quantity value must be finite");
  if (!q.isCompatibleWithUnit(type.canonicalUnit()))
    return invalid("Unit " + q.unit().unitString() + " is incompatible with " + type.identifier());
  // Finite in the unit given, but perhaps not in the one the store keeps (1e308 miles in metres),
  // or not in another a reader asks for (1e308 kg in pounds).
  auto v = q.doubleValueForUnit(type.canonicalUnit());
  if (!v) return invalid("Value " + shownQuantity(q) + " is too large to store for " + type.identifier());
  // The range is tested on the converted value. A temperature may be negative, other quantities
  // start at 0, and a fraction also ends at 1. Both bounds belong to the range, so a fraction of
  // 0, 0.97 or 1 passes and one of 1.5 is refused.
  if ((!isTemperature(type) && *v < 0) || (isFraction(type) && *v > 1)) return quantityOutOfRange(type, q);
  if (!type.readsFiniteInEveryUnit(*v))
    return invalid("Value " + shownQuantity(q) + " is too large to store for " + type.identifier());
  return ns::Status::success();
}

// The undetermined state leaves the switch for the last return, so that "refused" and "never
// asked" reach the caller under different codes, 4 and 5.
ns::Status shareAuthorized(StoreCore& core, const ObjectType& type) {
  switch (core.shareStatus(&type)) {
    case AuthorizationStatus::sharingAuthorized:
      return ns::Status::success();
    case AuthorizationStatus::sharingDenied:
      return makeError(ErrorCode::authorizationDenied, "Authorization to share " + type.identifier() + " is denied");
    case AuthorizationStatus::notDetermined:
      break;
  }
  return makeError(ErrorCode::authorizationNotDetermined, "Authorization to share " + type.identifier() + " is not determined");
}

// Energy and distance are optional and are checked only when given. The duration is checked by
// itself and is not compared with the workout's start and end.
ns::Status validateWorkout(const Workout& workout) {
  if (!std::isfinite(workout.duration()) || workout.duration() < 0) return invalid("Workout duration is out of range");
  // Kept in kilocalories and metres: a value that overflows there is refused, not stored as null.
  if (workout.totalEnergyBurned()) {
    const auto& e = *workout.totalEnergyBurned();
    // Compatible means of the same dimension, so kilocalories pass as well as joules. With the
    // unit, finiteness and sign settled here, a conversion that fails below can be reported as too
    // large.
    if (!e.isCompatibleWithUnit(Unit::jouleUnit()) || !std::isfinite(e.value()) || e.value() < 0)
      return invalid("Workout energy must be a non-negative energy");
    if (!e.doubleValueForUnit(Unit::kilocalorieUnit()))
      return invalid("Workout energy " + shownQuantity(e) + " is too large to store");
  }
  if (workout.totalDistance()) {
    const auto& d = *workout.totalDistance();
    if (!d.isCompatibleWithUnit(Unit::meterUnit()) || !std::isfinite(d.value()) || d.value() < 0)
      return invalid("Workout distance must be a non-negative length");
    if (!d.doubleValueForUnit(Unit::meterUnit()))
      return invalid("Workout distance " + shownQuantity(d) + " is too large to store");
  }
  // An event may last no time at all, but it may not run backwards. Its dates are not compared
  // with those of the workout.
  for (const auto& e : workout.workoutEvents())
    if (!validDate(e.start) || !validDate(e.end) || e.end < e.start) return invalid("Workout event dates are invalid");
  return ns::Status::success();
}

// An empty route passes. Poles and date line are included, since exactly 90 and 180 are allowed.
// Finiteness needs its own test because NaN > 90 is false, so the limits alone would let NaN
// through.
ns::Status validateRouteLocations(const WorkoutRoute& route) {
  for (const auto& l : route.locationsToSave()) {
    if (!std::isfinite(l.latitude) || !std::isfinite(l.longitude) || std::fabs(l.latitude) > 90 ||
        std::fabs(l.longitude) > 180 || !validDate(l.timestamp))
      return invalid("Route location is out of range");
    // These only have to be finite, not positive: Core Location marks an unusable course, speed or
    // accuracy with a negative number, and such a location can still be saved.
    for (double v : {l.altitude, l.horizontalAccuracy, l.verticalAccuracy, l.course, l.speed, l.speedAccuracy})
      if (!std::isfinite(v)) return invalid("Route location values must be finite");
  }
  return ns::Status::success();
}

// Samples are checked and inserted one at a time, so a route listed before its workout is refused
// even when both are in the same call.
ns::Status validateRouteWorkout(StoreCore& core, const WorkoutRoute& route) {
  auto st = core.cached("SELECT 1 FROM samples WHERE uuid = ? AND type = 'HKWorkoutTypeIdentifier'");
  if (!st) return st.error();
  (*st)->bind(1, route.workoutUUID());
  // Only the existence of a row matters. The reset after it ends the read, so that the cached
  // statement is not left standing on a row until its next use.
  bool saved = (*st)->step();
  (*st)->reset();
  if (!saved) return invalid("A route needs a saved workout");
  return ns::Status::success();
}

// Times count from the start of the series and may repeat but not fall: 0, 0.8, 0.8, 1.6 passes,
// while 0, 0.8, 0.7 is refused at the third beat.
ns::Status validateBeats(const HeartbeatSeriesSample& series) {
  double last = -1;
  for (const auto& b : series.beatsToSave()) {
    if (!std::isfinite(b.timeSinceSeriesStart) || b.timeSinceSeriesStart < last)
      return invalid("Heartbeat times must be finite and in order");
    last = b.timeSinceSeriesStart;
  }
  return ns::Status::success();
}

// Heart rate and sampling frequency may both be missing. When given, they are compared in one
// fixed unit, beats per minute and hertz, whatever unit they came in. A rate of 0 passes, a
// frequency of 0 does not.
ns::Status validateVoltages(const Electrocardiogram& ecg) {
  for (const auto& v : ecg.voltagesToSave())
    if (!std::isfinite(v.timeSinceSampleStart) || !std::isfinite(v.leadIMicrovolts))
      return invalid("Voltage measurements must be finite");
  if (const auto& rate = ecg.averageHeartRate()) {
    auto bpm = rate->doubleValueForUnit(Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()));
    if (!bpm || *bpm < 0) return invalid("The average heart rate must be a finite rate of 0 or more, not " + shownQuantity(*rate));
  }
  if (const auto& frequency = ecg.samplingFrequency()) {
    auto hz = frequency->doubleValueForUnit(Unit::hertzUnit());
    if (!hz || *hz <= 0)
      return invalid("The sampling frequency must be a finite frequency above 0, not " + shownQuantity(*frequency));
  }
  return ns::Status::success();
}

// The missing type is refused first, because the callers use sampleType() without a test of their
// own once this has passed. A sample may end at the instant it starts.
ns::Status validateDatesAndMetadata(const Sample& sample) {
  if (!sample.sampleType()) return invalid("The sample has no type this device offers");
  if (!validDate(sample.startDate()) || !validDate(sample.endDate())) return invalid("Sample dates must be valid");
  if (sample.endDate() < sample.startDate()) return invalid("Sample end date must not be before its start date");
  return validateMetadata(sample.metadata());
}

}  // namespace

namespace detail {

// The full check for a sample about to be stored: what validateSampleContent covers, plus the two
// things that need the core, the right to share and the workout a route belongs to. A save passes
// true for checkAuthorization and an import passes false. A correlation has its own branch,
// because each member needs this full check and not just the content check.
ns::Status validateSample(StoreCore& core, const Sample& sample, bool checkAuthorization) {
  if (auto s = validateDatesAndMetadata(sample); !s) return s;
  const ObjectType* type = sample.sampleType();
  // A correlation is authorised through its members' types.
  if (checkAuthorization && type->kind() != ObjectKind::correlation)
    if (auto s = shareAuthorized(core, *type); !s) return s;
  if (const auto* c = dynamic_cast<const Correlation*>(&sample)) {
    if (type->kind() != ObjectKind::correlation) return invalid("A correlation needs a correlation type");
    for (const auto& m : c->objects()) {
      // One null or misplaced member refuses the whole correlation. An empty member list passes.
      if (!m || !m->sampleType() || !type->allowsMemberType(*m->sampleType()))
        return invalid("A member of the correlation does not belong in " + type->identifier());
      if (auto s = validateSample(core, *m, checkAuthorization); !s) return s;
    }
    return ns::Status::success();
  }
  if (auto s = validateSampleContent(sample); !s) return s;
  if (const auto* r = dynamic_cast<const WorkoutRoute*>(&sample)) return validateRouteWorkout(core, *r);
  return ns::Status::success();
}

// Judges a sample without a store, so neither authorisation nor the existence of a route's workout
// is looked at. It checks dates and metadata itself and so does not depend on validateSample
// having run first.
ns::Status validateSampleContent(const Sample& sample) {
  if (auto s = validateDatesAndMetadata(sample); !s) return s;
  const ObjectType* type = sample.sampleType();
  if (const auto* q = dynamic_cast<const QuantitySample*>(&sample)) {
    // The object's class alone does not settle the kind of its type, so the kind is checked before
    // validateQuantity relies on the type's canonical unit.
    if (type->kind() != ObjectKind::quantity) return invalid("A quantity sample needs a quantity type");
    return validateQuantity(*type, q->quantity());
  }
  if (const auto* c = dynamic_cast<const CategorySample*>(&sample)) {
    // The type itself decides which integers it allows. A category value has no unit, so the
    // message shows the bare number.
    if (!type->allowsCategoryValue(c->value())) return valueOutOfRange(std::to_string(c->value()), type->identifier());
    return ns::Status::success();
  }
  if (const auto* c = dynamic_cast<const Correlation*>(&sample)) {
    if (type->kind() != ObjectKind::correlation) return invalid("A correlation needs a correlation type");
    for (const auto& m : c->objects()) {
      if (!m || !m->sampleType() || !type->allowsMemberType(*m->sampleType()))
        return invalid("A member of the correlation does not belong in " + type->identifier());
      if (auto s = validateSampleContent(*m); !s) return s;
    }
    return ns::Status::success();
  }
  if (const auto* w = dynamic_cast<const Workout*>(&sample)) return validateWorkout(*w);
  if (const auto* r = dynamic_cast<const WorkoutRoute*>(&sample)) return validateRouteLocations(*r);
  if (const auto* h = dynamic_cast<const HeartbeatSeriesSample*>(&sample)) return validateBeats(*h);
  if (const auto* e = dynamic_cast<const Electrocardiogram*>(&sample)) return validateVoltages(*e);
  // A clinical record has no rules beyond the dates and metadata already checked above.
  if (dynamic_cast<const ClinicalRecord*>(&sample)) return ns::Status::success();
  // Reached by a sample class that none of the casts above match, so a new class needs a branch
  // here before it can be saved.
  return invalid("The store does not save this kind of object");
}

// Fills in only what is empty, so a UUID or source that came with the object is kept. It writes to
// the caller's own object through the const pointer, and so the caller can read there the UUID the
// sample is stored under. The object must not be null; its members may be.
void withSourceRevision(const ObjectPtr& object) {
  // Objects saved by the app carry the app's source, as on the phone.
  auto* mutableObject = const_cast<Object*>(object.get());
  if (mutableObject->uuid().empty()) mutableObject->setUUID(ns::UUID().uuidString());
  // The bundle identifier decides: a source that has a name but no bundle identifier is replaced
  // as a whole.
  if (mutableObject->sourceRevision().source.bundleIdentifier.empty()) {
    std::string product = ns::DeviceSettings::get("productType", "iPhone15,2");
    mutableObject->setSourceRevision(SourceRevision{Source::defaultSource(), "1.0", product});
  }
  if (const auto* c = dynamic_cast<const Correlation*>(object.get())) {
    for (const auto& m : c->objects())
      if (m) {
        auto* member = const_cast<Sample*>(m.get());
        if (member->uuid().empty()) member->setUUID(ns::UUID().uuidString());
        // A member without a source takes over the correlation's. That is why the correlation
        // itself has to be filled in before this loop.
        if (member->sourceRevision().source.bundleIdentifier.empty()) member->setSourceRevision(object->sourceRevision());
      }
  }
}

}  // namespace detail

namespace {

// Jobs ask this before they touch the database, so a device without health data answers every such
// request with the same error.
std::optional<ns::Error> unavailable() {
  if (HealthStore::isHealthDataAvailable()) return std::nullopt;
  return makeError(ErrorCode::healthDataUnavailable, "Health data is unavailable on this device");
}

}  // namespace

HealthStore::HealthStore() : core_(StoreCore::forCurrentDevice()) {}

// A device that has no such setting counts as having health data.
bool HealthStore::isHealthDataAvailable() { return ns::DeviceSettings::getBool("healthDataAvailable", true); }

dispatch::QueuePtr HealthStore::callbackQueue() const { return core_->callbackQueue(); }

// A null query is dropped without an answer. The job holds its own reference to the core and the
// query, so both live until it has run, even if this HealthStore is gone by then.
void HealthStore::executeQuery(const std::shared_ptr<Query>& query) {
  if (!query) return;
  auto core = core_;
  core->workQueue()->async([core, query] {
    if (auto error = unavailable()) return query->fail(*core, error);
    // A fault set for testing takes the place of the run, so the query fails without reading the
    // store.
    if (auto fault = testing::faultFor(query->kind())) return query->fail(*core, fault->answeredError());
    query->run(*core);
  });
}

void HealthStore::stopQuery(const std::shared_ptr<Query>& query) {
  if (query) query->stop();
}

void HealthStore::saveObject(const ObjectPtr& object, Completion completion) {
  saveObjects({object}, std::move(completion));
}

void HealthStore::saveObjects(const std::vector<ObjectPtr>& objects, Completion completion) {
  auto core = core_;
  // Done before the job is queued, so that the caller can read the new UUIDs as soon as this
  // method returns.
  for (const auto& o : objects)
    if (o) withSourceRevision(o);
  core->workQueue()->async([core, objects, completion = std::move(completion)] {
    // Capturing by reference is enough here, because `answer` is used only while the job runs. The
    // inner function runs later and so takes copies. An empty completion is allowed; the save
    // still takes place.
    auto answer = [&](bool ok, OptionalError error) {
      if (completion) core->deliver([completion, ok, error] { completion(ok, error); });
    };
    if (auto error = unavailable()) return answer(false, error);
    if (auto fault = testing::faultFor(testing::QueryKind::save))
      return answer(false, fault->answeredError());
    // Saving nothing is an error and not an empty success.
    if (objects.empty()) return answer(false, invalid("Nothing to save"));
    auto d = core->db();
    if (!d) return answer(false, d.error());
    if (auto s = (*d)->begin(true); !s) return answer(false, s.error());
    // Checked inside the transaction, so a route may follow its workout in the same call.
    for (const auto& o : objects) {
      // A null object gives a null cast, so it is refused in the same way as an object that is not
      // a sample.
      const auto* sample = dynamic_cast<const Sample*>(o.get());
      ns::Status s = sample ? validateSample(*core, *sample, true)
                            : ns::Status(invalid("The store does not save this kind of object"));
      // Success at this point also proves that `sample` is not null, since the null case has been
      // given an error just above.
      if (s) s = core->insertSample(*sample, std::nullopt);
      if (!s) {
        core->rollback();
        return answer(false, s.error());
      }
    }
    // A commit that fails, for example because the database is busy, can leave the transaction
    // open. Without the rollback the next job would begin inside it.
    if (auto s = core->commit(); !s) {
      core->rollback();
      return answer(false, s.error());
    }
    answer(true, std::nullopt);
  });
}

void HealthStore::deleteObject(const ObjectPtr& object, Completion completion) {
  // Even this early refusal goes through the queue and deliver, so the completion is called in the
  // same way as for every other outcome.
  if (!object || !object->objectType()) {
    auto core = core_;
    core->workQueue()->async([core, completion] {
      if (completion) core->deliver([completion] { completion(false, invalid("Nothing to delete")); });
    });
    return;
  }
  // There is no separate path for one object: the type-wide delete runs with a predicate that
  // matches this UUID only, and its checks and transaction apply here too.
  deleteObjectsOfType(object->objectType(), Predicate::predicateForObjectWithUUID(object->uuid()),
                      [completion](bool ok, std::size_t count, OptionalError error) {
                        if (!completion) return;
                        // For the type-wide delete, matching nothing is a success with a count of
                        // 0. For a single object it means that the object is not in the store, so
                        // it becomes an error here.
                        if (ok && count == 0) return completion(false, invalid("The object was not found"));
                        completion(ok, error);
                      });
}

// Deletes all matches in one transaction, or none of them. Each deleted row leaves an entry in the
// `deleted` table. The count answered is that of the matches, without the members or routes that
// were removed along with them.
void HealthStore::deleteObjectsOfType(const ObjectType* type, const Predicate& predicate,
                                      std::function<void(bool, std::size_t, OptionalError)> completion) {
  auto core = core_;
  core->workQueue()->async([core, type, predicate, completion = std::move(completion)] {
    auto answer = [&](bool ok, std::size_t count, OptionalError error) {
      if (completion) core->deliver([completion, ok, count, error] { completion(ok, count, error); });
    };
    if (auto error = unavailable()) return answer(false, 0, error);
    if (auto fault = testing::faultFor(testing::QueryKind::deleteObjects))
      return answer(false, 0, fault->answeredError());
    if (!type || !type->isSampleType()) return answer(false, 0, invalid("Objects of this type cannot be deleted"));
    // A type never asked for and a type refused are answered alike here, unlike in a save, which
    // gives them different codes.
    auto notAuthorized = [](const std::string& identifier) {
      return makeError(ErrorCode::authorizationDenied, "Authorization to share " + identifier + " is not granted");
    };
    // A correlation is authorised through its members' types, checked as they are deleted.
    if (type->kind() != ObjectKind::correlation && core->shareStatus(type) != AuthorizationStatus::sharingAuthorized)
      return answer(false, 0, notAuthorized(type->identifier()));
    auto d = core->db();
    if (!d) return answer(false, 0, d.error());
    if (auto s = (*d)->begin(true); !s) return answer(false, 0, s.error());
    // From here on a transaction is open, so every way out has to go through this function or
    // through the commit at the end.
    auto fail = [&](const ns::Error& e) {
      core->rollback();
      answer(false, 0, e);
    };
    std::string sql = "SELECT s.uuid FROM samples s";
    std::vector<detail::SqlValue> binds;
    StoreCore::whereClause(type, predicate, sql, binds);
    auto select = (*d)->prepare(sql);
    if (!select) return fail(select.error());
    select->bindAll(binds);
    // The UUIDs are gathered in full before the first delete, so that the select is not walking
    // over rows that are being removed.
    std::vector<std::string> uuids;
    while (select->step()) uuids.push_back(select->text(0));
    if (select->error()) return fail(*select->error());
    for (const auto& uuid : uuids) {
      // The object and everything that hangs off it (correlation members, a workout's routes).
      auto victims = core->cached("SELECT uuid, type FROM samples WHERE uuid = ? OR parent = ?");
      if (!victims) return fail(victims.error());
      (*victims)->bind(1, uuid).bind(2, uuid);
      // Gathered first for the same reason: the loop below deletes the very rows that this
      // statement finds.
      std::vector<std::pair<std::string, std::string>> rows;
      while ((*victims)->step()) rows.emplace_back((*victims)->text(0), (*victims)->text(1));
      for (const auto& [u, t] : rows) {
        const ObjectType* victimType = core->typeNamed(t);
        // Catches the members of a correlation, whose types differ from the type asked for. If a
        // blood pressure holds a systolic value that may be shared and a diastolic one that may
        // not, the whole request is rolled back. Children of other kinds, such as a workout's
        // routes, go with their parent without a check of their own.
        if (victimType && victimType != type && victimType->kind() == ObjectKind::quantity &&
            core->shareStatus(victimType) != AuthorizationStatus::sharingAuthorized)
          return fail(notAuthorized(t));
        // Each deleted row takes an anchor of its own, which gives every deletion its place in the
        // order of changes.
        auto anchor = core->nextAnchor();
        if (!anchor) return fail(anchor.error());
        auto del = core->cached("DELETE FROM samples WHERE uuid = ?");
        if (!del) return fail(del.error());
        if (auto s = (*del)->bind(1, u).run(); !s) return fail(s.error());
        // Written in the same transaction as the delete, so a sample cannot vanish without its
        // entry, nor an entry exist for a sample that stayed.
        auto mark = core->cached("INSERT INTO deleted(anchor, uuid, type) VALUES (?, ?, ?)");
        if (!mark) return fail(mark.error());
        if (auto s = (*mark)->bind(1, *anchor).bind(2, u).bind(3, t).run(); !s) return fail(s.error());
      }
    }
    if (auto s = core->commit(); !s) return fail(s.error());
    answer(true, uuids.size(), std::nullopt);
  });
}

namespace {

// Whether the simulated user grants a kind of access to a type ("share" or "read"): "all" grants,
// "none" denies, {"share": [...], "read": [...]} grants the listed types (a missing list grants all of
// its kind). A dictionary kept as its JSON text, as older tools stored it, counts as the dictionary;
// anything else grants nothing.
bool userGrants(const ns::Value& stored, const char* kind, const ObjectType* type) {
  // Works on a copy, because a setting kept as text is replaced below by what the text parses to.
  ns::Value setting = stored;
  // No setting at all grants access, in contrast to one that cannot be understood.
  if (setting.is_null()) return true;
  if (setting.is_string()) {
    const auto& text = setting.get_ref<const std::string&>();
    if (text == "all") return true;
    if (text == "none") return false;
    auto parsed = ns::json::parse(text);
    if (!parsed || !parsed->is_object()) return false;
    setting = std::move(*parsed);
  }
  if (!setting.is_object()) return false;
  auto it = setting.find(kind);
  // With {"share": []} no type may be shared, yet every read is granted, because the "read" list
  // is missing and not empty.
  if (it == setting.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& id : *it)
    if (id.is_string() && id.get<std::string>() == type->identifier()) return true;
  return false;
}

// Bits of a type's authorisation row: share asked, share granted, read asked, read granted.
constexpr long long kShareAsked = 1, kShareGranted = 2, kReadAsked = 4, kReadGranted = 8;

// Answers whether at least one type lacks its "asked" bit for the kind of access requested. A type
// with status 3 (share asked and granted) that is now requested for reading gives 3 & 4 == 0, so
// the request is new. Two empty sets ask nothing new.
ns::Result<bool> asksAnew(StoreCore& core, const std::set<const ObjectType*>& share,
                          const std::set<const ObjectType*>& read) {
  for (const auto& [types, asked] : {std::pair{&share, kShareAsked}, std::pair{&read, kReadAsked}})
    for (const ObjectType* t : *types) {
      auto status = core.authorizationBits(t);
      if (!status) return status.error();
      if (!(*status & asked)) return true;
    }
  return false;
}

// Inside the write transaction, which holds the rows still while they are read again.
ns::Status recordAnswers(StoreCore& core, const std::set<const ObjectType*>& share,
                         const std::set<const ObjectType*>& read) {
  // Read once for the whole request, so that all types are judged by the same setting. Without the
  // key, everything is granted.
  ns::Value setting = ns::DeviceSettings::all().value("healthAuthorization", ns::Value("all"));
  auto record = [&](const ObjectType* t, bool forShare) -> ns::Status {
    auto status = core.authorizationBits(t);
    if (!status) return status.error();
    long long asked = forShare ? kShareAsked : kReadAsked, granted = forShare ? kShareGranted : kReadGranted;
    // An earlier answer stands, even if the setting has changed since. This also covers a type
    // that another process recorded between asksAnew and the start of this transaction.
    if (*status & asked) return ns::Status::success();
    *status |= asked;
    // A refusal sets only the "asked" bit. For a new type requested both ways, with sharing
    // granted and reading refused, the status goes from 0 to 3 in the share loop, and the read
    // loop reads that 3 back and makes it 7.
    if (userGrants(setting, forShare ? "share" : "read", t)) *status |= granted;
    // One row holds both kinds of access. Overwriting it loses nothing, because the new status was
    // built on the bits just read.
    auto up = core.cached("INSERT INTO authorization(type, status) VALUES (?, ?) "
                          "ON CONFLICT(type) DO UPDATE SET status = excluded.status");
    if (!up) return up.error();
    return (*up)->bind(1, t->identifier()).bind(2, *status).run();
  };
  for (const ObjectType* t : share)
    if (auto s = record(t, true); !s) return s;
  for (const ObjectType* t : read)
    if (auto s = record(t, false); !s) return s;
  return ns::Status::success();
}

// Kinds not listed here can be shared, so a new kind that must not be has to be added. A
// correlation is refused because access is asked for its members' types instead.
bool sharable(const ObjectType* type) {
  switch (type->kind()) {
    case ObjectKind::characteristic:
    case ObjectKind::activitySummary:
    case ObjectKind::clinicalRecord:
    case ObjectKind::electrocardiogram:
    case ObjectKind::correlation:
      return false;
    default:
      return true;
  }
}

}  // namespace

// An answer of true means that the request was dealt with, not that access was granted: if the
// user refuses everything it is still true, and authorizationStatusForType shows the refusal for
// sharing.
void HealthStore::requestAuthorizationToShareTypes(const std::set<const ObjectType*>& share,
                                                   const std::set<const ObjectType*>& read, Completion completion) {
  auto core = core_;
  core->workQueue()->async([core, share, read, completion = std::move(completion)] {
    auto answer = [&](bool ok, OptionalError error) {
      if (completion) core->deliver([completion, ok, error] { completion(ok, error); });
    };
    if (auto error = unavailable()) return answer(false, error);
    // Both sets are checked before the store is read or written, so a request with one bad type
    // records no answer for the good ones.
    for (const ObjectType* t : share) {
      if (!t) return answer(false, invalid("Unknown type in the share set"));
      if (!sharable(t)) return answer(false, invalid("Authorization to share the following types is disallowed: " + t->identifier()));
    }
    for (const ObjectType* t : read)
      if (!t) return answer(false, invalid("Unknown type in the read set"));
    auto d = core->db();
    if (!d) return answer(false, d.error());
    // The user is asked once per type: a request that asks nothing new writes nothing, so it is
    // answered while another process holds the write lock.
    auto fresh = asksAnew(*core, share, read);
    if (!fresh) return answer(false, fresh.error());
    if (!*fresh) return answer(true, std::nullopt);
    if (auto s = (*d)->begin(true); !s) return answer(false, s.error());
    if (auto s = recordAnswers(*core, share, read); !s) {
      core->rollback();
      return answer(false, s.error());
    }
    if (auto s = core->commit(); !s) {
      core->rollback();
      return answer(false, s.error());
    }
    answer(true, std::nullopt);
  });
}

// Tells only about sharing. That reading was refused cannot be learned from this method.
AuthorizationStatus HealthStore::authorizationStatusForType(const ObjectType* type) {
  AuthorizationStatus status = AuthorizationStatus::notDetermined;
  auto core = core_;
  // The call returns after the job has run, so the job may write to the local variable by
  // reference. The caller waits meanwhile.
  core->workQueue()->sync([&] { status = core->shareStatus(type); });
  return status;
}

namespace {

// There are three outcomes: an error, an empty optional when nothing is stored under the key, or
// the stored text, which the callers have yet to check.
ns::Result<std::optional<std::string>> characteristic(StoreCore& core, const char* key) {
  if (auto error = unavailable()) return *error;
  auto st = core.cached("SELECT value FROM characteristics WHERE key = ?");
  if (!st) return st.error();
  (*st)->bind(1, std::string(key));
  // A false step can mean no row or a failed read, and only error() tells them apart. Without that
  // test a broken database would look like a characteristic that was never set.
  if (!(*st)->step()) {
    if ((*st)->error()) return *(*st)->error();
    return std::optional<std::string>();
  }
  // The text is taken before the reset, which gives up the row it comes from.
  std::optional<std::string> value = (*st)->text(0);
  (*st)->reset();
  return value;
}

// A Gregorian day that exists: 2024-02-29 does, 2023-02-29 and 2024-02-31 do not.
bool dayExists(const DayComponents& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  // By the century rule 2000 is a leap year, being divisible by 400, but 1900 is not. February 29
  // is the one case that the table does not cover.
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= (d.month == 2 && leap ? 29 : kDays[d.month - 1]);
}

// A characteristic kept as the digits of its number, within [0, highest]; anything else another
// program left there is no value the store can answer: an error that says so, never a number
// past the names.
ns::Result<int> storedCharacteristicNumber(const std::string& text, int highest, const char* what) {
  // At most three digits keep the number at 999 or below, so atoi cannot overflow. An empty text,
  // "-1" and "2x" all fail this test and become -1, which the range check then refuses.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int n = digits ? std::atoi(text.c_str()) : -1;
  if (n < 0 || n > highest)
    return makeError(ErrorCode::databaseInaccessible, std::string("The stored ") + what + " cannot be read: " + text);
  return n;
}

}  // namespace

ns::Status HealthStore::storeStatus() {
  ns::Status out = ns::Status::success();
  auto core = core_;
  core->workQueue()->sync([&] {
    // A connection can be handed out and still carry an error from its opening, so both are looked
    // at.
    auto d = core->db();
    if (!d) out = d.error();
    else if (core->openError()) out = *core->openError();
  });
  return out;
}

// The result starts as notSet and stays so when no row is stored. A failed read or an unreadable
// value replaces it with an error, so notSet is not used to hide a failure.
ns::Result<BiologicalSex> HealthStore::biologicalSex() {
  ns::Result<BiologicalSex> out = BiologicalSex::notSet;
  auto core = core_;
  core->workQueue()->sync([&] {
    auto v = characteristic(*core, "biologicalSex");
    if (!v) {
      out = v.error();
    } else if (*v) {
      // The bound relies on `other` having the highest number in BiologicalSex. A value added
      // after it would be reported as unreadable until this line names it instead.
      auto n = storedCharacteristicNumber(**v, static_cast<int>(BiologicalSex::other), "biological sex");
      if (n) out = static_cast<BiologicalSex>(*n);
      else out = n.error();
    }
  });
  return out;
}

ns::Result<BloodType> HealthStore::bloodType() {
  ns::Result<BloodType> out = BloodType::notSet;
  auto core = core_;
  core->workQueue()->sync([&] {
    auto v = characteristic(*core, "bloodType");
    if (!v) {
      out = v.error();
    } else if (*v) {
      // As with the biological sex, the bound has to name the enumerator with the highest number.
      auto n = storedCharacteristicNumber(**v, static_cast<int>(BloodType::oNegative), "blood type");
      if (n) out = static_cast<BloodType>(*n);
      else out = n.error();
    }
  });
  return out;
}

ns::Result<std::optional<DayComponents>> HealthStore::dateOfBirthComponents() {
  ns::Result<std::optional<DayComponents>> out = std::optional<DayComponents>();
  auto core = core_;
  core->workQueue()->sync([&] {
    auto v = characteristic(*core, "dateOfBirth");
    if (!v) {
      out = v.error();
    } else if (*v) {
      DayComponents day;
      // sscanf stops after the third number and ignores the rest, so "1990-06-15x" would pass with
      // it alone. Writing the day out again through dayKey and comparing the texts refuses
      // whatever is not in the form the store writes.
      if (std::sscanf(v->value().c_str(), "%d-%d-%d", &day.year, &day.month, &day.day) == 3 && dayExists(day) &&
          dayKey(day) == v->value())
        out = std::optional<DayComponents>(day);
      else
        out = makeError(ErrorCode::databaseInaccessible, "The stored date of birth cannot be read: " + v->value());
    }
  });
  return out;
}

namespace detail {

// Replaces all three characteristics, not only those that are set: sex and blood type are written
// even as notSet, and a missing date of birth deletes its row.
ns::Status writeCharacteristics(StoreCore& core, const Characteristics& c) {
  auto d = core.db();
  if (!d) return d.error();
  // Asked first, so that a read-only store answers with its own error and not with that of a
  // failed statement.
  if ((*d)->readOnly()) return (*d)->readOnlyError();
  auto put = [&](const char* key, const std::optional<std::string>& value) -> ns::Status {
    auto st = core.cached(value ? "INSERT OR REPLACE INTO characteristics(key, value) VALUES (?, ?)"
                                : "DELETE FROM characteristics WHERE key = ?");
    if (!st) return st.error();
    (*st)->bind(1, std::string(key));
    if (value) (*st)->bind(2, *value);
    return (*st)->run();
  };
  std::optional<std::string> dob;
  if (c.dateOfBirth) {
    // Checked before the first write, so that an impossible day leaves the stored sex and blood
    // type as they were.
    if (!dayExists(*c.dateOfBirth)) return invalid("The date of birth " + dayKey(*c.dateOfBirth) + " is not a day that exists");
    dob = dayKey(*c.dateOfBirth);
  }
  if (auto s = put("biologicalSex", std::to_string(static_cast<int>(c.biologicalSex))); !s) return s;
  if (auto s = put("bloodType", std::to_string(static_cast<int>(c.bloodType))); !s) return s;
  return put("dateOfBirth", dob);
}

// Goals follow the same rule as the measured values: finite and not negative, with 0 allowed. A
// quantity of the wrong dimension shows up as a failed conversion, so units need no separate test.
ns::Status validateSummary(const ActivitySummary& a) {
  auto v = [](const Quantity& q, const Unit& u) { return q.doubleValueForUnit(u); };
  auto kcal = Unit::kilocalorieUnit(), min = Unit::minuteUnit(), count = Unit::countUnit();
  for (const auto& r : {v(a.activeEnergyBurned, kcal), v(a.activeEnergyBurnedGoal, kcal), v(a.appleExerciseTime, min),
                        v(a.appleExerciseTimeGoal, min), v(a.appleStandHours, count), v(a.appleStandHoursGoal, count)})
    if (!r.ok() || !std::isfinite(r.value()) || r.value() < 0)
      return invalid("Activity summary values must be non-negative energy, time and count");
  if (!dayExists(a.day)) return invalid("Activity summary day is invalid");
  return ns::Status::success();
}

ns::Status writeSummary(StoreCore& core, const ActivitySummary& a) {
  auto d = core.db();
  if (!d) return d.error();
  if ((*d)->readOnly()) return (*d)->readOnlyError();
  if (auto valid = validateSummary(a); !valid) return valid;
  auto v = [](const Quantity& q, const Unit& u) { return q.doubleValueForUnit(u); };
  auto kcal = Unit::kilocalorieUnit(), min = Unit::minuteUnit(), count = Unit::countUnit();
  // These are the conversions validateSummary has just made with success, so their results can be
  // used below without another check.
  auto e = v(a.activeEnergyBurned, kcal), eg = v(a.activeEnergyBurnedGoal, kcal);
  auto x = v(a.appleExerciseTime, min), xg = v(a.appleExerciseTimeGoal, min);
  auto s = v(a.appleStandHours, count), sg = v(a.appleStandHoursGoal, count);
  // The statement names no columns, so the binds must keep the order of the table's columns: the
  // day, then each value followed by its goal.
  auto st = core.cached("INSERT OR REPLACE INTO activity_summaries VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!st) return st.error();
  return (*st)->bind(1, dayKey(a.day)).bind(2, *e).bind(3, *eg).bind(4, *x).bind(5, *xg).bind(6, *s).bind(7, *sg).run();
}

}  // namespace detail

ns::Status HealthStore::setCharacteristics(const Characteristics& c) {
  ns::Status out;
  auto core = core_;
  core->workQueue()->sync([&] { out = writeCharacteristics(*core, c); });
  return out;
}

ns::Status HealthStore::saveActivitySummary(const ActivitySummary& a) {
  ns::Status out;
  auto core = core_;
  core->workQueue()->sync([&] { out = writeSummary(*core, a); });
  return out;
}

// Shows the visitor every readable sample of the given types within one read transaction, so that
// all of them come from a single state of the store. The visitor runs inside the job. An error it
// returns ends the pass and becomes the result, while an unreadable row is only reported.
ns::Status HealthStore::forEachSample(const std::vector<const ObjectType*>& types, const SampleVisitor& each,
                                      const UnreadableVisitor& unreadable) {
  ns::Status out;
  auto core = core_;
  core->workQueue()->sync([&] {
    if (auto error = unavailable()) {
      out = *error;
      return;
    }
    auto d = core->db();
    if (!d) {
      out = d.error();
      return;
    }
    if (auto s = (*d)->begin(false); !s) {
      out = s;
      return;
    }
    // The pass is a function of its own, so that each early return in it still reaches the commit
    // below, which merely ends the read transaction.
    out = [&]() -> ns::Status {
      std::unordered_set<const ObjectType*> wanted;
      // Null entries, types that are not sample types and types whose reading was refused are left
      // out without an error. If nothing remains, the pass succeeds and no row is read.
      for (const ObjectType* type : types)
        if (type && type->isSampleType() && !core->readDenied(type)) wanted.insert(type);
      if (wanted.empty()) return ns::Status::success();
      // One object serves all rows in turn, so a visitor has to take what it needs from the series
      // before it returns.
      SampleSeries series;
      {
        // One pass over the table in the order it was written: no sort, and a copy imported from
        // it writes each index (its identifiers above all) in the same order again.
        auto st = (*d)->prepare(std::string("SELECT ") + detail::kSampleColumns + " FROM samples s" +
                                detail::kSampleSources + " ORDER BY s.anchor ASC");
        if (!st) return st.error();
        while (st->step()) {
          // A row of a type no device knows is named as well: what it held is nowhere else.
          const ObjectType* rowType = core->typeNamed(st->text(2));
          // A type the core can name must be among those wanted. One it cannot name is skipped if
          // its identifier is known all the same, and goes on to be read only if it is not.
          const bool asked = rowType ? wanted.contains(rowType) : !ObjectType::isKnownIdentifier(st->text(2));
          if (!asked) continue;
          bool unreadableRow = false;
          SamplePtr sample = core->sampleFromRow(*st, &unreadableRow, &series);
          if (!sample) {
            // Only a row flagged as unreadable is reported; one that yields no sample without the
            // flag is passed over. Either way the pass goes on, so a damaged row does not hide
            // those after it.
            if (unreadableRow && unreadable) unreadable(st->text(1));
            continue;
          }
          if (auto s = each(sample, series); !s) return s;
        }
        // The loop also ends when a step fails. Without this test a pass that broke off halfway
        // would look complete, and an export built on it would lack records without saying so.
        if (st->error()) return *st->error();
      }
      return ns::Status::success();
    }();
    (void)(*d)->commit();
  });
  return out;
}

}  // namespace hk
