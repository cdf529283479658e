/*
 * Runs the queries that return records or the points inside them, as opposed to statistics. A run
 * works on the store's queue: it checks its input, reads the database, then hands the result and a
 * copy of the handler to the callback queue through core.deliver. Whatever goes wrong before that
 * leaves through the query's own fail, which answers with an error and no result. Where reading a
 * type is denied, its samples or summaries are answered as an empty list, not as an error. Queries
 * that answer in several calls go through the local deliver helper, which checks for a stop when
 * the task starts.
 */
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/Query.h"
#include "platform/healthkit/StoreCore.h"
#include "platform/healthkit/StoredSample.h"

#include <cmath>
#include <cstdio>

namespace hk {

using detail::SqlValue;
using detail::Statement;
using detail::StoreCore;

namespace {

// Each descriptor leaves a trailing comma that the final anchor term completes, so an empty list
// is valid too. Sorting by end date, newest first, gives " ORDER BY s.end DESC, s.anchor ASC".
std::string orderBy(const std::vector<SortDescriptor>& sort) {
  std::string sql = " ORDER BY ";
  for (const auto& d : sort) {
    sql += d.key == SortKey::startDate ? "s.start" : "s.end";
    sql += d.ascending ? " ASC, " : " DESC, ";
  }
  return sql + "s.anchor ASC";  // ties keep the order of saving
}

// Also the answer for a type of the wrong kind and for a missing route, series or recording.
ns::Error noType() { return makeError(ErrorCode::invalidArgument, "The query has no type"); }

// Runs a handler call on the store's callback queue unless the query was stopped by then.
template <class Fn>
void deliver(StoreCore& core, const Query& query, Fn call) {
  // Holding self keeps the query alive until the task has run, so the stop flag can still be read
  // then. This needs the query to be owned by a shared_ptr.
  core.deliver([self = query.shared_from_this(), call = std::move(call)]() mutable {
    if (!self->isStopped()) call();
  });
}

}  // namespace

SampleQuery::SampleQuery(const ObjectType* type, std::optional<Predicate> predicate, std::size_t limit,
                         std::vector<SortDescriptor> sort, Handler handler)
    : type_(type), predicate_(std::move(predicate)), limit_(limit), sort_(std::move(sort)), handler_(std::move(handler)) {}

void SampleQuery::fail(StoreCore& core, OptionalError error) {
  // The task gets its own copy of the handler and so does not depend on the query object still
  // existing. An empty handler is allowed and simply gets no call.
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, error);
  });
}

void SampleQuery::run(StoreCore& core) {
  if (!type_ || !type_->isSampleType()) return fail(core, noType());
  std::vector<SamplePtr> results;
  if (!core.readDenied(type_)) {
    // The limit counts readable rows: the latest record is the latest one that can be read.
    auto rows = core.readSamples(orderBy(sort_), type_, predicate_, {}, limit_);
    if (!rows) return fail(core, rows.error());
    results = std::move(*rows);
  }
  auto handler = handler_;
  // The lambda is not mutable, so a vector captured by value would be const and would have to be
  // copied into the handler. Going through a shared pointer lets the list be moved out, which is
  // right only because the task runs once.
  auto shared = std::make_shared<std::vector<SamplePtr>>(std::move(results));
  core.deliver([handler, shared] {
    if (handler) handler(std::move(*shared), std::nullopt);
  });
}

AnchoredObjectQuery::AnchoredObjectQuery(const ObjectType* type, std::optional<Predicate> predicate,
                                         std::optional<QueryAnchor> anchor, std::size_t limit, Handler handler)
    : type_(type), predicate_(std::move(predicate)), anchor_(anchor), limit_(limit), handler_(std::move(handler)) {}

void AnchoredObjectQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, std::nullopt, std::nullopt, error);
  });
}

