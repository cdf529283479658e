#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ns {

// A property-list value, what a preferences store holds: data, string, integer, real, boolean,
// date, array or dictionary (string keys). There is no null: an absent value is std::nullopt.
// Integer and real are both numbers but stay apart; a boolean is never a number.
class PropertyList {
 public:
  enum class Kind { Bytes, String, Integer, Real, Boolean, Moment, Array, Dictionary };  // Bytes: data; Moment: date
  using Array = std::vector<PropertyList>;
  using Dictionary = std::map<std::string, PropertyList, std::less<>>;

  PropertyList() : value_(std::string()) {}  // the empty string
  PropertyList(std::string s) : value_(std::move(s)) {}                // NOLINT(google-explicit-constructor)
  PropertyList(const char* s) : value_(std::string(s ? s : "")) {}    // NOLINT(google-explicit-constructor)
  PropertyList(ns::Data d) : value_(std::move(d)) {}                   // NOLINT(google-explicit-constructor)
  PropertyList(ns::Date d) : value_(d) {}                              // NOLINT(google-explicit-constructor)
  PropertyList(Array a) : value_(std::move(a)) {}                      // NOLINT(google-explicit-constructor)
  PropertyList(Dictionary d) : value_(std::move(d)) {}                 // NOLINT(google-explicit-constructor)
  // Numbers and booleans are made by name, so 1, 1.0 and true never mix up.
  static PropertyList integer(std::int64_t v) { return PropertyList(Number{v}); }
  static PropertyList real(double v) { return PropertyList(Number{v}); }
  static PropertyList boolean(bool v) { return PropertyList(Number{v}); }

  Kind kind() const;
  bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real; }

  // Exact-kind accessors: nullptr (or nothing) for another kind.
  const std::string* string() const;
  const ns::Data* data() const;
  const Array* array() const;
  const Dictionary* dictionary() const;
  std::optional<std::int64_t> integerValue() const;  // integers only
  std::optional<double> realValue() const;           // integers and reals
  std::optional<bool> booleanValue() const;          // booleans only
  std::optional<ns::Date> date() const;

  bool operator==(const PropertyList& other) const;

  // To bridge values: strings, numbers, booleans, arrays and objects map across; data becomes its
  // base64 text; a date becomes its seconds since 1970 (a double); a non-finite real becomes null.
  Value toValue() const;
  // From bridge values: null anywhere (or a number that fits neither kind) gives an error value.
  static Result<PropertyList> fromValue(const Value& value);

  // A lossless text form, used to store values: JSON where a dictionary is {"dict": {...}}, data is
  // {"data": base64}, a date is {"date": seconds}, a non-finite real {"real": "nan"|"inf"|"-inf"},
  // a string whose bytes are not UTF-8 {"string": base64}, and other strings, integers, reals,
  // booleans and arrays are plain JSON. Fails only for nesting deeper than json::kMaxDepth.
  Result<std::string> encode() const;
  static Result<PropertyList> decode(std::string_view text);

 private:
  struct Number {
    std::variant<std::int64_t, double, bool> v;
  };
  explicit PropertyList(Number n) : value_(n) {}
  std::variant<std::string, ns::Data, Number, ns::Date, Array, Dictionary> value_;
};

}  // namespace ns
