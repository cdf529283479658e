/*
 * Runs cumulative-sum statistics queries and delivers either today's total or a list of daily
 * totals. Both paths first refuse a type that does not fit the unit, then build a predicate, start
 * a query and convert the sums in its handler. The two collection fetchers share one runner that
 * produces plain buckets, and differ in the unit they pass and in how they shape the records.
 * Results arrive through completions, and the handlers copy what they need because they can run
 * after the fetcher has returned.
 */
#include "health/RCTVitalhold.h"

#include "health/HealthDates.h"
#include "health/Predicates.h"
#include "health/SampleRecords.h"
#include "health/SampleTypeNames.h"
#include "health/VitalholdError.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The statistics fetchers that read "today" from the clock: the sum of today, and daily buckets
// anchored at today's local midnight.

namespace {

// A type that cannot be read in the unit is refused before any bucket is made.
std::optional<ns::Error> dailyStatisticsUnitRefusal(const hk::ObjectType* type, const hk::Unit& unit) {
  // The null test has to come first, since the later checks and the error text dereference the
  // type.
  if (type == nullptr) return health::typeUnavailableError("(none)");
  // The kind is tested before the unit, so a category or correlation type is refused without being
  // asked about units. A volume type requested in counts, for instance, fails the second test.
  if (type->kind() != hk::ObjectKind::quantity || !type->isCompatibleWithUnit(unit)) {
    return health::incompatibleUnitError(*type, unit);
  }
  return std::nullopt;
}

// One bucket of a daily collection: its dates and its sum in the unit.
struct DailyBucket {
  ns::Date start;
  ns::Date end;
  double value = 0;
};
using DailyBucketsCompletion = std::function<void(std::optional<std::vector<DailyBucket>> buckets, hk::OptionalError)>;

// Midnight of today in the device calendar: today's year, month and day at hour 0.
std::optional<ns::Date> dailyStatisticsTodayMidnight() {
  // The result is empty when the calendar cannot split the current time or cannot build a date
  // from the parts; the caller has to check it before using it as an anchor.
  const ns::Calendar calendar = ns::Calendar::current();
  std::optional<ns::DateComponents> today =
      calendar.components(ns::CalendarUnits{ns::CalendarUnit::year, ns::CalendarUnit::month, ns::CalendarUnit::day},
                          ns::Clock::now());
  if (!today) return std::nullopt;
  ns::DateComponents midnight;
  midnight.year = today->year;
  midnight.month = today->month;
  midnight.day = today->day;
  midnight.hour = 0;
  return calendar.dateFromComponents(midnight);
}

// The daily buckets with a sum from the start to the end, oldest first, manually added samples
// left out. A failed query is logged and answered with its error.
void runDailyCollection(const std::shared_ptr<hk::HealthStore>& store, const hk::ObjectType* type,
                        const hk::Unit& unit, ns::Date startDate, ns::Date endDate,
                        DailyBucketsCompletion completion) {
  // Each path that delivers no buckets delivers an error with it, which lets the fetchers pass the
  // pair on without inventing an error of their own.
  if (std::optional<ns::Error> refusal = dailyStatisticsUnitRefusal(type, unit)) {
    return completion(std::nullopt, refusal);
  }
  const std::optional<ns::Date> anchor = dailyStatisticsTodayMidnight();
  // Not-a-number and infinite dates are stopped here, before they reach the predicates or the
  // enumeration.
  if (!anchor || !std::isfinite(startDate.secondsSince1970) || !std::isfinite(endDate.secondsSince1970)) {
    return completion(std::nullopt,
                      health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions, "The range has no dates"));
  }
  // The anchor fixes where day boundaries fall, not where the range begins: with one-day steps
  // from today's midnight, earlier buckets also run from midnight to midnight, even if startDate
  // is at 15:00.
  hk::IntervalComponents interval;
  interval.day = 1;
  // The two date conditions together are an overlap test. A sample from 23:50 to 00:10 still
  // matches a range starting at 00:00, because it ends after the start; requiring it to start
  // inside the range would drop it.
  std::vector<hk::Predicate> parts{
      hk::Predicate::predicateForObjectsNotUserEntered(),
      hk::Predicate::predicateForSamplesWithDateKey(hk::DateKey::endDate, hk::Comparison::greaterOrEqual, startDate),
      hk::Predicate::predicateForSamplesWithDateKey(hk::DateKey::startDate, hk::Comparison::lessOrEqual, endDate)};
  auto query = std::make_shared<hk::StatisticsCollectionQuery>(
      type, hk::Predicate::andPredicateWithSubpredicates(std::move(parts)), hk::statisticsOptionCumulativeSum,
      *anchor, interval);
  query->setInitialResultsHandler([completion, unit, startDate, endDate](
                                      std::optional<hk::StatisticsCollection> collection, hk::OptionalError error) {
    // A missing collection without an error is also a failure, and gets a not-authorized error so
    // that the completion has something to report.
    if (error || !collection) {
      const std::string description = error ? error->localizedDescription() : "no statistics";
      ns::logf("*** An error occurred while calculating the statistics: %@ ***", {description});
      return completion(std::nullopt, error ? *error : health::statisticsNotAuthorizedError());
    }
    std::vector<DailyBucket> buckets;
    std::optional<ns::Error> failure;
    // The inner lambda captures by reference, which relies on the enumeration finishing before
    // this handler goes on to read the buckets and the failure.
    collection->enumerateStatisticsFromDate(startDate, endDate, [&](const hk::Statistics& bucket, bool& stop) {
      std::optional<hk::Quantity> sum = bucket.sumQuantity();
      // A day without a sum is skipped, not reported as 0, so the list can have gaps between
      // dates.
      if (!sum) return;
      ns::Result<double> value = health::sumInUnit(*sum, unit);
      // One failed conversion ends the enumeration and discards the buckets collected so far;
      // callers get a full list or an error, not part of one.
      if (!value) {
        failure = value.error();
        stop = true;
        return;
      }
      buckets.push_back(DailyBucket{bucket.startDate(), bucket.endDate(), *value});
    });
    if (failure) return completion(std::nullopt, failure);
    completion(std::move(buckets), std::nullopt);
  });
  store->executeQuery(query);
}