// Samples and deletions lie in separate tables but share one anchor sequence. Both are read from
// after the given anchor, merged by anchor and cut to the limit, and the new anchor is then chosen
// so that the next query neither repeats nor skips a change.
void AnchoredObjectQuery::run(StoreCore& core) {
  if (!type_ || !type_->isSampleType()) return fail(core, noType());
  auto d = core.db();
  if (!d) return fail(core, d.error());
  // Anchors are signed in the database. Without the clamp, a value above INT64_MAX would turn
  // negative in the cast and match every change again.
  long long after = anchor_ ? static_cast<long long>(std::min<std::uint64_t>(anchor_->value, INT64_MAX)) : 0;
  // One read transaction: the samples, the deletions and the newest anchor from one snapshot.
  if (auto s = (*d)->begin(false); !s) return fail(core, s.error());
  // Either sample or deleted is set, never both; anchor is the common sort key.
  struct Change {
    long long anchor;
    SamplePtr sample;
    std::optional<DeletedObject> deleted;
  };
  std::vector<Change> changes;
  long long newest = 0;
  // Once the transaction has begun, every early return has to go through here, or the connection
  // would be left inside it. Nothing was written, so the commit only ends the snapshot.
  auto finish = [&](const ns::Error& e) {
    (void)(*d)->commit();
    fail(core, e);
  };
  {
    // Ascending order makes the limit keep the oldest changes, which lets a later query continue
    // from the last one returned.
    std::string tail = " AND s.anchor > ? ORDER BY s.anchor";
    if (!core.readDenied(type_)) {
      // Filled alongside the samples: anchors[i] is the anchor of sample i.
      std::vector<long long> anchors;
      auto samples = core.readSamples(tail, type_, predicate_, {after}, limit_, &anchors);
      if (!samples) return finish(samples.error());
      for (std::size_t i = 0; i < samples->size(); ++i) changes.push_back(Change{anchors[i], (*samples)[i], std::nullopt});
    }
    // Deletions are selected by type alone; the predicate is not applied to them. Taking up to the
    // full limit from each table is enough, because the first changes of the merged list cannot
    // include more than that from either.
    auto del = (*d)->prepare("SELECT anchor, uuid FROM deleted WHERE type = ? AND anchor > ? ORDER BY anchor" +
                             std::string(limit_ > 0 ? " LIMIT ?" : ""));
    if (!del) return finish(del.error());
    del->bind(1, type_->identifier()).bind(2, after);
    if (limit_ > 0) del->bind(3, static_cast<long long>(std::min<std::size_t>(limit_, INT64_MAX)));
    while (del->step()) changes.push_back(Change{del->integer(0), nullptr, DeletedObject{del->text(1)}});
    if (del->error()) return finish(*del->error());
    auto top = (*d)->prepare("SELECT value FROM meta WHERE key = 'anchor'");
    if (!top) return finish(top.error());
    // The newest anchor covers the whole store, not just this type. If the row is absent it stays
    // 0.
    if (top->step()) newest = top->integer(0);
  }
  (void)(*d)->commit();
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.anchor < b.anchor; });
  // With limit 3, samples at 5, 8 and 12 and deletions at 6, 7 and 20 merge to six changes. The
  // first three, 5, 6 and 7, are kept, and the others come with the next query.
  bool cut = limit_ > 0 && changes.size() > limit_;
  if (cut) changes.resize(limit_);
  // Taking the larger of the two means the anchor never moves backwards. When fewer changes than
  // the limit were found, this skips past changes of other types, so they are not scanned again.
  long long next = std::max(after, newest);
  // A list exactly as long as the limit counts as cut off even if nothing was dropped here.
  // Samples at 5, 8 and 12 with limit 3 may have another at 15 that the read never reached, and
  // jumping to the newest anchor would lose it.
  if (limit_ > 0 && changes.size() == limit_) next = changes.back().anchor;
  std::vector<SamplePtr> samples;
  std::vector<DeletedObject> deleted;
  // Each list stays oldest first, but the order between a save and a deletion is no longer visible
  // to the handler.
  for (auto& c : changes) {
    if (c.sample) samples.push_back(std::move(c.sample));
    if (c.deleted) deleted.push_back(std::move(*c.deleted));
  }
  auto handler = handler_;
  QueryAnchor newAnchor{static_cast<std::uint64_t>(next)};
  core.deliver([handler, samples = std::move(samples), deleted = std::move(deleted), newAnchor] {
    if (handler) handler(samples, deleted, newAnchor, std::nullopt);
  });
}

