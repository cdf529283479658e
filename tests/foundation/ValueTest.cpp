/*
 * Checks the small helpers that stand between loosely typed input and typed code. Doubles are
 * narrowed to integers without undefined results, dictionary entries are read by kind without
 * conversion, and errors and log lines are turned into text. The tests share no state.
 */
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A plain C++ cast is undefined for NaN and for values out of range, so each such input needs a
// fixed answer. Fractions are cut toward zero, NaN gives 0 and the rest stops at the nearest
// limit: 3e9 fits 64 bits but becomes INT32_MAX in 32.
TEST(Saturating, ConversionsAreTotal) {
  struct Case {
    double in;
    std::int64_t i64;
    std::int32_t i32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0, 0},
      {-1.9, -1, -1},
      {2.9, 2, 2},
      {std::nan(""), 0, 0},
      {inf, INT64_MAX, INT32_MAX},
      {-inf, INT64_MIN, INT32_MIN},
      {9.3e18, INT64_MAX, INT32_MAX},
      {-9.3e18, INT64_MIN, INT32_MIN},
      {3e9, 3'000'000'000, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ns::saturatingInt64(c.in), c.i64) << c.in;
    EXPECT_EQ(ns::saturatingInt32(c.in), c.i32) << c.in;
  }
  // Negative input stops at 0 instead of wrapping to a huge unsigned number.
  EXPECT_EQ(ns::saturatingUInt64(-5), 0u);
}

TEST(Readers, PresenceAndKindsStayApart) {
  auto dict = ns::Value::parse(R"({"s":"x","n":3,"f":1.5,"b":true,"z":null,"o":{},"a":[]})");
  EXPECT_TRUE(ns::isPresent(dict, "s"));
  // A key holding null counts as not present, just like a missing one.
  EXPECT_FALSE(ns::isPresent(dict, "z"));
  EXPECT_FALSE(ns::isPresent(dict, "missing"));
  EXPECT_EQ(ns::readString(dict, "s"), "x");
  EXPECT_FALSE(ns::readString(dict, "n"));
  EXPECT_EQ(ns::readNumber(dict, "n"), 3.0);
  EXPECT_EQ(ns::readNumber(dict, "f"), 1.5);
  EXPECT_FALSE(ns::readNumber(dict, "b"));  // a boolean is never a number
  EXPECT_FALSE(ns::readBool(dict, "n"));    // nor a number a boolean
  EXPECT_EQ(ns::readBool(dict, "b"), true);
  EXPECT_NE(ns::readObject(dict, "o"), nullptr);
  EXPECT_EQ(ns::readObject(dict, "a"), nullptr);
  EXPECT_NE(ns::readArray(dict, "a"), nullptr);
  EXPECT_FALSE(ns::readString(ns::Value::array(), "s"));  // not a dictionary at all
}

TEST(Error, DefaultDescriptionNamesDomainAndCode) {
  EXPECT_EQ(ns::Error::make("com.example", 6).localizedDescription(),
            "The operation couldn\u2019t be completed. (com.example error 6.)");
  // A message given by the caller replaces the default sentence entirely, domain and code
  // included.
  EXPECT_EQ(ns::Error::make("d", 1, "Broken").localizedDescription(), "Broken");
}

TEST(Log, ArgumentsAreDataNotPatterns) {
  ns::LogCapture capture;
  // The first argument contains "%@" itself. If inserted text were scanned again, it would swallow
  // the second argument.
  ns::logf("setData called with key: %@ and data: %@", {"k%@", "100%"});
  ns::logf("count %ld, %% done", {"5"});
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0], "setData called with key: k%@ and data: 100%");
  EXPECT_EQ(capture.lines()[1], "count 5, % done");
}

}  // namespace
