#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/react/Blocks.h"

#include <mutex>
#include <string>
#include <vector>

// Catches the answers of a callback and the queue each came on.
class CallbackProbe {
 public:
  rn::RCTResponseSenderBlock callback() {
    return rn::makeCallback(
        [this](std::size_t, ns::Value arguments) {
          std::lock_guard lock(mutex_);
          answers_.push_back(std::move(arguments));
          queues_.push_back(dispatch::currentQueueLabel());
        },
        "Vitalhold.test");
  }
  // Waits until every queue is idle; true when exactly one answer came.
  bool waitForOne() { return dispatch::waitUntilIdle(10) && count() == 1; }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  ns::Value only() {
    std::lock_guard lock(mutex_);
    return answers_.empty() ? ns::Value("no answer") : answers_.front();
  }
  std::string queue() {
    std::lock_guard lock(mutex_);
    return queues_.empty() ? std::string() : queues_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<ns::Value> answers_;
  std::vector<std::string> queues_;
};
