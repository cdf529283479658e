#pragma once

#include "tests/support/BridgeReport.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "platform/react/Blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Catches the answers of a callback and the queue each came on. The callback owns what it records
// into, so an answer that comes after the probe is gone (a test that timed out) lands in live memory.
class CallbackProbe {
 public:
  rn::RCTResponseSenderBlock callback() {
    return rn::makeCallback(
        [seen = seen_](std::size_t, ns::Value arguments) {
          std::lock_guard lock(seen->mutex);
          seen->answers.push_back(std::move(arguments));
          seen->queues.push_back(dispatch::currentQueueLabel());
        },
        report_.label());
  }
  // Waits until every queue is idle; succeeds when exactly one answer came and the bridge reported
  // no second answer and no dropped callback.
  ::testing::AssertionResult waitForOne() {
    if (!dispatch::waitUntilIdle(patience::kSeconds)) return ::testing::AssertionFailure() << "the queues never went idle";
    return answeredOnce();
  }
  // The same, now, without waiting (for an answer given before the call returned).
  ::testing::AssertionResult answeredOnce() { return report_.answeredOnce(count()); }
  std::size_t count() {
    std::lock_guard lock(seen_->mutex);
    return seen_->answers.size();
  }
  ns::Value only() {
    std::lock_guard lock(seen_->mutex);
    return seen_->answers.empty() ? ns::Value("no answer") : seen_->answers.front();
  }
  std::string queue() {
    std::lock_guard lock(seen_->mutex);
    return seen_->queues.empty() ? std::string() : seen_->queues.front();
  }

 private:
  struct Seen {
    std::mutex mutex;
    std::vector<ns::Value> answers;
    std::vector<std::string> queues;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  BridgeReport report_{"Vitalhold.test"};
};
