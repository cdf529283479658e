#pragma once

#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Statistics.h"
#include "platform/healthkit/Unit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace health {

// One measured quantity of a per-day record type: what to query, with which statistics, in which
// unit, and how one bucket becomes a value text.
class BucketedQueryType {
 public:
  // How the unit follows the caller's unit name.
  enum class UnitRule { count, countPerMinute, kgOrPound, milliseconds, celsiusOrFahrenheit, mmHg };
  // Which statistic of a bucket gives the value.
  enum class ValueRule { sum, average, minimum, mostRecent, minAverageMax };

  struct Row {
    std::string_view className;
    std::string_view identifier;
    unsigned statisticsOptions;
    UnitRule unit;
    ValueRule value;
  };

  explicit BucketedQueryType(const Row& row) : row_(&row) {}
  std::string_view className() const { return row_->className; }

  // Nothing when this device's store does not offer the type.
  const hk::ObjectType* quantityType() const;
  unsigned statisticsOptions() const { return row_->statisticsOptions; }
  hk::Unit unitForName(const std::optional<std::string>& name) const;
  // Nothing when the bucket lacks a statistic the value needs; an error when one it has is no
  // finite number in the unit (a sum past the largest double), which is no reason to drop the day.
  ns::Result<std::optional<std::string>> valueFromStatistics(const hk::Statistics& statistics,
                                                             const hk::Unit& unit) const;

 private:
  const Row* row_;
};

// The types of a record type ("steps", "HEART", ... compared upper-cased), or nothing.
std::optional<std::vector<BucketedQueryType>> bucketTypesForRecordType(std::string_view recordType);

}  // namespace health
