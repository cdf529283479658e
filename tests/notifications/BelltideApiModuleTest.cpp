/*
 * Checks how the module passes core events to JavaScript, how its methods answer, and what happens
 * to numbers and badge changes it cannot accept. Events go in through the delegate or its holder,
 * wait until a listener exists, and are emitted from the main queue into emitted_, so tests settle
 * that queue before they look. Method calls go through the binding and leave a PromiseOutcome that
 * counts answers. Later tests compare those answers with the notification centre's own state.
 */
#include "SchedulerTestSupport.h"

#include "platform/react/TurboModule.h"
#include "platform/foundation/Log.h"
#include "platform/usernotifications/CentreStore.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

using schedulertest::PromiseOutcome;
using schedulertest::promiseInto;

struct EmittedEvent {
  std::string name;
  ns::Value body;
};

// Gives each test a module whose emitted events are recorded in order. No listener is added here,
// so events stay queued until a test adds one.
class BelltideApiModuleTest : public schedulertest::SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    module_ = BelltideApiModule::create();
    emitted_ = std::make_shared<std::vector<EmittedEvent>>();
    // The sink holds the vector and not the fixture, so an emission that runs late still writes to
    // live memory.
    module_->setEventSink([emitted = emitted_](const std::string& name, const ns::Value& body) {
      emitted->push_back({name, body});
    });
  }
  void TearDown() override {
    // Detached before the base class tears down, so nothing emitted during that is recorded.
    module_->setEventSink(nullptr);
    SchedulerTest::TearDown();
  }

  // event(3, "first") gives {"type": 3, "detail": {"notification": {"id": "first"}}}.
  static ns::Value event(int type, const std::string& id) {
    return ns::Value{{"type", type}, {"detail", {{"notification", {{"id", id}}}}}};
  }
  // Emission happens on the main queue, so emitted_ is only worth checking after this. A failed
  // ASSERT here leaves this helper alone, and the calling test carries on.
  void settleMain() { ASSERT_TRUE(dispatch::waitUntilIdle(10)); }

  // Calls a method through the module's binding, as JavaScript does.
  std::shared_ptr<PromiseOutcome> call(const std::string& name, std::vector<ns::Value> arguments) {
    return schedulertest::callBinding(module_, name, std::move(arguments));
  }

  std::shared_ptr<BelltideApiModule> module_;
  std::shared_ptr<std::vector<EmittedEvent>> emitted_;
};

TEST_F(BelltideApiModuleTest, AnEventQueuedBeforeAnyListenerIsEmittedUnderTheNameOfTheStateAtEmission) {
  ui::UIApplication& app = ui::UIApplication::sharedApplication();
  ASSERT_EQ(app.applicationState(), ui::UIApplicationState::Background);
  BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(event(3, "first"));
  BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(event(1, "second"));
  settleMain();
  EXPECT_TRUE(emitted_->empty());
  // Without a listener the events are kept, not dropped, and the count shows that both are
  // waiting.
  EXPECT_EQ(module_->pendingCoreEventCount(), 2u);

  // The app becomes active before the first listener is added, so events that arrived in the
  // background must go out under the foreground name.
  app.launch({});
  ASSERT_EQ(app.applicationState(), ui::UIApplicationState::Active);
  module_->addListener(BelltideApiModule::kForegroundEventName);
  settleMain();
  ASSERT_EQ(emitted_->size(), 2u);
  EXPECT_EQ((*emitted_)[0].name, BelltideApiModule::kForegroundEventName);
  // The queue is emptied in order of arrival.
  EXPECT_EQ((*emitted_)[0].body, event(3, "first"));
  EXPECT_EQ((*emitted_)[1].body, event(1, "second"));
  EXPECT_EQ(module_->pendingCoreEventCount(), 0u);
}

TEST_F(BelltideApiModuleTest, WhileTheAppIsInactiveEventsUseTheBackgroundName) {
  ui::UIApplication& app = ui::UIApplication::sharedApplication();
  app.launch({});
  module_->addListener(BelltideApiModule::kForegroundEventName);
  app.resignActive();
  module_->didReceiveBelltideCoreEvent(event(3, "covered"));
  // Must come before becomeActive(): the name is chosen at emission, so an event still waiting
  // would otherwise go out under the foreground name.
  settleMain();
  app.becomeActive();
  module_->didReceiveBelltideCoreEvent(event(3, "shown"));
  settleMain();
  ASSERT_EQ(emitted_->size(), 2u);
  EXPECT_EQ((*emitted_)[0].name, BelltideApiModule::kBackgroundEventName);
  EXPECT_EQ((*emitted_)[1].name, BelltideApiModule::kForegroundEventName);
}

