#pragma once

#include "platform/healthkit/BucketBounds.h"
#include "platform/healthkit/Predicate.h"
#include "platform/healthkit/SlotSummaries.h"
#include "platform/healthkit/Statistics.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace hk::detail {

class StoreCore;

// Builds the buckets of a discrete statistics collection. Each bucket adds what its samples come
// to span by span, in time order, one part per source (see foldSlotRows), whether a part comes
// from the rows or from a summary: the sums are then the same bit for bit either way. With hour
// groups, a span is an hour where the hour lies whole inside the bucket and a slot elsewhere;
// without, always a slot.
class BucketFold {
 public:
  BucketFold(const ObjectType* type, unsigned options, const BucketBounds& bounds,
             std::unordered_map<long long, Source>& sources, bool hourGroups);

  struct Span {
    long long k = 0;
    double start = 1, end = 0;
  };
  // The bucket that holds the moment (the last one found is kept, so runs in one bucket are cheap).
  const Span& bucketOf(double t);
  static bool hourInside(long long hour, const Span& span);
  bool hourGroups() const { return hourGroups_; }

  // One sample; samples come in start order.
  void addRow(const SlotRow& row);
  // The parts of one whole span (as the fold groups) inside bucket k, after every earlier span.
  void addParts(long long k, const std::vector<SlotPart>& parts);
  bool wantsMostRecent() const { return (options_ & statisticsOptionDiscreteMostRecent) != 0; }
  bool bySource() const { return (options_ & statisticsOptionSeparateBySource) != 0; }
  const std::unordered_map<long long, Source>& sources() const { return sources_; }
  // The buckets with data, oldest first.
  std::vector<Statistics> finish();

 private:
  void flushRows();
  Statistics& bucket(long long k);

  const ObjectType* type_;
  unsigned options_;
  const BucketBounds& bounds_;
  std::unordered_map<long long, Source>& sources_;  // the caller's, filled before the first part
  bool hourGroups_;
  std::map<long long, Statistics> buckets_;
  long long lastK_ = 0;
  Statistics* last_ = nullptr;  // the bucket last added to
  Span span_;
  // Rows of one slot in one bucket, waiting to be folded.
  std::vector<SlotRow> rows_;
  long long rowsK_ = 0, rowsSlot_ = 0;
  std::vector<SlotPart> parts_;
};

// Folds the samples a predicate picks into the buckets, from the hour or slot summaries wherever
// a whole span (as the fold groups) lies inside one bucket and inside the predicate, and from the
// rows elsewhere. Nullopt when
// the summaries cannot answer (a predicate other than date limits, a store without summaries): the
// caller then folds every row itself.
std::optional<ns::Status> foldFromSlotSummaries(StoreCore& core, const ObjectType* type,
                                                const std::optional<Predicate>& predicate, BucketFold& fold);

}  // namespace hk::detail
