#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/react/Blocks.h"

#include <mutex>
#include <string>
#include <vector>

// Catches how a promise settles and the queue it settled on.
class PromiseProbe {
 public:
  rn::PromiseBlocks blocks() {
    return rn::makePromise(
        [this](rn::PromiseAnswer answer) {
          std::lock_guard lock(mutex_);
          answers_.push_back(std::move(answer));
          onMain_.push_back(dispatch::mainQueue()->isCurrent());
          queues_.push_back(dispatch::currentQueueLabel());
        },
        "Vitalhold.test");
  }
  // Waits until every queue is idle; true when the promise settled exactly once.
  bool waitForOne() { return dispatch::waitUntilIdle(20) && count() == 1; }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  bool resolved() {
    std::lock_guard lock(mutex_);
    return !answers_.empty() && answers_.front().resolved;
  }
  ns::Value value() {
    std::lock_guard lock(mutex_);
    return answers_.empty() ? ns::Value("no answer") : answers_.front().value;
  }
  bool settledOnMain() {
    std::lock_guard lock(mutex_);
    return !onMain_.empty() && onMain_.front();
  }
  std::string queue() {
    std::lock_guard lock(mutex_);
    return queues_.empty() ? std::string() : queues_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<rn::PromiseAnswer> answers_;
  std::vector<bool> onMain_;
  std::vector<std::string> queues_;
};
