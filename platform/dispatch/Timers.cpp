#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Simulation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace dispatch {
namespace {

// Timers fire on the device clock: on the real clock a thread waits for the moment; on the virtual
// clock they fire when the clock is moved past them, on the thread that moves it, so that the work
// is queued before advance() returns.
class TimerService {
 public:
  static TimerService& shared() {
    static auto* s = new TimerService;
    return *s;
  }

  void add(ns::Date when, QueuePtr queue, Task task) {
    {
      std::lock_guard lock(mutex_);
      timers_.emplace(std::make_pair(when.secondsSince1970, seq_++), Entry{std::move(queue), std::move(task)});
      if (!thread_.joinable()) {
        observer_ = ns::Clock::addObserver([this] { fireDue(); });
        thread_ = std::thread([this] { loop(); });
        thread_.detach();
      }
    }
    cv_.notify_all();
    fireDue();
  }

  bool next(ns::Date* when) {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return false;
    *when = ns::Date{timers_.begin()->first.first};
    return true;
  }

  void fireDue() {
    double now = ns::Clock::now().secondsSince1970;
    std::multimap<std::pair<double, unsigned long>, Entry> due;
    {
      std::lock_guard lock(mutex_);
      auto end = timers_.upper_bound(std::make_pair(now, ~0UL));
      due.insert(std::make_move_iterator(timers_.begin()), std::make_move_iterator(end));
      timers_.erase(timers_.begin(), end);
    }
    for (auto& [key, entry] : due) entry.queue->async(std::move(entry.task));
    cv_.notify_all();
  }

 private:
  struct Entry {
    QueuePtr queue;
    Task task;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (timers_.empty() || ns::Clock::isVirtual()) {
        cv_.wait_for(lock, std::chrono::milliseconds(200));
      } else {
        double due = timers_.begin()->first.first;
        double wait = due - ns::Clock::now().secondsSince1970;
        if (wait > 0) {
          cv_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.2)));
        }
      }
      if (!ns::Clock::isVirtual()) {
        lock.unlock();
        fireDue();
        lock.lock();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::pair<double, unsigned long>, Entry> timers_;
  unsigned long seq_ = 0;
  std::thread thread_;
  ns::Clock::ObserverId observer_ = 0;
};

}  // namespace

void Queue::after(double seconds, Task task) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  at(ns::Clock::now().adding(seconds), std::move(task));
}

void Queue::at(ns::Date when, Task task) {
  TimerService::shared().add(when, shared_from_this(), std::move(task));
}

bool nextTimer(ns::Date* when) { return TimerService::shared().next(when); }

bool advanceClock(double seconds, double idleTimeoutSeconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return false;
  ns::Date target = ns::Clock::now().adding(seconds);
  bool settled = waitUntilIdle(idleTimeoutSeconds);
  ns::Date due;
  while (nextTimer(&due) && due <= target) {
    ns::Clock::advanceTo(due);
    TimerService::shared().fireDue();
    settled = waitUntilIdle(idleTimeoutSeconds) && settled;
  }
  ns::Clock::advanceTo(target);
  return waitUntilIdle(idleTimeoutSeconds) && settled;
}

}  // namespace dispatch
