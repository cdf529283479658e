#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>

// Reading the members of the dictionaries the rolling scheduler keeps (triggers, records).
namespace RollingTimestampTriggers {

// The member under the key, when the value is an object that has one.
inline const ns::Value* memberOf(const ns::Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(std::string(key));
  return it == dict.end() ? nullptr : &*it;
}

inline bool isNonEmptyString(const ns::Value* v) {
  return v && v->is_string() && !v->get_ref<const std::string&>().empty();
}

}  // namespace RollingTimestampTriggers