CorrelationQuery::CorrelationQuery(const ObjectType* type, std::optional<Predicate> predicate,
                                   std::map<const ObjectType*, Predicate> samplePredicates, Handler handler)
    : type_(type),
      predicate_(std::move(predicate)),
      samplePredicates_(std::move(samplePredicates)),
      handler_(std::move(handler)) {}

void CorrelationQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, error);
  });
}

// Adds one EXISTS test per listed member type to the read of the correlations themselves. The
// tests are joined by AND, so a correlation lacking any one of them is left out.
void CorrelationQuery::run(StoreCore& core) {
  if (!type_ || type_->kind() != ObjectKind::correlation) return fail(core, noType());
  std::string tail;
  std::vector<SqlValue> extra;
  // The map is ordered by pointer, so the order of the tests can vary. That does not matter,
  // because each turn adds its text and its values together.
  for (const auto& [memberType, predicate] : samplePredicates_) {
    if (!memberType) return fail(core, noType());
    // The inner "s" shadows the outer one, so the member predicate reads the member's columns.
    tail += " AND EXISTS (SELECT 1 FROM samples m WHERE m.parent = s.uuid AND m.type = ? AND m.anchor IN "
            "(SELECT s.anchor FROM samples s WHERE ";
    // Must precede the predicate's values, since the placeholder for m.type comes first in the
    // text.
    extra.emplace_back(memberType->identifier());
    // The predicate produces its own variant type, so its values are collected apart and converted
    // one by one, keeping their order.
    std::vector<Predicate::Bind> pb;
    predicate.appendSql(tail, pb);
    for (auto& b : pb) std::visit([&](auto& x) { extra.emplace_back(x); }, b);
    tail += "))";
  }
  tail += " ORDER BY s.start, s.anchor";
  std::vector<std::shared_ptr<const Correlation>> out;
  if (!core.readDenied(type_)) {
    auto rows = core.readSamples(tail, type_, predicate_, extra);
    if (!rows) return fail(core, rows.error());
    // The cast narrows the general sample pointers to the type the handler expects; a row that is
    // not a correlation is passed over.
    for (auto& r : *rows)
      if (auto c = std::dynamic_pointer_cast<const Correlation>(r)) out.push_back(std::move(c));
  }
  auto handler = handler_;
  core.deliver([handler, out = std::move(out)] {
    if (handler) handler(out, std::nullopt);
  });
}

namespace {

// The points of a saved sample, or an error when it is gone or its series cannot be read.
ns::Result<HealthStore::SampleSeries> seriesOf(StoreCore& core, const std::string& uuid, ObjectKind kind) {
  auto d = core.db();
  if (!d) return d.error();
  auto st = (*d)->prepare("SELECT series FROM samples WHERE uuid = ?");
  if (!st) return st.error();
  st->bind(1, uuid);
  // No row can mean a failed read or a sample deleted since the caller obtained it. The error is
  // checked first so that a failure is not reported as a missing sample.
  if (!st->step()) {
    if (st->error()) return *st->error();
    return makeError(ErrorCode::noData, "The sample no longer exists");
  }
  HealthStore::SampleSeries out;
  // The kind selects how the stored text is decoded. A series that cannot be decoded is logged
  // under its UUID as well as returned, so the damaged record can be found.
  if (auto s = detail::seriesFromStored(kind, st->optionalText(0), out); !s) {
    detail::logUnreadableRecord(uuid, s.error().localizedDescription());
    return s.error();
  }
  return out;
}

}  // namespace

WorkoutRouteQuery::WorkoutRouteQuery(std::shared_ptr<const WorkoutRoute> route, DataHandler handler)
    : route_(std::move(route)), handler_(std::move(handler)) {}

// Reports done together with the error, so a caller waiting for the last call is released on
// failure too.
void WorkoutRouteQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, true, error);
  });
}