TEST_F(BelltideApiModuleTest, AnEmissionThatRunsAfterTheLastListenerLeftIsQueuedAgain) {
  module_->addListener(BelltideApiModule::kForegroundEventName);
  module_->didReceiveBelltideCoreEvent(event(0, "late"));  // its emission waits on the main queue
  // Takes the listener count from one to zero before the main queue has had its turn, so the
  // emission finds nobody to hear it.
  module_->removeListeners(1);
  settleMain();
  EXPECT_TRUE(emitted_->empty());
  EXPECT_EQ(module_->pendingCoreEventCount(), 1u);

  // A listener for the other event name also releases the queue: what counts is that somebody
  // listens, not to which name.
  module_->addListener(BelltideApiModule::kBackgroundEventName);
  settleMain();
  ASSERT_EQ(emitted_->size(), 1u);
  EXPECT_EQ((*emitted_)[0].body, event(0, "late"));
}

TEST_F(BelltideApiModuleTest, EventsMadeBeforeTheModuleExistedReachItThroughTheHolder) {
  // Detaches the fixture's module, so the event has no taker and stays with the holder until the
  // next module is created.
  BelltideCore::setCoreDelegate(nullptr);
  BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(event(7, "early"));
  auto second = BelltideApiModule::create();
  // The new module has no listener yet, so the event it took over shows up as pending.
  EXPECT_EQ(second->pendingCoreEventCount(), 1u);
}

TEST_F(BelltideApiModuleTest, ACoreErrorRejectsWithCodeUnknownAndItsDescription) {
  auto outcome = std::make_shared<PromiseOutcome>();
  auto blocks = promiseInto(outcome);
  // Called directly with blocks that write into the outcome, so the answer is there on return and
  // the test need not settle anything.
  BelltideApiModule::resolveOrReject(blocks.resolve, blocks.reject, ns::Error::make("SomeDomain", 9, "X"), nullptr);
  ASSERT_TRUE(outcome->answeredOnce());
  EXPECT_FALSE(outcome->first().resolved);
  EXPECT_EQ(outcome->first().value["code"], "unknown");
  EXPECT_EQ(outcome->first().value["message"], "X");
}

TEST_F(BelltideApiModuleTest, TheBindingHasTheFortyEightMethodsInOrder) {
  auto binding = module_->getTurboModule({"BelltideApiModule", module_, nullptr});
  // Stops the test on a wrong size, since the checks below index into the list.
  ASSERT_EQ(binding->methods().size(), 48u);
  int promises = 0, voids = 0, syncs = 0;
  for (const auto& m : binding->methods()) {
    if (m.kind == rn::TurboMethodKind::Promise) ++promises;
    if (m.kind == rn::TurboMethodKind::Void) ++voids;
    if (m.kind == rn::TurboMethodKind::Sync) ++syncs;
  }
  // The three kinds add up to the whole: 44 + 3 + 1 = 48.
  EXPECT_EQ(promises, 44);
  EXPECT_EQ(voids, 3);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(binding->methods().front().jsName, "cancelAllNotifications");
  // Fixed positions are checked as well as the ends, so a method inserted or moved in the middle
  // is noticed even if the total stays right.
  EXPECT_EQ(binding->methods()[3].argCount, 3u);
  EXPECT_EQ(binding->methods()[33].jsName, "addListener");
  EXPECT_EQ(binding->methods().back().jsName, "getConstants");
  EXPECT_EQ(module_->getConstants(), (ns::Value{{"ANDROID_API_LEVEL", 0}}));
  EXPECT_EQ(module_->supportedEvents(),
            (std::vector<std::string>{"app.belltide.notification-event", "app.belltide.notification-event-background"}));
}

struct FixedAnswerCase {
  const char* method;
  std::vector<ns::Value> arguments;
  ns::Value answer;
};
// GoogleTest shows a parameter in the test's name: the row's own name, not its bytes.
void PrintTo(const FixedAnswerCase& row, std::ostream* os) { *os << row.method; }

class FixedAnswers : public BelltideApiModuleTest, public ::testing::WithParamInterface<FixedAnswerCase> {};

