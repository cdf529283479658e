/*
 * Checks the holder that stands between event producers and a delegate: events wait in a queue
 * while no delegate is alive, and setting one drains the queue in order. Each event carries a
 * source and a sequence number, so a recorder's list shows what was lost, repeated or swapped. The
 * last test sets the delegate while several threads are producing.
 */
#include "notifications/BelltideCoreDelegateHolder.h"
#include "tests/notifications/EventRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

ns::Value event(int source, int seq) { return ns::Value{{"type", 3}, {"detail", {{"source", source}, {"seq", seq}}}}; }

std::vector<int> seqs(const std::vector<ns::Value>& events) {
  std::vector<int> out;
  for (const auto& e : events) out.push_back(e["detail"]["seq"].get<int>());
  return out;
}

TEST(BelltideCoreDelegateHolder, QueuesUntilADelegateIsSetThenDeliversInOrder) {
  BelltideCoreDelegateHolder holder;
  for (int i = 0; i < 3; ++i) holder.didReceiveBelltideCoreEvent(event(0, i));
  holder.setDelegate(nullptr);  // no receiver: the queue stays
  EXPECT_EQ(holder.pendingEventCountForTesting(), 3u);

  auto delegate = std::make_shared<EventRecorder>();
  holder.setDelegate(delegate);
  holder.didReceiveBelltideCoreEvent(event(0, 3));
  holder.setDelegate(delegate);  // the same delegate again delivers nothing twice
  EXPECT_EQ(seqs(delegate->events()), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(holder.pendingEventCountForTesting(), 0u);
}

TEST(BelltideCoreDelegateHolder, QueuesAgainWhenTheDelegateGoes) {
  BelltideCoreDelegateHolder holder;
  auto first = std::make_shared<EventRecorder>();
  holder.setDelegate(first);
  holder.didReceiveBelltideCoreEvent(event(0, 0));
  // Dropping this one reference must end the delegate, so the holder may not keep it alive. Event
  // 0 has already been delivered; 1 and 2 queue up for the next delegate.
  first.reset();
  holder.didReceiveBelltideCoreEvent(event(0, 1));
  holder.didReceiveBelltideCoreEvent(event(0, 2));
  EXPECT_EQ(holder.pendingEventCountForTesting(), 2u);
  auto second = std::make_shared<EventRecorder>();
  holder.setDelegate(second);
  EXPECT_EQ(seqs(second->events()), (std::vector<int>{1, 2}));
}

// Producers on several threads while the delegate is set midway: every event arrives once, and
// each thread's events arrive in the order that thread produced them.
TEST(BelltideCoreDelegateHolder, KeepsEachThreadsOrderWhileADelegateTakesOver) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 400;
  for (int round = 0; round < 20; ++round) {
    BelltideCoreDelegateHolder holder;
    auto delegate = std::make_shared<EventRecorder>();
    std::atomic<int> started{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is copied because the loop changes it; the rest is captured by
      // reference, which holds because the threads are joined within the round.
      producers.emplace_back([&, t] {
        started.fetch_add(1);
        for (int i = 0; i < kEvents; ++i) holder.didReceiveBelltideCoreEvent(event(t, i));
      });
    }
    while (started.load() < kThreads) std::this_thread::yield();
    // Set once all four threads have started, so the handover is likely to fall among their 1600
    // events, some queued and some delivered directly.
    holder.setDelegate(delegate);
    for (auto& p : producers) p.join();

    // Order between threads is not fixed, so the events are split by source before comparing.
    std::map<int, std::vector<int>> bySource;
    for (const auto& e : delegate->events()) bySource[e["detail"]["source"].get<int>()].push_back(e["detail"]["seq"]);
    ASSERT_EQ(bySource.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [source, got] : bySource) {
      std::vector<int> expected(kEvents);
      for (int i = 0; i < kEvents; ++i) expected[i] = i;
      // Comparing whole sequences catches a lost, repeated or swapped event alike.
      ASSERT_EQ(got, expected) << "thread " << source << " round " << round;
    }
    EXPECT_EQ(holder.pendingEventCountForTesting(), 0u);
  }
}

}  // namespace
