/*
 * Keeps one process-wide clock that reads either the system time or a stored virtual moment,
 * chosen by a flag under a single mutex. Changing the mode or moving virtual time updates that
 * shared state first, releases the lock, and only then runs the registered observers, so they
 * already read the new time.
 */
#include "platform/foundation/Clock.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace ns {
namespace {

struct ClockState {
  std::mutex mutex;
  bool isVirtual = false;
  double virtualNow = 0;
  int nextId = 1;
  std::map<int, std::function<void()>> observers;
};

ClockState& state() {
  static ClockState s;
  return s;
}

void notifyObservers() {
  // The callbacks run from a copy, outside the lock: the mutex is not recursive, so an observer
  // that calls back into the clock would otherwise deadlock. An observer removed during a round
  // can still be called once from the copy.
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(state().mutex);
    for (auto& [id, fn] : state().observers) copy.push_back(fn);
  }
  for (auto& fn : copy) fn();
}

}  // namespace

Date Clock::now() {
  {
    std::lock_guard lock(state().mutex);
    if (state().isVirtual) return Date{state().virtualNow};
  }
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return Date{std::chrono::duration<double>(since).count()};
}

bool Clock::isVirtual() {
  std::lock_guard lock(state().mutex);
  return state().isVirtual;
}

void Clock::setVirtual(Date moment) {
  {
    std::lock_guard lock(state().mutex);
    state().isVirtual = true;
    state().virtualNow = moment.secondsSince1970;
  }
  notifyObservers();
}

void Clock::useReal() {
  {
    std::lock_guard lock(state().mutex);
    state().isVirtual = false;
  }
  notifyObservers();
}

void Clock::advance(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  {
    std::lock_guard lock(state().mutex);
    if (!state().isVirtual) return;
    state().virtualNow += seconds;
  }
  notifyObservers();
}

void Clock::advanceTo(Date moment) {
  {
    std::lock_guard lock(state().mutex);
    // The negated comparison also turns away NaN. An equal moment changes nothing and notifies
    // nobody.
    if (!state().isVirtual || !(moment.secondsSince1970 > state().virtualNow)) return;
    state().virtualNow = moment.secondsSince1970;
  }
  notifyObservers();
}

Clock::ObserverId Clock::addObserver(std::function<void()> onChange) {
  std::lock_guard lock(state().mutex);
  int id = state().nextId++;
  state().observers.emplace(id, std::move(onChange));
  return id;
}

void Clock::removeObserver(ObserverId id) {
  std::lock_guard lock(state().mutex);
  state().observers.erase(id);
}

}  // namespace ns
