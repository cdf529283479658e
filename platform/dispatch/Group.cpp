#include "platform/dispatch/Group.h"

#include <chrono>

namespace dispatch {

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void Group::leave() {
  std::vector<std::pair<QueuePtr, Task>> ready;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count == 0) return;  // unbalanced leave: ignored rather than going negative
    if (--state_->count == 0) ready.swap(state_->notifications);
  }
  state_->cv.notify_all();
  for (auto& [queue, task] : ready) queue->async(std::move(task));
}

void Group::async(const QueuePtr& queue, Task task) {
  enter();
  queue->async([self = *this, task = std::move(task)]() mutable {
    task();
    self.leave();
  });
}

void Group::notify(const QueuePtr& queue, Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count != 0) {
      state_->notifications.emplace_back(queue, std::move(task));
      return;
    }
  }
  queue->async(std::move(task));
}

bool Group::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  auto empty = [&] { return state_->count == 0; };
  if (timeoutSeconds < 0) {
    state_->cv.wait(lock, empty);
    return true;
  }
  return state_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), empty);
}

void Semaphore::signal() {
  // Notify under the lock: a waiter that wakes may destroy the semaphore (it often lives on the
  // waiter's stack) as soon as it can take the mutex.
  std::lock_guard lock(mutex_);
  ++value_;
  cv_.notify_one();
}

bool Semaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return value_ > 0; };
  if (timeoutSeconds < 0) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready)) {
    return false;
  }
  --value_;
  return true;
}

}  // namespace dispatch
