#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>

namespace ns::base64 {

// Standard alphabet (A-Z a-z 0-9 + /), padded with "=", no line breaks.
std::string encode(const Data& data);
std::string encode(std::string_view bytes);

// Strict: the standard alphabet only (no white space, no URL-safe characters), a length that is a
// multiple of four, "=" only as one or two final padding characters, and unused bits zero.
// Anything else gives nothing.
std::optional<Data> decode(std::string_view text);

}  // namespace ns::base64
