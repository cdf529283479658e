#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace health {

// The kind of health-store object type a permission name stands for.
enum class ObjectKind {
  characteristic,
  quantity,
  category,
  series,
  electrocardiogram,
  workout,
  workoutRoute,
  activitySummary,
  clinical,
};

// A health-store object type, known by its identifier.
struct ObjectTypeName {
  ObjectKind kind;
  std::string identifier;
  bool operator==(const ObjectTypeName&) const = default;
};

struct PermissionRow {
  std::string_view name;
  ObjectKind kind;
  std::string_view identifier;
  int minimumOSMajor = 0;  // the type exists only from this system version on
};

std::span<const PermissionRow> readPermissionTable();
std::span<const PermissionRow> writePermissionTable();

// The type of the name on this device's system version, or nothing.
std::optional<ObjectTypeName> getReadPermFromText(std::string_view name);
std::optional<ObjectTypeName> getWritePermFromText(std::string_view name);

// The distinct types of an array of names, in the order the names first appear. Unlisted names
// and elements that are not text are skipped; no array gives an empty list.
std::vector<ObjectTypeName> getReadPermsFromOptions(const ns::Value* names);
std::vector<ObjectTypeName> getWritePermsFromOptions(const ns::Value* names);

// The device's system major version ("osVersion" setting, e.g. "15.4" gives 15).
int deviceOSMajorVersion();

}  // namespace health
