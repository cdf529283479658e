#pragma once

#include "platform/foundation/Error.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Switches for tests of code that uses the health store: hide a type, make a kind of query fail,
// answer without a result and without an error, or hand completions back in a shuffled order.
// Process-wide; reset() puts everything back.
namespace hk::testing {

enum class QueryKind {
  sample,
  statistics,
  statisticsCollection,
  anchoredObject,
  correlation,
  workoutRoute,
  heartbeatSeries,
  electrocardiogram,
  activitySummary,
  save,
  deleteObjects,
};

struct Fault {
  enum class Kind { error, nilResult } kind = Kind::error;
  ns::Error error;

  // What the failed call answers: the error, or none at all.
  std::optional<ns::Error> answeredError() const { return kind == Kind::error ? std::optional(error) : std::nullopt; }
};

void hideType(std::string identifier);
bool isTypeHidden(std::string_view identifier);

void failQueries(QueryKind kind, ns::Error error);
void answerNilWithoutError(QueryKind kind);
std::optional<Fault> faultFor(QueryKind kind);

// Completions are held until batchSize of them have gathered, then handed out in an order drawn
// from the seed. releaseCompletions() hands out a partial batch the same way. Each call starts the
// draws afresh, so a test's order depends on its seed alone, not on the tests before it.
void shuffleCompletions(unsigned seed, std::size_t batchSize);
struct Shuffle {
  unsigned seed;
  std::size_t batchSize;
};
std::optional<Shuffle> shuffleSettings();
// The seed for the next batch handed out: the test's seed plus the batches drawn since it was set.
unsigned drawShuffleSeed();
void releaseCompletions();
// How many completions are held now, so a test can wait until its query has been answered.
std::size_t heldCompletions();
// The stores register how they hand out and count held completions.
void setCompletionReleaser(void (*releaser)(), std::size_t (*counter)());

// Statistics collections read every row instead of the slot summaries (the plain scan a test
// compares the summaries' answers with).
void readStatisticsRowByRow(bool on);
bool statisticsReadRowByRow();

// How long the store waits for another process's write lock before it answers that the store is
// busy: 5 s, unless a test shortens it. Read when a store is opened.
void setBusyWait(std::chrono::milliseconds wait);
std::chrono::milliseconds busyWait();

void reset();

}  // namespace hk::testing
