#include "platform/healthkit/SlotStatistics.h"

#include "platform/healthkit/StoreCore.h"
#include "platform/healthkit/StoredSample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hk::detail {

BucketFold::BucketFold(const ObjectType* type, unsigned options, const BucketBounds& bounds,
                       std::unordered_map<long long, Source>& sources, bool hourGroups)
    : type_(type), options_(options), bounds_(bounds), sources_(sources), hourGroups_(hourGroups) {}

bool BucketFold::hourInside(long long hour, const Span& span) {
  const double a = static_cast<double>(hour) * kHourSeconds;
  return a >= span.start && a + kHourSeconds <= span.end;
}

const BucketFold::Span& BucketFold::bucketOf(double t) {
  if (t >= span_.start && t < span_.end) return span_;
  // Moments mostly come in order: the next bucket costs one calendar step, not a search.
  if (t >= span_.end && span_.end > span_.start) {
    const double nextEnd = bounds_.start(span_.k + 2).secondsSince1970;
    if (t < nextEnd) {
      ++span_.k;
      span_.start = span_.end;
      span_.end = nextEnd;
      return span_;
    }
  }
  span_.k = bounds_.indexOf(ns::Date{t});
  span_.start = bounds_.start(span_.k).secondsSince1970;
  span_.end = bounds_.start(span_.k + 1).secondsSince1970;
  return span_;
}

Statistics& BucketFold::bucket(long long k) {
  if (last_ && lastK_ == k) return *last_;
  auto it = buckets_.find(k);
  if (it == buckets_.end()) {
    const bool known = k == span_.k && span_.end > span_.start;
    const ns::Date start = known ? ns::Date{span_.start} : bounds_.start(k);
    const ns::Date end = known ? ns::Date{span_.end} : bounds_.start(k + 1);
    it = buckets_.emplace(k, Statistics(type_, start, end, options_)).first;
  }
  lastK_ = k;
  last_ = &it->second;
  return *last_;
}

void BucketFold::addRow(const SlotRow& row) {
  const Span& span = bucketOf(row.start);
  const long long k = span.k;
  long long slot = slotOf(row.start);
  if (hourGroups_) {
    const long long hour = hourOfSlot(slot);
    if (hourInside(hour, span)) slot = hour * kSlotsPerHour;
  }
  if (!rows_.empty() && (k != rowsK_ || slot != rowsSlot_)) flushRows();
  rowsK_ = k;
  rowsSlot_ = slot;
  rows_.push_back(row);
}

void BucketFold::flushRows() {
  if (rows_.empty()) return;
  parts_.clear();
  foldSlotRows(rows_, parts_);
  rows_.clear();
  addParts(rowsK_, parts_);
}

void BucketFold::addParts(long long k, const std::vector<SlotPart>& parts) {
  if (&parts != &parts_) flushRows();
  Statistics& s = bucket(k);
  const bool bySource = (options_ & statisticsOptionSeparateBySource) != 0;
  for (const SlotPart& p : parts) {
    const DateInterval recent{ns::Date{p.recentStart}, ns::Date{p.recentEnd}};
    s.total().addPart(p.count, p.sum, p.minimum, p.maximum, p.recentValue, recent, p.recentAnchor);
    if (bySource)
      s.forSource(sources_[p.source]).addPart(p.count, p.sum, p.minimum, p.maximum, p.recentValue, recent,
                                              p.recentAnchor);
  }
}

std::vector<Statistics> BucketFold::finish() {
  flushRows();
  std::vector<Statistics> list;
  list.reserve(buckets_.size());
  for (auto& [k, s] : buckets_) {
    (void)k;
    list.push_back(std::move(s));
  }
  buckets_.clear();
  last_ = nullptr;
  return list;
}

namespace {

// Dates this far from 1970 (about 30,000 years) are left to the row scan.
constexpr double kSlotDateLimit = 1e12;

bool slotFriendly(const std::optional<double>& t) { return !t || (std::isfinite(*t) && std::fabs(*t) < kSlotDateLimit); }

// Whether every sample that starts in [a, b) passes the predicate's start limits.
bool startsInside(const Predicate::DateLimits& limits, double a, double b) {
  if (limits.startFrom && (limits.startFromStrict ? !(a > *limits.startFrom) : !(a >= *limits.startFrom))) return false;
  return !limits.startBefore || b <= *limits.startBefore;
}

bool endsInside(const Predicate::DateLimits& limits, double lastEnd) {
  if (!limits.endUntil) return true;
  return limits.endUntilStrict ? lastEnd < *limits.endUntil : lastEnd <= *limits.endUntil;
}

// Summaries are read hour by hour where the fold adds whole hours, and slot by slot in the hours
// that a bucket edge cuts; a span whose summary cannot answer is read from its rows.
class SlotWalk {
 public:
  SlotWalk(Database& db, const ObjectType* type, const Predicate::DateLimits& limits, BucketFold& fold)
      : db_(db), type_(type), limits_(limits), fold_(fold) {}

