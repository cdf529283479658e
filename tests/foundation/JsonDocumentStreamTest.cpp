/*
 * Feeds JSON text through ns::readJsonDocument and checks which handler calls come out and which
 * errors come back. A trace handler turns each callback into one line of text, so a whole reading
 * can be compared with a list of strings. Broken texts go through both the streaming reader and
 * ns::parseJsonDocument, and the two errors must agree in description, code and domain.
 */
#include "platform/foundation/JsonDocument.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ns::Value;

// Writes down what the reader hands over, as text.
class JsonDocumentTrace final : public ns::JsonDocumentHandler {
 public:
  // A negative stopAfter lets the reading run to its end; a positive one makes the event with that
  // number answer false.
  explicit JsonDocumentTrace(int stopAfter = -1) : stopAfter_(stopAfter) {}
  // Only an array under the key "list" is asked for piece by piece; a member with another key
  // arrives whole through member().
  bool splits(const std::string& key) override { return key == "list"; }
  bool elementsBegin(const std::string& key) override { return note("begin " + key); }
  bool element(const std::string& key, std::size_t index, Value&& value) override {
    return note(key + "[" + std::to_string(index) + "] " + value.dump());
  }
  bool member(const std::string& key, Value&& value) override { return note(key + " " + value.dump()); }
  bool notAnObject(Value&& value) override { return note("whole " + value.dump()); }

  std::vector<std::string> events;

 private:
  bool note(std::string event) {
    // The event is stored before the count is compared, so the event that answers false is still
    // in the list.
    events.push_back(std::move(event));
    return stopAfter_ < 0 || static_cast<int>(events.size()) < stopAfter_;
  }
  int stopAfter_;
};

TEST(JsonDocumentStream, HandsOverSplitElementsOneByOneAndOtherMembersWhole) {
  // The key "list" appears twice, and each appearance is announced on its own. The second is
  // empty, so it gives a "begin list" with no element after it. The array inside "a" stays part of
  // that member's value.
  std::istringstream in(R"({"a": {"x": [1, 2]}, "list": [{"k": 1}, 2.5, "t", [true, null]], "b": 3, "list": []})");
  JsonDocumentTrace trace;
  ASSERT_TRUE(ns::readJsonDocument(in, "doc", trace).ok());
  const std::vector<std::string> expected = {
      R"(a {"x":[1,2]})", "begin list", R"(list[0] {"k":1})", "list[1] 2.5", R"(list[2] "t")",
      "list[3] [true,null]", "b 3", "begin list"};
  EXPECT_EQ(trace.events, expected);
}

TEST(JsonDocumentStream, ADocumentThatIsNotAnObjectComesWhole) {
  // In the first text the "list" member sits inside a root array, so it is not split.
  for (const char* text : {"[1, {\"list\": [2]}]", "7", "\"text\"", "null"}) {
    std::istringstream in(text);
    JsonDocumentTrace trace;
    ASSERT_TRUE(ns::readJsonDocument(in, "doc", trace).ok()) << text;
    ASSERT_EQ(trace.events.size(), 1u) << text;
    EXPECT_EQ(trace.events[0], "whole " + Value::parse(text).dump());
  }
}

TEST(JsonDocumentStream, AHandlerThatAnswersFalseStopsTheReading) {
  std::istringstream in(R"({"list": [1, 2, 3, 4]})");
  // "begin list" is event one and list[0] event two, so list[1] is the third and answers false.
  // The elements 3 and 4 are not handed over, and the early stop still counts as success.
  JsonDocumentTrace trace(3);
  EXPECT_TRUE(ns::readJsonDocument(in, "doc", trace).ok());
  EXPECT_EQ(trace.events, (std::vector<std::string>{"begin list", "list[0] 1", "list[1] 2"}));
}

struct BrokenText {
  const char* name;
  std::string text;
};
// GoogleTest shows a parameter in the test's name: the row's own name, not its bytes.
void PrintTo(const BrokenText& row, std::ostream* os) { *os << row.name; }

std::string afterManyLines(const std::string& tail) {
  // Several of the reader's chunks, with lines of every length, before the fault.
  std::string text = "{\"list\": [\n";
  for (int i = 0; i < 9000; ++i) text += "  {\"n\": " + std::to_string(i) + ", \"pad\": \"" + std::string(i % 13, 'x') + "\"},\n";
  return text + tail;
}

class JsonDocumentStreamFaults : public ::testing::TestWithParam<BrokenText> {};

// The reader names a fault where parseJsonDocument names it, wherever in the text it is.
TEST_P(JsonDocumentStreamFaults, AreNamedAsTheWholeTextNamesThem) {
  const std::string& text = GetParam().text;
  // The whole-text parser supplies the expected error, so no message or position is written out
  // here. Both results must have failed before their errors are compared.
  auto whole = ns::parseJsonDocument(text, "in.json");
  ASSERT_FALSE(whole.ok());
  std::istringstream in(text);
  JsonDocumentTrace trace;
  auto streamed = ns::readJsonDocument(in, "in.json", trace);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().localizedDescription(), whole.error().localizedDescription());
  EXPECT_EQ(streamed.error().code, whole.error().code);
  EXPECT_EQ(streamed.error().domain, whole.error().domain);
}

// The name of each row becomes the last part of its test's name, so GoogleTest needs it to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonDocumentStreamFaults,
    ::testing::Values(BrokenText{"Empty", ""}, BrokenText{"SyntaxOnLineThree", "{\n  \"a\": 1,\n  \"b\": ]\n}"},
                      BrokenText{"TextAfterTheObject", "{\"a\": 1} x"},
                      BrokenText{"NumberOverflow", "{\"list\": [1,\n 1e309]}"},
                      BrokenText{"NumberOverflowAtALineEnd", "{\"a\": 1e309\n}"},
                      BrokenText{"NotUTF8", "{\"a\": \"\xff\"}"},
                      BrokenText{"UnclosedAfterManyChunks", afterManyLines("  {\"n\": 1}\n")},
                      BrokenText{"SyntaxAfterManyChunks", afterManyLines("  {\"n\": ,}\n]}")},
                      BrokenText{"OverflowAfterManyChunks", afterManyLines("  1e999\n]}")},
                      BrokenText{"NestedTooDeeply", "{\"list\": [" + std::string(600, '[') + std::string(600, ']') + "]}"},
                      BrokenText{"MemberNestedTooDeeply", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}"}),
    [](const ::testing::TestParamInfo<BrokenText>& param) { return std::string(param.param.name); });

}  // namespace
