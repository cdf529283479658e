#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/RollingOperations.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/notifications/EventRecorder.h"
#include "tests/support/Patience.h"
#include "tests/usernotifications/CentreFixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The rolling queue's bounded waits on the centre, reached for real: the centre keeps its answers
// (held, never let go while the test runs, so no dropped answer can stand in for the time-out) and
// the bound is shortened.
namespace rolling_bound_test {

namespace R = RollingTimestampTriggers;
using centre_test::kHourMs;
using centre_test::kStartMs;

// Nothing a test waits for is answered while the bound is short (the centre holds its answers, or
// a hook holds the main queue), so the length only sets how long a test takes.
constexpr double kShortBoundSeconds = 0.05;

std::vector<std::string> ids(const std::vector<un::UNNotificationRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.identifier);
  std::sort(out.begin(), out.end());
  return out;
}

void expectCentreSilent(const std::optional<ns::Error>& error) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, RollingRebalance::kErrorDomain);
  EXPECT_EQ(error->code, RollingRebalance::RollingErrorCentreSilent);
  EXPECT_EQ(error->localizedDescription(), RollingRebalance::kCentreSilentMessage);
}

// Set by one thread, awaited by another, with the patience of every test wait.
struct Flag {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;

  void raise() {
    {
      std::lock_guard lock(mutex);
      set = true;
    }
    changed.notify_all();
  }
  bool isSet() {
    std::lock_guard lock(mutex);
    return set;
  }
  bool await() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience::kDuration, [&] { return set; });
  }
};

class RollingCentreBoundTest : public centre_test::CentreTest {
 protected:
  using Answer = std::optional<std::optional<ns::Error>>;

  void SetUp() override {
    centre_test::CentreTest::SetUp();
    ns::UserDefaults::setFailingWritesForTesting(false);
    RollingRebalance::setCentreAnswerBoundSecondsForTesting(std::nullopt);
    RollingRebalance::setRollingWaitHooksForTesting({});
    delegate_ = std::make_shared<EventRecorder>();
    BelltideCoreDelegateHolder::instance().setDelegate(delegate_);
  }
  void TearDown() override {
    // Whatever the test left waiting is let go here, while what it owns is still alive.
    RollingRebalance::setRollingWaitHooksForTesting({});
    RollingRebalance::setCentreAnswerBoundSecondsForTesting(std::nullopt);
    centre().faults().releaseHeldCompletions();
    BelltideCoreDelegateHolder::instance().setDelegate(nullptr);
    centre_test::CentreTest::TearDown();
  }

  // From here on the centre keeps every answer and the rolling queue waits only briefly.
  static void silenceCentre() {
    RollingRebalance::setCentreAnswerBoundSecondsForTesting(kShortBoundSeconds);
    centre().faults().holdCompletions(true);
  }
  // The centre answers again and the rolling queue waits as long as it usually does; the answers
  // already held stay held until the test ends.
  static void restoreCentre() {
    centre().faults().holdCompletions(false);
    RollingRebalance::setCentreAnswerBoundSecondsForTesting(std::nullopt);
  }

  static ns::Value notification(const std::string& id, const std::string& title = "Write today") {
    return ns::Value{{"id", id}, {"title", title}};
  }
  // Daily at 09:00 New York time from the first of June.
  static ns::Value daily() { return ns::Value{{"type", 0}, {"timestamp", kStartMs + 13 * kHourMs}, {"repeatFrequency", 1}}; }
  static ns::Value record(const std::string& id, const std::string& title) {
    return ns::Value{{"publicId", id},
                     {"notification", notification(id, title)},
                     {"trigger", daily()},
                     {"scheduledIds", ns::Value::array()},
                     {"createdAtMs", kStartMs}};
  }

