/*
 * Checks how values are read from an options dictionary when they are absent, of the wrong kind or
 * out of range. The scalar readers answer absent, null and wrong-kind values with a default. Dates
 * differ: dateFromOptions keeps text that fails to parse apart from a missing date, and
 * saveDatesFromOptions turns such text into an error message. Tests that depend on the current
 * time freeze ns::Clock first and go back to the real clock at the end.
 */
#include "health/OptionReaders.h"

#include "TempDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using health::boolFromOptions;
using health::dateFromOptions;
using health::doubleFromOptions;
using health::uintFromOptions;

ns::Value withLimit(ns::Value v) { return ns::Value{{"limit", std::move(v)}}; }

// Two outcomes are kept apart: a value that is not a number gives the default 7, while a number
// that does not fit is forced into range. NaN and negative numbers become 0, and numbers above
// 4294967295 (2^32 - 1) become that limit, although the result is held in 64 bits.
TEST(UintFromOptions, SaturatesAndTreatsWrongKindsAsAbsent) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    ns::Value options;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {ns::Value::object(), 7},            // absent: the default
      {withLimit(nullptr), 7},             // null counts as absent
      {withLimit(0), 0},                   // 0 is a value, not "absent"
      {withLimit(2.9), 2},                 // cut toward zero
      {withLimit(-1), 0},
      {withLimit(-0.5), 0},
      {withLimit(nan), 0},
      {withLimit(-inf), 0},
      {withLimit(inf), 4294967295u},
      {withLimit(1e20), 4294967295u},
      {withLimit(4294967296.0), 4294967295u},
      {withLimit(4294967295.0), 4294967295u},
      {withLimit("5"), 7},                 // text is not a number
      {withLimit(true), 7},                // nor is a boolean
      {withLimit(ns::Value::array({1})), 7},
      {ns::Value::array({1, 2}), 7},       // options that are no dictionary
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uintFromOptions(c.options, "limit", 7), c.expected) << c.options.dump();
  }
}

TEST(ScalarReaders, DefaultsAndWrongKinds) {
  const ns::Value options = {{"n", 2.5}, {"b", false}, {"s", "text"}, {"one", 1}, {"z", nullptr}};
  EXPECT_EQ(doubleFromOptions(options, "n", 9), 2.5);
  EXPECT_EQ(doubleFromOptions(options, "missing", 9), 9);
  EXPECT_EQ(doubleFromOptions(options, "s", 9), 9);
  EXPECT_EQ(doubleFromOptions(options, "b", 9), 9);
  EXPECT_FALSE(boolFromOptions(options, "b", true));
  EXPECT_TRUE(boolFromOptions(options, "missing", true));
  EXPECT_TRUE(boolFromOptions(options, "one", true));  // a number is never a boolean
  EXPECT_TRUE(boolFromOptions(options, "z", true));
  EXPECT_EQ(health::stringFromOptions(options, "s", std::nullopt), "text");
  EXPECT_EQ(health::stringFromOptions(options, "n", "dflt"), "dflt");
  EXPECT_EQ(health::stringFromOptions(options, "z", std::nullopt), std::nullopt);
  // This reader takes no default from the caller; the text "70" is not converted and reads as 0.
  EXPECT_EQ(health::doubleValueFromOptions({{"value", 70.5}}), 70.5);
  EXPECT_EQ(health::doubleValueFromOptions({{"value", "70"}}), 0);
  EXPECT_EQ(health::metadataFromOptions({{"metadata", {{"k", 1}}}}, nullptr), (ns::Value{{"k", 1}}));
  EXPECT_EQ(health::metadataFromOptions(ns::Value::object(), "none"), "none");
}

class DateReaders : public TempDevice {};

TEST_F(DateReaders, PresentMalformedDateGivesNothingNotTheDefault) {
  const ns::Date fallback{1000};
  EXPECT_EQ(dateFromOptions(ns::Value::object(), "endDate", fallback), fallback);
  EXPECT_EQ(dateFromOptions({{"endDate", "yesterday"}}, "endDate", fallback), std::nullopt);
  EXPECT_EQ(dateFromOptions({{"endDate", "2024-03-05T14:07:09+0000"}}, "endDate", fallback), std::nullopt);
  // A number is not a date text: it reads as absent.
  EXPECT_EQ(dateFromOptions({{"endDate", 1700000000}}, "endDate", fallback), fallback);
  // A quarter of a second is exact in binary, so the dates can be compared with EXPECT_EQ.
  EXPECT_EQ(dateFromOptions({{"endDate", "2024-03-05T14:07:09.250+0000"}}, "endDate", fallback),
            ns::Date{1709647629.25});
}

