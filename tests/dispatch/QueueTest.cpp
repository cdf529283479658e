/*
 * Exercises the dispatch layer: serial queues, the main queue, groups, semaphores and timers.
 * Tests submit tasks that record what happened, then reach a point where those tasks must be
 * finished (a sync, a group wait, or waitUntilIdle) before checking the record. Where a failed
 * wait could leave a task behind, the task owns its record through a shared pointer. Timer tests
 * use the VirtualClock fixture, in which time moves through advanceClock, and which puts the real
 * clock back for the tests that follow.
 */
#include "platform/dispatch/Group.h"
#include "tests/support/Patience.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Simulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { ns::Clock::setVirtual(ns::Date{1'700'000'000}); }
  void TearDown() override {
    // Leftover work is waited for while the clock is still virtual, so no task sees the time jump
    // to the real date halfway through.
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    ns::Clock::useReal();
  }
};

TEST(SerialQueue, RunsTasksInSubmissionOrderOnItsOwnQueue) {
  auto q = dispatch::makeSerialQueue("test.serial");
  std::vector<int> order;
  std::atomic<bool> onQueue{true};
  for (int i = 0; i < 100; ++i) {
    q->async([&, i] {
      if (!q->isCurrent() || dispatch::currentQueueLabel() != "test.serial") onQueue = false;
      order.push_back(i);
    });
  }
  // A serial queue reaches this empty task only after the 100 before it, so once sync returns,
  // order and onQueue hold their final values and order needs no lock.
  q->sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(q->isCurrent());
}

// An inner sync that lined up behind the running task would wait for itself forever, so it must
// run at once.
TEST(SerialQueue, SyncFromItsOwnQueueRunsInPlace) {
  auto q = dispatch::makeSerialQueue("test.reentrant");
  int value = 0;
  q->sync([&] { q->sync([&] { value = 7; }); });
  EXPECT_EQ(value, 7);
}

TEST(SerialQueue, TaskHoldingTheLastReferenceEndsTheQueueSafely) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 20; ++i) {
    auto q = dispatch::makeSerialQueue("test.self-owned");
    // Once `q` goes, the task's copy is the last reference: the queue ends on its own thread.
    q->async([q, ran] { ++*ran; });
    // This task does not hold the queue, so it may still be waiting when the first one lets go.
    // Twenty rounds of two tasks must still count to 40: ending a queue drops no submitted work.
    q->async([ran] { ++*ran; });
  }
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(ran->load(), 40);
}

TEST(MainQueue, RunsOnlyWhenTheLoopRunsAndInOrder) {
  // Tasks left on the main queue by a failed wait run in a later test: they own what they touch.
  auto order = std::make_shared<std::vector<int>>();
  std::thread other([order] {
    for (int i = 0; i < 5; ++i) dispatch::mainQueue()->async([order, i] { order->push_back(i); });
  });
  other.join();
  // The other thread has joined, so five tasks are queued by now, yet none may run before this
  // thread runs the main loop.
  EXPECT_TRUE(order->empty());
  EXPECT_TRUE(dispatch::runMainUntil([order] { return order->size() == 5; }, patience::kSeconds));
  EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, TaskSeesItselfOnTheMainQueue) {
  auto seen = std::make_shared<bool>(false);
  dispatch::mainQueue()->async([seen] { *seen = dispatch::mainQueue()->isCurrent() && dispatch::isMainThread(); });
  dispatch::drainMain();
  EXPECT_TRUE(*seen);
}

TEST(Group, NotifiesAfterLastLeaveAndWaitReturns) {
  dispatch::Group group;
  auto done = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 8; ++i) group.async(dispatch::globalQueue(), [done] { ++*done; });
  EXPECT_TRUE(group.wait(patience::kSeconds));
  EXPECT_EQ(done->load(), 8);
  auto notified = std::make_shared<std::atomic<bool>>(false);
  group.enter();
  group.notify(dispatch::globalQueue(), [notified] { *notified = true; });
  // The enter above has no leave yet, so this wait must give up after 10 ms and the notification
  // must still be held back.
  EXPECT_FALSE(group.wait(0.01));
  EXPECT_FALSE(*notified);
  group.leave();
  EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_TRUE(*notified);
}

TEST(Semaphore, TimesOutWithoutSignalAndPassesWithOne) {
  dispatch::Semaphore sem;
  EXPECT_FALSE(sem.wait(0.01));
  std::thread t([&] { sem.signal(); });
  EXPECT_TRUE(sem.wait(patience::kSeconds));
  t.join();
}

TEST_F(VirtualClock, TimersFireInDueOrderOnlyWhenTheClockReachesThem) {
  auto q = dispatch::makeSerialQueue("test.timers");
  // A timer left by a failed test fires in a later one: the timers own what they record into.
  struct Fired {
    std::mutex m;
    std::vector<std::pair<int, double>> list;
  };
  auto seen = std::make_shared<Fired>();
  std::mutex& m = seen->m;
  std::vector<std::pair<int, double>>& fired = seen->list;
  auto record = [seen](int id) {
    return [seen, id] {
      std::lock_guard lock(seen->m);
      seen->list.emplace_back(id, ns::Clock::now().secondsSince1970);
    };
  };
  // Added out of due order on purpose: the ids follow the due times, so firing in submission order
  // would give 2, 1, 3.
  q->after(120, record(2));
  q->after(60, record(1));
  q->after(3600, record(3));
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(fired.empty());
  }
  // At 119 seconds the timer for 60 is past and the one for 120 is one second short, so just id 1
  // has fired.
  ASSERT_TRUE(dispatch::advanceClock(119));
  {
    std::lock_guard lock(m);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_DOUBLE_EQ(fired[0].second, 1'700'000'060);
  }
  ASSERT_TRUE(dispatch::advanceClock(1));
  ASSERT_TRUE(dispatch::advanceClock(7200));
  std::lock_guard lock(m);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[1].first, 2);
  EXPECT_EQ(fired[2].first, 3);
  // Each timer ran at its own moment, not at the end of the advance.
  EXPECT_DOUBLE_EQ(fired[2].second, 1'700'003'600);
}

TEST_F(VirtualClock, IdleIgnoresFutureTimersButNotQueuedWork) {
  auto q = dispatch::makeSerialQueue("test.idle");
  q->after(10, [] {});
  EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  auto gate = std::make_shared<dispatch::Semaphore>();
  q->async([gate] { gate->wait(); });
  EXPECT_FALSE(dispatch::idle());
  gate->signal();
  EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  // Moves to the moment of the 10 second timer, so it fires here and is not left for a later test.
  ASSERT_TRUE(dispatch::advanceClock(10));
}

}  // namespace
