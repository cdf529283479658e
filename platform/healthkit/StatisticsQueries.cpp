/*
 * Runs the two statistics queries: one result over all matching samples, or a list of results per
 * time bucket. Both check the options first, then read samples through one shared scan, which
 * filters out unreadable rows and hands the others on in start order. Cumulative values are added
 * as shares, split over buckets in a collection; discrete values are added whole, and a collection
 * takes them from the slot summaries when those can answer. Results and errors alike reach the
 * handler through the store's deliver call.
 */
#include "platform/healthkit/BucketBounds.h"
#include "platform/healthkit/HealthError.h"
#include "platform/healthkit/Query.h"
#include "platform/healthkit/SlotStatistics.h"
#include "platform/healthkit/StoreCore.h"
#include "platform/healthkit/StoredSample.h"

#include <map>
#include <unordered_map>

namespace hk {

using detail::SqlValue;
using detail::StoreCore;

namespace {

constexpr unsigned kDiscreteOptions = statisticsOptionDiscreteAverage | statisticsOptionDiscreteMin |
                                      statisticsOptionDiscreteMax | statisticsOptionDiscreteMostRecent;

// Runs before anything else uses the type, because a null type is turned away here. The known
// flags add up to 63, so 64 is refused as unknown; separating by source alone (1) passes that test
// but fails the last one, since it names no statistic.
ns::Status checkOptions(const ObjectType* type, unsigned options) {
  if (!type || type->kind() != ObjectKind::quantity)
    return makeError(ErrorCode::invalidArgument, "Statistics need a quantity type");
  unsigned known = kDiscreteOptions | statisticsOptionCumulativeSum | statisticsOptionSeparateBySource;
  if (options & ~known) return makeError(ErrorCode::invalidArgument, "Unknown statistics options");
  bool cumulative = type->aggregationStyle() == AggregationStyle::cumulative;
  if (cumulative && (options & kDiscreteOptions))
    return makeError(ErrorCode::invalidArgument, "Statistics options for discrete data are not compatible with "
                                                 "cumulative data type " + type->identifier());
  if (!cumulative && (options & statisticsOptionCumulativeSum))
    return makeError(ErrorCode::invalidArgument, "Statistics option cumulative sum is not compatible with discrete "
                                                 "data type " + type->identifier());
  if (!(options & (kDiscreteOptions | statisticsOptionCumulativeSum)))
    return makeError(ErrorCode::invalidArgument, "At least one statistic must be asked for");
  return ns::Status::success();
}

// One pass over the matching samples in start order, straight from the (type, start, ...) index.
struct Row {
  double start, end, value;
  long long source, anchor;
};

ns::Status loadSources(StoreCore& core, std::unordered_map<long long, Source>& sources) {
  auto d = core.db();
  if (!d) return d.error();
  auto src = (*d)->prepare("SELECT id, name, bundle_id FROM sources");
  if (!src) return src.error();
  while (src->step()) sources.emplace(src->integer(0), Source{src->text(1), src->text(2)});
  if (src->error()) return *src->error();
  return ns::Status::success();
}

// Fills sources before reading any sample, so a visitor can look up the source of each row it
// gets. whereClause extends both the SQL text and the bind list, which is why the ordering is
// appended after it and the values are bound only once the statement is prepared.
template <class Visit>
ns::Status scan(StoreCore& core, const ObjectType* type, const std::optional<Predicate>& predicate,
                std::unordered_map<long long, Source>& sources, Visit visit) {
  if (auto loaded = loadSources(core, sources); !loaded) return loaded;
  auto d = core.db();
  if (!d) return d.error();
  std::string sql = "SELECT s.start, s.end, s.value, s.source_id, s.anchor FROM samples s";
  std::vector<SqlValue> binds;
  StoreCore::whereClause(type, predicate, sql, binds);
  sql += " ORDER BY s.start";
  auto st = (*d)->prepare(sql);
  if (!st) return st.error();
  st->bindAll(binds);
  // A denied read ends as a success with no rows: the single query then reports that there is no
  // data, and a collection comes out empty.
  if (core.readDenied(type)) return ns::Status::success();
  while (st->step()) {
    // The rows the sample readers skip are left out here too, named the same way.
    std::optional<std::string> fault = detail::statisticsRowFault(*type, *st, 0, 1, 2);
    // Keeps the first fault found. Rows whose source is unknown are dropped here, so the visitors'
    // sources[r.source] finds an existing entry and does not insert a blank one.
    if (auto source = detail::storedSourceId(*st, 3); !fault && !(source && sources.contains(*source)))
      fault = "its source is not in the store";
    if (fault) {
      detail::logUnreadableAnchor(**d, st->integer(4), *fault);
      continue;
    }
    visit(Row{st->real(0), st->real(1), st->real(2), st->integer(3), st->integer(4)});
  }
  // The loop ends both after the last row and on a failure, so only this check tells a complete
  // read from a broken one.
  if (st->error()) return *st->error();
  return ns::Status::success();
}

void addDiscrete(Statistics& s, unsigned options, const Row& r, const Source& source) {
  s.total().addDiscrete(r.value, ns::Date{r.start}, ns::Date{r.end}, r.anchor);
  if (options & statisticsOptionSeparateBySource)
    s.forSource(source).addDiscrete(r.value, ns::Date{r.start}, ns::Date{r.end}, r.anchor);
}

void addShare(Statistics& s, unsigned options, double share, const Source& source) {
  s.total().addShare(share);
  if (options & statisticsOptionSeparateBySource) s.forSource(source).addShare(share);
}

}  // namespace

StatisticsQuery::StatisticsQuery(const ObjectType* type, std::optional<Predicate> predicate, unsigned options,
                                 Handler handler)
    : type_(type), predicate_(std::move(predicate)), options_(options), handler_(std::move(handler)) {}

void StatisticsQuery::fail(StoreCore& core, OptionalError error) {
  // The lambda captures copies and not this, so it does not depend on the query object when
  // deliver calls it.
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, error);
  });
}

