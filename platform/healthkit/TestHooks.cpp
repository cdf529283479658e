#include "platform/healthkit/TestHooks.h"

#include <map>
#include <mutex>
#include <set>

namespace hk::testing {
namespace {

struct State {
  std::mutex mutex;
  std::set<std::string, std::less<>> hidden;
  std::map<QueryKind, Fault> faults;
  std::optional<unsigned> seed;
};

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

std::optional<Fault> faultFor(QueryKind kind) {
  std::lock_guard lock(state().mutex);
  auto it = state().faults.find(kind);
  if (it == state().faults.end()) return std::nullopt;
  return it->second;
}

void shuffleCompletions(unsigned seed) {
  std::lock_guard lock(state().mutex);
  state().seed = seed;
}

std::optional<unsigned> shuffleSeed() {
  std::lock_guard lock(state().mutex);
  return state().seed;
}

void reset() {
  std::lock_guard lock(state().mutex);
  state().hidden.clear();
  state().faults.clear();
  state().seed.reset();
}

}  // namespace hk::testing
