/*
 * Reads and writes JSON text through the nlohmann parser and serialiser, turning their exceptions
 * into error values. Reading optionally repairs surrogate escapes first, then feeds parser events
 * to a JsonValueBuilder whose finished value is moved out. Writing checks the whole tree before
 * any text is produced.
 */
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonValueBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

namespace ns::json {
namespace {

using detail::JsonValueBuilder;

Error readError(std::string description) {
  return Error::make(kErrorDomain, kReadCorruptError, std::move(description));
}
Error writeError(std::string description) {
  return Error::make(kErrorDomain, kWriteInvalidError, std::move(description));
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of a "\uXXXX" escape starting at i, if there is one.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(text[k])) return std::nullopt;
    // Setting bit 0x20 lower-cases a letter, so 'A' and 'a' both give 10.
    unsigned digit = static_cast<unsigned>(text[k] <= '9' ? text[k] - '0' : (text[k] | 0x20) - 'a' + 10);
    unit = unit * 16 + digit;
  }
  return unit;
}

// Checks what the writer cannot express: non-finite numbers and runaway nesting.
std::optional<Error> checkWritable(const Value& v, int depth) {
  // The root counts as depth 1 and scalars count too, so 512 nested arrays pass when the innermost
  // is empty but fail when it holds a number. Testing before descending also bounds this
  // recursion.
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

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text) {
  // Escapes of any kind are rare in bridge text (JSON.stringify writes non-ASCII text as it is).
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  std::optional<std::string> out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    auto unit = escapedUnit(text, i);
    if (!unit) {
      ++i;  // a two-character escape, or a bad one the parser will name
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      auto next = escapedUnit(text, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        // A valid pair is twelve characters; the loop's own increment adds the last one.
        i += 11;
        continue;
      }
    } else if (!(*unit >= 0xDC00 && *unit <= 0xDFFF)) {
      i += 5;
      continue;
    }
    // Reached for a high half without its partner or a low half on its own. The copy is made at
    // the first repair, and since both escapes are six characters long, positions in text remain
    // valid in out.
    if (!out) out.emplace(text);
    out->replace(i, 6, "\\uFFFD");
    i += 5;
  }
  return out;
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  std::optional<std::string> repaired;
  if (options.replaceLoneSurrogates) {
    repaired = replaceLoneSurrogateEscapes(text);
    // From here text points into repaired, which therefore has to outlive the parse.
    if (repaired) text = *repaired;
  }
  JsonValueBuilder builder(text, options);
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Value::exception& e) {
    return readError(std::string("The data couldn’t be read because it isn’t in the correct format. ") + e.what());
  }
  if (!ok) return readError(builder.error().empty() ? "The data couldn’t be read." : builder.error());
  return std::move(builder.result());
}

Result<std::string> serialize(const Value& value, bool pretty) {
  // Done first because dump would write NaN and infinities as null instead of failing.
  if (auto e = checkWritable(value, 1)) return *e;
  try {
    // dump throws on strings that are not UTF-8; an indent of -1 selects the compact form.
    return value.dump(pretty ? 2 : -1);
  } catch (const Value::exception& e) {
    return writeError(std::string("The value couldn’t be written as JSON. ") + e.what());
  }
}

}  // namespace ns::json
