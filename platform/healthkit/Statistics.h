#pragma once

#include "platform/foundation/Clock.h"
#include "platform/healthkit/Objects.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace hk {

enum StatisticsOptions : unsigned {
  statisticsOptionNone = 0,
  statisticsOptionSeparateBySource = 1,
  statisticsOptionDiscreteAverage = 2,
  statisticsOptionDiscreteMin = 4,
  statisticsOptionDiscreteMax = 8,
  statisticsOptionCumulativeSum = 16,
  statisticsOptionDiscreteMostRecent = 32,
};

struct DateInterval {
  ns::Date start;
  ns::Date end;
};

// What the store computes over a set of samples. Values are kept in the type's own unit.
//
//   sum          cumulative types: the sum of the samples' values (in a collection, each sample's
//                share of the bucket, see StatisticsCollectionQuery);
//   average      discrete types: the plain arithmetic mean of the samples' values (not weighted by
//                time);
//   minimum/maximum of the samples' values;
//   most recent  the sample with the latest end date (ties: the later start, then the one saved
//                last), with its date interval.
// Sources are listed by name, then bundle identifier.
class Statistics {
 public:
  struct Accumulator {
    double sum = 0;
    double total = 0;
    long long count = 0;
    double minimum = 0;
    double maximum = 0;
    double recentValue = 0;
    DateInterval recentInterval;
    long long recentAnchor = -1;
    bool any = false;
    void addDiscrete(double value, ns::Date start, ns::Date end, long long anchor);
    // Adds what several samples came to at once: their count, sum, extremes and most recent one.
    void addPart(long long partCount, double partSum, double partMinimum, double partMaximum, double latestValue,
                 DateInterval latestInterval, long long latestAnchor);
    void addShare(double share) {
      sum += share;
      any = true;
    }

   private:
    void considerRecent(double value, DateInterval interval, long long anchor);
  };

  Statistics(const ObjectType* type, ns::Date start, ns::Date end, unsigned options)
      : type_(type), start_(start), end_(end), options_(options) {}

  const ObjectType* quantityType() const { return type_; }
  ns::Date startDate() const { return start_; }
  ns::Date endDate() const { return end_; }
  std::vector<Source> sources() const;

  std::optional<Quantity> sumQuantity() const { return sum(total_); }
  std::optional<Quantity> averageQuantity() const { return average(total_); }
  std::optional<Quantity> minimumQuantity() const { return minimum(total_); }
  std::optional<Quantity> maximumQuantity() const { return maximum(total_); }
  std::optional<Quantity> mostRecentQuantity() const { return mostRecent(total_); }
  std::optional<DateInterval> mostRecentQuantityDateInterval() const;

  std::optional<Quantity> sumQuantityForSource(const Source& source) const;
  std::optional<Quantity> averageQuantityForSource(const Source& source) const;
  std::optional<Quantity> minimumQuantityForSource(const Source& source) const;
  std::optional<Quantity> maximumQuantityForSource(const Source& source) const;
  std::optional<Quantity> mostRecentQuantityForSource(const Source& source) const;

  // For the store while it builds the statistics.
  Accumulator& total() { return total_; }
  Accumulator& forSource(const Source& source) { return bySource_[source]; }
  bool hasData() const { return total_.any; }

 private:
  std::optional<Quantity> sum(const Accumulator& a) const;
  std::optional<Quantity> average(const Accumulator& a) const;
  std::optional<Quantity> minimum(const Accumulator& a) const;
  std::optional<Quantity> maximum(const Accumulator& a) const;
  std::optional<Quantity> mostRecent(const Accumulator& a) const;
  const Accumulator* sourceAccumulator(const Source& source) const;
  Quantity quantity(double v) const { return Quantity::quantityWithUnit(type_->canonicalUnit(), v); }

  const ObjectType* type_;
  ns::Date start_, end_;
  unsigned options_;
  Accumulator total_;
  std::map<Source, Accumulator> bySource_;
};

// Statistics per time bucket. Only buckets that hold data exist.
class StatisticsCollection {
 public:
  explicit StatisticsCollection(std::vector<Statistics> buckets) : buckets_(std::move(buckets)) {}
  // The buckets with data, oldest first.
  const std::vector<Statistics>& statistics() const { return buckets_; }
  // The bucket that contains the date, when it holds data.
  const Statistics* statisticsForDate(ns::Date date) const;
  // Visits, oldest first, the buckets with data from the one that contains start to the one that
  // contains end. Empty buckets are not visited: a caller that wants them counts the gaps itself.
  void enumerateStatisticsFromDate(ns::Date start, ns::Date end,
                                   const std::function<void(const Statistics&, bool& stop)>& visit) const;
  std::vector<Source> sources() const;

 private:
  std::vector<Statistics> buckets_;
};

}  // namespace hk
