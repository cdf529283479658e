#pragma once

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The value builder behind json::parse, for readers that build values from parts of a text.
namespace ns::json::detail {

using Members = Value::object_t::Container;  // the ordered map's vector of (key, value)

// Finds a key among an object's members by hash, so that building an object of n keys costs n
// look-ups of constant time instead of the ordered map's linear search each. Holds member indices;
// the hash and the comparison read the keys from the members themselves.
class JsonMemberIndex {
 public:
  explicit JsonMemberIndex(const Members& members)
      : set_(members.size() * 2, Hash{&members}, Equal{&members}) {
    for (std::size_t i = 0; i < members.size(); ++i) set_.insert(i);
  }
  // Adds the last member; answers the index of an earlier member with the same key, if any.
  std::optional<std::size_t> addLast(const Members& members) {
    auto [it, inserted] = set_.insert(members.size() - 1);
    if (inserted) return std::nullopt;
    return *it;
  }

 private:
  struct Hash {
    const Members* members;
    std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>{}((*members)[i].first); }
  };
  struct Equal {
    const Members* members;
    bool operator()(std::size_t a, std::size_t b) const { return (*members)[a].first == (*members)[b].first; }
  };
  std::unordered_set<std::size_t, Hash, Equal> set_;
};

// Builds the value from nlohmann's SAX events, appending object members directly to the ordered
// map's vector. Small objects find duplicate keys by a scan, larger ones through an index.
class JsonValueBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  JsonValueBuilder(std::string_view text, ParseOptions options, std::size_t depthAbove = 0)
      : text_(text), options_(options), depthAbove_(depthAbove) {}

  bool null() { return put(Value(nullptr)) != nullptr; }
  bool boolean(bool b) { return put(Value(b)) != nullptr; }
  bool number_integer(number_integer_t n) {
    return put(options_.numbersAsDoubles ? Value(static_cast<double>(n)) : Value(n)) != nullptr;
  }
  bool number_unsigned(number_unsigned_t n) {
    // Integers past int64 become doubles, as JavaScript would read them.
    const bool fits = n <= static_cast<number_unsigned_t>(std::numeric_limits<number_integer_t>::max());
    if (fits && !options_.numbersAsDoubles) return put(Value(static_cast<number_integer_t>(n))) != nullptr;
    return put(Value(static_cast<double>(n))) != nullptr;
  }
  bool number_float(number_float_t d, const string_t& /*text*/) { return put(Value(d)) != nullptr; }
  bool string(string_t& s) { return put(Value(std::move(s))) != nullptr; }
  bool binary(binary_t& /*bytes*/) { return false; }  // never in JSON text

  bool start_object(std::size_t /*count*/) { return open(Value::object()); }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*count*/) { return open(Value::array()); }
  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool key(string_t& name) {
    Frame& frame = frames_.back();
    Members& members = frame.container->get_ref<Value::object_t&>();
    if (!frame.index) {
      for (auto& member : members) {
        if (member.first == name) return reuse(member.second);
      }
      members.emplace_back(std::move(name), nullptr);
      if (members.size() >= kIndexFrom) frame.index = std::make_unique<JsonMemberIndex>(members);
      slot_ = &members.back().second;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    if (auto earlier = frame.index->addLast(members)) {
      members.pop_back();
      return reuse(members[*earlier].second);
    }
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*token*/, const nlohmann::detail::exception& e) {
    error_ = std::string("The data couldn’t be read because it isn’t in the correct format. ") + e.what();
    // Syntax errors say where; the others (a number out of range) are told here.
    if (error_.find(" at line ") == std::string::npos) error_ += " at " + place(position);
    return false;
  }

  Value& result() { return root_; }
  // Containers open: 0 once a whole value is built.
  std::size_t depth() const { return frames_.size(); }
  const std::string& error() const { return error_; }

 private:
  // Objects from this size on find their keys through an index.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    Value* container;
    std::unique_ptr<JsonMemberIndex> index;
  };

  // A key given again: its value is replaced where the key first stood.
  bool reuse(Value& slot) {
    slot = nullptr;
    slot_ = &slot;
    return true;
  }

  // "line L, column C" of the byte before `position` (nlohmann counts the bytes read).
  std::string place(std::size_t position) const {
    const std::string_view read = text_.substr(0, std::min(position, text_.size()));
    const std::size_t lastNewline = read.rfind('\n');
    const auto line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t column = lastNewline == std::string_view::npos ? read.size() : read.size() - lastNewline - 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  // Places a value where the text has it and answers where it now lives.
  Value* put(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& container = *frames_.back().container;
    if (container.is_array()) {
      auto& items = container.get_ref<Value::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool open(Value container) {
    if (depthAbove_ + frames_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = "The JSON text nests too deeply.";
      return false;
    }
    frames_.push_back({put(std::move(container)), nullptr});
    return true;
  }

  std::string_view text_;
  ParseOptions options_;
  std::size_t depthAbove_;  // containers around the value built, when it is part of a larger text
  Value root_;
  Value* slot_ = nullptr;  // the value of the object member whose key came last
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace ns::json::detail
