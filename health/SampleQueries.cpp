/*
 * Runs the sample queries behind the read methods and turns their results into answers. Every
 * fetch builds a query sorted by end date and hands it to the health store, so results arrive
 * later in the query's callback. The most recent quantity is answered straight from that callback;
 * the list fetches move on to the global queue to build their records. A failed query is answered
 * directly with the store's error, so a list completion can run in either place and must not count
 * on one queue.
 */
#include "health/RCTVitalhold.h"

#include "health/SampleRecords.h"
#include "health/VitalholdError.h"
#include "platform/dispatch/Queue.h"
#include "platform/healthkit/HealthStore.h"

#include <algorithm>
#include <cstdint>

namespace {

// With ascending false the latest end comes first: of samples ending at 9:00 and 9:30, the 9:30
// one leads. The most recent fetch depends on this, as it asks for one sample only.
std::vector<hk::SortDescriptor> sampleQueriesByEndDate(bool ascending) {
  return {hk::SortDescriptor{hk::SortKey::endDate, ascending}};
}

// The store takes a count; limits beyond it mean "all there is" anyway.
std::size_t sampleQueriesLimit(std::uint64_t limit) {
  // Where size_t has 32 bits, a bare cast would wrap 5,000,000,000 to 705,032,704 and cut the list
  // short; the minimum gives 4,294,967,295 instead.
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
}

// A unit of another dimension than the type's is refused for the whole list, so that an empty
// list always means "no data".
std::optional<ns::Error> sampleQueriesUnitRefusal(const hk::ObjectType* type, const hk::Unit& unit) {
  // The null test has to come first, as the other two read the type. Types that are not quantities
  // have no unit to compare and are let through.
  if (type == nullptr || type->kind() != hk::ObjectKind::quantity || type->isCompatibleWithUnit(unit)) {
    return std::nullopt;
  }
  return health::incompatibleUnitError(*type, unit);
}

// Builds one record per sample, in result order, on the global queue and answers there, every date
// with the answer's one formatter. A sample whose record cannot be built (a value with no finite
// number in the unit asked) is skipped with the store's line naming it, as the store skips a row
// it cannot read; the rest is answered.
template <class Build>
void sampleQueriesDeliverRecords(std::vector<hk::SamplePtr> samples, std::optional<ns::Error> refusal,
                                 health::RecordsCompletion completion, Build build) {
  // The samples and the completion are moved into the task, since the query's callback may have
  // returned before it runs.
  dispatch::globalQueue()->async([samples = std::move(samples), refusal = std::move(refusal),
                                  completion = std::move(completion), build = std::move(build)] {
    // A refusal is answered from the same queue as the records, before any formatter is built.
    if (refusal) return completion(std::nullopt, refusal);
    const health::HealthDateTexts dates;
    ns::Value records = ns::Value::array();
    for (const hk::SamplePtr& sample : samples) {
      if (!sample) continue;
      // The builder has three answers: nothing for a sample of another class, which is passed over
      // silently; an error, which is logged and skipped; or a record. The store has applied the
      // limit by then, so 10 samples with one unreadable give 9 records, not a tenth from further
      // back.
      std::optional<ns::Result<ns::Value>> record = build(dates, *sample);
      if (!record) continue;
      if (!*record) {
        hk::logUnreadableRecord(sample->uuid(), record->error().localizedDescription());
        continue;
      }
      records.push_back(std::move(record->value()));
    }
    completion(std::move(records), std::nullopt);
  });
}

}  // namespace

