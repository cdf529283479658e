// Values read out of JavaScript match what JSON.stringify makes of them, whichever way they are read.
#include "platform/react/JSCRuntime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Each row's expression is evaluated twice in one runtime: once as a value that fromJSChecked
// converts, and once inside JSON.stringify, whose text is parsed to give the expected result. The
// two are then compared as dumped text. Expressions on which JSON.stringify throws have no
// expected result, so a separate test checks only the error they give.
struct CrossingCase {
  const char* name;
  const char* expression;
};
// GoogleTest shows a parameter in the test's name: the row's own name, not its bytes.
void PrintTo(const CrossingCase& row, std::ostream* os) { *os << row.name; }

class ValueCrossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(ValueCrossing, EqualsTheJSONStringifyReading) {
  rn::JSCRuntime js;
  // Without the parentheses, a row that begins with a brace would be parsed as a block and not as
  // an object literal.
  auto value = js.evaluate(std::string("(") + GetParam().expression + ")", "case.js");
  ASSERT_TRUE(value.ok());
  // The array gives JSON.stringify text to return even for a value it would otherwise answer with
  // undefined; -0 becomes "[0]", and item 0 is taken out below. A row must not hold a bare
  // top-level comma, which would make two items here.
  auto text = js.evaluate(std::string("JSON.stringify([") + GetParam().expression + "])", "text.js");
  ASSERT_TRUE(text.ok());
  auto expected = rn::JSCRuntime::parseJSONText(js.toString(*text));
  ASSERT_TRUE(expected.ok());
  auto read = js.fromJSChecked(*value);
  ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
  EXPECT_EQ(read->dump(), (*expected)[0].dump());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueCrossing,
    ::testing::Values(CrossingCase{"NegativeZero", "-0"}, CrossingCase{"NotANumber", "[NaN, Infinity, -Infinity]"},
                      CrossingCase{"AbsentMembers", "{a: undefined, b: function () {}, c: Symbol('s'), d: 1}"},
                      CrossingCase{"AbsentItems", "[undefined, function () {}, Symbol('s'), 2]"},
                      CrossingCase{"Holes", "[1, , 3]"}, CrossingCase{"DateInside", "{when: new Date(0)}"},
                      CrossingCase{"OwnToJSON", "{toJSON() { return 'mine'; }}"},
                      CrossingCase{"NullPrototype", "Object.assign(Object.create(null), {k: [true, null]})"},
                      CrossingCase{"Getter", "{get g() { return 'got'; }}"},
                      CrossingCase{"IndexKeysFirst", "{b: 1, 2: 'two', a: 3, 1: 'one'}"},
                      CrossingCase{"BoxedValues", "[new Number(3), new String('s'), new Boolean(false)]"},
                      CrossingCase{"MapAndSet", "{m: new Map([[1, 2]]), s: new Set([1])}"},
                      CrossingCase{"LoneSurrogate", "{'k\\uD800': 'v\\uDC00x'}"},
                      CrossingCase{"SharedNotCyclic", "(() => { const o = {x: 1}; return [o, {o}]; })()"},
                      CrossingCase{"TypedArray", "new Uint8Array([1, 2])"}),
    [](const ::testing::TestParamInfo<CrossingCase>& crossing) { return std::string(crossing.param.name); });

TEST(ValueCrossingErrors, CycleAndBigIntCarryTheReason) {
  rn::JSCRuntime js;
  // The cycle runs through an array, from o to [o] and back to o. Both expressions evaluate
  // without error; only reading the value fails.
  for (const char* expression : {"(() => { const o = {}; o.self = [o]; return o; })()", "({n: 10n})"}) {
    auto value = js.evaluate(expression, "case.js");
    ASSERT_TRUE(value.ok());
    auto read = js.fromJSChecked(*value);
    ASSERT_FALSE(read.ok()) << expression;
    EXPECT_NE(read.error().localizedDescription().find("TypeError"), std::string::npos) << expression;
  }
}

}  // namespace
