#pragma once

#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace dispatch {

// Tracks a number of pieces of work; notify() runs once the count drops to zero.
class Group {
 public:
  Group();
  void enter();
  void leave();
  void async(const QueuePtr& queue, Task task);
  void notify(const QueuePtr& queue, Task task);
  // Waits up to timeoutSeconds of real time (negative: forever); answers whether the group emptied.
  bool wait(double timeoutSeconds = -1);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<QueuePtr, Task>> notifications;
  };
  std::shared_ptr<State> state_;
};

class Semaphore {
 public:
  explicit Semaphore(long value = 0) : value_(value) {}
  void signal();
  // Waits up to timeoutSeconds of real time (negative: forever); answers whether it was signalled.
  bool wait(double timeoutSeconds = -1);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long value_;
};

}  // namespace dispatch
