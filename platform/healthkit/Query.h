#pragma once

#include "platform/foundation/Error.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Predicate.h"
#include "platform/healthkit/Statistics.h"
#include "platform/healthkit/TestHooks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace hk {

namespace detail {
class StoreCore;
}

using OptionalError = std::optional<ns::Error>;

// A question to the store, answered on the store's own queue once executeQuery() has run it:
// exactly once, or for route, heartbeat and electrocardiogram data in calls of which the last
// says done. A failure answers with no result and an error; a test may also make a kind of query
// answer with neither (TestHooks).
class Query : public std::enable_shared_from_this<Query> {
 public:
  virtual ~Query() = default;
  // After stopping, no further handler call is made.
  bool isStopped() const { return stopped_; }

 protected:
  friend class HealthStore;
  virtual testing::QueryKind kind() const = 0;
  // On the store's work queue.
  virtual void run(detail::StoreCore& core) = 0;
  // Answers a failure (error, or none for the nil-result fault).
  virtual void fail(detail::StoreCore& core, OptionalError error) = 0;
  void stop() { stopped_ = true; }
  std::atomic<bool> stopped_{false};
};

enum class SortKey { startDate, endDate };
struct SortDescriptor {
  SortKey key = SortKey::startDate;
  bool ascending = true;
};

