#include "health/RCTVitalhold.h"

#include "health/SampleRecords.h"

#include <algorithm>
#include <mutex>

namespace {

// Room made up front for a series' announced count, capped so that a damaged count cannot ask
// for a huge allocation.
constexpr std::size_t kSeriesReserveCap = 1 << 16;

// One read of many series: every record, each one's list, and how many are done. The per-sample
// queries answer at the same time, so everything here goes under the lock; exactly one answer
// leaves, after the last series is done or at the first failure.
struct SeriesFanOut {
  std::mutex mutex;
  std::shared_ptr<hk::HealthStore> store;
  const char* listKey = "";
  ns::Value records = ns::Value::array();
  std::vector<ns::Value> lists;
  std::vector<std::size_t> expected;
  std::vector<std::shared_ptr<hk::Query>> queries;
  std::size_t finished = 0;
  bool answered = false;
  health::RecordsCompletion completion;
};

// One data-handler call of series `index`: an item to append (or none), whether the series is
// done, and the inner query's error.
void seriesFanOutReceive(const std::shared_ptr<SeriesFanOut>& fan, std::size_t index, std::optional<ns::Value> item,
                         bool done, const hk::OptionalError& error) {
  health::RecordsCompletion answer;
  std::optional<ns::Value> records;
  std::vector<std::shared_ptr<hk::Query>> queries;
  {
    std::lock_guard lock(fan->mutex);
    if (fan->answered) return;
    if (!error) {
      if (item && fan->lists[index].size() < fan->expected[index]) fan->lists[index].push_back(std::move(*item));
      if (!done) return;
      fan->records[index][fan->listKey] = std::move(fan->lists[index]);
      if (++fan->finished < fan->lists.size()) return;
      records = std::move(fan->records);
    }
    fan->answered = true;
    answer = std::move(fan->completion);
    // Dropping the queries also ends the cycle query -> handler -> fan-out.
    queries.swap(fan->queries);
  }
  if (error) {
    for (const auto& query : queries) fan->store->stopQuery(query);
  }
  const hk::OptionalError failure = records ? hk::OptionalError() : error;
  if (answer) answer(std::move(records), failure);
}

// Runs the sample query of a series type, then one inner query per sample made by `start`
// (sample, index, fan-out), and answers once with the records.
template <class SampleClass, class CountOf, class MakeRecord, class StartInner>
void seriesFanOutRun(const std::shared_ptr<hk::HealthStore>& store, const hk::ObjectType* type,
                     std::optional<hk::Predicate> predicate, bool ascending, std::uint64_t limit, const char* listKey,
                     health::RecordsCompletion completion, CountOf countOf, MakeRecord makeRecord,
                     StartInner startInner) {
  auto query = std::make_shared<hk::SampleQuery>(
      type, std::move(predicate), static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)),
      std::vector<hk::SortDescriptor>{{hk::SortKey::endDate, ascending}},
      [store, listKey, completion, countOf, makeRecord, startInner](std::optional<std::vector<hk::SamplePtr>> results,
                                                           hk::OptionalError error) {
        if (!completion) return;
        if (!results) return completion(std::nullopt, error);
        std::vector<std::shared_ptr<const SampleClass>> samples;
        for (const hk::SamplePtr& sample : *results) {
          if (auto typed = std::dynamic_pointer_cast<const SampleClass>(sample)) samples.push_back(std::move(typed));
        }
        if (samples.empty()) return completion(ns::Value::array(), std::nullopt);
        auto fan = std::make_shared<SeriesFanOut>();
        fan->store = store;
        fan->listKey = listKey;
        fan->completion = completion;
        const health::HealthDateTexts dates;
        for (const auto& sample : samples) {
          fan->records.push_back(makeRecord(dates, *sample));
          const std::size_t count = countOf(*sample);
          ns::Value list = ns::Value::array();
          list.get_ref<ns::Value::array_t&>().reserve(std::min(count, kSeriesReserveCap));
          fan->lists.push_back(std::move(list));
          fan->expected.push_back(count);
        }
        std::vector<std::shared_ptr<hk::Query>> inner;
        for (std::size_t index = 0; index < samples.size(); ++index) inner.push_back(startInner(samples[index], index, fan));
        {
          std::lock_guard lock(fan->mutex);
          if (!fan->answered) fan->queries = inner;
        }
        for (const auto& innerQuery : inner) store->executeQuery(innerQuery);
      });
  store->executeQuery(query);
}

}  // namespace

void RCTVitalhold::fetchHeartbeatSeriesSamples(std::optional<hk::Predicate> predicate, bool ascending,
                                               std::uint64_t limit, health::RecordsCompletion completion) {
  seriesFanOutRun<hk::HeartbeatSeriesSample>(
      _initializeHealthStore(), hk::ObjectType::seriesTypeForIdentifier("HKDataTypeIdentifierHeartbeatSeries"),
      std::move(predicate), ascending, limit, "heartbeatSeries", std::move(completion),
      [](const hk::HeartbeatSeriesSample& sample) { return sample.count(); },
      [](const health::HealthDateTexts& dates, const hk::HeartbeatSeriesSample& sample) {
        return health::heartbeatSeriesRecord(dates, sample);
      },
      [](const std::shared_ptr<const hk::HeartbeatSeriesSample>& sample, std::size_t index,
         const std::shared_ptr<SeriesFanOut>& fan) -> std::shared_ptr<hk::Query> {
        return std::make_shared<hk::HeartbeatSeriesQuery>(
            sample, [fan, index](double time, bool precededByGap, bool done, hk::OptionalError error) {
              seriesFanOutReceive(fan, index, health::beatRecord(time, precededByGap), done, error);
            });
      });
}

void RCTVitalhold::fetchElectrocardiogramSamples(std::optional<hk::Predicate> predicate, bool ascending,
                                                 std::uint64_t limit, health::RecordsCompletion completion) {
  seriesFanOutRun<hk::Electrocardiogram>(
      _initializeHealthStore(), hk::ObjectType::electrocardiogramType(), std::move(predicate), ascending, limit,
      "voltageMeasurements", std::move(completion),
      [](const hk::Electrocardiogram& sample) { return sample.numberOfVoltageMeasurements(); },
      [](const health::HealthDateTexts& dates, const hk::Electrocardiogram& sample) {
        return health::electrocardiogramRecord(dates, sample);
      },
      [](const std::shared_ptr<const hk::Electrocardiogram>& sample, std::size_t index,
         const std::shared_ptr<SeriesFanOut>& fan) -> std::shared_ptr<hk::Query> {
        return std::make_shared<hk::ElectrocardiogramQuery>(
            sample, [fan, index](std::optional<hk::VoltageMeasurement> measurement, bool done, hk::OptionalError error) {
              std::optional<ns::Value> pair;
              if (measurement) pair = health::voltagePair(*measurement);
              seriesFanOutReceive(fan, index, std::move(pair), done, error);
            });
      });
}
