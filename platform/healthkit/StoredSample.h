#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Database.h"
#include "platform/healthkit/HealthStore.h"
#include "platform/healthkit/ObjectType.h"
#include "platform/healthkit/Objects.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk::detail {

// Instants the store keeps: within the years 1 to 9999. A stored instant outside them (or no
// number at all) is no instant a record can have, and never one a reader steps through.
inline constexpr double kFirstStoreInstant = -62135596800.0;  // 0001-01-01T00:00:00Z
inline constexpr double kEndStoreInstant = 253402300800.0;    // 10000-01-01T00:00:00Z
inline bool withinStoreRange(double t) { return t >= kFirstStoreInstant && t < kEndStoreInstant; }

using hk::logUnreadableRecord;

// Why the columns a statistic adds up cannot be read, or nothing: the start and end (numbers
// within the store's range, the end not before the start) and the value (a number the type holds).
// The same test the sample readers make of those columns, so both leave out the same rows.
std::optional<std::string> statisticsRowFault(const ObjectType& type, Statement& row, int start, int end, int value);

// Logs the row of the given anchor as skipped, naming it by its UUID.
void logUnreadableAnchor(Database& db, long long anchor, const std::string& why);

// The source a row names in `column`, when it names one at all (an integer: 2.5 names none).
inline std::optional<long long> storedSourceId(Statement& row, int column) {
  if (!row.isInteger(column)) return std::nullopt;
  return row.integer(column);
}

// A series as the store keeps it (JSON rows of numbers) made back into its points, or why it
// cannot be: text that is not JSON, a row of the wrong shape, a number out of range.
ns::Status seriesFromStored(ObjectKind kind, const std::optional<std::string>& text, HealthStore::SampleSeries& out);

// A stored sample row (the columns of kSampleColumns) made back into a record of `type`, or what
// keeps it from being one: a column that is no number (or no instant of the store) where the
// record needs one, a value the type does not hold, a payload, series or metadata that is not what
// this store writes. Such a row was written by an older build or by another program; readers skip
// it rather than make up a value or stop. The series, when asked for, is left in `series`.
ns::Result<std::shared_ptr<Sample>> sampleFromStoredRow(Statement& row, const ObjectType* type,
                                                        HealthStore::SampleSeries* series = nullptr);

// Workout events as the store keeps them in a workout's payload.
ns::Value eventsToStoredValue(const std::vector<WorkoutEvent>& events);

}  // namespace hk::detail
