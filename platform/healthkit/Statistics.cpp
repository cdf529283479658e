/*
 * Gathers samples into running accumulators and reads the requested figures back out. A builder
 * fills them through total() and forSource(): discrete samples singly or as ready-made parts,
 * cumulative ones as shares. The getters return an empty optional when the matching option was not
 * asked for or no data came in, and the per-source ones reuse the calculations for the totals. A
 * collection needs its buckets in ascending start order, because its date lookup and early exit
 * rely on it.
 */
#include "platform/healthkit/Statistics.h"

#include <algorithm>
#include <set>

namespace hk {

// The first sample sets both extremes outright, since the zeros they start with are not data:
// otherwise 60 and 80 would give a minimum of 0.
void Statistics::Accumulator::addDiscrete(double value, ns::Date start, ns::Date end, long long anchor) {
  if (count == 0) {
    minimum = maximum = value;
  } else {
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
  }
  total += value;
  ++count;
  any = true;
  considerRecent(value, DateInterval{start, end}, anchor);
}

// A part must stand for at least one sample, because its extremes are merged without looking at
// partCount. A part of 2 samples adding up to 140 and one of 1 sample of 100 give 240 over 3, so
// an average of 80.
void Statistics::Accumulator::addPart(long long partCount, double partSum, double partMinimum, double partMaximum,
                                      double latestValue, DateInterval latestInterval, long long latestAnchor) {
  if (count == 0) {
    minimum = partMinimum;
    maximum = partMaximum;
  } else {
    minimum = std::min(minimum, partMinimum);
    maximum = std::max(maximum, partMaximum);
  }
  total += partSum;
  count += partCount;
  any = true;
  considerRecent(latestValue, latestInterval, latestAnchor);
}

void Statistics::Accumulator::considerRecent(double value, DateInterval interval, long long anchor) {
  const ns::Date start = interval.start, end = interval.end;
  // A negative recentAnchor means nothing has been taken yet, so the first sample wins whatever
  // its dates. With equal dates and anchors 7 and 9, 9 wins whichever arrives first, so samples
  // and parts may come in any order.
  bool later = recentAnchor < 0 || end > recentInterval.end ||
               (end == recentInterval.end && (start > recentInterval.start ||
                                              (start == recentInterval.start && anchor > recentAnchor)));
  if (later) {
    recentValue = value;
    recentInterval = interval;
    recentAnchor = anchor;
  }
}

std::vector<Source> Statistics::sources() const {
  std::vector<Source> out;
  // forSource creates an empty accumulator on first use, so an entry alone does not show that the
  // source contributed data.
  for (const auto& [source, acc] : bySource_)
    if (acc.any) out.push_back(source);
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) {
    return std::tie(a.name, a.bundleIdentifier) < std::tie(b.name, b.bundleIdentifier);
  });
  return out;
}

std::optional<Quantity> Statistics::sum(const Accumulator& a) const {
  // Tests any and not count, because addShare leaves count at 0; a sum of 0 made of real shares is
  // still returned.
  if (!(options_ & statisticsOptionCumulativeSum) || !a.any) return std::nullopt;
  return quantity(a.sum);
}
std::optional<Quantity> Statistics::average(const Accumulator& a) const {
  if (!(options_ & statisticsOptionDiscreteAverage) || a.count == 0) return std::nullopt;
  return quantity(a.total / static_cast<double>(a.count));
}
std::optional<Quantity> Statistics::minimum(const Accumulator& a) const {
  if (!(options_ & statisticsOptionDiscreteMin) || a.count == 0) return std::nullopt;
  return quantity(a.minimum);
}
std::optional<Quantity> Statistics::maximum(const Accumulator& a) const {
  if (!(options_ & statisticsOptionDiscreteMax) || a.count == 0) return std::nullopt;
  return quantity(a.maximum);
}
std::optional<Quantity> Statistics::mostRecent(const Accumulator& a) const {
  if (!(options_ & statisticsOptionDiscreteMostRecent) || a.count == 0) return std::nullopt;
  return quantity(a.recentValue);
}

std::optional<DateInterval> Statistics::mostRecentQuantityDateInterval() const {
  if (!(options_ & statisticsOptionDiscreteMostRecent) || total_.count == 0) return std::nullopt;
  return total_.recentInterval;
}

const Statistics::Accumulator* Statistics::sourceAccumulator(const Source& source) const {
  if (!(options_ & statisticsOptionSeparateBySource)) return nullptr;
  auto it = bySource_.find(source);
  return it == bySource_.end() ? nullptr : &it->second;
}

std::optional<Quantity> Statistics::sumQuantityForSource(const Source& s) const {
  const Accumulator* a = sourceAccumulator(s);
  return a ? sum(*a) : std::nullopt;
}
std::optional<Quantity> Statistics::averageQuantityForSource(const Source& s) const {
  const Accumulator* a = sourceAccumulator(s);
  return a ? average(*a) : std::nullopt;
}
std::optional<Quantity> Statistics::minimumQuantityForSource(const Source& s) const {
  const Accumulator* a = sourceAccumulator(s);
  return a ? minimum(*a) : std::nullopt;
}
std::optional<Quantity> Statistics::maximumQuantityForSource(const Source& s) const {
  const Accumulator* a = sourceAccumulator(s);
  return a ? maximum(*a) : std::nullopt;
}
std::optional<Quantity> Statistics::mostRecentQuantityForSource(const Source& s) const {
  const Accumulator* a = sourceAccumulator(s);
  return a ? mostRecent(*a) : std::nullopt;
}

const Statistics* StatisticsCollection::statisticsForDate(ns::Date date) const {
  // Finds the first bucket starting after the date and steps back one. With buckets 0-100, 100-200
  // and 300-400, date 250 lands on 100-200, and the end check then rejects it because 250 lies in
  // a gap.
  auto it = std::upper_bound(buckets_.begin(), buckets_.end(), date,
                             [](ns::Date d, const Statistics& s) { return d < s.startDate(); });
  if (it == buckets_.begin()) return nullptr;
  --it;
  return date < it->endDate() ? &*it : nullptr;
}

void StatisticsCollection::enumerateStatisticsFromDate(
    ns::Date start, ns::Date end, const std::function<void(const Statistics&, bool& stop)>& visit) const {
  bool stop = false;
  for (const auto& s : buckets_) {
    if (s.endDate() <= start) continue;
    // A bucket starting exactly at end is still visited, while one ending exactly at start was
    // skipped above, since bucket ends are exclusive.
    if (s.startDate() > end) break;
    visit(s, stop);
    if (stop) break;
  }
}

std::vector<Source> StatisticsCollection::sources() const {
  std::set<Source> all;
  for (const auto& s : buckets_)
    for (auto& source : s.sources()) all.insert(source);
  std::vector<Source> out(all.begin(), all.end());
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) {
    return std::tie(a.name, a.bundleIdentifier) < std::tie(b.name, b.bundleIdentifier);
  });
  return out;
}

}  // namespace hk
