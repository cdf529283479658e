/*
 * Sums quantity samples with HealthKit statistics queries, either as one total for a day or as a
 * list of time buckets with the share of each source. Both methods build a predicate, hand a query
 * to the store and answer later from its handler; options that cannot make a query are answered at
 * once. In the handler the unit is checked first, then the query's outcome, and only then are sums
 * converted. A failed conversion replaces the whole answer, so no partial sums are delivered.
 */
#include "health/RCTVitalhold.h"

#include "health/Predicates.h"
#include "health/SampleRecords.h"
#include "health/SampleTypeNames.h"
#include "health/VitalholdError.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Refuses only a quantity type that cannot be expressed in the unit, for example steps in meters.
// A null type or one of another kind gives no refusal, and the caller goes on to the query's own
// outcome.
std::optional<ns::Error> statisticsQueriesUnitRefusal(const hk::ObjectType* type, const hk::Unit& unit) {
  if (type == nullptr || type->kind() != hk::ObjectKind::quantity || type->isCompatibleWithUnit(unit)) {
    return std::nullopt;
  }
  return health::incompatibleUnitError(*type, unit);
}

// The per-source shares of one bucket that are not exactly 0, in the order the store lists them.
ns::Result<ns::Value> statisticsQueriesSourceShares(const hk::Statistics& bucket, const hk::Unit& unit) {
  ns::Value shares = ns::Value::array();
  for (const hk::Source& source : bucket.sources()) {
    // A source without a sum is left out, while a sum that fails to convert fails the shares of
    // the whole bucket.
    std::optional<hk::Quantity> sum = bucket.sumQuantityForSource(source);
    if (!sum) continue;
    ns::Result<double> value = health::sumInUnit(*sum, unit);
    if (!value) return value.error();
    if (*value == 0) continue;
    shares.push_back(ns::Value{{"sourceId", source.bundleIdentifier}, {"sourceName", source.name}, {"quantity", *value}});
  }
  return shares;
}

}  // namespace