std::string dailyStatisticsNumberText(double value) {
  char text[64];
  // Used for the log line only. The format gives six decimals, so 3 becomes "3.000000", and text
  // longer than the buffer is cut rather than written past its end.
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

void RCTVitalhold::fetchSumOfSamplesTodayForType(const hk::ObjectType* type, const hk::Unit& unit,
                                                 health::SumCompletion completion) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  std::optional<ns::Error> refusal = dailyStatisticsUnitRefusal(type, unit);
  std::optional<hk::Predicate> today = health::predicateForSamplesOnDay(ns::Clock::now());
  // The unit refusal takes precedence, and the missing day range is reported only when the type is
  // fine. Past the check below, today is known to hold a predicate.
  if (!refusal && !today) {
    refusal = health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions, "The day has no calendar range");
  }
  if (refusal) {
    // The completion may be empty, so it is tested both here and inside the query handler; calling
    // an empty std::function would throw.
    if (completion) completion(0, refusal);
    return;
  }
  auto query = std::make_shared<hk::StatisticsQuery>(
      type, std::move(today), hk::statisticsOptionCumulativeSum,
      [completion, unit](std::optional<hk::Statistics> result, hk::OptionalError error) {
        if (!completion) return;
        // The total stays 0 when there is no result or no sum. The query's own error is passed
        // along with it, so a caller must look at the error before trusting a 0.
        double value = 0;
        if (result) {
          if (std::optional<hk::Quantity> sum = result->sumQuantity()) {
            ns::Result<double> converted = health::sumInUnit(*sum, unit);
            if (!converted) return completion(0, converted.error());
            value = *converted;
          }
        }
        completion(value, error);
      });
  store->executeQuery(query);
}

void RCTVitalhold::fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& /*unit*/,
                                                          ns::Date startDate, ns::Date endDate,
                                                          health::RecordsCompletion completion) {
  // Without a completion nobody could receive the buckets, so no query is started.
  if (!completion) return;
  // This form reads every bucket as a count, whatever unit it is given.
  runDailyCollection(_initializeHealthStore(), type, hk::Unit::countUnit(), startDate, endDate,
                     [completion](std::optional<std::vector<DailyBucket>> buckets, hk::OptionalError error) {
                       if (!buckets) return completion(std::nullopt, error);
                       const health::HealthDateTexts dates;
                       ns::Value records = ns::Value::array();
                       for (const DailyBucket& bucket : *buckets) {
                         // The date is kept in a variable because it is used twice: the log reads
                         // it first, and only then is it moved into the record. Swapping these
                         // steps would log a moved-from value.
                         ns::Value start = health::dateValue(dates, bucket.start);
                         ns::logf("%@: %@", {start.is_string() ? start.get<std::string>() : std::string("(null)"),
                                             dailyStatisticsNumberText(bucket.value)});
                         // Each record is a two-element array, start then sum, unlike the keyed
                         // objects of the overload below.
                         records.push_back(ns::Value::array({std::move(start), bucket.value}));
                       }
                       completion(std::move(records), std::nullopt);
                     });
}

void RCTVitalhold::fetchCumulativeSumStatisticsCollection(const hk::ObjectType* type, const hk::Unit& unit,
                                                          ns::Date startDate, ns::Date endDate, bool ascending,
                                                          std::uint64_t limit, health::RecordsCompletion completion) {
  if (!completion) return;
  // The caller's unit is used here, and it is checked in the runner before any query is made.
  runDailyCollection(_initializeHealthStore(), type, unit, startDate, endDate,
                     [completion, ascending, limit](std::optional<std::vector<DailyBucket>> buckets,
                                                    hk::OptionalError error) {
                       if (!buckets) return completion(std::nullopt, error);
                       const health::HealthDateTexts dates;
                       ns::Value records = ns::Value::array();
                       for (const DailyBucket& bucket : *buckets) {
                         records.push_back(ns::Value{{"value", bucket.value},
                                                     {"startDate", health::dateValue(dates, bucket.start)},
                                                     {"endDate", health::dateValue(dates, bucket.end)}});
                       }
                       // Buckets arrive oldest first, so reversing must come before trimming. With
                       // buckets for Monday to Sunday and a limit of 3, descending order keeps
                       // Sunday, Saturday and Friday; trimming first would leave Wednesday,
                       // Tuesday and Monday.
                       if (!ascending) health::reverseNSMutableArray(records);
                       // A limit of 0 keeps everything, and a limit at or above the size leaves
                       // the list alone, so the iterator below stays inside the array.
                       if (limit != 0 && records.size() > limit) {
                         records.erase(records.begin() + static_cast<std::ptrdiff_t>(limit), records.end());
                       }
                       completion(std::move(records), std::nullopt);
                     });
}
