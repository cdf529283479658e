/*
 * Opens one health database per device directory, shares it among its users, and turns samples
 * into rows and rows back into samples. Writing goes through insertSample, which draws an anchor,
 * resolves the source, splits the sample into columns and stores a correlation's members as
 * further rows; commit() or rollback() then settles the anchors drawn in memory. Reading goes
 * through readSamples and sampleFromRow, which fetches a correlation's members with a second
 * query. The statement, type, source and anchor caches have no lock and depend on callers staying
 * on the work queue; the held completions and the map of cores have mutexes.
 */
#include "platform/healthkit/StoreCore.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/StoredSample.h"

#include <algorithm>
#include <map>
#include <random>

namespace hk::detail {
namespace {

// Completions held back while a test shuffles them (process-wide, like the switch itself).
struct HeldCompletions {
  // Guards `calls`, which deliver() fills and releaseHeld() empties, possibly on different
  // threads.
  std::mutex mutex;
  // Each call is kept with its own callback queue, because cores of several device directories can
  // have calls waiting here at once.
  std::vector<std::pair<dispatch::QueuePtr, std::function<void()>>> calls;
};

HeldCompletions& held() {
  // Allocated once and not deleted, so a completion arriving while the process exits still finds
  // the mutex and the list alive.
  static auto* h = new HeldCompletions();
  return *h;
}

// Takes the whole batch out under the lock, then shuffles and queues it outside, so a call held in
// the meantime simply starts the next batch. An empty list still draws a seed.
void releaseHeld() {
  std::vector<std::pair<dispatch::QueuePtr, std::function<void()>>> calls;
  unsigned seed = 0;
  {
    std::lock_guard lock(held().mutex);
    calls.swap(held().calls);
    // Drawn under the same lock as the swap, so two threads releasing at once get their seeds in
    // the order in which they took their batches.
    seed = testing::drawShuffleSeed();
  }
  // The order depends only on the seed and the batch, so with the same standard library the same
  // seed gives the same order again.
  std::mt19937 rng(seed);
  std::shuffle(calls.begin(), calls.end(), rng);
  // A callback queue is serial, so the order of queueing here is the order in which the handlers
  // of one core run.
  for (auto& [queue, call] : calls) queue->async(std::move(call));
}

std::size_t countHeld() {
  std::lock_guard lock(held().mutex);
  return held().calls.size();
}

// A local static is built on first use, so the mutex exists even when a core is asked for while
// other globals are still being set up.
std::mutex& coresMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::shared_ptr<StoreCore> StoreCore::forCurrentDevice() {
  // Worked out on every call, so a change of device directory leads to another core instead of the
  // one already open.
  std::filesystem::path path = ns::Device::directory() / "Health" / "healthdb.sqlite";
  // Weak pointers let a core close its database once its last user lets go. The entry then stays
  // behind, expired, and is filled again on the next call for that path.
  static std::map<std::filesystem::path, std::weak_ptr<StoreCore>> cores;
  std::lock_guard lock(coresMutex());
  if (auto existing = cores[path].lock()) return existing;
  // Made while the lock is held; otherwise two threads could each find no core and open the same
  // file twice, with separate caches and separate anchors in memory.
  auto core = std::make_shared<StoreCore>(path);
  cores[path] = core;
  return core;
}

StoreCore::StoreCore(std::filesystem::path path)
    : path_(std::move(path)),
      workQueue_(dispatch::makeSerialQueue("com.apple.healthkit.store")),
      callbackQueue_(dispatch::makeSerialQueue("com.apple.healthkit.query")) {
  // Hands the test hooks the two functions that act on the process-wide list. Each new core
  // registers the same pair, so repeating it changes nothing.
  testing::setCompletionReleaser(&releaseHeld, &countHeld);
}

// Once db_ is set the choice is final for this core: after an empty store has stood in, later
// calls return that store and do not try the file again.
ns::Result<Database*> StoreCore::db() {
  if (db_) return db_.get();
  bool passing = false;
  auto opened = Database::open(path_, passing);
  // Another process's long write, or a full disk, is no damage: nothing is kept, and the next call
  // opens again.
  if (!opened && passing) return opened.error();
  if (!opened) {
    // As on the phone, a store that cannot be read (damaged, not SQLite, unreadable) leaves the app
    // an empty store that refuses writes, said once; the device tools ask for the fault itself.
    auto empty = Database::openEmpty(path_);
    // When even the empty store fails, the first error is the one returned, as it describes the
    // real file. db_ stays unset, so the next call starts over.
    if (!empty) return opened.error();
    openError_ = makeError(ErrorCode::databaseInaccessible, "The health store " + path_.string() +
                                                                " could not be opened: " +
                                                                opened.error().localizedDescription());
    ns::logf("HealthStore: %@; answering from an empty store", {openError_->localizedDescription()});
    (*empty)->refuseWritesWith(*openError_);
    opened = std::move(empty);
  }
  db_ = std::move(*opened);
  return db_.get();
}

// Without shuffling the call goes straight to the callback queue. With it, calls pile up until
// batchSize is reached: at a batch size of 3, the third call releases all three.
void StoreCore::deliver(std::function<void()> call) {
  auto shuffle = testing::shuffleSettings();
  if (!shuffle) {
    callbackQueue_->async(std::move(call));
    return;
  }
  // Only noted under the lock and acted on after it, because releaseHeld() takes the same mutex,
  // which is not recursive, and would deadlock.
  bool full = false;
  {
    std::lock_guard lock(held().mutex);
    held().calls.emplace_back(callbackQueue_, std::move(call));
    full = held().calls.size() >= shuffle->batchSize;
  }
  if (full) releaseHeld();
}

const ObjectType* StoreCore::typeNamed(const std::string& identifier) {
  auto it = types_.find(identifier);
  if (it != types_.end()) return it->second;
  const ObjectType* t = ObjectType::typeForIdentifier(identifier);
  // A null result is remembered too, so an identifier that names no offered type is looked up once
  // per core, however many rows carry it.
  types_.emplace(identifier, t);
  return t;
}

// Callers with the same SQL text share one statement, so asking for it again while an earlier use
// is still stepping would restart that use. The pointer stays valid for as long as the core does.
ns::Result<Statement*> StoreCore::cached(std::string_view sql) {
  // The map's transparent hash lets a string_view be looked up without building a std::string on
  // each call.
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    it->second->reset();
    return it->second.get();
  }
  auto d = db();
  if (!d) return d.error();
  auto st = (*d)->prepare(sql);
  if (!st) return st.error();
  auto owned = std::make_unique<Statement>(std::move(*st));
  Statement* raw = owned.get();
  // statements_ is declared after db_ and so is destroyed before it, which lets the statements go
  // before the connection they belong to.
  statements_.emplace(std::string(sql), std::move(owned));
  return raw;
}

void StoreCore::rollback() {
  // Uses db_ directly, because calling db() would open a database just to roll back nothing.
  if (db_) db_->rollback();
  // Ids committed earlier are dropped as well, which costs only a fresh lookup. Keeping one from
  // the undone transaction could attach later samples to a source row that does not exist.
  sourceIds_.clear();
  lastAnchor_.reset();
  anchorDirty_ = false;
}

ns::Status StoreCore::commit() {
  auto d = db();
  if (!d) return d.error();
  // The counter is written inside the transaction that used it, so the samples and the counter are
  // kept or lost together. With 41 stored and 42 and 43 drawn, one UPDATE writes 43. A transaction
  // that only peeked leaves anchorDirty_ false and writes nothing.
  if (anchorDirty_ && lastAnchor_) {
    auto st = cached("UPDATE meta SET value = ? WHERE key = 'anchor'");
    if (!st) return st.error();
    // A failure here returns before the commit, with the drawn anchors still remembered until
    // rollback() clears them.
    if (auto s = (*st)->bind(1, *lastAnchor_).run(); !s) return s;
  }
  auto s = (*d)->commit();
  lastAnchor_.reset();
  anchorDirty_ = false;
  return s;
}

ns::Result<long long> StoreCore::nextAnchor() {
  auto d = db();
  if (!d) return d.error();
  // Drawn in memory while a write transaction lasts (another writer waits for our lock, so the
  // stored value cannot move under us); commit() writes the last one back, rollback() forgets it.
  if (!(*d)->inTransaction()) {
    // Outside a transaction the increment and the read are one statement, so no other writer can
    // get the same number: 41 in the table becomes 42, and 42 is returned.
    auto st = cached("UPDATE meta SET value = value + 1 WHERE key = 'anchor' RETURNING value");
    if (!st) return st.error();
    // No row and no statement error means the meta table has no 'anchor' entry; the connection's
    // last error is returned then.
    if (!(*st)->step()) return (*st)->error() ? *(*st)->error() : db_->lastError("anchor");
    // Read before run() finishes the statement, as the row is gone afterwards.
    long long anchor = (*st)->integer(0);
    (void)(*st)->run();
    return anchor;
  }
  auto next = peekNextAnchor();
  if (!next) return next;
  // The drawn number becomes the base for the next draw, so with 41 stored successive calls give
  // 42, 43 and 44 without touching the table.
  lastAnchor_ = *next;
  anchorDirty_ = true;
  return *next;
}

// Leaves anchorDirty_ alone, and two peeks in a row give the same number. The first one in a
// transaction loads the stored value, and later peeks and draws count on from it.
ns::Result<long long> StoreCore::peekNextAnchor() {
  if (lastAnchor_) return *lastAnchor_ + 1;
  auto d = db();
  if (!d) return d.error();
  auto st = cached("SELECT value FROM meta WHERE key = 'anchor'");
  if (!st) return st.error();
  if (!(*st)->step()) return (*st)->error() ? *(*st)->error() : db_->lastError("anchor");
  long long stored = (*st)->integer(0);
  (*st)->reset();
  // Kept only while a transaction holds the value still.
  if ((*d)->inTransaction()) lastAnchor_ = stored;
  return stored + 1;
}

ns::Result<long long> StoreCore::sourceId(const Source& source) {
  if (auto it = sourceIds_.find(source); it != sourceIds_.end()) return it->second;
  // Insert-then-select serves new and known sources alike. It relies on the table refusing a
  // second row with the same name and bundle, since OR IGNORE skips only rows that break a
  // constraint.
  auto ins = cached("INSERT OR IGNORE INTO sources(name, bundle_id) VALUES (?, ?)");
  if (!ins) return ins.error();
  if (auto s = (*ins)->bind(1, source.name).bind(2, source.bundleIdentifier).run(); !s) return s.error();
  auto sel = cached("SELECT id FROM sources WHERE name = ? AND bundle_id = ?");
  if (!sel) return sel.error();
  (*sel)->bind(1, source.name).bind(2, source.bundleIdentifier);
  if (!(*sel)->step()) return db_->lastError("source");
  long long id = (*sel)->integer(0);
  (*sel)->reset();
  // Cached even when the row was added by a transaction still open, which is why rollback() has to
  // clear the map.
  sourceIds_.emplace(source, id);
  return id;
}

namespace {

// A quantity of the payload in the unit the store keeps it in; one that cannot be (checked
// before, so never seen) fails the write rather than store a made-up 0.
ns::Status putInUnit(ns::Value& payload, const char* key, const std::optional<Quantity>& q, const Unit& unit) {
  // An absent quantity leaves its key out of the payload, and payloadQuantity and payloadNumber
  // read a missing key back as no value.
  if (!q) return ns::Status::success();
  auto v = q->doubleValueForUnit(unit);
  if (!v) return v.error();
  payload[key] = *v;
  return ns::Status::success();
}

// The columns that differ by kind of sample: the value, the payload of what else it holds, its
// series, and for a route the workout it hangs off.
struct StoredColumns {
  SqlValue value;
  ns::Value payload;
  std::string series;
  std::optional<std::string> parent;
};

// The kind is found by trying each class in turn. The keys, units and order of the numbers written
// here must match what build() and seriesFromStored() read, or saved rows become unreadable. A
// correlation matches no branch and keeps no value, payload or series of its own, since its
// members are separate rows.
ns::Result<StoredColumns> storedColumns(const Sample& sample) {
  StoredColumns out;
  const ObjectType* type = sample.sampleType();
  if (const auto* q = dynamic_cast<const QuantitySample*>(&sample)) {
    auto v = q->quantity().doubleValueForUnit(type->canonicalUnit());
    if (!v) return v.error();
    out.value = *v;
  } else if (const auto* c = dynamic_cast<const CategorySample*>(&sample)) {
    out.value = static_cast<double>(c->value());
  } else if (const auto* w = dynamic_cast<const Workout*>(&sample)) {
    out.value = w->duration();
    out.payload = {{"activityType", w->workoutActivityType()}, {"events", eventsToStoredValue(w->workoutEvents())}};
    if (auto s = putInUnit(out.payload, "energy", w->totalEnergyBurned(), Unit::kilocalorieUnit()); !s) return s.error();
    if (auto s = putInUnit(out.payload, "distance", w->totalDistance(), Unit::meterUnit()); !s) return s.error();
  } else if (const auto* r = dynamic_cast<const WorkoutRoute*>(&sample)) {
    out.parent = r->workoutUUID();
    // The count repeats the length of the series so that reading can tell when the two disagree.
    out.payload = {{"count", r->locationsToSave().size()}};
    ns::Value locations = ns::Value::array();
    // Nine numbers per location, in the order seriesFromStored() takes them. With no locations the
    // series is the text "[]", not an empty string, so it is still stored.
    for (const auto& l : r->locationsToSave())
      locations.push_back({l.latitude, l.longitude, l.altitude, l.horizontalAccuracy, l.verticalAccuracy, l.course,
                           l.speed, l.speedAccuracy, l.timestamp.secondsSince1970});
    out.series = locations.dump();
  } else if (const auto* h = dynamic_cast<const HeartbeatSeriesSample*>(&sample)) {
    out.payload = {{"count", h->beatsToSave().size()}};
    ns::Value beats = ns::Value::array();
    // A pair of a number and a true or false, such as [0.8,false]; the reader refuses a number in
    // the second place.
    for (const auto& b : h->beatsToSave()) beats.push_back({b.timeSinceSeriesStart, b.precededByGap});
    out.series = beats.dump();
  } else if (const auto* e = dynamic_cast<const Electrocardiogram*>(&sample)) {
    out.payload = {{"count", e->voltagesToSave().size()}, {"classification", e->classification()}};
    if (auto s = putInUnit(out.payload, "averageHeartRate", e->averageHeartRate(),
                           Unit::countUnit().unitDividedByUnit(Unit::minuteUnit()));
        !s)
      return s.error();
    if (auto s = putInUnit(out.payload, "samplingFrequency", e->samplingFrequency(), Unit::hertzUnit()); !s) return s.error();
    ns::Value voltages = ns::Value::array();
    for (const auto& v : e->voltagesToSave()) voltages.push_back({v.timeSinceSampleStart, v.leadIMicrovolts});
    out.series = voltages.dump();
  } else if (const auto* cr = dynamic_cast<const ClinicalRecord*>(&sample)) {
    const auto& res = cr->fhirResource();
    // The FHIR data goes in as a JSON string inside the payload, so its exact text comes back
    // unchanged.
    out.payload = {{"displayName", cr->displayName()}, {"resourceType", res.resourceType}, {"identifier", res.identifier},
                   {"data", res.data}, {"fhirVersion", res.fhirVersion.stringRepresentation}};
  }
  return out;
}

// Whether the sample says it was entered by the user, and its metadata as stored.
struct StoredMetadata {
  bool userEntered = false;
  std::optional<std::string> text;
};

StoredMetadata storedMetadata(const Sample& sample) {
  StoredMetadata out;
  if (!sample.metadata()) return out;
  auto it = sample.metadata()->find(metadataKeyWasUserEntered);
  if (it != sample.metadata()->end()) {
    if (const bool* b = std::get_if<bool>(&it->second)) out.userEntered = *b;
    // The flag may also be held as a number: 1 counts as true, and 0 or 2 as false. A value of
    // another type leaves it false.
    if (const double* n = std::get_if<double>(&it->second)) out.userEntered = *n == 1;
  }
  out.text = metadataToValue(*sample.metadata()).dump();
  return out;
}

}  // namespace

// Draws the anchor before the later steps can fail, so callers need a transaction around it if a
// failure is to leave no anchor used and no correlation without its members.
ns::Status StoreCore::insertSample(const Sample& sample, const std::optional<std::string>& parent) {
  auto d = db();
  if (!d) return d.error();
  auto anchor = nextAnchor();
  if (!anchor) return anchor.error();
  auto source = sourceId(sample.sourceRevision().source);
  if (!source) return source.error();

  auto columns = storedColumns(sample);
  if (!columns) return columns.error();
  StoredMetadata metadata = storedMetadata(sample);
  const ObjectType* type = sample.sampleType();

  auto cachedInsert = cached(
      "INSERT INTO samples(anchor, uuid, type, start, end, value, source_id, version, device, user_entered, parent, "
      "metadata, payload, series) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!cachedInsert) return cachedInsert.error();
  Statement* st = *cachedInsert;
  const auto& rev = sample.sourceRevision();
  // Every text bound here outlives the run below.
  std::optional<std::string> payloadText;
  if (!columns->payload.is_null()) payloadText = columns->payload.dump();
  // A route names its workout itself, and that wins over the parent passed in. For other kinds the
  // parent is the enclosing correlation's UUID, or nothing.
  const std::optional<std::string>& parentUUID = columns->parent ? columns->parent : parent;
  // The numbers follow the column list of the INSERT from 1 to 14, so a new column needs its name,
  // its question mark and its bind changed together.
  st->bind(1, *anchor)
      .bindText(2, sample.uuid())
      .bindText(3, type->identifier())
      .bind(4, sample.startDate().secondsSince1970)
      .bind(5, sample.endDate().secondsSince1970)
      .bind(6, columns->value)
      .bind(7, *source)
      .bindText(8, rev.version)
      .bindOptionalText(9, rev.productType)
      .bind(10, static_cast<long long>(metadata.userEntered))
      .bindOptionalText(11, parentUUID)
      .bindOptionalText(12, metadata.text)
      .bindOptionalText(13, payloadText)
      .bind(14, columns->series.empty() ? SqlValue() : SqlValue(columns->series));
  if (auto s = st->run(); !s) {
    return makeError(ErrorCode::invalidArgument, "The sample could not be saved: " + s.error().localizedDescription());
  }
  // Members come after their correlation and so get higher anchors, for example 42 for the
  // correlation and 43 and 44 for two members. readMembers sorts by anchor and gets them back in
  // this order. The recursion reuses the cached INSERT, which is finished by now.
  if (const auto* c = dynamic_cast<const Correlation*>(&sample)) {
    for (const auto& member : c->objects())
      if (auto s = insertSample(*member, sample.uuid()); !s) return s;
  }
  return ns::Status::success();
}

// Appends to both `sql` and `binds`, and their order must agree: the type first, then the
// predicate's values. What the caller adds afterwards has its values after these.
void StoreCore::whereClause(const ObjectType* type, const std::optional<Predicate>& predicate, std::string& sql,
                            std::vector<SqlValue>& binds) {
  sql += " WHERE s.type = ?";
  binds.emplace_back(type->identifier());
  if (predicate) {
    std::vector<Predicate::Bind> pb;
    sql += " AND ";
    predicate->appendSql(sql, pb);
    for (auto& b : pb) std::visit([&](auto& x) { binds.emplace_back(x); }, b);
  }
}

ns::Result<std::vector<SamplePtr>> StoreCore::readSamples(const std::string& sqlAfterWhere, const ObjectType* type,
                                                          const std::optional<Predicate>& predicate,
                                                          std::vector<SqlValue> extraBinds, std::size_t limit,
                                                          std::vector<long long>* anchors) {
  auto d = db();
  if (!d) return d.error();
  std::string sql = std::string("SELECT ") + kSampleColumns + " FROM samples s" + kSampleSources;
  std::vector<SqlValue> binds;
  whereClause(type, predicate, sql, binds);
  sql += sqlAfterWhere;
  for (auto& b : extraBinds) binds.push_back(std::move(b));
  // Prepared afresh, not cached, since the text varies with the predicate; it also stays apart
  // from the cached statements that sampleFromRow uses while this one is being stepped.
  auto st = (*d)->prepare(sql);
  if (!st) return st.error();
  st->bindAll(binds);
  std::vector<SamplePtr> out;
  // The limit is tested before stepping, so no row is read beyond the last one wanted. A LIMIT in
  // the SQL would count the rows skipped below.
  while ((limit == 0 || out.size() < limit) && st->step()) {
    auto s = sampleFromRow(*st);
    if (!s) continue;
    // Added only for a row that became a record, so when `anchors` starts empty, anchors[i]
    // belongs to out[i].
    if (anchors) anchors->push_back(st->integer(0));
    out.push_back(std::move(s));
  }
  // step() returns false both at the end and on a failure, so without this check a broken read
  // would pass for a short but complete result.
  if (st->error()) return *st->error();
  return out;
}

namespace {

// The members of a correlation of `type`; `unreadable` is set when one of them is no record or no
// member such a correlation may hold (a correlation above all, which would read its own members).
ns::Result<std::vector<SamplePtr>> readMembers(StoreCore& core, const ObjectType& type, const std::string& parentUUID,
                                               bool& unreadable) {
  // Built once, and with the same text each time, so cached() finds the same statement.
  static const std::string kMembers = std::string("SELECT ") + kSampleColumns + " FROM samples s" + kSampleSources +
                                      " WHERE s.parent = ? ORDER BY s.anchor";
  auto st = core.cached(kMembers);
  if (!st) return st.error();
  (*st)->bind(1, parentUUID);
  std::vector<SamplePtr> out;
  while ((*st)->step()) {
    const ObjectType* memberType = core.typeNamed((*st)->text(2));
    // Tested before the row is read, because a correlation nested here would come back to
    // readMembers and restart the very statement this loop is stepping.
    if (!memberType || !type.allowsMemberType(*memberType)) {
      unreadable = true;
      continue;
    }
    if (auto s = core.sampleFromRow(**st)) out.push_back(std::move(s));
    else unreadable = true;
  }
  if ((*st)->error()) return *(*st)->error();
  (*st)->reset();
  return out;
}

}  // namespace

SamplePtr StoreCore::sampleFromRow(Statement& row, bool* unreadable, HealthStore::SampleSeries* series) {
  // The common way out for a bad row: it logs the reason, sets the caller's flag if there is one,
  // and gives the null that callers take as no record.
  auto skip = [&](const std::string& why) -> SamplePtr {
    logUnreadableRecord(row.text(1), why);
    if (unreadable) *unreadable = true;
    return nullptr;
  };
  const std::string identifier = row.text(2);
  const ObjectType* type = typeNamed(identifier);
  if (!type) {
    // A type this device does not offer (or a test hid) is no fault of the row.
    if (ObjectType::isKnownIdentifier(identifier)) return nullptr;
    return skip("its type " + identifier + " is no type of the store");
  }
  // The join is a LEFT JOIN, so a sample with a lost source still arrives here and can be logged
  // instead of silently missing from the result.
  if (row.isNull(6) || row.isNull(7)) return skip("its source is not in the store");
  auto sample = sampleFromStoredRow(row, type, series);
  if (!sample) return skip(sample.error().localizedDescription());
  SourceRevision rev{Source{row.text(6), row.text(7)}, row.optionalText(8).value_or(""), row.optionalText(9)};
  (*sample)->setSourceRevision(std::move(rev));
  if (type->kind() != ObjectKind::correlation) return std::move(*sample);
  const std::string uuid = (*sample)->uuid();
  bool memberUnreadable = false;
  auto members = readMembers(*this, *type, uuid, memberUnreadable);
  if (!members) return skip("its members could not be read: " + members.error().localizedDescription());
  // One bad member drops the whole correlation, so a caller does not get, say, a blood pressure
  // with only one of its two values.
  if (memberUnreadable) return skip("a member of it cannot be read");
  // The first object was built from the row with no members, so a second is built with them and
  // given the same UUID and source.
  auto filled = std::make_shared<Correlation>(type, (*sample)->startDate(), (*sample)->endDate(), std::move(*members),
                                              (*sample)->metadata());
  filled->setUUID(uuid);
  filled->setSourceRevision((*sample)->sourceRevision());
  return filled;
}

ns::Result<long long> StoreCore::authorizationBits(const ObjectType* type) {
  auto st = cached("SELECT status FROM authorization WHERE type = ?");
  if (!st) return st.error();
  (*st)->bind(1, type->identifier());
  // No row and a failed step both give 0 here; the error check that follows tells them apart.
  long long status = (*st)->step() ? (*st)->integer(0) : 0;
  if ((*st)->error()) return *(*st)->error();
  (*st)->reset();
  return status;
}

// The share bits come first: 3 is authorized, 1 or 5 is denied. With only reading asked, 4 or 12,
// the answer is denied as well. A result of 0 or a failed lookup is notDetermined.
AuthorizationStatus StoreCore::shareStatus(const ObjectType* type) {
  if (!type) return AuthorizationStatus::notDetermined;
  auto status = authorizationBits(type);
  if (!status) return AuthorizationStatus::notDetermined;
  if (*status & 1) return (*status & 2) ? AuthorizationStatus::sharingAuthorized : AuthorizationStatus::sharingDenied;
  if (*status & 4) return AuthorizationStatus::sharingDenied;
  return AuthorizationStatus::notDetermined;
}

bool StoreCore::readDenied(const ObjectType* type) {
  if (!type) return false;
  auto status = authorizationBits(type);
  // True for 4, where reading was asked and not granted; false for 12, for 0 and when the lookup
  // fails. `status` on its own tests that the lookup worked, and `*status` is the bits.
  return status && (*status & 4) && !(*status & 8);
}

}  // namespace hk::detail
