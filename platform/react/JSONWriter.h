#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rn {

class JSONWriter;

// An answer written as JSON text straight from a module's own data: no tree in between. Only a
// JSONWriter makes one, so the text is always one whole JSON value, valid UTF-8, with no NUL byte.
// In JavaScript it becomes the same value its tree would (NaN and infinities are null, -0 stays -0).
class JSONText {
 public:
  JSONText() = default;  // null
  const std::string& text() const { return text_; }
  // The value as a tree again (numbers as doubles, as JavaScript has them), for a receiver that is
  // not JavaScript.
  ns::Value toValue() const;
  // The text as a list of callback arguments: itself when it is an array, else in one.
  JSONText asArgumentList() &&;

 private:
  friend class JSONWriter;
  explicit JSONText(std::string text) : text_(std::move(text)) {}
  std::string text_ = "null";
};

// Writes one JSON value piece by piece, e.g. a list of records:
//   JSONWriter w;
//   w.beginArray();
//   for (const Day& d : days) { w.beginObject(); w.key("dateKey"); w.value(d.key); w.endObject(); }
//   w.endArray();
//   resolve(std::move(w).finish());
// Commas and colons are placed by the writer; pairs of begin/end and a key before each member
// value are the caller's part (finish() answers null text for an unbalanced one).
class JSONWriter {
 public:
  explicit JSONWriter(std::size_t expectedBytes = 0) { out_.reserve(expectedBytes); }

  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) {
    if (text == nullptr) return null();
    value(std::string_view(text));
  }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(double number);
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(int number) { value(static_cast<std::int64_t>(number)); }
  void value(bool flag);
  void null();
  // A piece kept as a tree (a small part of a large answer), written as its tree is answered.
  void value(const ns::Value& tree);

  // Shortcuts for one member.
  template <class T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  JSONText finish() &&;

 private:
  void separate() {
    if (depth_ == 0 && !out_.empty()) broken_ = true;  // a second value at the top
    if (afterKey_) {
      afterKey_ = false;
    } else if (needComma_) {
      out_ += ',';
    }
    needComma_ = true;
  }
  void open(char c) {
    separate();
    out_ += c;
    needComma_ = false;
    ++depth_;
  }
  void close(char c) {
    out_ += c;
    needComma_ = true;
    --depth_;
    if (depth_ < 0) broken_ = true;
  }
  void writeString(std::string_view text);

  std::string out_;
  int depth_ = 0;
  bool needComma_ = false;
  bool afterKey_ = false;
  bool broken_ = false;
};

}  // namespace rn