// The completion gets the value, the start, the end and an error. Failures carry the value 0 with
// no dates, and 0 is also a valid total, so a caller has to look at the error to tell them apart.
void RCTVitalhold::fetchSumOfSamplesOnDayForType(const hk::ObjectType* type, const hk::Unit& unit,
                                                 bool includeManuallyAdded, ns::Date day,
                                                 health::DaySumCompletion completion) {
  std::optional<hk::Predicate> dayPredicate = health::predicateForSamplesOnDay(day);
  if (!dayPredicate) {
    if (completion) {
      completion(0, std::nullopt, std::nullopt,
                 health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions, "The day has no calendar range"));
    }
    return;
  }
  std::vector<hk::Predicate> parts{*dayPredicate};
  if (!includeManuallyAdded) parts.push_back(hk::Predicate::predicateForObjectsNotUserEntered());
  auto query = std::make_shared<hk::StatisticsQuery>(
      type, hk::Predicate::andPredicateWithSubpredicates(std::move(parts)), hk::statisticsOptionCumulativeSum,
      [completion, type, unit, day](std::optional<hk::Statistics> result, hk::OptionalError error) {
        if (!completion) return;
        // Comes before the no-data case, so a wrong unit is reported even for a day without
        // samples.
        if (std::optional<ns::Error> refusal = statisticsQueriesUnitRefusal(type, unit)) {
          return completion(0, std::nullopt, std::nullopt, refusal);
        }
        // No sample on the day is no failure: 0, dated with the moment asked about.
        if (health::isNoDataError(error)) return completion(0, day, day, std::nullopt);
        // Neither a result nor an error is taken to mean that reading is not authorized.
        if (!result) {
          return completion(0, std::nullopt, std::nullopt, error ? *error : health::statisticsNotAuthorizedError());
        }
        // Stays 0 when the statistics hold no sum; the dates are then still those of the result.
        double value = 0;
        if (std::optional<hk::Quantity> sum = result->sumQuantity()) {
          ns::Result<double> converted = health::sumInUnit(*sum, unit);
          if (!converted) return completion(0, std::nullopt, std::nullopt, converted.error());
          value = *converted;
        }
        completion(value, result->startDate(), result->endDate(), std::nullopt);
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& unit,
                                                          std::uint64_t period, ns::Date startDate, ns::Date endDate,
                                                          bool ascending, std::uint64_t limit,
                                                          bool includeManuallyAdded,
                                                          health::RecordsCompletion completion) {
  if (!completion) return;
  // Buckets of no length would never advance.
  if (period == 0) {
    return completion(std::nullopt, health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions,
                                                               "period must be a positive number of minutes"));
  }
  // Rounding a NaN or infinite date down leaves it as it is, which would give the buckets no
  // usable anchor.
  if (!std::isfinite(startDate.secondsSince1970) || !std::isfinite(endDate.secondsSince1970)) {
    return completion(std::nullopt,
                      health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions, "The range has no dates"));
  }
  hk::IntervalComponents interval;
  // The option reader gives at most 2^32 - 1 minutes (some eight thousand years); a longer period
  // still covers anything the store can hold.
  interval.minute = static_cast<long long>(std::min<std::uint64_t>(period, UINT32_MAX));
  // Buckets start at the whole second of the start date.
  const ns::Date anchor{std::floor(startDate.secondsSince1970)};
  std::vector<hk::Predicate> parts;
  if (!includeManuallyAdded) parts.push_back(hk::Predicate::predicateForObjectsNotUserEntered());
  // Together the two date conditions keep every sample that touches the range, not just those
  // inside it. For a range from 10:00 to 11:00, a sample from 9:50 to 10:10 is kept and one from
  // 9:00 to 9:59 is not.
  parts.push_back(hk::Predicate::predicateForSamplesWithDateKey(hk::DateKey::endDate, hk::Comparison::greaterOrEqual,
                                                               startDate));
  parts.push_back(
      hk::Predicate::predicateForSamplesWithDateKey(hk::DateKey::startDate, hk::Comparison::lessOrEqual, endDate));
  // Separating by source is what makes the per-source sums available to the shares; the cumulative
  // sum alone gives only the bucket's total.
  auto query = std::make_shared<hk::StatisticsCollectionQuery>(
      type, hk::Predicate::andPredicateWithSubpredicates(std::move(parts)),
      hk::statisticsOptionCumulativeSum | hk::statisticsOptionSeparateBySource, anchor, interval);
  // Everything is captured by value because the handler runs after this method may have returned.
  query->setInitialResultsHandler([completion, type, unit, startDate, endDate, ascending, limit](
                                      std::optional<hk::StatisticsCollection> collection, hk::OptionalError error) {
    if (std::optional<ns::Error> refusal = statisticsQueriesUnitRefusal(type, unit)) {
      return completion(std::nullopt, refusal);
    }
    if (error || !collection) {
      const std::string description = error ? error->localizedDescription() : "no statistics";
      ns::logf("*** An error occurred while calculating the statistics: %@ ***", {description});
      return completion(std::nullopt, error ? *error : health::statisticsNotAuthorizedError());
    }
    const health::HealthDateTexts dates;
    ns::Value records = ns::Value::array();
    // The enumeration block cannot return an error, so it leaves it here and sets `stop` to end
    // the walk.
    std::optional<ns::Error> failure;
    collection->enumerateStatisticsFromDate(startDate, endDate, [&](const hk::Statistics& bucket, bool& stop) {
      std::optional<hk::Quantity> sum = bucket.sumQuantity();
      // A bucket without a sum makes no record, so neighbouring records need not be adjacent in
      // time.
      if (!sum) return;
      ns::Result<double> value = health::sumInUnit(*sum, unit);
      ns::Result<ns::Value> shares = statisticsQueriesSourceShares(bucket, unit);
      if (!value || !shares) {
        failure = !value ? value.error() : shares.error();
        stop = true;
        return;
      }
      records.push_back(ns::Value{{"value", *value},
                                  {"startDate", health::dateValue(dates, bucket.startDate())},
                                  {"endDate", health::dateValue(dates, bucket.endDate())},
                                  {"metadata", std::move(*shares)}});
    });
    // Records gathered before the failure are dropped.
    if (failure) return completion(std::nullopt, failure);
    // Reversing has to come before the cut, so that the limit keeps the first buckets in the
    // requested order: of five buckets, descending with a limit of 2 gives the fifth and the
    // fourth. A limit of 0 keeps them all.
    if (!ascending) health::reverseNSMutableArray(records);
    if (limit != 0 && records.size() > limit) records.erase(records.begin() + static_cast<std::ptrdiff_t>(limit), records.end());
    completion(std::move(records), std::nullopt);
  });
  _initializeHealthStore()->executeQuery(query);
}