// Limit 1 and descending end date together make the single result the newest. The quantity is
// handed over without a unit, so converting it is left to the completion.
void RCTVitalhold::fetchMostRecentQuantitySampleOfType(const hk::ObjectType* type,
                                                       std::optional<hk::Predicate> predicate,
                                                       health::MostRecentQuantityCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), 1, sampleQueriesByEndDate(false),
      [completion](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        // No result list means the query failed; the three empty values travel with the store's
        // error.
        if (!results) return completion(std::nullopt, std::nullopt, std::nullopt, error);
        for (const hk::SamplePtr& sample : *results) {
          // A null pointer or a sample of another class gives null here and is passed over.
          if (const auto* quantity = dynamic_cast<const hk::QuantitySample*>(sample.get())) {
            return completion(quantity->quantity(), quantity->startDate(), quantity->endDate(), error);
          }
        }
        // Reached with an empty list: no quantity and no dates, along with whatever error the
        // store gave. A completion has to handle missing values even when there is no error.
        completion(std::nullopt, std::nullopt, std::nullopt, error);
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::fetchQuantitySamplesOfType(const hk::ObjectType* type, const hk::Unit& unit,
                                              std::optional<hk::Predicate> predicate, bool ascending,
                                              std::uint64_t limit, health::RecordsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), sampleQueriesLimit(limit), sampleQueriesByEndDate(ascending),
      [completion, type, unit](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        // The unit is checked once against the type, not per sample. A mismatch then gives one
        // error for the list instead of a log line for each sample and an empty answer.
        sampleQueriesDeliverRecords(std::move(*results), sampleQueriesUnitRefusal(type, unit), completion,
                                    [unit](const health::HealthDateTexts& dates,
                                           const hk::Sample& sample) -> std::optional<ns::Result<ns::Value>> {
                                      const auto* quantity = dynamic_cast<const hk::QuantitySample*>(&sample);
                                      if (quantity == nullptr) return std::nullopt;
                                      return health::quantitySampleRecord(dates, *quantity, unit);
                                    });
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::fetchSamplesOfType(const hk::ObjectType* type, const hk::Unit& unit,
                                      std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit,
                                      health::RecordsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), sampleQueriesLimit(limit), sampleQueriesByEndDate(ascending),
      [completion, type, unit](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        // Types are compared by address, so this relies on workoutType giving the same object each
        // time. The result is kept for the builder, which picks the record's shape by it.
        const bool workouts = type == hk::ObjectType::workoutType();
        sampleQueriesDeliverRecords(
            std::move(*results), workouts ? std::nullopt : sampleQueriesUnitRefusal(type, unit), completion,
            [unit, workouts](const health::HealthDateTexts& dates,
                             const hk::Sample& sample) -> std::optional<ns::Result<ns::Value>> {
              if (workouts) {
                const auto* workout = dynamic_cast<const hk::Workout*>(&sample);
                if (workout == nullptr) return std::nullopt;
                // A workout record cannot fail, as missing totals become 0, so it is wrapped as a
                // good result to fit the builder's return type.
                return ns::Result<ns::Value>(health::workoutRecord(dates, *workout));
              }
              const auto* quantity = dynamic_cast<const hk::QuantitySample*>(&sample);
              if (quantity == nullptr) return std::nullopt;
              return health::generalQuantityRecord(dates, *quantity, unit);
            });
      });
  _initializeHealthStore()->executeQuery(query);
}

// The unit is left unnamed because nothing here converts a value: each record carries the
// correlation itself with its two dates already as text.
void RCTVitalhold::fetchCorrelationSamplesOfType(const hk::ObjectType* type, const hk::Unit& /*unit*/,
                                                 std::optional<hk::Predicate> predicate, bool ascending,
                                                 std::uint64_t limit, health::CorrelationsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), sampleQueriesLimit(limit), sampleQueriesByEndDate(ascending),
      [completion](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        dispatch::globalQueue()->async([completion, samples = std::move(*results)] {
          const health::HealthDateTexts dates;
          std::vector<health::CorrelationRecord> records;
          records.reserve(samples.size());
          for (const hk::SamplePtr& sample : samples) {
            // The cast shares ownership, so the correlation stays alive in the record after the
            // sample list is gone. Samples of another class are left out without a log line.
            auto correlation = std::dynamic_pointer_cast<const hk::Correlation>(sample);
            if (!correlation) continue;
            records.push_back(health::CorrelationRecord{correlation, health::dateValue(dates, correlation->startDate()),
                                                        health::dateValue(dates, correlation->endDate())});
          }
          completion(std::move(records), std::nullopt);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}