  static std::optional<ns::Error> wait(const std::shared_ptr<Answer>& answer) {
    EXPECT_TRUE(dispatch::runMainUntil([&] { return answer->has_value(); }, patience::kSeconds));
    return answer->value_or(std::nullopt);
  }
  static RollingOperations::Completion into(const std::shared_ptr<Answer>& answer) {
    return [answer](std::optional<ns::Error> e) { *answer = std::move(e); };
  }
  std::optional<ns::Error> create(const ns::Value& n) {
    auto answer = std::make_shared<Answer>();
    RollingOperations::createRollingTriggerNotification(n, daily(), n, centre(), into(answer));
    return wait(answer);
  }
  std::optional<ns::Error> topUp() {
    auto answer = std::make_shared<Answer>();
    RollingOperations::topUpRollingTimestampTriggersWithCompletion(into(answer));
    return wait(answer);
  }
  std::optional<ns::Error> cancel(const std::string& id, std::int64_t scope) {
    auto answer = std::make_shared<Answer>();
    RollingOperations::cancelRollingNotification(id, scope, into(answer));
    return wait(answer);
  }
  std::optional<ns::Error> cancelMany(const std::string& id, std::int64_t scope) {
    auto answer = std::make_shared<Answer>();
    RollingOperations::cancelRollingNotificationsWithIds(ns::Value::array({id}), scope, into(answer));
    return wait(answer);
  }
  // A rebalance on the rolling queue with the pending requests given, so that its only wait on
  // the centre is the one for its additions.
  std::optional<ns::Error> rebalance(const ns::Value& records, const std::vector<un::UNNotificationRequest>& pending,
                                     const std::optional<std::string>& refreshed) {
    auto answer = std::make_shared<Answer>();
    un::UNUserNotificationCenter* target = &centre();
    RollingRebalance::rollingTimestampQueue()->async([records, pending, refreshed, target, answer] {
      ns::Status status =
          RollingRebalance::rebalanceRollingTimestampTriggerRecords(records, *target, pending, kStartMs, refreshed, refreshed);
      std::optional<ns::Error> error = status.ok() ? std::nullopt : std::optional<ns::Error>(status.error());
      dispatch::mainQueue()->async([answer, error] { *answer = error; });
    });
    return wait(answer);
  }

  std::shared_ptr<EventRecorder> delegate_;
};

// Every operation that waits for the centre's answer ends with the centre-silent error once the
// bound has passed, changes nothing, and the operations after it run as usual.
TEST_F(RollingCentreBoundTest, AnAnswerThatNeverComesEndsTheOperationAtTheBound) {
  ASSERT_FALSE(create(notification("tea")));
  const auto pendingBefore = ids(pending());
  const ns::Value recordsBefore = R::getRollingTimestampTriggers();

  silenceCentre();
  expectCentreSilent(create(notification("water")));
  expectCentreSilent(topUp());
  for (std::int64_t scope : {RollingOperations::DisplayedAndScheduled, RollingOperations::Displayed,
                             RollingOperations::Scheduled}) {
    SCOPED_TRACE(scope);
    expectCentreSilent(cancel("tea", scope));
    expectCentreSilent(cancelMany("tea", scope));
  }
  restoreCentre();

  EXPECT_EQ(R::getRollingTimestampTriggers(), recordsBefore);
  EXPECT_EQ(ids(pending()), pendingBefore);
  EXPECT_EQ(delegate_->events().size(), 1u);  // only the first create

  ASSERT_FALSE(create(notification("water")));
  ASSERT_FALSE(topUp());
  auto all = pending();
  EXPECT_EQ(all.size(), 60u);  // 30 each
  EXPECT_TRUE(R::getRollingTimestampTriggers().contains("water"));
}

