#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Objects.h"
#include "platform/healthkit/Query.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the module's fetchers hand to their completions. A failed query gives no list (or no
// quantity) and the store's error; "nothing matched" is an empty list and no error.
namespace health {

// The most recent sample's quantity and dates, all absent when there is none.
using MostRecentQuantityCompletion = std::function<void(std::optional<hk::Quantity> quantity,
                                                        std::optional<ns::Date> startDate,
                                                        std::optional<ns::Date> endDate, hk::OptionalError error)>;

// A list of records (an array value).
using RecordsCompletion = std::function<void(std::optional<ns::Value> records, hk::OptionalError error)>;

// A correlation, for the caller to take apart, with its dates as texts.
struct CorrelationRecord {
  std::shared_ptr<const hk::Correlation> correlation;
  ns::Value startDate;
  ns::Value endDate;
};
using CorrelationsCompletion =
    std::function<void(std::optional<std::vector<CorrelationRecord>> records, hk::OptionalError error)>;

// The sum over a day in the unit, with the statistics' dates.
using DaySumCompletion = std::function<void(double value, std::optional<ns::Date> startDate,
                                            std::optional<ns::Date> endDate, hk::OptionalError error)>;

// A sum in the unit (0 when there is none) with the query's error.
using SumCompletion = std::function<void(double value, hk::OptionalError error)>;

// Workouts as the store gives them, for the caller to read further (their routes).
using WorkoutsCompletion = std::function<void(std::optional<std::vector<std::shared_ptr<const hk::Workout>>> workouts,
                                              hk::OptionalError error)>;

}  // namespace health