void StatisticsQuery::run(StoreCore& core) {
  if (auto s = checkOptions(type_, options_); !s) return fail(core, s.error());
  std::unordered_map<long long, Source> sources;
  double first = 0, last = 0;
  bool any = false;
  std::optional<Statistics> stats;
  // The dates are placeholders: the result's interval is known only after the scan, so the figures
  // are moved to a second Statistics below.
  stats.emplace(type_, ns::Date{}, ns::Date{}, options_);
  bool cumulative = type_->aggregationStyle() == AggregationStyle::cumulative;
  auto status = scan(core, type_, predicate_, sources, [&](const Row& r) {
    if (!any) first = r.start, last = r.end;
    first = std::min(first, r.start);
    // Rows are ordered by start, not by end, so the last row need not end last: after 9:00-12:00,
    // a sample of 10:00-10:30 must leave the end at 12:00.
    last = std::max(last, r.end);
    any = true;
    const Source& source = sources[r.source];
    if (cumulative) addShare(*stats, options_, r.value, source);
    else addDiscrete(*stats, options_, r, source);
  });
  if (!status) return fail(core, status.error());
  if (!any) return fail(core, makeError(ErrorCode::noData, noDataDescription));
  Statistics result(type_, ns::Date{first}, ns::Date{last}, options_);
  result.total() = stats->total();
  // Goes through every source in the store, so sources without matching samples get empty
  // accumulators too; Statistics::sources() leaves those out.
  for (const auto& [id, source] : sources) {
    (void)id;
    if (options_ & statisticsOptionSeparateBySource) result.forSource(source) = stats->forSource(source);
  }
  auto handler = handler_;
  core.deliver([handler, result = std::move(result)] {
    if (handler) handler(result, std::nullopt);
  });
}

StatisticsCollectionQuery::StatisticsCollectionQuery(const ObjectType* type, std::optional<Predicate> predicate,
                                                     unsigned options, ns::Date anchorDate,
                                                     IntervalComponents interval)
    : type_(type), predicate_(std::move(predicate)), options_(options), anchor_(anchorDate), interval_(interval) {}

void StatisticsCollectionQuery::fail(StoreCore& core, OptionalError error) {
  auto handler = handler_;
  core.deliver([handler, error] {
    if (handler) handler(std::nullopt, error);
  });
}