// Additions whose answers do not come within the bound may all have been made: the rebalance
// takes back what it added, puts back what it removed or replaced, and writes nothing.
TEST_F(RollingCentreBoundTest, AdditionsUnansweredAtTheBoundAreTakenBack) {
  struct Case {
    const char* name;
    bool existing;  // the trigger is pending already, with a plain request under its id beside it
  };
  for (const Case& c : {Case{"new trigger", false}, Case{"replaced trigger", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(cancel("water", RollingOperations::DisplayedAndScheduled));
    if (c.existing) {
      ASSERT_FALSE(create(notification("water", "Old title")));
      ASSERT_FALSE(add(request("water", after(600), "Plain")));
    }
    const auto before = pending();
    const ns::Value recordsBefore = R::getRollingTimestampTriggers();
    ns::Value records = recordsBefore;
    records["water"] = record("water", "New title");

    // When a wait runs out, the main queue first catches up with the additions posted to it, so
    // that every one is made however slowly the main queue runs: the state checked below is then
    // the same on every run.
    auto expired = std::make_shared<Flag>();
    RollingRebalance::setRollingWaitHooksForTesting({nullptr, [expired] {
      auto caughtUp = std::make_shared<Flag>();
      dispatch::mainQueue()->async([caughtUp] { caughtUp->raise(); });
      EXPECT_TRUE(caughtUp->await());
      expired->raise();
    }});
    silenceCentre();
    expectCentreSilent(rebalance(records, before, std::string("water")));
    EXPECT_TRUE(expired->isSet());  // the wait for the additions ran out
    restoreCentre();
    RollingRebalance::setRollingWaitHooksForTesting({});

    const auto after = pending();
    EXPECT_EQ(ids(after), ids(before));
    for (const auto& r : after) {
      EXPECT_EQ(r.content.title, r.identifier == "water" ? "Plain" : "Old title") << r.identifier;
    }
    EXPECT_EQ(R::getRollingTimestampTriggers(), recordsBefore);
  }
  // And the next operation runs.
  ASSERT_FALSE(create(notification("water", "New title")));
  auto all = pending();
  ASSERT_EQ(all.size(), 32u);
  for (const auto& r : all) EXPECT_EQ(r.content.title, "New title");
}

// The bound runs out just as the main queue has seen that the rolling queue still waits and is
// about to hand a request to the centre. That addition reaches the centre before the take-back,
// so no request stays pending that no record owns.
TEST_F(RollingCentreBoundTest, AnAdditionUnderWayWhenTheBoundRunsOutIsTakenBackToo) {
  struct Seen {
    Flag expired;
    std::mutex mutex;
    std::vector<std::string> handedOver;
    bool heldInTheGap = false;  // the first hand-over waited for the bound to run out
  };
  auto seen = std::make_shared<Seen>();
  RollingRebalance::RollingWaitHooks hooks;
  hooks.boundExpired = [seen] { seen->expired.raise(); };
  hooks.beforeAdd = [seen](const std::string& identifier) {
    bool first = false;
    {
      std::lock_guard lock(seen->mutex);
      first = seen->handedOver.empty();
      seen->handedOver.push_back(identifier);
    }
    if (!first) return;
    // Nothing has reached the centre yet, so the wait can only run out.
    bool ranOut = seen->expired.await();
    std::lock_guard lock(seen->mutex);
    seen->heldInTheGap = ranOut;
  };
  RollingRebalance::setRollingWaitHooksForTesting(hooks);
  RollingRebalance::setCentreAnswerBoundSecondsForTesting(kShortBoundSeconds);

  ns::Value records = ns::Value::object();
  records["water"] = record("water", "Write today");
  expectCentreSilent(rebalance(records, {}, std::nullopt));
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  RollingRebalance::setRollingWaitHooksForTesting({});
  RollingRebalance::setCentreAnswerBoundSecondsForTesting(std::nullopt);

  {
    std::lock_guard lock(seen->mutex);
    ASSERT_TRUE(seen->heldInTheGap);
    ASSERT_FALSE(seen->handedOver.empty());
  }
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(R::getRollingTimestampTriggers(), ns::Value::object());

  ASSERT_FALSE(create(notification("water")));
  EXPECT_EQ(pending().size(), 32u);
}

}  // namespace rolling_bound_test
