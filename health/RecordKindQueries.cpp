/*
 * Reads sleep samples, clinical records and activity summaries from the health store and turns
 * each result into a list of JSON-like records. Each fetcher builds a query whose handler does the
 * conversion, then hands it to the store that _initializeHealthStore() supplies. A failed query is
 * answered straight from the handler, while a successful one moves its results to the global
 * queue, where the records are built and the completion is called. The helpers above the fetchers
 * hold no state, so blocks on different threads can use them at once.
 */
#include "health/RCTVitalhold.h"

#include "health/SampleRecords.h"
#include "health/VitalholdError.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// Sleep samples, clinical records and activity summaries.

namespace {

// The position is the raw category value, so the order must not change: 0 gives INBED, 3 gives
// CORE and 5 gives REM.
constexpr std::array<const char*, 6> kSleepValueNames{"INBED", "ASLEEP", "AWAKE", "CORE", "DEEP", "REM"};

std::string sleepValueName(long long raw) {
  // Both bounds are tested before the cast, because a negative value would turn into a huge index.
  // With six names, 6 is the first value too high and gives UNKNOWN.
  if (raw < 0 || raw >= static_cast<long long>(kSleepValueNames.size())) return "UNKNOWN";
  return kSleepValueNames[static_cast<std::size_t>(raw)];
}

// Matters only where size_t is narrower than 64 bits: a larger limit is held at SIZE_MAX instead
// of being cut to its low bits. Zero passes through unchanged.
std::size_t recordKindLimit(std::uint64_t limit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX));
}

std::vector<hk::SortDescriptor> recordKindByEndDate(bool ascending) {
  return {hk::SortDescriptor{hk::SortKey::endDate, ascending}};
}

// The fields that sleep and clinical records share; the caller adds its own to the returned value.
// The date texts are passed in so that one instance serves a whole list.
ns::Value recordKindStart(const health::HealthDateTexts& dates, const hk::Sample& sample) {
  const hk::Source& source = sample.sourceRevision().source;
  return ns::Value{{"id", sample.uuid()},
                   {"sourceName", source.name},
                   {"sourceId", source.bundleIdentifier},
                   {"startDate", health::dateValue(dates, sample.startDate())},
                   {"endDate", health::dateValue(dates, sample.endDate())}};
}

const char* fhirReleaseText(hk::FHIRRelease release) {
  switch (release) {
    case hk::FHIRRelease::dstu2:
      return "DSTU2";
    case hk::FHIRRelease::r4:
      return "R4";
    case hk::FHIRRelease::unknown:
      // Leaves the switch for the shared return below, which also covers a value that matches no
      // enumerator.
      break;
  }
  return "Unknown";
}