  // Nullopt when the store has no summaries.
  std::optional<ns::Status> run() {
    auto slots = prepareSummaries("sample_slots");
    if (!slots) return std::nullopt;
    slots_ = &*slots;
    // The predicate is nothing but these limits, so the rows are picked by them alone, each bound
    // written as one range over the (type, start) index: the strict ones moved by one step of the
    // double, which is exact.
    auto rows = db_.prepare(
        "SELECT s.start, s.end, s.value, s.source_id, s.anchor FROM samples s "
        "WHERE s.type = ? AND s.start >= ? AND s.start < ? AND +s.end <= ? ORDER BY s.start");
    if (!rows) return ns::Status(rows.error());
    rows_ = &*rows;

    constexpr long long kFar = 1LL << 50;
    firstSlot_ = limits_.startFrom ? slotOf(*limits_.startFrom) : -kFar;
    lastSlot_ = limits_.startBefore ? slotOf(*limits_.startBefore) : kFar;
    const char* table = fold_.hourGroups() ? "sample_hours" : "sample_slots";
    // A summary whose span is no whole number of the store's range is in no span the walk visits,
    // and the rows it stood for would go unread: such a table is not taken at all.
    if (!keysWhole(table)) return std::nullopt;
    std::optional<ns::Status> walked;
    if (!fold_.hourGroups()) {
      walked = walk(*slots_, firstSlot_, lastSlot_, false);
    } else {
      if (!keysWhole("sample_slots")) return std::nullopt;
      auto hours = prepareSummaries("sample_hours");
      if (!hours) return std::nullopt;
      walked = walk(*hours, hourOfSlot(firstSlot_), hourOfSlot(lastSlot_), true);
    }
    // A summary that no writer could have left (as opposed to a stale one) may stand in another
    // span than its rows: the caller reads every row instead.
    if (damaged_) return std::nullopt;
    return walked;
  }

 private:
  struct Group {
    std::vector<SlotPart> parts;
    long long span = 0;
    bool usable = true;
  };

  // Every column is read, so that a summary is used only when all of it is what a writer leaves.
  ns::Result<Statement> prepareSummaries(const char* table) {
    return db_.prepare(std::string("SELECT slot, n, total, minimum, maximum, source_id, last_end, recent_value, "
                                   "recent_start, recent_end, recent_anchor FROM ") +
                       table + " WHERE type = ? AND slot >= ? AND slot <= ? ORDER BY slot, source_id");
  }

  // Whether every summary of the type keys a span by a whole number within the store's range: text,
  // blobs and far numbers sort past both ends of the (type, slot) index.
  bool keysWhole(const char* table) {
    auto st = db_.prepare(std::string("SELECT 1 FROM ") + table +
                          " WHERE type = ? AND (slot > ? OR slot < ?) LIMIT 1");
    if (!st) return false;
    st->bind(1, type_->identifier()).bind(2, 1LL << 50).bind(3, -(1LL << 50));
    const bool stray = st->step();
    return !stray && !st->error();
  }

