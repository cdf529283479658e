#pragma once

#include "platform/foundation/Clock.h"

#include <optional>
#include <string>
#include <string_view>

// The module's one date text, in and out: "yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ" with the
// "en_US_POSIX" locale in the device's current time zone, e.g. 2024-03-05T14:07:09.120+0100.
namespace health {

inline constexpr std::string_view kHealthDatePattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss.SSSZ";

// Strict: the whole text must match the pattern; anything else gives nothing.
std::optional<ns::Date> parseISO8601DateFromString(std::string_view text);
// Nothing only for a date that has no text (NaN, infinite or beyond the calendar's range);
// that failure is logged.
std::optional<std::string> buildISO8601StringFromDate(ns::Date date);

}  // namespace health
