/*
 * Turns sleep samples, grouped by type, into total seconds asleep plus the outer edges of the
 * in-bed and asleep times, and formats a number of seconds as text. The total adds up sample
 * lengths as they are, so a list built with appendMergingOverlap, fed in ascending start order,
 * keeps shared minutes from counting twice.
 */
#include "health/BucketedSleep.h"

#include "platform/foundation/Value.h"

#include <algorithm>
#include <cstdio>

namespace health {

SleepValue BucketedSleep::computeSleepValue(const SleepTypeTable& samples) const {
  SleepValue value;
  auto earlier = [](std::optional<ns::Date>& slot, ns::Date d) { slot = slot ? std::min(*slot, d) : d; };
  auto later = [](std::optional<ns::Date>& slot, ns::Date d) { slot = slot ? std::max(*slot, d) : d; };
  for (const auto& [type, list] : samples) {
    for (const SimpleSleepSample& sample : list) {
      switch (type) {
        case SleepType::inBed:
          earlier(value.inBed, sample.startDate);
          later(value.outOfBed, sample.endDate);
          break;
        case SleepType::asleep:
        case SleepType::asleepUnspecified:
          earlier(value.fellAsleep, sample.startDate);
          later(value.wokeUp, sample.endDate);
          value.duration += sample.endDate.secondsSince(sample.startDate);
          break;
        case SleepType::awake:
          break;
      }
    }
  }
  return value;
}

void appendMergingOverlap(std::vector<SimpleSleepSample>& list, SimpleSleepSample sample) {
  // A last sample of 10 to 20 swallows 12 to 18, grows to 10 to 30 when 15 to 30 arrives, and
  // leaves 20 to 25 as an entry of its own.
  if (!list.empty() && list.back().endDate > sample.startDate) {
    if (list.back().endDate >= sample.endDate) return;
    sample.startDate = list.back().startDate;
    list.pop_back();
  }
  list.push_back(sample);
}

std::string formatSleepDuration(double seconds) {
  // Saturating: a duration never comes near the limits, but a cast must not be undefined.
  const std::int64_t whole = ns::saturatingInt64(seconds);
  char text[48];
  // 5459 seconds gives "1:30": leftover seconds are dropped, not rounded.
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 3600),
                static_cast<long long>((whole % 3600) / 60));
  return text;
}

}  // namespace health