  // Whether a summary row is one the triggers could have written for samples the readers read: a
  // summary left by another program, or by an older build from rows it should not have counted,
  // is not taken, and the rows of its span are read in its place (and checked as rows are).
  bool summaryUsable(Statement& row, double width) const {
    for (int column : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
      if (!row.isNumber(column)) return false;
    for (int column : {0, 1, 5, 10})
      if (!row.isInteger(column)) return false;
    for (int column : {2, 3, 4, 6, 7, 8, 9})
      if (!std::isfinite(row.real(column))) return false;
    const double start = static_cast<double>(row.integer(0)) * width;
    const long long n = row.integer(1);
    const double total = row.real(2), minimum = row.real(3), maximum = row.real(4), lastEnd = row.real(6);
    const double recentValue = row.real(7), recentStart = row.real(8), recentEnd = row.real(9);
    if (!withinStoreRange(start) || n < 1) return false;
    if (!type_->holdsValue(minimum) || !type_->holdsValue(maximum) || minimum > maximum) return false;
    if (recentValue < minimum || recentValue > maximum) return false;
    const double count = static_cast<double>(n);
    if (total < count * minimum - std::fabs(total) * 1e-9 || total > count * maximum + std::fabs(total) * 1e-9)
      return false;
    if (recentStart < start || recentStart >= start + width || recentEnd < recentStart || lastEnd < recentEnd ||
        !withinStoreRange(lastEnd))
      return false;
    return fold_.sources().contains(row.integer(5));
  }

  ns::Status walk(Statement& summaries, long long from, long long to, bool hours) {
    Group& g = hours ? hourGroup_ : slotGroup_;
    summaries.reset();
    summaries.bind(1, type_->identifier()).bind(2, from).bind(3, to);
    while (summaries.step()) {
      const long long span = summaries.integer(0);
      if (!g.parts.empty() && span != g.span)
        if (auto s = hours ? flushHour() : flushSlot(); !s) return s;
      g.span = span;
      const bool stale = summaries.isNull(2);
      if (!stale && !summaryUsable(summaries, hours ? kHourSeconds : kSlotSeconds)) damaged_ = true;
      if (stale || damaged_ || !endsInside(limits_, summaries.real(6))) g.usable = false;
      SlotPart& part = g.parts.emplace_back();
      part.count = summaries.integer(1);
      part.sum = summaries.real(2);
      part.minimum = summaries.real(3);
      part.maximum = summaries.real(4);
      part.source = summaries.integer(5);
      part.recentValue = summaries.real(7);
      part.recentStart = summaries.real(8);
      part.recentEnd = summaries.real(9);
      part.recentAnchor = summaries.integer(10);
    }
    if (summaries.error()) return ns::Status(*summaries.error());
    return hours ? flushHour() : flushSlot();
  }

  // One hour's summaries: taken whole, read from the rows, or, where a bucket edge cuts the hour,
  // read slot by slot.
  ns::Status flushHour() {
    Group& g = hourGroup_;
    if (g.parts.empty()) return ns::Status::success();
    const double a = static_cast<double>(g.span) * kHourSeconds, b = a + kHourSeconds;
    const BucketFold::Span& span = fold_.bucketOf(a);
    ns::Status status = ns::Status::success();
    if (!BucketFold::hourInside(g.span, span)) {
      const long long first = g.span * kSlotsPerHour;
      status = walk(*slots_, std::max(first, firstSlot_), std::min(first + kSlotsPerHour - 1, lastSlot_), false);
    } else if (g.usable && startsInside(limits_, a, b)) {
      fold_.addParts(span.k, g.parts);
    } else {
      status = readRows(a, b);
    }
    g.parts.clear();
    g.usable = true;
    return status;
  }

  // One slot's summaries: taken whole, or its rows read in their place.
  ns::Status flushSlot() {
    Group& g = slotGroup_;
    if (g.parts.empty()) return ns::Status::success();
    const double a = slotStart(g.span), b = slotStart(g.span + 1);
    const BucketFold::Span& span = fold_.bucketOf(a);
    ns::Status status = ns::Status::success();
    if (g.usable && b <= span.end && startsInside(limits_, a, b)) fold_.addParts(span.k, g.parts);
    else status = readRows(a, b);
    g.parts.clear();
    g.usable = true;
    return status;
  }
  ns::Status readRows(double a, double b) {
    constexpr double kUp = std::numeric_limits<double>::infinity();
    double from = a, before = b, endUntil = kUp;
    if (limits_.startFrom) {
      const double lowest = limits_.startFromStrict ? std::nextafter(*limits_.startFrom, kUp) : *limits_.startFrom;
      from = std::max(from, lowest);
    }
    if (limits_.startBefore) {
      const double above = limits_.startBeforeInclusive ? std::nextafter(*limits_.startBefore, kUp) : *limits_.startBefore;
      before = std::min(before, above);
    }
    if (limits_.endUntil)
      endUntil = limits_.endUntilStrict ? std::nextafter(*limits_.endUntil, -kUp) : *limits_.endUntil;
    rows_->reset();
    rows_->bind(1, type_->identifier()).bind(2, from).bind(3, before).bind(4, endUntil);
    while (rows_->step()) {
      // The rows the sample readers skip are left out here too, named the same way.
      std::optional<std::string> fault = statisticsRowFault(*type_, *rows_, 0, 1, 2);
      if (auto source = storedSourceId(*rows_, 3); !fault && !(source && fold_.sources().contains(*source)))
        fault = "its source is not in the store";
      if (fault) {
        logUnreadableAnchor(db_, rows_->integer(4), *fault);
        continue;
      }
      fold_.addRow(SlotRow{rows_->real(0), rows_->real(1), rows_->real(2), rows_->integer(3), rows_->integer(4)});
    }
    if (rows_->error()) return *rows_->error();
    return ns::Status::success();
  }

  Database& db_;
  const ObjectType* type_;
  const Predicate::DateLimits& limits_;
  BucketFold& fold_;
  Statement* rows_ = nullptr;
  Statement* slots_ = nullptr;
  long long firstSlot_ = 0, lastSlot_ = 0;
  Group hourGroup_, slotGroup_;
  bool damaged_ = false;
};

}  // namespace

std::optional<ns::Status> foldFromSlotSummaries(StoreCore& core, const ObjectType* type,
                                                const std::optional<Predicate>& predicate, BucketFold& fold) {
  Predicate::DateLimits limits;
  if (predicate) {
    auto found = predicate->dateLimits();
    if (!found) return std::nullopt;
    limits = *found;
  }
  if (!slotFriendly(limits.startFrom) || !slotFriendly(limits.startBefore) || !slotFriendly(limits.endUntil))
    return std::nullopt;
  auto d = core.db();
  if (!d) return ns::Status(d.error());
  // The summaries and the rows read in their place come from one snapshot of the store.
  const bool own = static_cast<bool>((*d)->begin(false));
  auto result = SlotWalk(**d, type, limits, fold).run();
  if (own) (void)(*d)->commit();
  return result;
}

}  // namespace hk::detail