// Unlike dateFromOptions above, this reader answers malformed text with the current time, just as
// it does a missing date.
TEST_F(DateReaders, DateDefaultsToNow) {
  ns::Clock::setVirtual(ns::Date{1'800'000'000});
  EXPECT_EQ(health::dateFromOptionsDefaultNow(ns::Value::object()), ns::Date{1'800'000'000});
  EXPECT_EQ(health::dateFromOptionsDefaultNow({{"date", "garbage"}}), ns::Date{1'800'000'000});
  EXPECT_EQ(health::dateFromOptionsDefaultNow({{"date", "2024-03-05T14:07:09.000+0000"}}), ns::Date{1709647629});
  ns::Clock::useReal();
}

}  // namespace

namespace {

// A missing value becomes -1 and so is refused like a negative one, whereas 0 passes. The unit
// must match in case too: "kg" is known, "KG" is not.
TEST(HkQuantityFromOptions, NeedsAKnownUnitAndANonNegativeValue) {
  struct Case {
    ns::Value options;
    std::optional<double> grams;  // the quantity in grams, or none
  };
  const Case cases[] = {
      {{{"value", 2}, {"unit", "kg"}}, 2000},
      {{{"value", 0}, {"unit", "gram"}}, 0},
      {{{"unit", "kg"}}, std::nullopt},                 // value defaults to -1
      {{{"value", -0.5}, {"unit", "kg"}}, std::nullopt},
      {{{"value", 2}}, std::nullopt},                   // no default unit
      {{{"value", 2}, {"unit", "KG"}}, std::nullopt},
      {{{"value", "2"}, {"unit", "kg"}}, std::nullopt},  // text is no number
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<hk::Quantity> quantity = health::hkQuantityFromOptions(c.options, "value", "unit");
    // Must be fatal: c.grams is dereferenced below on the strength of quantity having a value,
    // which requires both to agree.
    ASSERT_EQ(quantity.has_value(), c.grams.has_value()) << c.options.dump();
    if (quantity) {
      EXPECT_DOUBLE_EQ(*quantity->doubleValueForUnit(hk::Unit::gramUnit()), *c.grams);
    }
  }
}

// Has the same name as the result type, so that one has to be written health::SaveDates in the
// test.
class SaveDates : public TempDevice {};

// A missing start is the frozen time and a missing end copies the start, so the second row, with a
// start of 08:00 UTC, expects 1709625600 twice. Equal dates pass; an end before the start is
// refused.
TEST_F(SaveDates, AbsentIsNowOrTheStartMalformedOrReversedIsAnError) {
  ns::Clock::setVirtual(ns::Date{1709600000});
  struct Case {
    ns::Value options;
    // An empty start marks a row that expects an error. Rows with a start also set end, which the
    // loop relies on when it dereferences both.
    std::optional<double> start, end;
    const char* error;
  };
  const Case cases[] = {
      {ns::Value::object(), 1709600000, 1709600000, ""},
      {{{"startDate", "2024-03-05T08:00:00.000+0000"}}, 1709625600, 1709625600, ""},
      {{{"startDate", "2024-03-05T08:00:00.000+0000"}, {"endDate", "2024-03-05T09:00:00.000+0000"}}, 1709625600,
       1709629200, ""},
      {{{"startDate", "2024-03-05"}}, std::nullopt, std::nullopt, "startDate is not a valid date"},
      {{{"endDate", "later"}}, std::nullopt, std::nullopt, "endDate is not a valid date"},
      {{{"startDate", "2024-03-05T09:00:00.000+0000"}, {"endDate", "2024-03-05T08:00:00.000+0000"}}, std::nullopt,
       std::nullopt, "endDate must not be before startDate"},
  };
  for (const Case& c : cases) {
    ns::Result<health::SaveDates> dates = health::saveDatesFromOptions(c.options, "startDate", "endDate");
    if (c.start) {
      ASSERT_TRUE(dates.ok()) << dates.error().localizedDescription();
      EXPECT_EQ(dates->start.secondsSince1970, *c.start);
      EXPECT_EQ(dates->end.secondsSince1970, *c.end);
    } else {
      ASSERT_FALSE(dates.ok()) << c.options.dump();
      EXPECT_EQ(dates.error().localizedDescription(), c.error);
    }
  }
  ns::Clock::useReal();
}

}  // namespace
