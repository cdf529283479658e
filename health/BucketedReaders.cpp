/*
 * Answers two promise calls with one JSON record per day, one for measured quantities and one for
 * sleep. Both check the store and the options first and reject before any query starts. The
 * quantity reader runs one statistics query per underlying type, collects the texts in a locked
 * table and answers once a dispatch group is empty. The sleep reader runs one sample query, sorts
 * the samples into nights by source and sleep type, and reduces each night to a record. Successful
 * answers are delivered on the main queue.
 */
#include "health/BucketSupport.h"
#include "health/BucketedQueryType.h"
#include "health/BucketedSleep.h"
#include "health/RCTVitalhold.h"
#include "platform/dispatch/Group.h"
#include "platform/foundation/Calendar.h"
#include "platform/healthkit/HealthStore.h"

#include <cmath>
#include <map>
#include <mutex>

namespace {

using health::Rejection;

constexpr const char* kInitError = "HEALTHKIT_INIT_ERROR";
constexpr const char* kInvalidOptions = "HEALTHKIT_INVALID_OPTIONS_ERROR";
constexpr const char* kUnexpected = "HEALTHKIT_UNEXPECTED_ERROR";

// Inside the two readers a parameter of the same name hides this helper, so they call it as
// ::reject.
void reject(const rn::RCTPromiseRejectBlock& block, const Rejection& r) { block(r.code, r.message, r.error); }

// The caller's record type as text: itself when it is one, else its JSON form, with whole numbers
// written without a fraction (JavaScript's 42 arrives as the double 42.0).
std::string recordTypeText(const ns::Value& recordType) {
  // Non-text input never matches a record type, so its text serves the error message only: 42.0 is
  // reported as '42' and 1.5 in its JSON form.
  if (recordType.is_string()) return recordType.get<std::string>();
  if (recordType.is_number_float()) {
    // The bound keeps the cast to long long in range. Infinity fails it and NaN fails the
    // comparison with its own truncation, so both fall through to the JSON form.
    const double d = recordType.get<double>();
    if (std::trunc(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return recordType.dump();
}

// Both strict options are set, so a sample that begins before the start or finishes after the end
// is left out, not cut to fit. Either bound may be absent.
std::optional<hk::Predicate> predicateForOptionalRange(std::optional<ns::Date> start, std::optional<ns::Date> end) {
  if (!start && !end) return std::nullopt;
  return hk::Predicate::predicateForSamplesWithStartDate(start, end,
                                                         hk::queryOptionStrictStartDate | hk::queryOptionStrictEndDate);
}

// Copies months and days alone, the two units bucketIntervalFromOptions can produce; another unit
// there would be lost here.
hk::IntervalComponents intervalFrom(const ns::DateComponents& components) {
  hk::IntervalComponents interval;
  interval.month = components.month.value_or(0);
  interval.day = components.day.value_or(0);
  return interval;
}

// What the queries of one quantity call share. The handlers run on the store's queues, possibly
// at once, so every write goes under the lock.
struct QuantityCall {
  std::mutex mutex;
  // A later failure overwrites an earlier one; the call reports a single error.
  std::optional<Rejection> error;
  // Day key, then type index, then value text. The inner map sorts by index, so systolic comes
  // before diastolic whichever query finishes first.
  std::map<std::string, std::map<std::size_t, std::string>> days;
};

}  // namespace

// Each started query is matched by one enter and one leave on the group, and the promise is
// settled in the notify block alone once the checks have passed. Everything a handler needs is
// captured by value, because this method returns before the answers arrive.
void RCTVitalhold::readBucketedQuantity(ns::Value recordType, ns::Value options, rn::RCTPromiseResolveBlock resolve,
                                        rn::RCTPromiseRejectBlock reject) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!store) return reject(kInitError, "HealthKit not initialized");
  const std::string typeText = recordTypeText(recordType);
  std::optional<std::vector<health::BucketedQueryType>> types;
  if (recordType.is_string()) types = health::bucketTypesForRecordType(typeText);
  if (!types) return reject(kInvalidOptions, "No matching record type for '" + typeText + "'");
  std::optional<ns::Date> start = health::bucketDateFromOptions(options, "startTime");
  if (!start) return reject(kInvalidOptions, "Start date must be provided");
  const hk::IntervalComponents interval = intervalFrom(health::bucketIntervalFromOptions(options, "bucketPeriod"));
  const std::optional<ns::Date> end = health::bucketDateFromOptions(options, "endTime");
  const std::optional<hk::Predicate> predicate = predicateForOptionalRange(start, end);
  const std::optional<std::string> unitName = ns::readString(options, "unit");

  auto call = std::make_shared<QuantityCall>();
  dispatch::Group group;
  for (std::size_t index = 0; index < types->size(); ++index) {
    const health::BucketedQueryType type = (*types)[index];
    // Entering before the query starts means a handler that finishes at once cannot leave a group
    // it has not entered.
    group.enter();
    const hk::ObjectType* quantityType = type.quantityType();
    if (quantityType == nullptr) {
      std::lock_guard lock(call->mutex);
      // Queries started in earlier rounds still run to their end; the notify block then finds this
      // error and rejects.
      call->error = Rejection{kUnexpected, "No matching quantity type to " + typeText, std::nullopt};
      group.leave();
      break;
    }
    const hk::Unit unit = type.unitForName(unitName);
    // The start date is also the anchor of the buckets. With a start at 08:00, a daily bucket runs
    // from 08:00 to 08:00 and is keyed by the day on which it begins.
    auto query = std::make_shared<hk::StatisticsCollectionQuery>(quantityType, predicate, type.statisticsOptions(),
                                                                 *start, interval);
    query->setInitialResultsHandler([call, group, type, unit, index, typeText](
                                        std::optional<hk::StatisticsCollection> result,
                                        hk::OptionalError error) mutable {
      if (error || !result) {
        std::lock_guard lock(call->mutex);
        call->error = health::healthQueryError(error, typeText);
      } else {
        // Texts are made outside the lock; only the table writes need it.
        const health::DayKeys keys;
        std::vector<std::pair<std::string, std::string>> values;
        std::optional<ns::Error> failure;
        // One value that cannot be converted fails the whole call and stores nothing from this
        // query, while a bucket without a value is just skipped.
        for (const hk::Statistics& statistics : result->statistics()) {
          ns::Result<std::optional<std::string>> value = type.valueFromStatistics(statistics, unit);
          if (!value) {
            failure = value.error();
            break;
          }
          if (*value) values.emplace_back(keys.dayKeyForDate(statistics.startDate()), std::move(**value));
        }
        std::lock_guard lock(call->mutex);
        if (failure) call->error = health::healthQueryError(failure, typeText);
        else
          for (auto& [day, value] : values) call->days[day][index] = std::move(value);
      }
      // Reached on success and failure alike, after the lock's scope has closed. Without it the
      // promise would never settle.
      group.leave();
    });
    store->executeQuery(query);
  }

  const std::size_t typeCount = types->size();
  group.notify(dispatch::mainQueue(), [call, typeCount, typeText, resolve, reject] {
    // No lock is needed here: the group is empty, so every handler has made its last write.
    if (call->error) return ::reject(reject, *call->error);
    // Written straight from the table: a five-year answer never becomes a tree.
    rn::JSONWriter records(call->days.size() * (72 + typeText.size()));
    records.beginArray();
    std::string joined;
    for (const auto& [day, values] : call->days) {
      // A day needs a value from every type. A day with a systolic but no diastolic value is
      // dropped, since a lone number could not be told apart.
      if (values.size() < typeCount) continue;
      joined.clear();
      // Two values, 120 and 80, become "120/80"; a single value stays as it is.
      for (const auto& [index, value] : values) {
        if (!joined.empty()) joined += "/";
        joined += value;
      }
      health::writeBucketRecord(records, day, typeText, joined);
    }
    records.endArray();
    resolve(std::move(records).finish());
  });
}

namespace {

// Values 3, 4 and 5 are HealthKit's sleep stages and count as staged sleep from OS 16 on. Before
// that, and for 1 or any unknown value, the sleep is unspecified.
health::SleepType classify(long long value, int osMajor) {
  switch (value) {
    case 0:
      return health::SleepType::inBed;
    case 2:
      return health::SleepType::awake;
    case 3:
    case 4:
    case 5:
      return osMajor >= 16 ? health::SleepType::asleep : health::SleepType::asleepUnspecified;
    default:
      return health::SleepType::asleepUnspecified;
  }
}

// Day key -> source bundle identifier -> sleep type -> merged samples.
using NightTable = std::map<std::string, std::map<std::string, health::SleepTypeTable>>;

// Treats a missing list and an empty one alike, so callers test only for null. The pointer leads
// into the table and is valid as long as that list is.
const std::vector<health::SimpleSleepSample>* listOf(const health::SleepTypeTable& table, health::SleepType type) {
  auto it = table.find(type);
  return it == table.end() || it->second.empty() ? nullptr : &it->second;
}

// Builds one reduced table per night and lets computeSleepValue turn it into times. The map order
// makes the records run from the earliest day to the latest.
rn::JSONText sleepRecords(const NightTable& nights, const health::BucketedSleep& sleep) {
  rn::JSONWriter records(nights.size() * 200);
  records.beginArray();
  const ns::DateFormatter timestamps = health::sleepTimestampFormatter();
  for (const auto& [day, sources] : nights) {
    health::SleepTypeTable night;
    // A staged source wins over an unstaged one, so two devices' asleep times never add up.
    for (health::SleepType asleepType : {health::SleepType::asleep, health::SleepType::asleepUnspecified}) {
      // Takes the first source, by bundle identifier, that has this kind of sleep. If a watch app
      // has staged sleep and a phone app only unspecified sleep, the watch app's list is used and
      // the other ignored.
      for (const auto& [source, table] : sources) {
        if (const auto* list = listOf(table, asleepType)) {
          night[asleepType] = *list;
          break;
        }
      }
      if (!night.empty()) break;
    }
    // In-bed samples are gathered from all sources, unlike sleep, and are appended source by
    // source, so the joined list need not be in time order.
    std::vector<health::SimpleSleepSample> inBed;
    for (const auto& [source, table] : sources) {
      if (const auto* list = listOf(table, health::SleepType::inBed)) inBed.insert(inBed.end(), list->begin(), list->end());
    }
    if (!inBed.empty()) night[health::SleepType::inBed] = std::move(inBed);
    const health::SleepValue value = sleep.computeSleepValue(night);
    // A night with no duration and no in-bed times has nothing to report and gets no record.
    if (value.duration == 0 && !value.inBed && !value.outOfBed) continue;
    health::writeSleepRecord(records, timestamps, day, sleep.recordType(), value);
  }
  records.endArray();
  return std::move(records).finish();
}

}  // namespace

void RCTVitalhold::readBucketedSleep(ns::Value options, rn::RCTPromiseResolveBlock resolve,
                                     rn::RCTPromiseRejectBlock reject) {
  std::shared_ptr<hk::HealthStore> store = _initializeHealthStore();
  if (!store) return reject(kInitError, "HealthKit not initialized");
  std::optional<ns::Date> start = health::bucketDateFromOptions(options, "startTime");
  if (!start) return reject(kInvalidOptions, "Start date must be provided");
  // Only "month" is turned away here; other texts have already become one day.
  if (health::bucketIntervalFromOptions(options, "bucketPeriod") != ns::DateComponents::of(ns::CalendarUnit::day, 1)) {
    return reject(kInvalidOptions, "Bucket period is not supported - please use 'day'");
  }
  const std::optional<ns::Date> end = health::bucketDateFromOptions(options, "endTime");
  const std::optional<hk::Predicate> predicate = predicateForOptionalRange(start, end);
  auto sleep = std::make_shared<health::BucketedSleep>("SLEEP");
  const hk::ObjectType* sleepType = hk::ObjectType::categoryTypeForIdentifier("HKCategoryTypeIdentifierSleepAnalysis");
  if (sleepType == nullptr) return reject(kUnexpected, "No matching category type to " + sleep->recordType());

  const ns::Date startDate = *start;
  // The limit of 0 means no limit in HealthKit. Ascending start dates matter because the handler
  // merges each sample into a list built from the earlier ones.
  auto query = std::make_shared<hk::SampleQuery>(
      sleepType, predicate, 0, std::vector<hk::SortDescriptor>{{hk::SortKey::startDate, true}},
      [startDate, sleep, resolve, reject](std::optional<std::vector<hk::SamplePtr>> results, hk::OptionalError error) {
        if (error || !results) return ::reject(reject, health::healthQueryError(error, "sleep"));
        std::vector<const hk::CategorySample*> samples;
        for (const hk::SamplePtr& sample : *results) {
          const auto* category = dynamic_cast<const hk::CategorySample*>(sample.get());
          // One sample of another kind rejects the whole call, before any night is built.
          if (category == nullptr) return ::reject(reject, health::healthQueryError(std::nullopt, "sleep"));
          samples.push_back(category);
        }
        const health::DayKeys keys;
        // The hour of the requested start decides where a night begins: a start at 18:00 sends
        // samples from 19:00 on to the next day's key.
        const int cutoffHour = keys.hourOf(startDate);
        const int osMajor = hk::deviceOSMajorVersion();
        NightTable nights;
        for (const hk::CategorySample* sample : samples) {
          const health::SleepType type = classify(sample->value(), osMajor);
          // Awake samples are dropped before grouping, so they add neither time nor an otherwise
          // empty night.
          if (type == health::SleepType::awake) continue;
          const std::string day = keys.sleepDayKeyForDate(sample->startDate(), cutoffHour);
          auto& list = nights[day][sample->sourceRevision().source.bundleIdentifier][type];
          // Merging happens per night, source and type, so overlapping samples from two apps stay
          // apart at this stage.
          health::appendMergingOverlap(list, {sample->startDate(), sample->endDate(), type});
        }
        rn::JSONText records = sleepRecords(nights, *sleep);
        // The text is moved, not copied, into the block, which must be mutable to move it on to
        // resolve.
        dispatch::mainQueue()->async([resolve, records = std::move(records)]() mutable { resolve(std::move(records)); });
      });
  store->executeQuery(query);
}