TEST_P(FixedAnswers, AnswerAtOnceAndNeverReject) {
  auto outcome = call(GetParam().method, GetParam().arguments);
  // Checked with no settling in between: the answer must already be there when the call returns.
  ASSERT_TRUE(outcome->answeredOnce());
  EXPECT_TRUE(outcome->first().resolved);
  EXPECT_EQ(outcome->first().value, GetParam().answer);
}

// The answers do not depend on the arguments, which is why a channel id may be a string in one row
// and the number 42 in another. The method doubles as the test's name, so it can appear only once
// here.
INSTANTIATE_TEST_SUITE_P(
    ChannelsAndPowerRows, FixedAnswers,
    ::testing::Values(FixedAnswerCase{"isChannelCreated", {"any"}, false},
                      FixedAnswerCase{"isChannelBlocked", {42}, false},
                      FixedAnswerCase{"getPowerManagerInfo", {}, ns::Value::object()},
                      FixedAnswerCase{"isBatteryOptimizationEnabled", {}, false},
                      FixedAnswerCase{"createChannel", {{{"id", "c"}}}, nullptr},
                      FixedAnswerCase{"getChannels", {}, nullptr},
                      FixedAnswerCase{"prewarmForegroundService", {}, nullptr}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.method); });

struct RefusedNumberCase {
  const char* name;
  const char* method;
  std::vector<ns::Value> arguments;
};
void PrintTo(const RefusedNumberCase& row, std::ostream* os) { *os << row.name; }

class RefusedNumbers : public BelltideApiModuleTest, public ::testing::WithParamInterface<RefusedNumberCase> {};

