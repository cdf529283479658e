// An answer written straight from native data is, in JavaScript, the value its tree would be.
#include "platform/foundation/Log.h"
#include "platform/react/Blocks.h"
#include "platform/react/JSCRuntime.h"
#include "platform/react/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Deep equality as JavaScript sees it: numbers by Object.is (so -0 is not 0), own keys in order.
constexpr const char* kSameScript = R"(
  function same(a, b) {
    if (typeof a !== typeof b) return false;
    if (typeof a === 'number') return Object.is(a, b);
    if (a === null || b === null || typeof a !== 'object') return a === b;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const ka = Object.keys(a), kb = Object.keys(b);
    if (ka.length !== kb.length) return false;
    for (let i = 0; i < ka.length; i++) {
      if (ka[i] !== kb[i] || !same(a[ka[i]], b[kb[i]])) return false;
    }
    return Object.getPrototypeOf(a) === Object.getPrototypeOf(b);
  }
  function show(v) { return JSON.stringify(v, (k, x) => Object.is(x, -0) ? '-0' : x); }
)";

// make builds a new tree on each call, so the large-list test can call it 100 times and nothing is
// built before a test runs.
struct WrittenCase {
  const char* name;
  std::function<ns::Value()> make;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.name; }

// Takes one tree into the same runtime by two routes, as a prepared tree and as the writer's text,
// and lets JavaScript compare the results.
class WrittenAnswer : public ::testing::TestWithParam<WrittenCase> {
 protected:
  // Defines same and show as globals for expectSame. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override { ASSERT_TRUE(js.evaluate(kSameScript, "same.js").ok()); }

  // The JavaScript value of the tree, as answers were made from trees.
  JSValueRef fromTree(ns::Value tree) {
    rn::PreparedValue prepared(tree);
    return js.toJS(prepared);
  }
  JSValueRef fromWriter(const ns::Value& tree) {
    rn::JSONWriter writer;
    writer.value(tree);
    // finish() is called on the moved writer and ends its use; the text it returns becomes the
    // prepared value.
    return js.toJS(rn::PreparedValue(std::move(writer).finish()));
  }
  void expectSame(JSValueRef expected, JSValueRef written) {
    // Set as globals so that the comparison script can reach both values by name.
    js.setProperty(js.global(), "expected", expected);
    js.setProperty(js.global(), "written", written);
    auto same = js.evaluate("same(expected, written)", "compare.js");
    ASSERT_TRUE(same.ok());
    // The two show() scripts run just on failure, because the streamed message is not evaluated
    // when the check passes.
    EXPECT_TRUE(JSValueToBoolean(js.context(), *same))
        << js.toString(*js.evaluate("show(expected)", "a.js")) << "\n vs \n"
        << js.toString(*js.evaluate("show(written)", "b.js"));
  }

  rn::JSCRuntime js;
};

TEST_P(WrittenAnswer, AloneIsTheTreesValue) {
  const ns::Value tree = GetParam().make();
  expectSame(fromTree(tree), fromWriter(tree));
}

// A list too large to be built value by value, so the tree went as text too.
TEST_P(WrittenAnswer, InALargeListIsTheTreesValue) {
  ns::Value list = ns::Value::array();
  for (int i = 0; i < 100; ++i) list.push_back(GetParam().make());
  // Makes sure that 100 copies are enough to leave the direct route. Were that limit raised, the
  // test would stop here instead of quietly repeating the single-value case.
  ASSERT_FALSE(rn::JSCRuntime::buildsDirectly(list));
  expectSame(fromTree(list), fromWriter(list));
}

// The tree is not compared directly, because JSON text cannot carry all of it: it has no NaN or
// infinity. The expected value therefore makes the same trip through text, with invalid UTF-8
// replaced rather than refused.
TEST_P(WrittenAnswer, ReadBackIsTheTree) {
  const ns::Value tree = GetParam().make();
  rn::JSONWriter writer;
  writer.value(tree);
  const ns::Value back = std::move(writer).finish().toValue();
  auto expected = rn::JSCRuntime::parseJSONText(tree.dump(-1, ' ', false, ns::Value::error_handler_t::replace));
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(back.dump(), expected->dump());
}

