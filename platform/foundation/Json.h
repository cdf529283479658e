#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

namespace ns::json {

// The domain of the errors below.
inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr int kReadCorruptError = 3840;
inline constexpr int kWriteInvalidError = 3851;

// Nesting deeper than this is refused rather than risking the stack.
inline constexpr int kMaxDepth = 512;

// Parses JSON text. Integers that fit a signed 64-bit integer stay integers (number_integer), other
// numbers are doubles; booleans stay booleans. Bad text, text after the value, invalid UTF-8 or
// nesting past kMaxDepth give an error value whose description says where.
Result<Value> parse(std::string_view text);

// Serialises compactly (or indented by two spaces). Doubles are written in the shortest form that
// reads back to the same double, always with a fraction or exponent ("1.0"), so they stay doubles.
// NaN, infinities, strings that are not UTF-8 or nesting past kMaxDepth give an error value.
Result<std::string> serialize(const Value& value, bool pretty = false);

}  // namespace ns::json
