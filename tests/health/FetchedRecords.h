#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/healthkit/Query.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// What a records fetcher answered, where, and how many times.
struct FetchedRecords {
  std::optional<ns::Value> records;
  hk::OptionalError error;
  std::string queue;
  int calls = 0;
};

// Runs a fetcher and waits for every queue to settle; its completion must come exactly once.
// The completion owns what it writes to, so a late answer after a failed wait lands in live memory.
template <class Start>
FetchedRecords fetchRecords(Start start) {
  auto got = std::make_shared<FetchedRecords>();
  auto mutex = std::make_shared<std::mutex>();
  start([got, mutex](std::optional<ns::Value> records, hk::OptionalError error) {
    std::lock_guard lock(*mutex);
    *got = FetchedRecords{std::move(records), std::move(error), dispatch::currentQueueLabel(), got->calls + 1};
  });
  EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
  std::lock_guard lock(*mutex);
  EXPECT_EQ(got->calls, 1);
  return *got;
}
