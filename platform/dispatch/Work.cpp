/*
 * Keeps a task count and a change number under one mutex, with one condition variable for
 * sleepers. end() and notify() wake them; begin() raises the number without waking anyone.
 * waitForChangeSince() returns at once when the number already differs from the one passed in.
 */
#include "platform/dispatch/Work.h"

#include <condition_variable>
#include <mutex>

namespace dispatch::work {
namespace {

std::mutex& mutex() {
  // Never deleted, so threads still running while the process exits can lock it.
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& changed() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
long count = 0;               // guarded by mutex()
std::uint64_t generation = 0;  // guarded by mutex()

}  // namespace

void begin() {
  std::lock_guard lock(mutex());
  ++count;
  ++generation;
}

void end() {
  {
    std::lock_guard lock(mutex());
    --count;
    ++generation;
  }
  changed().notify_all();
}

long outstanding() {
  std::lock_guard lock(mutex());
  return count;
}

void notify() {
  {
    std::lock_guard lock(mutex());
    ++generation;
  }
  changed().notify_all();
}

std::uint64_t changes() {
  std::lock_guard lock(mutex());
  return generation;
}

void waitForChangeSince(std::uint64_t seen, std::chrono::milliseconds atMost) {
  std::unique_lock lock(mutex());
  changed().wait_for(lock, atMost, [seen] { return generation != seen; });
}

}  // namespace dispatch::work
