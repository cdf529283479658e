/*
 * Checks that ns::OnceCompletion passes on one answer however many copies are called, from one
 * thread or several. Copies and the plain functions made by handler() share one state: the first
 * call reaches the handler and later ones go to a separate hook. If the last holder lets go
 * without a call, a drop hook or a set of default values supplies the answer.
 */
#include "platform/foundation/OnceCompletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What reached the handler and the hooks; completions own it, so it outlives any late call.
struct Heard {
  std::vector<int> answers;
  int again = 0;
  int dropped = 0;
};

// The drop hook gets the handler itself and has to call it to give an answer, so a dropped
// completion shows up as -1 in answers as well as in the count.
ns::OnceCompletion<int> completionFor(const std::shared_ptr<Heard>& heard) {
  return ns::OnceCompletion<int>(
      [heard](int value) { heard->answers.push_back(value); },
      [heard](const ns::OnceCompletion<int>::Handler& answer) {
        ++heard->dropped;
        answer(-1);
      },
      [heard](const int&) { ++heard->again; });
}

TEST(OnceCompletion, OnlyTheFirstCallOfAnyCopyIsPassedOn) {
  auto heard = std::make_shared<Heard>();
  {
    auto first = completionFor(heard);
    auto copy = first;
    // The plain function shares the same state, so its call with 3 is a repeat like copy(2), which
    // makes two repeats.
    std::function<void(int)> plain = copy.handler();
    EXPECT_TRUE(first(1));
    EXPECT_FALSE(copy(2));
    plain(3);
    EXPECT_TRUE(first.answered());
  }
  // The block above has ended, so all three holders are gone before the counts are read.
  EXPECT_EQ(heard->answers, std::vector<int>{1});
  EXPECT_EQ(heard->again, 2);
  EXPECT_EQ(heard->dropped, 0);  // answered, so letting go gives no second answer
}

TEST(OnceCompletion, TheLastCopyDroppedUncalledGivesTheDefaultAnswer) {
  auto heard = std::make_shared<Heard>();
  auto first = completionFor(heard);
  std::function<void(int)> plain = first.handler();
  // This releases only one holder. The function in plain keeps the state alive until it is
  // cleared, and the default answer comes at that moment.
  first = {};
  EXPECT_TRUE(heard->answers.empty()) << "a copy is still held";
  plain = nullptr;
  EXPECT_EQ(heard->answers, std::vector<int>{-1});
  EXPECT_EQ(heard->dropped, 1);

  // The completion below is a temporary that dies at the end of its statement, so "none" and 0 are
  // delivered at once, as "none0".
  auto values = std::make_shared<std::vector<std::string>>();
  (void)ns::OnceCompletion<std::string, int>::answeringWhenDropped(
      [values](std::string text, int n) { values->push_back(text + std::to_string(n)); }, "none", 0);
  EXPECT_EQ(*values, std::vector<std::string>{"none0"});
}

TEST(OnceCompletion, CallsFromManyThreadsReachTheHandlerOnce) {
  auto heard = std::make_shared<std::atomic<int>>(0);
  auto again = std::make_shared<std::atomic<int>>(0);
  ns::OnceCompletion<> completion([heard] { ++*heard; }, nullptr, [again] { ++*again; });
  std::vector<std::thread> threads;
  // Each thread holds its own copy. One of the eight calls wins, and the other seven are counted
  // as repeats.
  for (int i = 0; i < 8; ++i) threads.emplace_back([completion] { (void)completion(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(heard->load(), 1);
  EXPECT_EQ(again->load(), 7);
  EXPECT_FALSE(ns::OnceCompletion<>()());  // an empty completion passes nothing on
}

}  // namespace