// Samples of one type. limit 0 means all. Samples that sort equal keep the order they were saved
// in. Correlations come with their members.
class SampleQuery : public Query {
 public:
  using Handler = std::function<void(std::optional<std::vector<SamplePtr>> results, OptionalError error)>;
  SampleQuery(const ObjectType* type, std::optional<Predicate> predicate, std::size_t limit,
              std::vector<SortDescriptor> sortDescriptors, Handler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::sample; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  const ObjectType* type_;
  std::optional<Predicate> predicate_;
  std::size_t limit_;
  std::vector<SortDescriptor> sort_;
  Handler handler_;
};

// Statistics over every matching sample of a quantity type. No matching sample answers the
// no-data error (code 11, "No data available for the specified predicate.").
class StatisticsQuery : public Query {
 public:
  using Handler = std::function<void(std::optional<Statistics> result, OptionalError error)>;
  StatisticsQuery(const ObjectType* quantityType, std::optional<Predicate> predicate, unsigned options,
                  Handler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::statistics; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  const ObjectType* type_;
  std::optional<Predicate> predicate_;
  unsigned options_;
  Handler handler_;
};

// The length of a statistics bucket. Hours, minutes and seconds are absolute time; days, months
// and years are calendar steps in the device calendar and time zone.
struct IntervalComponents {
  long long year = 0;
  long long month = 0;
  long long day = 0;
  long long hour = 0;
  long long minute = 0;
  long long second = 0;
};

// Statistics per bucket. Bucket k runs from anchor + k*interval to anchor + (k+1)*interval, each
// bound computed from the anchor in the device calendar (so daily buckets follow daylight-saving
// changes and monthly buckets from the 31st end on the last day of shorter months).
//
// A cumulative sample that spans several buckets is shared between them in proportion to the
// time it spends in each; an instantaneous one counts whole in the bucket that holds it. A
// discrete sample belongs to the bucket that holds its start.
// Only buckets with data are built, so the cost follows the data, not the number of buckets.
// Options that do not fit the type's aggregation style answer an invalid-argument error.
class StatisticsCollectionQuery : public Query {
 public:
  using Handler = std::function<void(std::optional<StatisticsCollection> result, OptionalError error)>;
  StatisticsCollectionQuery(const ObjectType* quantityType, std::optional<Predicate> predicate, unsigned options,
                            ns::Date anchorDate, IntervalComponents interval);
  void setInitialResultsHandler(Handler handler) { handler_ = std::move(handler); }

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::statisticsCollection; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  const ObjectType* type_;
  std::optional<Predicate> predicate_;
  unsigned options_;
  ns::Date anchor_;
  IntervalComponents interval_;
  Handler handler_;
};

// Where an anchored query stopped: the store's change sequence number.
struct QueryAnchor {
  std::uint64_t value = 0;
  static QueryAnchor anchorFromValue(std::uint64_t value) { return QueryAnchor{value}; }
};

struct DeletedObject {
  std::string uuid;
};

// What changed after the anchor (all, without one): samples saved and objects deleted, oldest
// change first, at most limit changes (0: all), read from one snapshot. The new anchor is that of
// the last change returned, or the newest change of the store when nothing was cut off.
class AnchoredObjectQuery : public Query {
 public:
  using Handler = std::function<void(std::optional<std::vector<SamplePtr>> samples,
                                     std::optional<std::vector<DeletedObject>> deleted,
                                     std::optional<QueryAnchor> newAnchor, OptionalError error)>;
  AnchoredObjectQuery(const ObjectType* type, std::optional<Predicate> predicate, std::optional<QueryAnchor> anchor,
                      std::size_t limit, Handler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::anchoredObject; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  const ObjectType* type_;
  std::optional<Predicate> predicate_;
  std::optional<QueryAnchor> anchor_;
  std::size_t limit_;
  Handler handler_;
};

// Correlations of a type; with member predicates, only those that have, for every listed member
// type, a member matching its predicate.
class CorrelationQuery : public Query {
 public:
  using Handler =
      std::function<void(std::optional<std::vector<std::shared_ptr<const Correlation>>> results, OptionalError error)>;
  CorrelationQuery(const ObjectType* type, std::optional<Predicate> predicate,
                   std::map<const ObjectType*, Predicate> samplePredicates, Handler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::correlation; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  const ObjectType* type_;
  std::optional<Predicate> predicate_;
  std::map<const ObjectType*, Predicate> samplePredicates_;
  Handler handler_;
};

// The locations of a route, in batches; the last call says done (and carries the last batch).
class WorkoutRouteQuery : public Query {
 public:
  static constexpr std::size_t batchSize = 100;
  using DataHandler = std::function<void(std::optional<std::vector<Location>> locations, bool done, OptionalError error)>;
  WorkoutRouteQuery(std::shared_ptr<const WorkoutRoute> route, DataHandler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::workoutRoute; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  std::shared_ptr<const WorkoutRoute> route_;
  DataHandler handler_;
};

// The beats of a series, one call per beat; the last call says done. A series without beats gets
// one call that says done.
class HeartbeatSeriesQuery : public Query {
 public:
  using DataHandler = std::function<void(double timeSinceSeriesStart, bool precededByGap, bool done, OptionalError error)>;
  HeartbeatSeriesQuery(std::shared_ptr<const HeartbeatSeriesSample> series, DataHandler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::heartbeatSeries; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  std::shared_ptr<const HeartbeatSeriesSample> series_;
  DataHandler handler_;
};

// The voltage measurements of a recording, one call each, then one call that says done.
class ElectrocardiogramQuery : public Query {
 public:
  using DataHandler = std::function<void(std::optional<VoltageMeasurement> measurement, bool done, OptionalError error)>;
  ElectrocardiogramQuery(std::shared_ptr<const Electrocardiogram> electrocardiogram, DataHandler handler);

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::electrocardiogram; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  std::shared_ptr<const Electrocardiogram> ecg_;
  DataHandler handler_;
};

// Activity summaries, oldest day first.
class ActivitySummaryQuery : public Query {
 public:
  using Handler = std::function<void(std::optional<std::vector<ActivitySummary>> summaries, OptionalError error)>;
  ActivitySummaryQuery(std::optional<Predicate> predicate, Handler handler);
  // Told, on the store's queue before the handler is called, the day text of each stored summary
  // that cannot be read (it is left out of the list, with a log line naming it).
  void setUnreadableHandler(std::function<void(const std::string& day)> handler) { unreadable_ = std::move(handler); }

 private:
  testing::QueryKind kind() const override { return testing::QueryKind::activitySummary; }
  void run(detail::StoreCore& core) override;
  void fail(detail::StoreCore& core, OptionalError error) override;
  std::optional<Predicate> predicate_;
  Handler handler_;
  std::function<void(const std::string& day)> unreadable_;
};

}  // namespace hk