// Truncated toward zero; a value beyond 32 bits (or not a number) is held at the nearest bound
// rather than converted out of range.
std::int32_t summaryInteger(const hk::Quantity& quantity, const hk::Unit& unit) {
  ns::Result<double> value = quantity.doubleValueForUnit(unit);
  // A quantity that cannot be expressed in the unit counts as 0, and so does NaN, which would pass
  // both bound checks below and reach the cast.
  if (!value || std::isnan(*value)) return 0;
  const double truncated = std::trunc(*value);
  // Both bounds are exact as doubles, so the final cast only sees values that fit: 412.9 gives
  // 412, and 3000000000 gives 2147483647.
  if (truncated <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (truncated >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(truncated);
}

ns::Value activitySummaryRecord(const hk::ActivitySummary& summary) {
  return ns::Value{{"activeEnergyBurned", summaryInteger(summary.activeEnergyBurned, hk::Unit::kilocalorieUnit())},
                   {"activeEnergyBurnedGoal", summaryInteger(summary.activeEnergyBurnedGoal, hk::Unit::kilocalorieUnit())},
                   {"appleExerciseTime", summaryInteger(summary.appleExerciseTime, hk::Unit::minuteUnit())},
                   {"appleExerciseTimeGoal", summaryInteger(summary.appleExerciseTimeGoal, hk::Unit::minuteUnit())},
                   {"appleStandHours", summaryInteger(summary.appleStandHours, hk::Unit::countUnit())},
                   {"appleStandHoursGoal", summaryInteger(summary.appleStandHoursGoal, hk::Unit::countUnit())}};
}

// Splits a date into the calendar day that the summary predicate takes. In a Gregorian calendar, 5
// March 2024 becomes era 1, year 2024, month 3, day 5.
std::optional<hk::DayComponents> summaryDay(const ns::Calendar& calendar, ns::Date date) {
  std::optional<ns::DateComponents> parts =
      calendar.components({ns::CalendarUnit::era, ns::CalendarUnit::year, ns::CalendarUnit::month, ns::CalendarUnit::day},
                          date);
  // One missing part voids the whole day, so the dereferences below always have a value.
  if (!parts || !parts->era || !parts->year || !parts->month || !parts->day) return std::nullopt;
  return hk::DayComponents{static_cast<int>(*parts->era), static_cast<int>(*parts->year),
                           static_cast<int>(*parts->month), static_cast<int>(*parts->day)};
}

}  // namespace

void RCTVitalhold::fetchSleepCategorySamplesForPredicate(std::optional<hk::Predicate> predicate, std::uint64_t limit,
                                                         bool ascending, health::RecordsCompletion completion) {
  const hk::ObjectType* type = hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), recordKindLimit(limit), recordKindByEndDate(ascending),
      [completion](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        // Tested inside the handler, so an empty completion skips the conversion but not the
        // query.
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        // The block can outlive this handler, so it owns what it uses: the samples are moved in,
        // and the completion and error are copied.
        dispatch::globalQueue()->async([completion, samples = std::move(*results), error] {
          const health::HealthDateTexts dates;
          ns::Value records = ns::Value::array();
          for (const hk::SamplePtr& sample : samples) {
            const auto* category = dynamic_cast<const hk::CategorySample*>(sample.get());
            // A sample of another class is skipped without an error, so the list can be shorter
            // than the query's result.
            if (category == nullptr) continue;
            ns::Value record = recordKindStart(dates, *category);
            record["value"] = sleepValueName(category->value());
            records.push_back(std::move(record));
          }
          completion(std::move(records), error);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::fetchClinicalRecordsOfType(const hk::ObjectType* type, std::optional<hk::Predicate> predicate,
                                              bool ascending, std::uint64_t limit,
                                              health::RecordsCompletion completion) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), recordKindLimit(limit), recordKindByEndDate(ascending),
      [completion](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        dispatch::globalQueue()->async([completion, samples = std::move(*results), error] {
          const health::HealthDateTexts dates;
          ns::Value records = ns::Value::array();
          for (const hk::SamplePtr& sample : samples) {
            const auto* clinical = dynamic_cast<const hk::ClinicalRecord*>(sample.get());
            if (clinical == nullptr) continue;
            const hk::FHIRResource& resource = clinical->fhirResource();
            // The last argument turns parse exceptions off; bad JSON comes back as a discarded
            // value, tested next.
            ns::Value data = ns::Value::parse(resource.data, nullptr, false);
            if (data.is_discarded()) {
              // Returning here drops the records built so far and keeps the completion from being
              // called a second time at the end of the block.
              return completion(std::nullopt,
                                health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions,
                                                           "The FHIR data of record " + clinical->uuid() +
                                                               " is not valid JSON"));
            }
            ns::Value record = recordKindStart(dates, *clinical);
            record["displayName"] = clinical->displayName();
            record["fhirData"] = std::move(data);
            record["fhirRelease"] = fhirReleaseText(resource.fhirVersion.fhirRelease());
            record["fhirVersion"] = resource.fhirVersion.stringRepresentation;
            records.push_back(std::move(record));
          }
          completion(std::move(records), error);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}

void RCTVitalhold::fetchActivitySummary(std::optional<ns::Date> startDate, ns::Date endDate,
                                        health::RecordsCompletion completion) {
  // An empty completion ends the call before a query is built or the store is touched.
  if (!completion) return;
  const ns::Calendar calendar = ns::Calendar::current();
  std::optional<hk::DayComponents> end = summaryDay(calendar, endDate);
  // No start reads every day up to the end's.
  std::optional<hk::DayComponents> start = startDate ? summaryDay(calendar, *startDate) : hk::DayComponents{1, 1, 1, 1};
  // This refusal is answered at once on the caller's thread, before any query runs. A missing
  // start never causes it, since the first day of era 1 stands in.
  if (!start || !end) {
    return completion(std::nullopt, health::makeVitalholdError(health::VitalholdErrorCode::invalidOptions,
                                                               "The range has no calendar days"));
  }
  auto query = std::make_shared<hk::ActivitySummaryQuery>(
      hk::Predicate::predicateForActivitySummariesBetweenStartDateComponents(*start, *end),
      [completion](std::optional<std::vector<hk::ActivitySummary>> summaries, hk::OptionalError error) {
        // Missing summaries count as a failure even without an error; the completion then gets
        // neither a list nor an error.
        if (error || !summaries) {
          ns::logf("*** An error occurred while fetching the summary: %@ ***",
                   {error ? error->localizedDescription() : "(null)"});
          return completion(std::nullopt, error);
        }
        // The error is not captured, as it is known to be empty here. No summaries at all gives an
        // empty list.
        dispatch::globalQueue()->async([completion, summaries = std::move(*summaries)] {
          ns::Value records = ns::Value::array();
          for (const hk::ActivitySummary& summary : summaries) records.push_back(activitySummaryRecord(summary));
          completion(std::move(records), std::nullopt);
        });
      });
  _initializeHealthStore()->executeQuery(query);
}
