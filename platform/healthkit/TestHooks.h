#pragma once

#include "platform/foundation/Error.h"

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
};

void hideType(std::string identifier);
bool isTypeHidden(std::string_view identifier);

void failQueries(QueryKind kind, ns::Error error);
void answerNilWithoutError(QueryKind kind);
std::optional<Fault> faultFor(QueryKind kind);

// Completions of queries started close together arrive in an order drawn from this seed.
void shuffleCompletions(unsigned seed);
std::optional<unsigned> shuffleSeed();

void reset();

}  // namespace hk::testing
