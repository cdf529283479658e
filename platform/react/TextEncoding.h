#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rn {

// JavaScript strings are UTF-16 and may hold anything, NUL and lone surrogates included; native
// text is UTF-8. These conversions take the length as given (a NUL is a character like any other)
// and never fail: what cannot be converted becomes U+FFFD, as text conversion does on the phone.
std::u16string utf16FromUTF8(std::string_view text);
// The same into `out`, which has room for text.size() units (never more are needed); answers how
// many it wrote.
std::size_t utf16FromUTF8(std::string_view text, char16_t* out);
std::string utf8FromUTF16(const char16_t* units, std::size_t count);

// Where text stops being UTF-8: the byte's offset, its 1-based line, and its value.
struct UTF8Fault {
  std::size_t offset = 0;
  std::size_t line = 1;
  unsigned char byte = 0;
};
std::optional<UTF8Fault> firstInvalidUTF8(std::string_view text);

}  // namespace rn
