#include "platform/foundation/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ns::json {
namespace {

Error readError(std::string description) {
  return Error::make(kErrorDomain, kReadCorruptError, std::move(description));
}
Error writeError(std::string description) {
  return Error::make(kErrorDomain, kWriteInvalidError, std::move(description));
}

// The deepest nesting of arrays and objects in the text, strings skipped; stops early past the limit.
int nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Integers that fit int64 become int64; larger ones become doubles, as JavaScript would read them.
void normaliseNumbers(Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      v = static_cast<std::int64_t>(u);
    } else {
      v = static_cast<double>(u);
    }
  } else if (v.is_structured()) {
    for (auto& child : v) normaliseNumbers(child);
  }
}

// Checks what the writer cannot express: non-finite numbers and runaway nesting.
std::optional<Error> checkWritable(const Value& v, int depth) {
  if (depth > kMaxDepth) return writeError("The data nests too deeply to be written as JSON.");
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    return writeError("Invalid number value (NaN or infinity) in JSON write.");
  }
  if (v.is_structured()) {
    for (const auto& child : v) {
      if (auto e = checkWritable(child, depth + 1)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  if (nestingDepth(text) > kMaxDepth) return readError("The JSON text nests too deeply.");
  try {
    Value v = Value::parse(text.begin(), text.end());
    normaliseNumbers(v);
    return v;
  } catch (const Value::exception& e) {
    return readError(std::string("The data couldn’t be read because it isn’t in the correct format. ") + e.what());
  }
}

Result<std::string> serialize(const Value& value, bool pretty) {
  if (auto e = checkWritable(value, 1)) return *e;
  try {
    return value.dump(pretty ? 2 : -1);
  } catch (const Value::exception& e) {
    return writeError(std::string("The value couldn’t be written as JSON. ") + e.what());
  }
}

}  // namespace ns::json
