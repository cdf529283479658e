#pragma once

#include "notifications/BelltideApiModule.h"
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/react/Blocks.h"
#include "platform/react/TurboModule.h"
#include "platform/uikit/UIApplication.h"
#include "tests/notifications/EventRecorder.h"
#include "tests/support/BridgeReport.h"
#include "tests/usernotifications/CentreFixture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace schedulertest {

// How one promise settled (shared with the blocks, so a late answer lands in live memory). The
// settlement lets only the first answer through; `report` hears of a second one, or of none.
struct PromiseOutcome {
  std::mutex mutex;
  std::vector<rn::PromiseAnswer> answers;
  std::vector<bool> onMain;
  BridgeReport report{"BelltideApiModule.test"};

  std::size_t count() {
    std::lock_guard lock(mutex);
    return answers.size();
  }
  // Exactly one answer, and the bridge reported no other.
  ::testing::AssertionResult answeredOnce() { return report.answeredOnce(count()); }
  rn::PromiseAnswer first() {
    std::lock_guard lock(mutex);
    return answers.empty() ? rn::PromiseAnswer{false, "no answer"} : answers.front();
  }
};

inline rn::PromiseBlocks promiseInto(const std::shared_ptr<PromiseOutcome>& outcome) {
  return rn::makePromise(
      [outcome](rn::PromiseAnswer answer) {
        std::lock_guard lock(outcome->mutex);
        outcome->answers.push_back(std::move(answer));
        outcome->onMain.push_back(dispatch::isMainThread());
      },
      outcome->report.label());
}

// Calls a method of the module through its binding, as JavaScript does.
inline std::shared_ptr<PromiseOutcome> callBinding(const std::shared_ptr<BelltideApiModule>& module,
                                                   const std::string& name, std::vector<ns::Value> arguments) {
  auto binding = module->getTurboModule({"BelltideApiModule", module, nullptr});
  auto outcome = std::make_shared<PromiseOutcome>();
  const rn::TurboMethod* method = binding->find(name);
  EXPECT_NE(method, nullptr) << name;
  if (method == nullptr) return outcome;
  rn::MethodCall methodCall;
  methodCall.arguments = std::move(arguments);
  methodCall.promise = promiseInto(outcome);
  auto result = method->invoker(*module, methodCall);
  EXPECT_TRUE(result.ok()) << name;
  return outcome;
}

// A fresh device, application, delegate singleton and event holder for each test; core events go
// to `recorder_` unless a test makes the module the core's delegate.
class SchedulerTest : public centre_test::CentreTest {
 protected:
  void SetUp() override {
    centre_test::CentreTest::SetUp();
    ui::UIApplication::resetSharedApplication();
    BelltideCoreUNUserNotificationCenter::instance().resetForTesting();
    centre().setDelegate(nullptr);
    recorder_ = std::make_shared<EventRecorder>();
    BelltideCore::setCoreDelegate(recorder_);  // takes over whatever earlier tests left queued
    recorder_ = std::make_shared<EventRecorder>();
    BelltideCore::setCoreDelegate(recorder_);
    bridge_ = std::make_unique<AnyBridgeReport>();
  }
  void TearDown() override {
    EXPECT_TRUE(bridge_->silent());
    bridge_.reset();
    BelltideCore::setCoreDelegate(nullptr);
    centre_test::CentreTest::TearDown();
  }

  // Runs the main queue until the promise has settled and everything is idle.
  static rn::PromiseAnswer settled(const std::shared_ptr<PromiseOutcome>& outcome) {
    EXPECT_TRUE(dispatch::runMainUntil([&] { return outcome->count() > 0; }));
    EXPECT_TRUE(dispatch::waitUntilIdle(10));
    EXPECT_TRUE(outcome->answeredOnce());
    return outcome->first();
  }
  // An error block whose answer is kept.
  struct ErrorAnswer {
    std::mutex mutex;
    int calls = 0;
    std::optional<ns::Error> error;
  };
  static BelltideCore::ErrorBlock into(const std::shared_ptr<ErrorAnswer>& answer) {
    return [answer](std::optional<ns::Error> error) {
      std::lock_guard lock(answer->mutex);
      ++answer->calls;
      answer->error = std::move(error);
    };
  }
  static std::optional<ns::Error> wait(const std::shared_ptr<ErrorAnswer>& answer) {
    EXPECT_TRUE(dispatch::runMainUntil([&] {
      std::lock_guard lock(answer->mutex);
      return answer->calls > 0;
    }));
    EXPECT_TRUE(dispatch::waitUntilIdle(10));
    std::lock_guard lock(answer->mutex);
    EXPECT_EQ(answer->calls, 1);
    return answer->error;
  }
  struct ResultAnswer {
    std::mutex mutex;
    int calls = 0;
    std::optional<ns::Error> error;
    ns::Value result;
  };
  static BelltideCore::ResultBlock into(const std::shared_ptr<ResultAnswer>& answer) {
    return [answer](std::optional<ns::Error> error, ns::Value result) {
      std::lock_guard lock(answer->mutex);
      ++answer->calls;
      answer->error = std::move(error);
      answer->result = std::move(result);
    };
  }
  static ns::Value wait(const std::shared_ptr<ResultAnswer>& answer) {
    EXPECT_TRUE(dispatch::runMainUntil([&] {
      std::lock_guard lock(answer->mutex);
      return answer->calls > 0;
    }));
    EXPECT_TRUE(dispatch::waitUntilIdle(10));
    std::lock_guard lock(answer->mutex);
    EXPECT_EQ(answer->calls, 1);
    EXPECT_FALSE(answer->error.has_value());
    return answer->result;
  }

  std::optional<ns::Error> run(const std::function<void(BelltideCore::ErrorBlock)>& operation) {
    auto answer = std::make_shared<ErrorAnswer>();
    operation(into(answer));
    return wait(answer);
  }
  ns::Value fetch(const std::function<void(BelltideCore::ResultBlock)>& operation) {
    auto answer = std::make_shared<ResultAnswer>();
    operation(into(answer));
    return wait(answer);
  }

  std::shared_ptr<EventRecorder> recorder_;
  // Whatever call a test makes through bridge blocks, a second answer or a dropped one fails it.
  std::unique_ptr<AnyBridgeReport> bridge_;
};

}  // namespace schedulertest
