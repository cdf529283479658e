#pragma once

#include "platform/foundation/Value.h"
#include "platform/healthkit/Unit.h"

#include <optional>
#include <span>
#include <string_view>

namespace health {

// One row of the unit table: the name JavaScript gives and how the unit is made.
struct UnitName {
  std::string_view name;
  hk::Unit (*make)();
};

// The 25 names, in the order they are compared.
std::span<const UnitName> unitNames();

// The unit of the name under the key; the fallback (which may be nothing) when the key is absent,
// not text, or not one of the names (compared exactly, case included).
std::optional<hk::Unit> hkUnitFromOptions(const ns::Value& options, std::string_view key,
                                          std::optional<hk::Unit> fallback);

}  // namespace health
