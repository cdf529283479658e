#include "platform/foundation/JsonDocument.h"

#include "platform/foundation/Json.h"

#include <optional>

namespace ns {
namespace {

// Walks the text without building anything, to learn where the parser gives up: the byte offset
// and its reason, for faults (a number out of range among them) whose message has no position.
class JsonFaultLocator final : public nlohmann::json_sax<Value> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    offset = position;
    reason = ex.what();
    return false;
  }

  std::optional<std::size_t> offset;
  std::string reason;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." -> "syntax error ...".
std::string plainReason(std::string text) {
  if (!text.empty() && text.front() == '[') {
    if (auto close = text.find("] "); close != std::string::npos) text.erase(0, close + 2);
  }
  if (text.rfind("parse error", 0) == 0) {
    if (auto colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
  }
  return text;
}

std::string lineAndColumn(std::string_view text, std::size_t charsRead) {
  // charsRead counts the offending character itself.
  std::size_t end = std::min(charsRead, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Result<Value> parseJsonDocument(std::string_view text, const std::string& name) {
  auto parsed = json::parse(text);
  if (parsed) return parsed;
  JsonFaultLocator locator;
  try {
    (void)Value::sax_parse(text.begin(), text.end(), &locator);
  } catch (const Value::exception&) {
    // The locator never throws; a parser that does leaves the first description standing.
  }
  std::string description = name + " is not JSON: ";
  if (locator.offset) {
    description += lineAndColumn(text, *locator.offset) + ": " + plainReason(locator.reason);
  } else {
    description += parsed.error().localizedDescription();
  }
  return Error::make(parsed.error().domain, parsed.error().code, description);
}

}  // namespace ns
