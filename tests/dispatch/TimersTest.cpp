#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Simulation.h"
#include "tests/support/Patience.h"
#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr double kStart = 1'700'000'000;

// What the timers of one test did. Timers left behind by a failed test fire in a later one, so
// they own this and never the test's stack.
struct Record {
  std::mutex mutex;
  std::vector<int> fired;
  std::vector<double> clockStops;  // each moment the clock was moved to
  void fire(int id) {
    std::lock_guard lock(mutex);
    fired.push_back(id);
  }
  std::vector<int> firedNow() {
    std::lock_guard lock(mutex);
    return fired;
  }
};

// Counts down on its own queue and signals once the last of `total` timers has run.
struct Countdown {
  explicit Countdown(int total) : left(total) {}
  std::atomic<int> left;
  dispatch::Semaphore done;
  void tick() {
    if (--left == 0) done.signal();
  }
};

// Each link of the chain adds the next timer from inside the previous one, as a JavaScript
// `setTimeout(tick, 1)` loop does.
void chain(const dispatch::QueuePtr& queue, std::shared_ptr<Countdown> countdown, double seconds) {
  queue->after(seconds, [queue, countdown, seconds] {
    countdown->tick();
    if (countdown->left > 0) chain(queue, countdown, seconds);
  });
}

class RealClockTimers : public ::testing::Test {
 protected:
  void SetUp() override { ns::Clock::useReal(); }
  void TearDown() override { EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds)); }
};

class VirtualClockTimers : public ::testing::Test {
 protected:
  void SetUp() override { ns::Clock::setVirtual(ns::Date{kStart}); }
  void TearDown() override {
    ns::Clock::removeObserver(observer_);
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    ns::Clock::useReal();
  }

  // Notes every moment the clock moves to, so a test sees where an advance stopped.
  void watchClock(const std::shared_ptr<Record>& record) {
    observer_ = ns::Clock::addObserver([record] {
      std::lock_guard lock(record->mutex);
      record->clockStops.push_back(ns::Clock::now().secondsSince1970);
    });
  }

  ns::Clock::ObserverId observer_ = 0;
};

TEST_F(RealClockTimers, ManyTimersAddNoThreads) {
  auto queue = dispatch::makeSerialQueue("test.timers.threads");
  const std::size_t waiting = dispatch::pendingTimerCount();
  // The first timer brings up whatever the service needs once.
  auto first = std::make_shared<Countdown>(1);
  queue->after(0.001, [first] { first->tick(); });
  ASSERT_TRUE(first->done.wait(patience::kSeconds));
  const long before = threads::processThreadCount();
  ASSERT_GT(before, 0);

  auto together = std::make_shared<Countdown>(1000);
  for (int i = 0; i < 1000; ++i) queue->after(0.001, [together] { together->tick(); });
  auto chained = std::make_shared<Countdown>(200);
  chain(queue, chained, 0.001);
  ASSERT_TRUE(together->done.wait(patience::kSeconds));
  ASSERT_TRUE(chained->done.wait(patience::kSeconds));

  EXPECT_LE(threads::processThreadCount(), before);
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(RealClockTimers, CancelledTimerLetsGoOfItsTaskAndTheRestStillFire) {
  auto queue = dispatch::makeSerialQueue("test.timers.cancel");
  auto record = std::make_shared<Record>();
  const std::size_t waiting = dispatch::pendingTimerCount();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldByTask = held;
  // An hour ahead, so no load can bring its moment before the cancel.
  dispatch::TimerId cancelled = queue->after(3600, [record, held] { record->fire(1); });
  held.reset();
  auto later = std::make_shared<Countdown>(1);
  queue->after(0.01, [record, later] {
    record->fire(2);
    later->tick();
  });

  EXPECT_TRUE(dispatch::cancelTimer(cancelled));
  EXPECT_TRUE(heldByTask.expired());
  EXPECT_FALSE(dispatch::cancelTimer(cancelled));
  ASSERT_TRUE(later->done.wait(patience::kSeconds));
  EXPECT_EQ(record->firedNow(), std::vector<int>{2});
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting);
}

TEST_F(RealClockTimers, MomentCenturiesAheadWaitsAndNoMomentIsDueAtOnce) {
  auto queue = dispatch::makeSerialQueue("test.timers.far");
  auto record = std::make_shared<Record>();
  dispatch::TimerId far = queue->at(ns::Date{253'402'300'000}, [record] { record->fire(1); });  // year 9999
  auto done = std::make_shared<Countdown>(2);
  queue->at(ns::Date{std::nan("")}, [record, done] {
    record->fire(2);
    done->tick();
  });
  queue->after(0.01, [record, done] {
    record->fire(3);
    done->tick();
  });
  ASSERT_TRUE(done->done.wait(patience::kSeconds));
  EXPECT_EQ(record->firedNow(), (std::vector<int>{2, 3}));
  ns::Date next;
  ASSERT_TRUE(dispatch::nextTimer(&next));
  EXPECT_DOUBLE_EQ(next.secondsSince1970, 253'402'300'000);
  EXPECT_TRUE(dispatch::cancelTimer(far));
}

TEST_F(VirtualClockTimers, ChainedTimersAddNoThreadsAndAdvanceRunsThemAll) {
  auto queue = dispatch::makeSerialQueue("test.timers.virtual");
  queue->sync([] {});
  const long before = threads::processThreadCount();
  ASSERT_GT(before, 0);
  auto chained = std::make_shared<Countdown>(1000);
  chain(queue, chained, 0.001);
  ASSERT_TRUE(dispatch::advanceClock(10));
  EXPECT_EQ(chained->left.load(), 0);
  EXPECT_LE(threads::processThreadCount(), before);
}

TEST_F(VirtualClockTimers, AdvanceGoesPastCancelledTimersWithoutStopping) {
  auto queue = dispatch::makeSerialQueue("test.timers.advance");
  auto record = std::make_shared<Record>();
  const std::size_t waiting = dispatch::pendingTimerCount();
  std::vector<dispatch::TimerId> cancelled;
  for (int i = 1; i <= 50; ++i) cancelled.push_back(queue->after(i, [record] { record->fire(0); }));
  queue->after(90, [record] { record->fire(90); });
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 51);
  for (auto id : cancelled) EXPECT_TRUE(dispatch::cancelTimer(id));
  EXPECT_EQ(dispatch::pendingTimerCount(), waiting + 1);
  EXPECT_FALSE(dispatch::cancelTimer(0));

  watchClock(record);
  ASSERT_TRUE(dispatch::advanceClock(100));
  EXPECT_EQ(record->firedNow(), std::vector<int>{90});
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->clockStops, (std::vector<double>{kStart + 90, kStart + 100}));
}

TEST_F(VirtualClockTimers, TimerLeftWaitingFiresOnceTheClockIsRealAgain) {
  auto queue = dispatch::makeSerialQueue("test.timers.toreal");
  auto done = std::make_shared<Countdown>(1);
  // Due in a moment of real time, long after the virtual moment: only the real clock brings it.
  queue->at(ns::Date{static_cast<double>(std::time(nullptr)) + 0.05}, [done] { done->tick(); });
  ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  EXPECT_EQ(done->left.load(), 1);
  ns::Clock::useReal();
  EXPECT_TRUE(done->done.wait(patience::kSeconds));
}

}  // namespace