TEST_P(RefusedNumbers, AreRejectedWithoutReachingTheCore) {
  auto outcome = call(GetParam().method, GetParam().arguments);
  auto answer = settled(outcome);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value["code"], "unknown");
  // A refused number must leave the badge alone, whichever method it was given to.
  EXPECT_EQ(ui::UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Scopes 3 and -1 are whole numbers outside the accepted choices. The others have no usable
// integer value: NaN and infinity have none at all, and 1e300 and -1e19 lie beyond even a 64-bit
// integer, whose lowest value is about -9.2e18.
INSTANTIATE_TEST_SUITE_P(
    ScopesAndBadges, RefusedNumbers,
    ::testing::Values(RefusedNumberCase{"ScopeThree", "cancelAllNotificationsWithIds", {ns::Value::array({"a"}), 3, nullptr}},
                      RefusedNumberCase{"NegativeScope", "cancelAllNotificationsWithIds", {ns::Value::array({"a"}), -1, nullptr}},
                      RefusedNumberCase{"NaNScope", "cancelAllNotificationsWithIds", {ns::Value::array({"a"}), kNaN, nullptr}},
                      RefusedNumberCase{"HugeBadge", "setBadgeCount", {1e300}},
                      RefusedNumberCase{"InfiniteBadge", "setBadgeCount", {kInfinity}},
                      RefusedNumberCase{"NaNStep", "incrementBadgeCount", {kNaN}},
                      RefusedNumberCase{"HugeStep", "decrementBadgeCount", {-1e19}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(BelltideApiModuleTest, CancelWithIdsTruncatesTheTypeAndIgnoresTheTag) {
  authorise();
  // add() hands back an error or nothing, so false means the request was accepted.
  ASSERT_FALSE(add(request("shown")));
  ASSERT_FALSE(add(request("later", after(3600))));
  settle();
  // 1.9 is cut to 1, which removes what has been delivered and leaves what is pending: "shown"
  // goes, while "later", due in 3600 s, stays although its id is in the list too.
  auto answer = settled(call("cancelAllNotificationsWithIds", {ns::Value::array({"shown", "later"}), 1.9, "any tag"}));
  EXPECT_TRUE(answer.resolved);
  EXPECT_TRUE(delivered().empty());
  ASSERT_EQ(pending().size(), 1u);
}

TEST_F(BelltideApiModuleTest, TheBadgeCountIsTruncatedAndReadBackAsANumber) {
  EXPECT_TRUE(settled(call("setBadgeCount", {3.7})).resolved);
  auto read = settled(call("getBadgeCount", {}));
  ASSERT_TRUE(read.resolved);
  // 3.7 is cut to 3, not rounded to 4.
  EXPECT_EQ(read.value, 3);
  EXPECT_EQ(centre().badgeCount(), 3);
}

// As `Promise.all` of many increments makes them: every call is on the main queue before the
// first answer, and the centre's queue runs them while more arrive.
TEST_F(BelltideApiModuleTest, ConcurrentIncrementsAreNeverLost) {
  constexpr int kCalls = 50;
  // A lost update depends on timing, so the race is run four times, each from a badge of zero.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(settled(call("setBadgeCount", {0.0})).resolved);
    auto outcomes = std::make_shared<std::vector<std::shared_ptr<PromiseOutcome>>>();
    for (int i = 0; i < kCalls; ++i) {
      // The calls are made on the main queue, which alone appends to outcomes, so the vector needs
      // no lock.
      dispatch::mainQueue()->async([this, outcomes] { outcomes->push_back(call("incrementBadgeCount", {1.0})); });
    }
    ASSERT_TRUE(dispatch::runMainUntil([outcomes] {
      // The size is tested first because all_of is true for an empty vector, which would end the
      // wait before any call was made.
      return outcomes->size() == kCalls &&
             std::all_of(outcomes->begin(), outcomes->end(), [](const auto& o) { return o->count() > 0; });
    }));
    // Gives a second answer the chance to arrive before answeredOnce() is checked.
    settleMain();
    for (const auto& outcome : *outcomes) {
      EXPECT_TRUE(outcome->answeredOnce());
      EXPECT_TRUE(outcome->first().resolved);
    }
    auto read = settled(call("getBadgeCount", {}));
    ASSERT_TRUE(read.resolved);
    EXPECT_EQ(read.value, kCalls);
    EXPECT_EQ(centre().badgeCount(), kCalls);
  }
}

TEST_F(BelltideApiModuleTest, AnIncrementPastTheLargestCountKeepsACountThatCanBeSetAgain) {
  // 2147483647 is the largest signed 32-bit value. One more would overflow it, so the increment
  // resolves but the count stays put, and the value read back is still one that setBadgeCount
  // accepts.
  ASSERT_TRUE(settled(call("setBadgeCount", {2147483647.0})).resolved);
  EXPECT_TRUE(settled(call("incrementBadgeCount", {1.0})).resolved);
  auto read = settled(call("getBadgeCount", {}));
  ASSERT_TRUE(read.resolved);
  EXPECT_EQ(read.value, 2147483647);
  EXPECT_TRUE(settled(call("setBadgeCount", {read.value})).resolved);
  EXPECT_EQ(centre().badgeCount(), 2147483647);
}

// Another process holds the centre's write lock past the wait: each badge change is logged with
// the operation's name and rejected, and the badge stays as it was.
TEST_F(BelltideApiModuleTest, ABadgeChangeThatCannotBeStoredIsLoggedAndRejected) {
  ASSERT_TRUE(settled(call("setBadgeCount", {4.0})).resolved);
  // Shortens the wait for the lock so that the three failing operations take tenths of a second.
  un::CentreStore::setBusyWaitForTesting(std::chrono::milliseconds(100));
  struct WaitBack {
    // Restored by a destructor because a failed ASSERT returns from the test early, and the
    // setting would otherwise reach later tests.
    ~WaitBack() { un::CentreStore::setBusyWaitForTesting(std::chrono::milliseconds(10'000)); }
  } waitBack;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "Notifications" / "centre.sqlite").c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 10'000);
  // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would put that off until the first
  // write, and the badge changes below would go through.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  struct Operation {
    const char* method;
    double argument;
  };
  for (const Operation& op : {Operation{"setBadgeCount", 9}, Operation{"incrementBadgeCount", 2},
                              Operation{"decrementBadgeCount", 1}}) {
    SCOPED_TRACE(op.method);
    // A new capture for each operation, so a line logged by the previous one cannot satisfy the
    // check.
    ns::LogCapture log;
    auto answer = settled(call(op.method, {op.argument}));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value["code"], "unknown");
    const std::string line = std::string("BelltideCore: Could not ") + op.method + ": ";
    EXPECT_TRUE(log.contains(line)) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("database is locked")) << ::testing::PrintToString(log.lines());
  }
  // Ends the transaction and gives up the lock before the badge is read back.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  auto read = settled(call("getBadgeCount", {}));
  ASSERT_TRUE(read.resolved);
  // Still 4: none of the refused changes, which would have set 9, added 2 or taken 1 away, left a
  // trace.
  EXPECT_EQ(read.value, 4);
  EXPECT_EQ(centre().badgeCount(), 4);
}

}  // namespace
