#include "platform/dispatch/Work.h"

#include <condition_variable>
#include <mutex>

namespace dispatch::work {
namespace {

std::mutex& mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& changed() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
long count = 0;  // guarded by mutex()

}  // namespace

void begin() {
  std::lock_guard lock(mutex());
  ++count;
}

void end() {
  {
    std::lock_guard lock(mutex());
    --count;
  }
  changed().notify_all();
}

long outstanding() {
  std::lock_guard lock(mutex());
  return count;
}

void notify() { changed().notify_all(); }

void waitForChange(std::chrono::milliseconds atMost) {
  std::unique_lock lock(mutex());
  changed().wait_for(lock, atMost);
}

}  // namespace dispatch::work
