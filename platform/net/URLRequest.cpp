/*
 * Finds a response header by name, ignoring case; the first match wins when names repeat.
 */
#include "platform/net/URLRequest.h"

#include <strings.h>

namespace net {

std::optional<std::string> URLResponse::valueForHTTPHeaderField(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace net
