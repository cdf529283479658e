/*
 * Produces JSON by appending to one string while a few flags track the position in it. Scalars,
 * keys and opening brackets first pass through separate(), which decides on the comma and notes a
 * second top-level value; keys and strings then share writeString() for escaping. Misuse does not
 * stop the writing: it is remembered in broken_, depth_ and afterKey_, and finish() turns it into
 * null text. JSONText holds the finished string and can parse it back into a tree.
 */
#include "platform/react/JSONWriter.h"

#include "platform/foundation/Log.h"
#include "platform/react/JSCRuntime.h"
#include "platform/react/TextEncoding.h"

#include <array>
#include <charconv>
#include <cmath>

namespace rn {
namespace {

// What each byte becomes inside a JSON string: 0 copies it, 1 is a byte of a longer UTF-8
// sequence, anything else is the letter of its short escape ('u' for \u00XX).
constexpr std::array<char, 256> jsonByteClasses() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  for (int c = 0x80; c < 0x100; ++c) table[c] = 1;
  return table;
}
constexpr std::array<char, 256> kJsonByteClass = jsonByteClasses();

}  // namespace

ns::Value JSONText::toValue() const {
  auto parsed = JSCRuntime::parseJSONText(text_);
  return parsed.ok() ? std::move(parsed.value()) : ns::Value(nullptr);
}

JSONText JSONText::asArgumentList() && {
  // The writer puts no white space before a value, so the first character tells an array: [1,2]
  // stays as it is, 5 becomes [5] and null becomes [null].
  if (!text_.empty() && text_.front() == '[') return std::move(*this);
  return JSONText("[" + text_ + "]");
}

void JSONWriter::key(std::string_view name) {
  if (depth_ == 0) broken_ = true;
  // Must run before afterKey_ is set: the comma belongs in front of the key, and the value that
  // follows then skips its own. Two members come out as {"a":1,"b":2}.
  separate();
  writeString(name);
  out_ += ':';
  afterKey_ = true;
}

void JSONWriter::value(std::string_view text) {
  separate();
  writeString(text);
}

// Copies plain bytes in runs and stops only at a byte that needs an escape. For a"b it copies a,
// writes \" and moves run to 2, and the last append adds b.
void JSONWriter::writeString(std::string_view text) {
  bool checkedUTF8 = false;
  out_ += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char kind = kJsonByteClass[static_cast<unsigned char>(text[i])];
    if (kind == 0) continue;
    if (kind == 1) {
      // One check covers everything from the first non-ASCII byte to the end, so later bytes of
      // this class need no second look.
      if (checkedUTF8) continue;
      checkedUTF8 = true;
      if (!firstInvalidUTF8(text.substr(i))) continue;
      // Not UTF-8: the tree's own writer puts U+FFFD where it should, as a tree answer has it.
      out_.append(text.data() + run, i - run);
      // dump() also escapes the rest of the text, which is why the loop is left here instead of
      // going on.
      const std::string rest = ns::Value(std::string(text.substr(i))).dump(-1, ' ', false, ns::Value::error_handler_t::replace);
      out_.append(rest, 1, std::string::npos);  // the opening quote is ours; its closing one ends the string
      return;
    }
    out_.append(text.data() + run, i - run);
    run = i + 1;
    out_ += '\\';
    if (kind == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(text[i]);
      out_ += "u00";
      out_ += kHex[c >> 4];
      out_ += kHex[c & 0xF];
    } else {
      out_ += kind;
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_ += '"';
}

void JSONWriter::value(double number) {
  separate();
  if (!std::isfinite(number)) {
    out_ += "null";
    return;
  }
  if (number == 0 && std::signbit(number)) {
    out_ += "-0.0";  // "-0" would read back as the integer 0 in some readers
    return;
  }
  char buffer[32];
  // Without a precision to_chars gives the shortest text that reads back as the same double, at
  // most 24 characters. It writes no terminator, so the length comes from written.ptr.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, written.ptr);
}

void JSONWriter::value(std::int64_t number) {
  separate();
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, written.ptr);
}

void JSONWriter::value(std::uint64_t number) {
  separate();
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, written.ptr);
}

void JSONWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
}

void JSONWriter::null() {
  separate();
  out_ += "null";
}

// Walks the tree recursively through the other overloads, so commas, escapes and non-finite
// numbers come out as for directly written values. Signed and unsigned integers stay apart because
// a value above the int64 maximum fits only the unsigned one.
void JSONWriter::value(const ns::Value& tree) {
  switch (tree.type()) {
    case ns::Value::value_t::boolean: return value(tree.get<bool>());
    case ns::Value::value_t::number_integer: return value(tree.get<std::int64_t>());
    case ns::Value::value_t::number_unsigned: return value(tree.get<std::uint64_t>());
    case ns::Value::value_t::number_float: return value(tree.get<double>());
    case ns::Value::value_t::string: return value(std::string_view(tree.get_ref<const std::string&>()));
    case ns::Value::value_t::array:
      beginArray();
      for (const auto& item : tree) value(item);
      return endArray();
    case ns::Value::value_t::object:
      beginObject();
      for (const auto& [name, item] : tree.items()) {
        key(name);
        value(item);
      }
      return endObject();
    case ns::Value::value_t::null:
    case ns::Value::value_t::discarded:
    case ns::Value::value_t::binary: return null();
  }
  null();
}

JSONText JSONWriter::finish() && {
  if (out_.empty()) return JSONText();
  if (broken_ || depth_ != 0 || afterKey_) {
    ns::log("JSONWriter: an answer was left unbalanced; it is answered as null");
    return JSONText();
  }
  return JSONText(std::move(out_));
}

}  // namespace rn
