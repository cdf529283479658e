#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace health {

// One row of the unit table: the name JavaScript gives and the health store's unit text for it.
struct UnitName {
  std::string_view name;
  std::string_view unitText;
};

// The 25 names, in the order they are compared.
std::span<const UnitName> unitNames();

// The unit text of the name under the key; the fallback (which may be nothing) when the key is
// absent, not text, or not one of the names (compared exactly, case included).
std::optional<std::string> hkUnitFromOptions(const ns::Value& options, std::string_view key,
                                             std::optional<std::string> fallback);

}  // namespace health
