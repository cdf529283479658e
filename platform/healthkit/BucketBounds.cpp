/*
 * Turns an anchor and an interval into numbered, half-open buckets of time. make() refuses
 * intervals that cannot advance, start() gives the lower bound of a bucket, and indexOf() inverts
 * start() by estimating an index and correcting it against the real bounds.
 */
#include "platform/healthkit/BucketBounds.h"

#include "platform/foundation/Calendar.h"
#include "platform/healthkit/HealthError.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hk::detail {

// Defined here so that the header needs no calendar include; copies of a BucketBounds share one
// instance.
struct BucketBounds::Calendar {
  ns::Calendar calendar;
};

namespace {

constexpr long long kMaxSteps = 4'000'000;  // beyond any date the store keeps, in days

}  // namespace

ns::Result<BucketBounds> BucketBounds::make(ns::Date anchor, const IntervalComponents& i) {
  auto invalid = [] { return makeError(ErrorCode::invalidArgument, "The statistics interval must be positive"); };
  for (long long v : {i.year, i.month, i.day})
    if (v < 0 || v > kMaxSteps) return invalid();
  // The fixed part may span as many days, whichever unit it is given in.
  for (auto [v, perDay] : {std::pair{i.hour, 24LL}, std::pair{i.minute, 1440LL}, std::pair{i.second, 86400LL}})
    if (v < 0 || v > kMaxSteps * perDay) return invalid();
  // A zero interval would make indexOf() divide by zero and give every bucket the same start.
  if (i.year == 0 && i.month == 0 && i.day == 0 && i.hour == 0 && i.minute == 0 && i.second == 0) return invalid();
  if (!std::isfinite(anchor.secondsSince1970)) return makeError(ErrorCode::invalidArgument, "The anchor date is invalid");
  std::shared_ptr<Calendar> calendar;
  // Without a calendar part the buckets keep an equal length: 24 hours is 86400 seconds even
  // across a clock change, while one day follows the calendar.
  if (i.year || i.month || i.day) calendar = std::make_shared<Calendar>(Calendar{ns::Calendar::current()});
  return BucketBounds(anchor, i, std::move(calendar));
}

// The month and year lengths are averages (365.2425 days a year, a twelfth of that a month) and
// serve only the estimate in indexOf().
BucketBounds::BucketBounds(ns::Date anchor, const IntervalComponents& i, std::shared_ptr<Calendar> calendar)
    : anchor_(anchor),
      interval_(i),
      fixedSeconds_(static_cast<double>(i.hour) * 3600 + static_cast<double>(i.minute) * 60 + static_cast<double>(i.second)),
      approximateLength_(fixedSeconds_ + static_cast<double>(i.day) * 86400 + static_cast<double>(i.month) * 2629746 +
                         static_cast<double>(i.year) * 31556952),
      calendar_(std::move(calendar)) {}

// Calendar parts move first, then the fixed part: with 1 day and 6 hours, bucket 2 starts two
// calendar days and then 12 hours after the anchor.
ns::Date BucketBounds::start(long long k) const {
  ns::Date t = anchor_;
  if (calendar_) {
    auto steps = [&](long long per) -> std::optional<std::int64_t> {
      if (per == 0) return std::nullopt;
      return std::clamp<long long>(k * per, -kMaxSteps * 12, kMaxSteps * 12);
    };
    ns::DateComponents step;
    step.year = steps(interval_.year);
    step.month = steps(interval_.month);
    step.day = steps(interval_.day);
    if (auto moved = calendar_->calendar.dateByAddingComponents(step, anchor_)) t = *moved;
  }
  return t.adding(static_cast<double>(k) * fixedSeconds_);
}

// Example: monthly buckets from 1 January 2023 and a moment at 1 March, 59 days on, give 5097600 /
// 2629746 = 1.94, so 1; start(2) is not after the moment, so the second loop moves to 2. Rounding
// down puts moments before the anchor in negative buckets.
long long BucketBounds::indexOf(ns::Date t) const {
  double estimate = std::floor((t.secondsSince1970 - anchor_.secondsSince1970) / approximateLength_);
  long long k = static_cast<long long>(std::clamp(estimate, -1e15, 1e15));
  // The estimate is close; month and year lengths, daylight-saving days and rounding move it a
  // few steps at most.
  while (start(k) > t) --k;
  while (start(k + 1) <= t) ++k;
  // Here start(k) <= t < start(k + 1), so a moment on a bound belongs to the bucket it opens.
  return k;
}

}  // namespace hk::detail
