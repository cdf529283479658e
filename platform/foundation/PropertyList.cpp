/*
 * Implements a tagged value with two conversions to JSON-like values. The storage path, encode and
 * decode, goes through toStored and fromStored, which wrap whatever plain JSON cannot express in a
 * one-key object, so the kind survives. The bridge path, toValue and fromValue, uses no tags and
 * so loses some kinds. Both recurse through arrays and dictionaries, and an error in a nested item
 * abandons the whole conversion.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PercentEncoding.h"

#include <cmath>
#include <limits>

namespace ns {
namespace {

constexpr const char* kDomain = "NSCocoaErrorDomain";
constexpr int kPropertyListReadCorruptError = 3840;
constexpr int kPropertyListWriteInvalidError = 3851;

// Merges several lambdas into one callable whose overloads std::visit picks from by the held type.
// A type added to the variant without a matching lambda stops kind() from compiling.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

Error corrupt(const std::string& what) {
  return Error::make(kDomain, kPropertyListReadCorruptError, "Stored preferences value is damaged: " + what);
}

// The stored form; see encode() in the header.
Value toStored(const PropertyList& p) {
  switch (p.kind()) {
    case PropertyList::Kind::String: {
      // Bytes that are not UTF-8 cannot be JSON text; keep them exactly all the same.
      const std::string& s = *p.string();
      if (percent::isValidUtf8(s)) return s;
      // A plain string comes back as a string and this object as the same bytes, so the reader can
      // tell base64 text from a string that merely looks like it.
      return Value{{"string", base64::encode(std::string_view(s))}};
    }
    case PropertyList::Kind::Integer: return *p.integerValue();
    case PropertyList::Kind::Boolean: return *p.booleanValue();
    case PropertyList::Kind::Real: {
      double d = *p.realValue();
      // NaN and the infinities have no JSON number form, so they travel as names that fromStored
      // maps back.
      if (std::isnan(d)) return Value{{"real", "nan"}};
      if (std::isinf(d)) return Value{{"real", d > 0 ? "inf" : "-inf"}};
      return d;
    }
    case PropertyList::Kind::Bytes: return Value{{"data", base64::encode(*p.data())}};
    case PropertyList::Kind::Moment: return Value{{"date", p.date()->secondsSince1970}};
    case PropertyList::Kind::Array: {
      Value out = Value::array();
      for (const auto& item : *p.array()) out.push_back(toStored(item));
      return out;
    }
    case PropertyList::Kind::Dictionary: {
      Value inner = Value::object();
      for (const auto& [k, item] : *p.dictionary()) inner[k] = toStored(item);
      // Wrapped even when empty, so a dictionary's own keys are never taken for tags: {"data":
      // "x"} is stored as {"dict": {"data": "x"}} and does not come back as bytes.
      return Value{{"dict", std::move(inner)}};
    }
  }
  return nullptr;
}

// The inverse of toStored, and the two must change together. Plain JSON types map directly, and an
// object must carry exactly one known tag with a payload of the right type. Null, an untagged
// object or an unknown tag falls through to the error at the end.
Result<PropertyList> fromStored(const Value& v) {
  if (v.is_string()) return PropertyList(v.get<std::string>());
  if (v.is_boolean()) return PropertyList::boolean(v.get<bool>());
  if (v.is_number_integer()) return PropertyList::integer(v.get<std::int64_t>());
  if (v.is_number_float()) return PropertyList::real(v.get<double>());
  if (v.is_array()) {
    PropertyList::Array out;
    for (const auto& item : v) {
      auto p = fromStored(item);
      // The first damaged item fails the whole array, so a caller never gets a shortened one.
      if (!p) return p.error();
      out.push_back(std::move(*p));
    }
    return PropertyList(std::move(out));
  }
  if (v.is_object() && v.size() == 1) {
    const std::string& tag = v.begin().key();
    const Value& inner = v.begin().value();
    if (tag == "dict" && inner.is_object()) {
      PropertyList::Dictionary out;
      for (const auto& [k, item] : inner.items()) {
        auto p = fromStored(item);
        if (!p) return p.error();
        out.emplace(k, std::move(*p));
      }
      return PropertyList(std::move(out));
    }
    if (tag == "data" && inner.is_string()) {
      auto bytes = base64::decode(inner.get_ref<const std::string&>());
      if (!bytes) return corrupt("bad data");
      return PropertyList(std::move(*bytes));
    }
    if (tag == "string" && inner.is_string()) {
      auto bytes = base64::decode(inner.get_ref<const std::string&>());
      if (!bytes) return corrupt("bad string");
      return PropertyList(stringFromData(*bytes));
    }
    // Accepts an integer as well as a floating-point number, so {"date": 0} reads as the epoch.
    if (tag == "date" && inner.is_number()) return PropertyList(Date{inner.get<double>()});
    if (tag == "real" && inner.is_string()) {
      const auto& s = inner.get_ref<const std::string&>();
      if (s == "nan") return PropertyList::real(std::numeric_limits<double>::quiet_NaN());
      if (s == "inf") return PropertyList::real(std::numeric_limits<double>::infinity());
      // Any other name leaves the block and ends as "unknown form".
      if (s == "-inf") return PropertyList::real(-std::numeric_limits<double>::infinity());
    }
  }
  return corrupt("unknown form");
}

}  // namespace

PropertyList::Kind PropertyList::kind() const {
  return std::visit(Overloaded{
                        [](const std::string&) { return Kind::String; },
                        [](const ns::Data&) { return Kind::Bytes; },
                        [](const Number& n) {
                          // The index follows the order of the alternatives in Number: 0 is the
                          // integer, 1 the real, 2 the boolean. The accessors below rely on the
                          // same order, so reordering the variant means changing them too.
                          return n.v.index() == 0 ? Kind::Integer : n.v.index() == 1 ? Kind::Real : Kind::Boolean;
                        },
                        [](const ns::Date&) { return Kind::Moment; },
                        [](const Array&) { return Kind::Array; },
                        [](const Dictionary&) { return Kind::Dictionary; },
                    },
                    value_);
}

const std::string* PropertyList::string() const { return std::get_if<std::string>(&value_); }
const ns::Data* PropertyList::data() const { return std::get_if<ns::Data>(&value_); }
const PropertyList::Array* PropertyList::array() const { return std::get_if<Array>(&value_); }
const PropertyList::Dictionary* PropertyList::dictionary() const { return std::get_if<Dictionary>(&value_); }

std::optional<std::int64_t> PropertyList::integerValue() const {
  const auto* n = std::get_if<Number>(&value_);
  if (n == nullptr || n->v.index() != 0) return std::nullopt;
  return std::get<0>(n->v);
}

std::optional<double> PropertyList::realValue() const {
  const auto* n = std::get_if<Number>(&value_);
  // Refuses only booleans. An integer is widened to double, which is exact up to 2^53 in magnitude
  // and may round beyond it, so code that needs the exact integer checks the kind and calls
  // integerValue().
  if (n == nullptr || n->v.index() == 2) return std::nullopt;
  if (n->v.index() == 0) return static_cast<double>(std::get<0>(n->v));
  return std::get<1>(n->v);
}

std::optional<bool> PropertyList::booleanValue() const {
  const auto* n = std::get_if<Number>(&value_);
  if (n == nullptr || n->v.index() != 2) return std::nullopt;
  return std::get<2>(n->v);
}

std::optional<ns::Date> PropertyList::date() const {
  const auto* d = std::get_if<ns::Date>(&value_);
  if (d == nullptr) return std::nullopt;
  return *d;
}

bool PropertyList::operator==(const PropertyList& other) const {
  // The kinds must match first, so integer 1 and real 1.0 differ. Past this point each accessor is
  // known to hold a value, which makes the dereferences below valid.
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::String: return *string() == *other.string();
    case Kind::Bytes: return *data() == *other.data();
    case Kind::Integer: return *integerValue() == *other.integerValue();
    case Kind::Real: {
      double a = *realValue();
      double b = *other.realValue();
      // NaN counts as equal to NaN here, unlike in plain floating-point comparison, so a value
      // holding one still equals its own copy.
      return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Kind::Boolean: return *booleanValue() == *other.booleanValue();
    case Kind::Moment: return *date() == *other.date();
    case Kind::Array: return *array() == *other.array();
    case Kind::Dictionary: return *dictionary() == *other.dictionary();
  }
  return false;
}

// One way for some kinds: the result carries no tags, so fromValue reads bytes back as a string
// and a date as a real, and it rejects the null that stands for a non-finite real.
Value PropertyList::toValue() const {
  switch (kind()) {
    case Kind::String: return *string();
    case Kind::Integer: return *integerValue();
    case Kind::Boolean: return *booleanValue();
    case Kind::Real: {
      double d = *realValue();
      return std::isfinite(d) ? Value(d) : Value(nullptr);
    }
    case Kind::Bytes: return base64::encode(*data());
    case Kind::Moment: return date()->secondsSince1970;
    case Kind::Array: {
      Value out = Value::array();
      for (const auto& item : *array()) out.push_back(item.toValue());
      return out;
    }
    case Kind::Dictionary: {
      Value out = Value::object();
      for (const auto& [k, item] : *dictionary()) out[k] = item.toValue();
      return out;
    }
  }
  return nullptr;
}

Result<PropertyList> PropertyList::fromValue(const Value& value) {
  if (value.is_string()) return PropertyList(value.get<std::string>());
  if (value.is_boolean()) return boolean(value.get<bool>());
  // Must come before the signed test, because is_number_integer() is also true for unsigned
  // values. Up to 9223372036854775807 the number stays an integer; 9223372036854775808 no longer
  // fits and becomes a real, which may round for larger values.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return integer(static_cast<std::int64_t>(u));
    }
    return real(static_cast<double>(u));
  }
  if (value.is_number_integer()) return integer(value.get<std::int64_t>());
  if (value.is_number_float()) return real(value.get<double>());
  if (value.is_array()) {
    Array out;
    for (const auto& item : value) {
      auto p = fromValue(item);
      if (!p) return p.error();
      out.push_back(std::move(*p));
    }
    return PropertyList(std::move(out));
  }
  if (value.is_object()) {
    Dictionary out;
    for (const auto& [k, item] : value.items()) {
      auto p = fromValue(item);
      if (!p) return p.error();
      out.insert_or_assign(k, std::move(*p));
    }
    return PropertyList(std::move(out));
  }
  if (value.is_binary()) return PropertyList(ns::Data(value.get_binary().begin(), value.get_binary().end()));
  // Reached for null at any depth: [1, null] fails as a whole, since the recursive call's error is
  // returned unchanged.
  return Error::make(kDomain, kPropertyListWriteInvalidError, "A property list cannot hold null.");
}

Result<std::string> PropertyList::encode() const {
  // The stored form holds only finite numbers and UTF-8 text, so only nesting can make this fail.
  return json::serialize(toStored(*this));
}

Result<PropertyList> PropertyList::decode(std::string_view text) {
  auto v = json::parse(text);
  // A syntax error is reported with the same domain and code as a bad tag, so callers have one
  // kind of failure to handle.
  if (!v) return corrupt(v.error().localizedDescription());
  return fromStored(*v);
}

}  // namespace ns