namespace {

// Whether a bucket can hold a whole slot: shorter fixed buckets leave the summaries nothing to answer.
bool bucketsHoldSlots(const IntervalComponents& i) {
  // Calendar units have no fixed length in seconds but are far longer than a slot. For the rest
  // the limit is inclusive: 15 minutes (900 s) qualifies, 14 minutes 59 seconds (899 s) does not.
  if (i.year || i.month || i.day) return true;
  return static_cast<double>(i.hour) * 3600 + static_cast<double>(i.minute) * 60 + static_cast<double>(i.second) >=
         detail::kSlotSeconds;
}

// Whether whole hours are added as one: only where buckets are long enough to hold some, so
// shorter buckets keep reading one table.
bool bucketsHoldHours(const IntervalComponents& i) {
  // Two hours is the shortest length that holds a whole clock hour wherever the bucket starts:
  // 10:20-12:20 contains 11:00-12:00, while 10:20-11:50 contains none.
  if (i.year || i.month || i.day) return true;
  return static_cast<double>(i.hour) * 3600 + static_cast<double>(i.minute) * 60 + static_cast<double>(i.second) >=
         2 * detail::kHourSeconds;
}

// What a collection query asks for.
struct CollectionAsk {
  const ObjectType* type;
  // The references point at the query's own members, so an ask must not outlive the run call that
  // builds it.
  const std::optional<Predicate>& predicate;
  unsigned options;
  const IntervalComponents& interval;
};

// Discrete statistics add up slot by slot (see BucketFold), from the slot summaries where they can
// answer; the row scan folds the same way, so both give the same answer to the last bit.
ns::Result<std::vector<Statistics>> discreteBuckets(StoreCore& core, const CollectionAsk& ask,
                                                    const detail::BucketBounds& bounds) {
  std::unordered_map<long long, Source> sources;
  // Both folds below get the same flag, because grouping floating-point additions differently can
  // change the last bits of a sum.
  const bool hours = bucketsHoldHours(ask.interval);
  if (bucketsHoldSlots(ask.interval) && !testing::statisticsReadRowByRow() && !core.readDenied(ask.type)) {
    auto loaded = loadSources(core, sources);
    if (!loaded) return loaded.error();
    detail::BucketFold fold(ask.type, ask.options, bounds, sources, hours);
    // An empty result means the summaries cannot answer, and control falls through to the row
    // scan. A filled one carries a status, and a failure there ends the query without trying the
    // scan.
    if (auto folded = detail::foldFromSlotSummaries(core, ask.type, ask.predicate, fold)) {
      if (!*folded) return folded->error();
      return fold.finish();
    }
    // loadSources uses emplace, which keeps existing entries, so the map is emptied for the scan
    // to load it afresh.
    sources.clear();
  }
  detail::BucketFold fold(ask.type, ask.options, bounds, sources, hours);
  auto status = scan(core, ask.type, ask.predicate, sources, [&](const Row& r) {
    fold.addRow(detail::SlotRow{r.start, r.end, r.value, r.source, r.anchor});
  });
  if (!status) return status.error();
  return fold.finish();
}

ns::Result<std::vector<Statistics>> cumulativeBuckets(StoreCore& core, const CollectionAsk& ask,
                                                      const detail::BucketBounds& bounds) {
  std::unordered_map<long long, Source> sources;
  std::map<long long, Statistics> buckets;
  // The bucket the last sample fell in, so runs of samples in one bucket skip the calendar.
  long long currentK = 0;
  // Start above end makes the remembered range empty, so the first sample always goes through
  // indexOf.
  double currentStart = 1, currentEnd = 0;
  auto bucket = [&](long long k, double start, double end) -> Statistics& {
    auto it = buckets.find(k);
    if (it == buckets.end())
      it = buckets.emplace(k, Statistics(ask.type, ns::Date{start}, ns::Date{end}, ask.options)).first;
    return it->second;
  };
  auto locate = [&](double t) {
    if (t >= currentStart && t < currentEnd) return;
    currentK = bounds.indexOf(ns::Date{t});
    currentStart = bounds.start(currentK).secondsSince1970;
    currentEnd = bounds.start(currentK + 1).secondsSince1970;
  };
  auto status = scan(core, ask.type, ask.predicate, sources, [&](const Row& r) {
    const Source& source = sources[r.source];
    locate(r.start);
    double length = r.end - r.start;
    // A sample without duration has no time to share out and would divide by zero below, so its
    // whole value goes to the bucket holding its start.
    if (length <= 0) {
      addShare(bucket(currentK, currentStart, currentEnd), ask.options, r.value, source);
      return;
    }
    // Shared out by the time spent in each bucket.
    long long k = currentK;
    double bStart = currentStart, bEnd = currentEnd;
    // A value of 100 from 10:50 to 11:10 with hourly buckets has length 1200 s and overlaps each
    // bucket by 600 s, so each gets 50. A sample ending exactly on an edge stops at that bucket
    // and creates no empty one after it. The walk uses its own k and bounds, leaving the
    // remembered bucket at the sample's start for the next row.
    while (bStart < r.end) {
      double overlap = std::min(bEnd, r.end) - std::max(bStart, r.start);
      if (overlap > 0) addShare(bucket(k, bStart, bEnd), ask.options, r.value * overlap / length, source);
      if (r.end <= bEnd) break;
      ++k;
      bStart = bEnd;
      bEnd = bounds.start(k + 1).secondsSince1970;
    }
  });
  if (!status) return status.error();
  // The map iterates by ascending index, which gives the oldest-first list that
  // StatisticsCollection searches.
  std::vector<Statistics> list;
  list.reserve(buckets.size());
  for (auto& [k, s] : buckets) {
    (void)k;
    list.push_back(std::move(s));
  }
  return list;
}

}  // namespace

void StatisticsCollectionQuery::run(StoreCore& core) {
  if (auto s = checkOptions(type_, options_); !s) return fail(core, s.error());
  auto bounds = detail::BucketBounds::make(anchor_, interval_);
  if (!bounds) return fail(core, bounds.error());
  const CollectionAsk ask{type_, predicate_, options_, interval_};
  std::vector<Statistics> list;
  if (type_->aggregationStyle() == AggregationStyle::cumulative) {
    auto built = cumulativeBuckets(core, ask, *bounds);
    if (!built) return fail(core, built.error());
    list = std::move(*built);
  } else {
    auto built = discreteBuckets(core, ask, *bounds);
    if (!built) return fail(core, built.error());
    list = std::move(*built);
  }
  auto handler = handler_;
  core.deliver([handler, collection = StatisticsCollection(std::move(list))] {
    if (handler) handler(collection, std::nullopt);
  });
}

}  // namespace hk