const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenAnswer,
    ::testing::Values(
        WrittenCase{"NotFinite", [] { return ns::Value::array({std::nan(""), kInf, -kInf}); }},
        WrittenCase{"NegativeZero", [] { return ns::Value::array({-0.0, 0.0, ns::Value{{"z", -0.0}}}); }},
        WrittenCase{"Fractions",
                    [] {
                      // Includes the largest finite double, the smallest positive one, and 1e21
                      // and 1e-7, where JavaScript's own number formatting changes to exponents.
                      return ns::Value::array({0.1, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, 123456789.125,
                                               2.5e-300, -3.0, 1.0 / 3});
                    }},
        WrittenCase{"BigIntegers",
                    [] {
                      // 9007199254740993 is 2^53 + 1, which a double cannot hold, so both routes
                      // have to round it to the same neighbour.
                      return ns::Value::array({std::numeric_limits<std::int64_t>::max(),
                                               std::numeric_limits<std::int64_t>::min(),
                                               std::int64_t{9007199254740993}, std::numeric_limits<std::uint64_t>::max(),
                                               0, -1});
                    }},
        WrittenCase{"Escapes",
                    [] {
                      // The explicit length of 12 counts before (6), the zero byte (1) and after
                      // (5). Without it the string would end at the zero byte.
                      return ns::Value{{"q\"uote", "a\"b"}, {"back\\slash", "c:\\d"}, {"ws", "\n\r\t\b\f"},
                                       {"controls", "\x01\x1f\x7f"}, {"nul", std::string("before\0after", 12)},
                                       {"slash", "a/b</script>"}};
                    }},
        WrittenCase{"NonASCII",
                    [] {
                      return ns::Value{{"ключ", "значение"}, {"cjk", "日本語"}, {"emoji", "a😀b"},
                                       {"mixed", "é\n😀\"x"}};
                    }},
        WrittenCase{"NotUTF8",
                    [] {
                      // The invalid bytes stand alone, in the middle, at the end and in a key, so
                      // replacement is compared in each of these places.
                      return ns::Value{{"ff", "\xff"}, {"surrogate", "a\xed\xa0\x80z"}, {"cut", "cut\xe2\x82"},
                                       {"overlong", "\xc0\xaf"}, {"k\xfe", "after é \xff end"}};
                    }},
        WrittenCase{"Empty",
                    [] {
                      return ns::Value{{"list", ns::Value::array()}, {"object", ns::Value::object()},
                                       {"nested", ns::Value::array({ns::Value::array()})}, {"text", ""}};
                    }},
        WrittenCase{"ProtoKey", [] { return ns::Value{{"__proto__", 1}, {"b", 2}}; }},
        WrittenCase{"Plain", [] { return ns::Value::array({nullptr, true, false, "s", 7, ns::Value::object()}); }},
        WrittenCase{"DayRecord",
                    [] {
                      return ns::Value{{"dateKey", "20240306"},
                                       {"entry", {{"type", "HEART"}, {"value", "61.5/70"}, {"family", "HEALTH"}}}};
                    }}),
    [](const ::testing::TestParamInfo<WrittenCase>& c) { return std::string(c.param.name); });

// The caller places no separators; the writer has to work them out from what is open. After the
// array under b closes, for example, the next member of the outer object needs a comma again.
TEST(JSONWriter, PlacesCommasAndColonsAcrossNesting) {
  rn::JSONWriter w;
  w.beginArray();
  w.beginObject();
  w.member("a", 1);
  w.key("b");
  w.beginArray();
  w.value(true);
  w.null();
  w.beginObject();
  w.endObject();
  w.endArray();
  w.member("c", "x");
  // The cast selects a null C string, which has to be written as null rather than read as text.
  w.member("d", static_cast<const char*>(nullptr));
  w.endObject();
  w.value(2.5);
  w.beginArray();
  w.endArray();
  w.endArray();
  EXPECT_EQ(std::move(w).finish().text(), R"([{"a":1,"b":[true,null,{}],"c":"x","d":null},2.5,[]])");
}

