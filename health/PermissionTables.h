#pragma once

#include "platform/foundation/Value.h"
#include "platform/healthkit/ObjectType.h"

#include <span>
#include <string_view>
#include <vector>

namespace health {

struct PermissionRow {
  std::string_view name;
  std::string_view identifier;  // the health-store type's identifier
  int minimumOSMajor = 0;       // the type exists only from this system version on
};

std::span<const PermissionRow> readPermissionTable();
std::span<const PermissionRow> writePermissionTable();

// The type of the name on this device's system version, or nullptr.
const hk::ObjectType* getReadPermFromText(std::string_view name);
const hk::ObjectType* getWritePermFromText(std::string_view name);

// The distinct types of an array of names, in the order the names first appear. Unlisted names
// and elements that are not text are skipped; no array gives an empty list.
std::vector<const hk::ObjectType*> getReadPermsFromOptions(const ns::Value* names);
std::vector<const hk::ObjectType*> getWritePermsFromOptions(const ns::Value* names);

}  // namespace health
