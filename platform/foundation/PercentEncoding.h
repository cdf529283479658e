#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns::percent {

// Leaves A-Z a-z 0-9 - . _ ~ as they are; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string encode(std::string_view text);

// Replaces each "%XY" (hexadecimal, either case) with its byte. Gives nothing when a "%" is not
// followed by two hexadecimal digits or when the result is not valid UTF-8.
std::optional<std::string> decode(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace ns::percent
