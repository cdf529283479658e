#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ns {

// A native error: domain, code, an optional localized description and user info.
struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::optional<std::string> description;  // the localized description, when one was given
  Value userInfo = Value::object();

  static Error make(std::string domain, std::int64_t code, std::string description = {});

  // The description, or the platform's default text
  // "The operation couldn’t be completed. (DOMAIN error N.)".
  std::string localizedDescription() const;
};

}  // namespace ns
