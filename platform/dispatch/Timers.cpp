#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dispatch {
namespace {

// Every timer of the process, on the device clock. On the real clock one thread sleeps until the
// earliest moment; on the virtual clock no thread is needed: timers fire when the clock is moved
// past them, on the thread that moves it, so their work is queued before advance() returns.
class TimerService {
 public:
  static TimerService& shared() {
    static auto* s = new TimerService;
    return *s;
  }

  TimerId add(ns::Date when, QueuePtr queue, Task task) {
    // A moment that is no number is due at once, as a delay that is none.
    double at = std::isnan(when.secondsSince1970) ? -std::numeric_limits<double>::infinity() : when.secondsSince1970;
    TimerId id = 0;
    bool real = !ns::Clock::isVirtual();
    {
      std::lock_guard lock(mutex_);
      id = ++lastId_;
      auto earliest = timers_.empty() ? std::numeric_limits<double>::infinity() : timers_.begin()->first.first;
      timers_.emplace(Key{at, id}, Entry{std::move(queue), std::move(task)});
      moments_.emplace(id, at);
      if (real) startThreadLocked();
      // The thread only needs to hear of a timer that comes before the one it sleeps for.
      if (real && at < earliest) wake_.notify_one();
    }
    if (at <= ns::Clock::now().secondsSince1970) fireDue();
    return id;
  }

  bool cancel(TimerId id) {
    Entry gone;
    {
      std::lock_guard lock(mutex_);
      auto moment = moments_.find(id);
      if (moment == moments_.end()) return false;
      auto timer = timers_.find(Key{moment->second, id});
      moments_.erase(moment);
      if (timer == timers_.end()) return false;
      gone = std::move(timer->second);
      timers_.erase(timer);
    }
    // `gone` ends here, outside the lock: what its task holds may cancel timers of its own.
    return true;
  }

  bool next(ns::Date* when) {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) return false;
    *when = ns::Date{timers_.begin()->first.first};
    return true;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

  void fireDue() {
    std::vector<Entry> due;
    {
      std::lock_guard lock(mutex_);
      due = takeDueLocked(ns::Clock::now().secondsSince1970);
    }
    for (auto& entry : due) entry.queue->async(std::move(entry.task));
  }

 private:
  using Key = std::pair<double, TimerId>;
  struct Entry {
    QueuePtr queue;
    Task task;
  };

  // The longest the thread sleeps at once, so a moment years ahead never overflows the wait.
  static constexpr double kLongestSleepSeconds = 24 * 3600;

  TimerService() {
    // The one observer: a virtual clock moved past a timer fires it; a clock made real again
    // needs the thread for what is left.
    ns::Clock::addObserver([this] {
      fireDue();
      bool real = !ns::Clock::isVirtual();
      std::lock_guard lock(mutex_);
      if (real && !timers_.empty()) startThreadLocked();
      wake_.notify_one();
    });
  }

  std::vector<Entry> takeDueLocked(double now) {
    std::vector<Entry> due;
    auto end = timers_.upper_bound(Key{now, std::numeric_limits<TimerId>::max()});
    for (auto it = timers_.begin(); it != end; ++it) {
      moments_.erase(it->first.second);
      due.push_back(std::move(it->second));
    }
    timers_.erase(timers_.begin(), end);
    return due;
  }

  void startThreadLocked() {
    if (threadStarted_) return;
    threadStarted_ = true;
    // The service lives as long as the process, and so does its thread.
    std::thread([this] { loop(); }).detach();
  }

  // Sleeps until the earliest moment on the real clock; with nothing to wait for, or on the
  // virtual clock, until an add or a clock change wakes it.
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      bool real = !ns::Clock::isVirtual();
      if (timers_.empty() || !real) {
        wake_.wait(lock);
        continue;
      }
      double wait = timers_.begin()->first.first - ns::Clock::now().secondsSince1970;
      if (wait > 0) {
        // Against the wall clock, so that a clock set forward brings the moment forward too.
        auto until = std::chrono::system_clock::now() +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         std::chrono::duration<double>(std::min(wait, kLongestSleepSeconds)));
        wake_.wait_until(lock, until);
        continue;
      }
      std::vector<Entry> due = takeDueLocked(ns::Clock::now().secondsSince1970);
      lock.unlock();
      for (auto& entry : due) entry.queue->async(std::move(entry.task));
      due.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Entry> timers_;
  std::unordered_map<TimerId, double> moments_;  // each waiting timer's moment, to find it by id
  TimerId lastId_ = 0;
  bool threadStarted_ = false;
};

}  // namespace

TimerId Queue::after(double seconds, Task task) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  return at(ns::Clock::now().adding(seconds), std::move(task));
}

TimerId Queue::at(ns::Date when, Task task) {
  return TimerService::shared().add(when, shared_from_this(), std::move(task));
}

bool cancelTimer(TimerId timer) { return timer != 0 && TimerService::shared().cancel(timer); }

std::size_t pendingTimerCount() { return TimerService::shared().count(); }

bool nextTimer(ns::Date* when) { return TimerService::shared().next(when); }

bool advanceClock(double seconds, double idleTimeoutSeconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return false;
  ns::Date target = ns::Clock::now().adding(seconds);
  bool settled = waitUntilIdle(idleTimeoutSeconds);
  ns::Date due;
  while (nextTimer(&due) && due <= target) {
    ns::Clock::advanceTo(due);
    // A timer whose moment had already passed does not move the clock, so nothing told it.
    TimerService::shared().fireDue();
    settled = waitUntilIdle(idleTimeoutSeconds) && settled;
  }
  ns::Clock::advanceTo(target);
  return waitUntilIdle(idleTimeoutSeconds) && settled;
}

}  // namespace dispatch