void WorkoutRouteQuery::run(StoreCore& core) {
  if (!route_) return fail(core, noType());
  auto series = seriesOf(core, route_->uuid(), ObjectKind::workoutRoute);
  if (!series) return fail(core, series.error());
  const std::vector<Location>& rows = series->locations;
  std::size_t n = rows.size();
  std::size_t i = 0;
  auto handler = handler_;
  // The body runs at least once, so a route without locations still gets one call, with an empty
  // batch and done set. 250 locations go out as 100, 100 and 50; 200 go out as two batches, the
  // second already marked done.
  do {
    std::vector<Location> batch;
    for (; i < n && batch.size() < batchSize; ++i) batch.push_back(rows[i]);
    bool done = i >= n;
    // Each batch is a task of its own, so stopping the query between two of them suppresses the
    // rest.
    deliver(core, *this, [handler, batch = std::move(batch), done] {
      if (handler) handler(batch, done, std::nullopt);
    });
  } while (i < n);
}

HeartbeatSeriesQuery::HeartbeatSeriesQuery(std::shared_ptr<const HeartbeatSeriesSample> series, DataHandler handler)
    : series_(std::move(series)), handler_(std::move(handler)) {}

void HeartbeatSeriesQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    // The time and gap values are mere fillers here; only done and the error carry meaning.
    if (handler) handler(0, false, true, error);
  });
}

// The beats are read afresh from the store by UUID, not taken from the sample object the caller
// passed in, so a series deleted meanwhile answers an error.
void HeartbeatSeriesQuery::run(StoreCore& core) {
  if (!series_) return fail(core, noType());
  auto series = seriesOf(core, series_->uuid(), ObjectKind::heartbeatSeries);
  if (!series) return fail(core, series.error());
  std::vector<Heartbeat> beats = std::move(series->beats);
  auto handler = handler_;
  // One task hands out every beat in order, so no other answer comes between them.
  deliver(core, *this, [handler, beats = std::move(beats)] {
    if (!handler) return;
    if (beats.empty()) return handler(0, false, true, std::nullopt);
    for (std::size_t i = 0; i < beats.size(); ++i)
      handler(beats[i].timeSinceSeriesStart, beats[i].precededByGap, i + 1 == beats.size(), std::nullopt);
  });
}

ElectrocardiogramQuery::ElectrocardiogramQuery(std::shared_ptr<const Electrocardiogram> ecg, DataHandler handler)
    : ecg_(std::move(ecg)), handler_(std::move(handler)) {}

void ElectrocardiogramQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, true, error);
  });
}

// Unlike the heartbeat query, done comes in a call of its own without a measurement: three
// voltages make four calls, and a recording with none makes one.
void ElectrocardiogramQuery::run(StoreCore& core) {
  if (!ecg_) return fail(core, noType());
  auto series = seriesOf(core, ecg_->uuid(), ObjectKind::electrocardiogram);
  if (!series) return fail(core, series.error());
  std::vector<VoltageMeasurement> voltages = std::move(series->voltages);
  auto handler = handler_;
  deliver(core, *this, [handler, voltages = std::move(voltages)] {
    if (!handler) return;
    for (const auto& v : voltages) handler(v, false, std::nullopt);
    handler(std::nullopt, true, std::nullopt);
  });
}

