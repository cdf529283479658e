/*
 * Builds the errors that the health store answers with and the number text inside their messages;
 * valueOutOfRange goes through makeError and adds a user-info flag that a caller can test.
 */
#include "platform/healthkit/HealthError.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace hk {

ns::Error makeError(ErrorCode code, std::string description) {
  return ns::Error::make(errorDomain, static_cast<std::int64_t>(code), std::move(description));
}

std::string shownNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-infinity" : "infinity";
  // The shortest form of a double takes at most 24 characters, so 32 leave room.
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

ns::Error valueOutOfRange(const std::string& shownValue, const std::string& typeIdentifier) {
  ns::Error error = makeError(ErrorCode::invalidArgument, "Value " + shownValue + " is out of range for " + typeIdentifier);
  error.userInfo[outOfRangeKey] = true;
  return error;
}

}  // namespace hk
