/*
 * Parses and serializes JSON through ns::json and checks what must survive the trip: number kinds,
 * exact doubles, key order and the last value of a repeated key. Both directions return a result
 * that holds either a value or an error, so the tests ask ok() before they read one or the other.
 * Parsing is strict by default; the bridge options relax it for numbers and lone surrogates.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(JsonTest, KeepsIntegersDoublesAndBooleansApart) {
  // The notation decides the kind: 5.0 and 1e2 are whole numbers but must come back as doubles.
  // 9223372036854775807 is the largest signed 64-bit integer, and the number one above it becomes
  // a double instead of an unsigned integer.
  auto v = ns::json::parse(R"({"i":5,"neg":-3,"d":5.0,"e":1e2,"b":true,"big":9223372036854775807,"huge":9223372036854775808})");
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  const ns::Value& o = *v;
  // In nlohmann's library is_number_integer() is also true for unsigned values, so the second
  // check is what shows that 5 is stored signed.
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
  // The kinds are checked again because nlohmann compares 5 and 5.0 as equal; the comparison of
  // the whole objects would not notice a double that came back as an integer.
  EXPECT_TRUE((*again)["d"].is_number_float()) << *text;
  EXPECT_TRUE((*again)["i"].is_number_integer()) << *text;
  EXPECT_EQ(*again, o);
}

TEST(JsonTest, DoublesRoundTripExactly) {
  // The list takes in the largest finite double, the smallest subnormal one, and 2.0, which would
  // read back as an integer if it were written without a fraction or exponent.
  const double values[] = {0.1, 1.0 / 3.0, -0.0, 1e-300, 1.7976931348623157e308, 5e-324, 123456789.123456789, 2.0};
  for (double d : values) {
    auto text = ns::json::serialize(ns::Value(d));
    ASSERT_TRUE(text.ok());
    auto back = ns::json::parse(*text);
    ASSERT_TRUE(back.ok()) << *text;
    ASSERT_TRUE(back->is_number_float()) << *text;
    EXPECT_EQ(back->get<double>(), d) << *text;
    // -0.0 == 0.0 is true in C++, so a lost minus sign shows only in the sign bit.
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
    // The text is cut to 20 characters in the failure message, as one row is 1200 brackets long.
    ASSERT_FALSE(v.ok()) << text.substr(0, 20);
    EXPECT_EQ(v.error().domain, ns::json::kErrorDomain);
    EXPECT_EQ(v.error().code, ns::json::kReadCorruptError);
  }
  // 100 levels are accepted, where 600 were refused above.
  EXPECT_TRUE(ns::json::parse(std::string(100, '[') + std::string(100, ']')).ok());
  // Brackets inside strings are not nesting.
  std::string quoted(1002, '[');
  // Quotes replace the first and last of 1002 brackets, which leaves 1000 inside the string, more
  // than the 600 that fail as real nesting.
  quoted.front() = quoted.back() = '"';
  EXPECT_TRUE(ns::json::parse(quoted).ok());
}

TEST(JsonTest, ObjectsKeepTheirOrderAndTheLastOfARepeatedKey) {
  // Small objects and objects past the size where keys are found through an index.
  for (int count : {3, 40, 5000}) {
    std::string text = "{";
    // Keys are written from the highest down. For a count of 3 the text is k2, k1, k0 and then k1
    // and k0 again with new values. The object must still have three entries, with k2 first and k0
    // last.
    for (int i = count - 1; i >= 0; --i) {
      const std::string number = std::to_string(i);
      text.append("\"k").append(number).append("\":").append(number).append(",");
    }
    text += "\"k1\":{\"again\":true},\"k0\":[0]}";
    auto v = ns::json::parse(text);
    ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
    ASSERT_EQ(v->size(), static_cast<std::size_t>(count)) << count;
    auto it = v->begin();
    EXPECT_EQ(it.key(), std::string("k").append(std::to_string(count - 1))) << count;
    EXPECT_EQ(std::prev(v->end()).key(), "k0") << count;
    EXPECT_EQ((*v)["k1"], (ns::Value{{"again", true}})) << count;
    EXPECT_EQ((*v)["k0"], ns::Value::array({0})) << count;
    EXPECT_EQ((*v)["k2"], 2) << count;
    // The same answer as nlohmann's own parser, which the stores wrote with.
    EXPECT_EQ(*v, ns::Value::parse(text)) << count;
  }
}

TEST(JsonTest, NestsUpToTheLimitAndNamesWhereTextGoesWrong) {
  // The limit itself is allowed. Below, the same arrays inside an object make one level more, and
  // that is refused.
  const auto limit = static_cast<std::size_t>(ns::json::kMaxDepth);
  EXPECT_TRUE(ns::json::parse(std::string(limit, '[') + std::string(limit, ']')).ok());
  auto deep = ns::json::parse("{\"a\":" + std::string(limit, '[') + std::string(limit, ']') + "}");
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().localizedDescription().find("nests too deeply"), std::string::npos);
  auto bad = ns::json::parse("{\"a\": 1,\n \"b\": 1e309}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().localizedDescription().find("line 2"), std::string::npos) << bad.error().localizedDescription();
}

TEST(JsonTest, BridgeOptionsReadNumbersAsDoublesAndLoneSurrogatesAsReplacementCharacters) {
  const ns::json::ParseOptions bridge{.numbersAsDoubles = true, .replaceLoneSurrogates = true};
  // 18446744073709551615 is the largest unsigned 64-bit integer. Under the bridge options even
  // this becomes a double, as do the small whole numbers.
  auto numbers = ns::json::parse(R"([1,-2,18446744073709551615,2.5])", bridge);
  ASSERT_TRUE(numbers.ok());
  for (const auto& n : *numbers) EXPECT_TRUE(n.is_number_float()) << n;

  struct Row {
    const char* text;
    const char* expected;  // the parsed string, or nullptr when the text stays as it is
  };
  const Row rows[] = {
      {R"(["ok \ud83d"])", "ok \xEF\xBF\xBD"},
      {R"(["\ude00 x"])", "\xEF\xBF\xBD x"},
      {R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\\ud83d"])", nullptr},        // an escaped backslash, not an escape
      {R"(["\ud83d\ude00"])", nullptr},   // a whole pair
      {R"(["\u00e9\n"])", nullptr},
  };
  for (const auto& row : rows) {
    // The function gives back a text only when it replaced something; an empty optional means the
    // input can be used as it is.
    auto repaired = ns::json::replaceLoneSurrogateEscapes(row.text);
    EXPECT_EQ(repaired.has_value(), row.expected != nullptr) << row.text;
    auto v = ns::json::parse(row.text, bridge);
    ASSERT_TRUE(v.ok()) << row.text << ": " << v.error().localizedDescription();
    if (row.expected != nullptr) {
      EXPECT_EQ((*v)[0], row.expected) << row.text;
      EXPECT_FALSE(ns::json::parse(row.text).ok()) << row.text;  // outside the bridge: not Unicode
    }
  }
  // Object keys are repaired in the same way as values.
  auto key = ns::json::parse(R"({"\udc00":"\ud800"})", bridge);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, (ns::Value{{"\xEF\xBF\xBD", "\xEF\xBF\xBD"}}));
}

TEST(JsonTest, UnwritableValuesGiveErrorValues) {
  // JSON has no notation for NaN or infinity, and a bad value inside an array counts too. In the
  // last row C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one.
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
  // The second argument asks for indented output: two spaces a level and no line break at the end.
  auto pretty = ns::json::serialize(ns::Value{{"a", 1}}, true);
  ASSERT_TRUE(pretty.ok());
  EXPECT_EQ(*pretty, "{\n  \"a\": 1\n}");
}

}  // namespace
