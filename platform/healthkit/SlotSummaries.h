#pragma once

#include "platform/foundation/Result.h"
#include "platform/healthkit/Database.h"

#include <string>
#include <vector>

namespace hk::detail {

// Samples are summarised per type, source and 15-minute slot of their start date (table
// sample_slots), and again per hour (table sample_hours, for the hours that lie whole inside a
// bucket: four times fewer rows to read), kept by triggers on the samples table so every writer, in any process, keeps them
// true. Fifteen minutes divide every time zone's offset, so a day, an hour or a daylight-saving
// change always falls on a slot edge.
//
// A summary's sum adds its samples' values in the order they were saved (anchor order). A sample
// saved out of anchor order, a deleted one, or a value that is not a number makes the summary stale
// (sum NULL): readers then read that slot's rows, and the next writer that opens the store
// summarises it again. A slot holding a row no reader can read stays unsummarised (sum NULL, count
// 0), so its rows are read and the bad one named, until a write touches the slot again.
inline constexpr double kSlotSeconds = 900;
inline constexpr double kHourSeconds = 3600;
inline constexpr long long kSlotsPerHour = 4;

// The span of the given width that holds a start date: floor(t / width), exact at the edges, as the
// triggers compute it. For finite dates within a few million years of 1970.
long long spanOf(double t, double width);
inline long long slotOf(double t) { return spanOf(t, kSlotSeconds); }
inline double slotStart(long long slot) { return static_cast<double>(slot) * kSlotSeconds; }
// The hour of a slot, rounded down also before 1970.
inline long long hourOfSlot(long long slot) {
  return slot >= 0 ? slot / kSlotsPerHour : -((-slot + kSlotsPerHour - 1) / kSlotsPerHour);
}

// One sample as the statistics read it.
struct SlotRow {
  double start, end, value;
  long long source, anchor;
};

// What one source's samples in one slot come to.
struct SlotPart {
  long long source = 0;
  long long count = 0;
  double sum = 0, minimum = 0, maximum = 0;
  double lastEnd = 0;  // the latest end date
  double recentValue = 0, recentStart = 0, recentEnd = 0;
  long long recentAnchor = 0;  // the most recent sample: latest end, then start, then anchor
  long long lastAnchor = 0;
};

// Folds the rows of one slot into one part per source, sources in ascending order, each source's
// values added in anchor order: the same sums the triggers keep. Reorders rows.
void foldSlotRows(std::vector<SlotRow>& rows, std::vector<SlotPart>& parts);

// Makes sure the store has its summaries: creates the table and triggers and summarises the rows
// already there (a store written before summaries existed), or summarises again the slots gone
// stale. Only for a store this process may write.
ns::Status prepareSlotSummaries(Database& db);

// The schemas alone, for an empty store.
extern const std::string kSlotSummarySchema;
extern const std::string kHourSummarySchema;

}  // namespace hk::detail
