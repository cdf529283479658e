#include "platform/foundation/JsonDocument.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonValueBuilder.h"

#include <algorithm>
#include <string>
#include <vector>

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

namespace ns {
namespace {

// The text of a stream in chunks, read by the JSON parser one character at a time. Knows where in
// the text a position falls (line and column) for as long as that position is in the last chunk.
class JsonChunkReader {
 public:
  explicit JsonChunkReader(std::istream& in) : in_(in), buffer_(kChunk) {}

  // The next character, or end-of-file.
  std::char_traits<char>::int_type get() {
    if (pos_ == end_ && !fill()) return std::char_traits<char>::eof();
    return std::char_traits<char>::to_int_type(buffer_[pos_++]);
  }

  // "line L, column C" just after `charsRead` characters, as parseJsonDocument counts them.
  std::string place(std::size_t charsRead) const {
    std::size_t target = charsRead < chunkStart_ ? 0 : std::min(charsRead - chunkStart_, end_);
    const char* begin = buffer_.data();
    std::size_t line = linesBefore_ + static_cast<std::size_t>(std::count(begin, begin + target, '\n'));
    std::size_t column = columnBefore_ + target;
    std::string_view seen(begin, target);
    if (auto nl = seen.rfind('\n'); nl != std::string_view::npos) column = target - nl - 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  bool fill() {
    std::string_view done(buffer_.data(), end_);
    linesBefore_ += static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
    if (auto nl = done.rfind('\n'); nl != std::string_view::npos) columnBefore_ = end_ - nl - 1;
    else columnBefore_ += end_;
    chunkStart_ += end_;
    pos_ = end_ = 0;
    if (!in_) return false;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ > 0;
  }

  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t chunkStart_ = 0, linesBefore_ = 1, columnBefore_ = 0;
};

// What nlohmann's lexer reads characters from.
struct JsonChunkAdapter {
  using char_type = char;
  JsonChunkReader* reader;
  std::char_traits<char>::int_type get_character() { return reader->get(); }
};

// Routes the parser's events: the top-level object is walked, not built; each member value (or
// split array element) is built on its own and handed over when it is whole.
class JsonDocumentReader {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;
  using Builder = json::detail::JsonValueBuilder;

  JsonDocumentReader(JsonDocumentHandler& handler, const JsonChunkReader& input, std::string name)
      : handler_(handler), input_(input), name_(std::move(name)) {}

  bool null() { return scalar([](Builder& b) { return b.null(); }); }
  bool boolean(bool v) { return scalar([v](Builder& b) { return b.boolean(v); }); }
  bool number_integer(number_integer_t v) { return scalar([v](Builder& b) { return b.number_integer(v); }); }
  bool number_unsigned(number_unsigned_t v) { return scalar([v](Builder& b) { return b.number_unsigned(v); }); }
  bool number_float(number_float_t v, const string_t& text) {
    return scalar([&](Builder& b) { return b.number_float(v, text); });
  }
  bool string(string_t& v) { return scalar([&](Builder& b) { return b.string(v); }); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t n) {
    if (builder_) return forward(builder_->start_object(n));
    if (where_ == Where::top) {
      where_ = Where::object;
      return true;
    }
    begin();
    return forward(builder_->start_object(n));
  }
  bool end_object() {
    if (builder_) return forward(builder_->end_object()) && finishIfWhole();
    where_ = Where::done;
    return true;
  }
  bool start_array(std::size_t n) {
    if (builder_) return forward(builder_->start_array(n));
    if (where_ == Where::object && handler_.splits(key_)) {
      where_ = Where::split;
      index_ = 0;
      return handler_.elementsBegin(key_);
    }
    begin();
    return forward(builder_->start_array(n));
  }
  bool end_array() {
    if (builder_) return forward(builder_->end_array()) && finishIfWhole();
    where_ = Where::object;
    return true;
  }
  bool key(string_t& name) {
    if (builder_) return forward(builder_->key(name));
    key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = name_ + " is not JSON: " + input_.place(position) + ": " + plainReason(ex.what());
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  enum class Where { top, object, split, done };

  template <class Event>
  bool scalar(Event&& event) {
    if (!builder_) begin();
    return forward(event(*builder_)) && finishIfWhole();
  }

  void begin() {
    std::size_t above = where_ == Where::top ? 0 : where_ == Where::object ? 1 : 2;
    builder_.emplace(std::string_view(), json::ParseOptions{}, above);
  }

  // A builder's own refusal (nesting too deep) ends the reading as json::parse would.
  bool forward(bool ok) {
    if (!ok && !error_) error_ = name_ + " is not JSON: " + builder_->error();
    return ok;
  }

  bool finishIfWhole() {
    if (builder_->depth() != 0) return true;
    Value value = std::move(builder_->result());
    builder_.reset();
    switch (where_) {
      case Where::top:
        where_ = Where::done;
        return handler_.notAnObject(std::move(value));
      case Where::object:
        return handler_.member(key_, std::move(value));
      case Where::split:
        return handler_.element(key_, index_++, std::move(value));
      case Where::done:
        break;
    }
    return true;
  }

  JsonDocumentHandler& handler_;
  const JsonChunkReader& input_;
  std::string name_;
  Where where_ = Where::top;
  std::optional<Builder> builder_;
  std::string key_;
  std::size_t index_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

Status readJsonDocument(std::istream& in, const std::string& name, JsonDocumentHandler& handler) {
  JsonChunkReader input(in);
  JsonDocumentReader reader(handler, input, name);
  bool ok = false;
  try {
    nlohmann::detail::parser<Value, JsonChunkAdapter> parser(JsonChunkAdapter{&input}, nullptr, true, false);
    ok = parser.sax_parse(&reader, true);
  } catch (const Value::exception& e) {
    return Error::make(json::kErrorDomain, json::kReadCorruptError, name + " is not JSON: " + plainReason(e.what()));
  }
  if (!ok && reader.error()) return Error::make(json::kErrorDomain, json::kReadCorruptError, *reader.error());
  return Status::success();
}

}  // namespace ns
