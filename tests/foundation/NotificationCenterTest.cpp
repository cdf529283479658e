/*
 * Registers observers on a local ns::NotificationCenter, posts to it and checks who was called, in
 * which order and on which thread. A post calls its observers before it returns, so the tests read
 * the results right after it. The token from addObserver is what removes an observer later, also
 * while a post is running.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(NotificationCenterTest, DeliversByNameInOrderOnThePostingThread) {
  ns::NotificationCenter center;
  std::vector<std::string> calls;
  auto poster = std::this_thread::get_id();
  int sender = 0;
  center.addObserver("a", [&](const ns::Notification& n) {
    EXPECT_EQ(std::this_thread::get_id(), poster);
    // The sender arrives as the same pointer that was given to post().
    EXPECT_EQ(n.object, &sender);
    calls.push_back("first:" + n.userInfo.value("k", std::string()));
  });
  // This one must stay silent, since only "a" is posted.
  center.addObserver("b", [&](const ns::Notification&) { calls.push_back("b"); });
  center.addObserver("a", [&](const ns::Notification&) { calls.push_back("second"); });
  center.addObserver("", [&](const ns::Notification& n) { calls.push_back("any:" + n.name); });

  center.post("a", {{"k", "v"}}, &sender);
  EXPECT_EQ(calls, (std::vector<std::string>{"first:v", "second", "any:a"}));
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
  ns::NotificationCenter center;
  int calls = 0;
  auto token = center.addObserver("a", [&](const ns::Notification&) { ++calls; });
  center.post("a");
  center.removeObserver(token);
  center.removeObserver(token);  // twice is harmless
  // A default-made token belongs to no observer, so removing it changes nothing.
  center.removeObserver(ns::ObserverToken{});
  center.post("a");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, ObserversMayRemoveThemselvesAndOthersWhileCalled) {
  ns::NotificationCenter center;
  std::vector<std::string> calls;
  // The lambdas capture both tokens by reference, because the tokens get their values only when
  // addObserver returns. Both are set before the first post reads them.
  ns::ObserverToken self, later;
  self = center.addObserver("a", [&](const ns::Notification&) {
    calls.push_back("self");
    center.removeObserver(self);
    center.removeObserver(later);
  });
  later = center.addObserver("a", [&](const ns::Notification&) { calls.push_back("later"); });
  center.addObserver("a", [&](const ns::Notification&) {
    calls.push_back("adder");
    // An observer added during a post waits for the next one. The first post gives "self" and
    // "adder"; the second gives "adder" and the one "added" from before, while the observer it
    // adds itself is not yet called.
    center.addObserver("a", [&](const ns::Notification&) { calls.push_back("added"); });
  });

  center.post("a");
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "adder"}));
  calls.clear();
  center.post("a");
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "added"}));
}

TEST(NotificationCenterTest, PostsFromManyThreadsReachEveryObserver) {
  ns::NotificationCenter center;
  // The observers run on the posting threads, several at once, so the counter has to be atomic.
  std::atomic<int> calls{0};
  for (int i = 0; i < 4; ++i) center.addObserver("a", [&](const ns::Notification&) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) center.post("a");
    });
  }
  // Adding and removing at the same time must not disturb the posts.
  for (int i = 0; i < 100; ++i) center.removeObserver(center.addObserver("a", [](const ns::Notification&) {}));
  // Joining comes before the count is read. Observers added and removed meanwhile have empty
  // bodies, so the total stays 4 observers times 4 threads times 100 posts, 1600.
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 4 * 4 * 100);
}

}  // namespace