// Calls that don't add up to one complete value must give the valid text null and a log line, not
// broken JSON.
TEST(JSONWriter, AnUnbalancedAnswerIsNullAndLogged) {
  struct Case {
    const char* name;
    std::function<void(rn::JSONWriter&)> write;
  };
  const std::vector<Case> cases = {
      {"unclosed", [](rn::JSONWriter& w) { w.beginArray(); }},
      {"closed twice", [](rn::JSONWriter& w) { w.beginArray(); w.endArray(); w.endArray(); }},
      {"two values", [](rn::JSONWriter& w) { w.value(1); w.value(2); }},
      {"key at the top", [](rn::JSONWriter& w) { w.key("k"); w.value(1); }},
      {"key without value", [](rn::JSONWriter& w) { w.beginObject(); w.key("k"); w.endObject(); }},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a log line from an earlier case cannot satisfy the check.
    ns::LogCapture log;
    rn::JSONWriter w;
    c.write(w);
    const rn::JSONText text = std::move(w).finish();
    EXPECT_EQ(text.text(), "null") << c.name;
    EXPECT_TRUE(log.contains("left unbalanced")) << c.name;
  }
  // A writer that was given nothing also answers null.
  EXPECT_EQ(rn::JSONWriter().finish().text(), "null");
}

// A receiver that is not JavaScript reads the written answer back as a value; the first answer wins.
TEST(WrittenBlocks, ReachAValueSinkAsValuesOnce) {
  // Shared with the block's receiver, so the list stays valid for as long as the block may call
  // it.
  auto answers = std::make_shared<std::vector<rn::PromiseAnswer>>();
  {
    auto p = rn::makePromise([answers](rn::PromiseAnswer a) { answers->push_back(std::move(a)); }, "M.p");
    rn::JSONWriter w;
    w.beginArray();
    w.value(std::int64_t{42});
    w.value("t");
    w.endArray();
    p.resolve(std::move(w).finish());
    // Both later answers must be dropped, the rejection as well as the second value.
    p.resolve(1);
    p.reject("E", "late");
  }
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_TRUE((*answers)[0].resolved);
  EXPECT_EQ((*answers)[0].value, (ns::Value::array({42.0, "t"})));

  auto calls = std::make_shared<std::vector<ns::Value>>();
  {
    auto cb = rn::makeCallback([calls](std::size_t, ns::Value args) { calls->push_back(std::move(args)); }, "M.cb");
    rn::JSONWriter w;
    w.value("only");
    // The one written value arrives as the argument list ["only"]. The second call has no effect.
    cb(std::move(w).finish());
    cb(ns::Value::array({nullptr}));
  }
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ((*calls)[0], ns::Value::array({"only"}));
}

// A receiver that takes text gets it as written, a callback's as a list of arguments.
TEST(WrittenBlocks, ReachATextSinkAsText) {
  auto texts = std::make_shared<std::vector<std::string>>();
  // Counts calls to the value receivers. It has to stay 0, because a text receiver is given
  // alongside them.
  auto values = std::make_shared<int>(0);
  {
    auto p = rn::makePromise([values](rn::PromiseAnswer) { ++*values; }, std::make_shared<const std::string>("M.p"),
                             [texts](rn::JSONText t) { texts->push_back(t.text()); });
    rn::JSONWriter w;
    w.beginObject();
    w.member("k", 1.5);
    w.endObject();
    p.resolve(std::move(w).finish());
  }
  {
    auto cbs = rn::makeCallbacks(
        1, [values](std::size_t, ns::Value) { ++*values; }, std::make_shared<const std::string>("M.cb"),
        [texts](std::size_t, rn::JSONText t) { texts->push_back(t.text()); });
    rn::JSONWriter w;
    w.value("one");
    cbs[0](std::move(w).finish());
  }
  EXPECT_EQ(*values, 0);
  // The promise's text arrives unchanged, while the callback's "one" is wrapped in brackets to
  // make an argument list.
  EXPECT_EQ(*texts, (std::vector<std::string>{R"({"k":1.5})", R"(["one"])"}));
}

}  // namespace