namespace {

// "YYYY-MM-DD" of a day that exists, as the store writes it.
std::optional<DayComponents> storedDay(Statement& row) {
  // Anything not stored as text is refused before it can be converted to text.
  if (row.isNull(0) || row.isNumber(0)) return std::nullopt;
  const std::string text = row.text(0);
  DayComponents day;
  char rest = 0;
  // The fourth conversion is there to fail: a count of exactly 3 means all three numbers were read
  // and nothing followed them.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &day.year, &day.month, &day.day, &rest) != 3)
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day.year < 1 || day.month < 1 || day.month > 12 || day.day < 1) return std::nullopt;
  // Under this rule 2024 and 2000 are leap years and 1900 is not.
  const bool leap = (day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0;
  // The month was checked above, so the table index is in range. Writing the day out again catches
  // what sscanf tolerates: "2024- 5- 3" also has ten characters and parses, but comes back as
  // "2024-05-03" and is refused.
  if (day.day > (day.month == 2 && leap ? 29 : kDays[day.month - 1]) || dayKey(day) != text) return std::nullopt;
  return day;
}

// Turns a row into a summary, or refuses it whole if a single value is bad. Columns are read by
// position, each value followed by its goal, so this must change together with the SELECT in
// ActivitySummaryQuery::run. The error texts are fragments that finish the log line written there.
ns::Result<ActivitySummary> summaryFromRow(Statement& row) {
  auto day = storedDay(row);
  if (!day) return makeError(ErrorCode::databaseInaccessible, "its day is not a day that exists");
  for (int column = 1; column <= 6; ++column)
    if (!row.isNumber(column) || !std::isfinite(row.real(column)) || row.real(column) < 0)
      return makeError(ErrorCode::databaseInaccessible, "a value is not a finite number of zero or more");
  ActivitySummary a;
  a.day = *day;
  auto kcal = Unit::kilocalorieUnit(), min = Unit::minuteUnit(), count = Unit::countUnit();
  a.activeEnergyBurned = Quantity::quantityWithUnit(kcal, row.real(1));
  a.activeEnergyBurnedGoal = Quantity::quantityWithUnit(kcal, row.real(2));
  a.appleExerciseTime = Quantity::quantityWithUnit(min, row.real(3));
  a.appleExerciseTimeGoal = Quantity::quantityWithUnit(min, row.real(4));
  a.appleStandHours = Quantity::quantityWithUnit(count, row.real(5));
  a.appleStandHoursGoal = Quantity::quantityWithUnit(count, row.real(6));
  return a;
}

}  // namespace

ActivitySummaryQuery::ActivitySummaryQuery(std::optional<Predicate> predicate, Handler handler)
    : predicate_(std::move(predicate)), handler_(std::move(handler)) {}

void ActivitySummaryQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, error);
  });
}

void ActivitySummaryQuery::run(StoreCore& core) {
  auto d = core.db();
  if (!d) return fail(core, d.error());
  std::string sql = "SELECT a.day, a.energy, a.energy_goal, a.exercise, a.exercise_goal, a.stand, a.stand_goal "
                    "FROM activity_summaries a WHERE ";
  std::vector<Predicate::Bind> pb;
  // The statement defines only the alias a, so a condition on sample columns, which uses s, does
  // not fit here. Without a predicate, "1" keeps the WHERE valid and selects every day.
  if (predicate_) predicate_->appendSql(sql, pb);
  else sql += "1";
  sql += " ORDER BY a.day";
  auto st = (*d)->prepare(sql);
  if (!st) return fail(core, st.error());
  // Placeholders are numbered from 1, in the order appendSql produced the values.
  int i = 1;
  for (auto& b : pb) std::visit([&](auto& x) { st->bind(i++, SqlValue(x)); }, b);
  std::vector<ActivitySummary> out;
  const ObjectType* type = ObjectType::activitySummaryType();
  // When reading is denied the statement is never stepped, and the list stays empty.
  if (!type || !core.readDenied(type)) {
    while (st->step()) {
      // A row another program wrote (a value that is no number, a day that is none) is left out
      // and named, not answered as 0 or dropped without a word.
      auto summary = summaryFromRow(*st);
      if (!summary) {
        const std::string day = st->isNull(0) ? std::string("(null)") : st->text(0);
        ns::logf("HealthStore: skipping the activity summary of %@, which cannot be read: %@",
                 {day, summary.error().localizedDescription()});
        if (unreadable_) unreadable_(day);
        continue;
      }
      out.push_back(std::move(*summary));
    }
    // The loop ends in the same way after the last row and on a failure. A failure discards the
    // summaries gathered so far, so a partial list is not passed off as complete.
    if (st->error()) return fail(core, *st->error());
  }
  auto handler = handler_;
  core.deliver([handler, out = std::move(out)] {
    if (handler) handler(out, std::nullopt);
  });
}

}  // namespace hk
