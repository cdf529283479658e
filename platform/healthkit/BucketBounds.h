#pragma once

#include "platform/foundation/Result.h"
#include "platform/healthkit/Query.h"

#include <memory>

namespace hk::detail {

// The bounds of statistics buckets: bucket k starts at anchor + k * interval, computed from the
// anchor each time (never by stepping from the previous bound), in the device calendar and time
// zone as they are when the query runs.
class BucketBounds {
 public:
  static ns::Result<BucketBounds> make(ns::Date anchor, const IntervalComponents& interval);
  ns::Date start(long long k) const;
  // The bucket that holds the moment.
  long long indexOf(ns::Date t) const;

  struct Calendar;

 private:
  BucketBounds(ns::Date anchor, const IntervalComponents& interval, std::shared_ptr<Calendar> calendar);
  ns::Date anchor_;
  IntervalComponents interval_;
  double fixedSeconds_;
  double approximateLength_;
  std::shared_ptr<Calendar> calendar_;  // null when the interval has no calendar part
};

}  // namespace hk::detail
