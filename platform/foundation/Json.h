#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace ns::json {

// The domain of the errors below.
inline constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
inline constexpr int kReadCorruptError = 3840;
inline constexpr int kWriteInvalidError = 3851;

// Nesting deeper than this is refused rather than risking the stack.
inline constexpr int kMaxDepth = 512;

struct ParseOptions {
  // Every number a double, as JavaScript has them.
  bool numbersAsDoubles = false;
  // A "\u" escape of half a surrogate pair without its other half becomes U+FFFD, as converting
  // such a JavaScript string to text does. Otherwise it is an error, like any text that is not
  // Unicode.
  bool replaceLoneSurrogates = false;
};

// Parses JSON text in time linear in its length, whatever its shape. Integers that fit a signed
// 64-bit integer stay integers (number_integer), other numbers are doubles; booleans stay
// booleans. Object members keep their order; of a key given twice the last value wins, in the
// place of the first. Bad text, text after the value, invalid UTF-8 or nesting past kMaxDepth give
// an error value whose description says where. The one way JSON text from outside is read.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// Serialises compactly (or indented by two spaces). Doubles are written in the shortest form that
// reads back to the same double, always with a fraction or exponent ("1.0"), so they stay doubles.
// NaN, infinities, strings that are not UTF-8 or nesting past kMaxDepth give an error value.
Result<std::string> serialize(const Value& value, bool pretty = false);

// The text with every lone surrogate escape replaced by "\uFFFD" (same length), or nothing when it
// holds none.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text);

}  // namespace ns::json
