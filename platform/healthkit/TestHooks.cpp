/*
 * Keeps the switches that tests set in one process-wide record behind a single mutex. Setters
 * write under the lock and readers hand back copies, so no caller holds a reference into the
 * record. The two registered callbacks are copied out under the lock and called once it is
 * dropped.
 */
#include "platform/healthkit/TestHooks.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace hk::testing {
namespace {

constexpr std::chrono::milliseconds kDefaultBusyWait{5000};

struct State {
  std::mutex mutex;
  std::set<std::string, std::less<>> hidden;
  std::map<QueryKind, Fault> faults;
  std::optional<Shuffle> shuffle;
  unsigned draws = 0;
  bool rowByRow = false;
  std::chrono::milliseconds busyWait = kDefaultBusyWait;
  void (*releaser)() = nullptr;
  std::size_t (*counter)() = nullptr;
};

// Allocated once and never deleted, so a call made while static objects are being destroyed still
// finds a live mutex.
State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

void hideType(std::string identifier) {
  std::lock_guard lock(state().mutex);
  state().hidden.insert(std::move(identifier));
}

bool isTypeHidden(std::string_view identifier) {
  std::lock_guard lock(state().mutex);
  return state().hidden.find(identifier) != state().hidden.end();
}

void failQueries(QueryKind kind, ns::Error error) {
  std::lock_guard lock(state().mutex);
  state().faults[kind] = Fault{Fault::Kind::error, std::move(error)};
}

void answerNilWithoutError(QueryKind kind) {
  std::lock_guard lock(state().mutex);
  state().faults[kind] = Fault{Fault::Kind::nilResult, {}};
}

// Reading a fault does not use it up: it stays until reset() or a new fault for the same kind.
std::optional<Fault> faultFor(QueryKind kind) {
  std::lock_guard lock(state().mutex);
  auto it = state().faults.find(kind);
  if (it == state().faults.end()) return std::nullopt;
  return it->second;
}

void shuffleCompletions(unsigned seed, std::size_t batchSize) {
  std::lock_guard lock(state().mutex);
  state().shuffle = Shuffle{seed, batchSize == 0 ? 1 : batchSize};
  state().draws = 0;
}

std::optional<Shuffle> shuffleSettings() {
  std::lock_guard lock(state().mutex);
  return state().shuffle;
}

// With seed 7, successive calls give 7, 8 and 9. The count advances even when no shuffle is set.
unsigned drawShuffleSeed() {
  std::lock_guard lock(state().mutex);
  return (state().shuffle ? state().shuffle->seed : 0) + state().draws++;
}

void setCompletionReleaser(void (*releaser)(), std::size_t (*counter)()) {
  std::lock_guard lock(state().mutex);
  state().releaser = releaser;
  state().counter = counter;
}

std::size_t heldCompletions() {
  std::size_t (*counter)() = nullptr;
  {
    std::lock_guard lock(state().mutex);
    counter = state().counter;
  }
  return counter ? counter() : 0;
}

void releaseCompletions() {
  // The callback runs unlocked because std::mutex is not recursive: a releaser that called
  // drawShuffleSeed() under this lock would deadlock.
  void (*releaser)() = nullptr;
  {
    std::lock_guard lock(state().mutex);
    releaser = state().releaser;
  }
  if (releaser) releaser();
}

void readStatisticsRowByRow(bool on) {
  std::lock_guard lock(state().mutex);
  state().rowByRow = on;
}

bool statisticsReadRowByRow() {
  std::lock_guard lock(state().mutex);
  return state().rowByRow;
}

void setBusyWait(std::chrono::milliseconds wait) {
  std::lock_guard lock(state().mutex);
  state().busyWait = wait;
}

std::chrono::milliseconds busyWait() {
  std::lock_guard lock(state().mutex);
  return state().busyWait;
}

// Registered callbacks survive a reset. The release waits for the inner block to end because
// releaseCompletions() takes the same mutex, and by then the shuffle settings are gone.
void reset() {
  {
    std::lock_guard lock(state().mutex);
    state().rowByRow = false;
    state().busyWait = kDefaultBusyWait;
    state().hidden.clear();
    state().faults.clear();
    state().shuffle.reset();
    state().draws = 0;
  }
  releaseCompletions();  // nothing held stays unanswered
}

}  // namespace hk::testing
