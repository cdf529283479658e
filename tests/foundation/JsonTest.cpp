#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(JsonTest, KeepsIntegersDoublesAndBooleansApart) {
  auto v = ns::json::parse(R"({"i":5,"neg":-3,"d":5.0,"e":1e2,"b":true,"big":9223372036854775807,"huge":9223372036854775808})");
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  const ns::Value& o = *v;
  EXPECT_TRUE(o["i"].is_number_integer() && !o["i"].is_number_unsigned());
  EXPECT_EQ(o["i"].get<std::int64_t>(), 5);
  EXPECT_TRUE(o["neg"].is_number_integer());
  EXPECT_TRUE(o["d"].is_number_float());
  EXPECT_TRUE(o["e"].is_number_float());
  EXPECT_TRUE(o["b"].is_boolean());
  EXPECT_EQ(o["big"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(o["huge"].is_number_float());

  auto text = ns::json::serialize(o);
  ASSERT_TRUE(text.ok());
  auto again = ns::json::parse(*text);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)["d"].is_number_float()) << *text;
  EXPECT_TRUE((*again)["i"].is_number_integer()) << *text;
  EXPECT_EQ(*again, o);
}

TEST(JsonTest, DoublesRoundTripExactly) {
  const double values[] = {0.1, 1.0 / 3.0, -0.0, 1e-300, 1.7976931348623157e308, 5e-324, 123456789.123456789, 2.0};
  for (double d : values) {
    auto text = ns::json::serialize(ns::Value(d));
    ASSERT_TRUE(text.ok());
    auto back = ns::json::parse(*text);
    ASSERT_TRUE(back.ok()) << *text;
    ASSERT_TRUE(back->is_number_float()) << *text;
    EXPECT_EQ(back->get<double>(), d) << *text;
    EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(d)) << *text;
  }
}

TEST(JsonTest, BadTextGivesErrorValues) {
  const std::string bad[] = {
      "", "{", "[1,]", "{\"a\":}", "tru", "01", "1 2", "{\"a\":1}x", "NaN", "'a'",
      "\"\xff\"",                    // invalid UTF-8
      std::string(600, '[') + std::string(600, ']'),  // too deep
  };
  for (const auto& text : bad) {
    auto v = ns::json::parse(text);
    ASSERT_FALSE(v.ok()) << text.substr(0, 20);
    EXPECT_EQ(v.error().domain, ns::json::kErrorDomain);
    EXPECT_EQ(v.error().code, ns::json::kReadCorruptError);
  }
  EXPECT_TRUE(ns::json::parse(std::string(100, '[') + std::string(100, ']')).ok());
  // Brackets inside strings are not nesting.
  // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on `"\"" + std::string(...)`.
  std::string quotedBrackets(1, '"');
  quotedBrackets.append(1000, '[');
  quotedBrackets.push_back('"');
  EXPECT_TRUE(ns::json::parse(quotedBrackets).ok());
}

TEST(JsonTest, UnwritableValuesGiveErrorValues) {
  const ns::Value bad[] = {
      ns::Value(std::numeric_limits<double>::quiet_NaN()),
      ns::Value::array({1, std::numeric_limits<double>::infinity()}),
      ns::Value{{"a", std::string("\xc3\x28")}},
  };
  for (const auto& v : bad) {
    auto text = ns::json::serialize(v);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().code, ns::json::kWriteInvalidError);
  }
  auto pretty = ns::json::serialize(ns::Value{{"a", 1}}, true);
  ASSERT_TRUE(pretty.ok());
  EXPECT_EQ(*pretty, "{\n  \"a\": 1\n}");
}

}  // namespace
