#pragma once

#include "platform/foundation/Clock.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace health {

// How a sleep sample counts: asleep in a known stage, asleep without one, in bed, awake.
enum class SleepType { asleep, asleepUnspecified, inBed, awake };

struct SimpleSleepSample {
  ns::Date startDate;
  ns::Date endDate;
  SleepType type = SleepType::asleep;
};

// One night: seconds asleep and the edges of the in-bed and asleep times.
struct SleepValue {
  double duration = 0;
  std::optional<ns::Date> inBed;
  std::optional<ns::Date> outOfBed;
  std::optional<ns::Date> fellAsleep;
  std::optional<ns::Date> wokeUp;
};

using SleepTypeTable = std::map<SleepType, std::vector<SimpleSleepSample>>;

class BucketedSleep {
 public:
  explicit BucketedSleep(std::string recordType) : recordType_(std::move(recordType)) {}
  const std::string& recordType() const { return recordType_; }

  // Sums the asleep samples and spans the in-bed and asleep ones; awake samples do not count.
  // Overlaps are counted in full: callers merge them first.
  SleepValue computeSleepValue(const SleepTypeTable& samples) const;

 private:
  std::string recordType_;
};

// Appends a sample to a list kept in ascending start order without overlaps: a sample inside the
// last one is dropped, one that overlaps it is merged with it. Samples that only touch stay apart.
void appendMergingOverlap(std::vector<SimpleSleepSample>& list, SimpleSleepSample sample);

// "H:MM" of whole seconds: hours may pass 23, minutes always have two digits.
std::string formatSleepDuration(double seconds);

}  // namespace health
