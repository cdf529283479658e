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

// Catches how a promise settles and the queue it settled on. The blocks own what they record
// into, so an answer that comes after the probe is gone (a test that timed out) lands in live memory.
class PromiseProbe {
 public:
  rn::PromiseBlocks blocks() {
    return rn::makePromise(
        [seen = seen_](rn::PromiseAnswer answer) {
          std::lock_guard lock(seen->mutex);
          seen->answers.push_back(std::move(answer));
          seen->onMain.push_back(dispatch::mainQueue()->isCurrent());
          seen->queues.push_back(dispatch::currentQueueLabel());
        },
        report_.label());
  }
  // Waits until every queue is idle; succeeds when the promise settled exactly once and the bridge
  // reported no second settlement and no dropped promise.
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
  bool resolved() {
    std::lock_guard lock(seen_->mutex);
    return !seen_->answers.empty() && seen_->answers.front().resolved;
  }
  ns::Value value() {
    std::lock_guard lock(seen_->mutex);
    return seen_->answers.empty() ? ns::Value("no answer") : seen_->answers.front().value;
  }
  bool settledOnMain() {
    std::lock_guard lock(seen_->mutex);
    return !seen_->onMain.empty() && seen_->onMain.front();
  }
  std::string queue() {
    std::lock_guard lock(seen_->mutex);
    return seen_->queues.empty() ? std::string() : seen_->queues.front();
  }

 private:
  struct Seen {
    std::mutex mutex;
    std::vector<rn::PromiseAnswer> answers;
    std::vector<bool> onMain;
    std::vector<std::string> queues;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  BridgeReport report_{"Vitalhold.test"};
};
