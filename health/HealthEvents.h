#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace health {

// The 24 record kinds that events are named after, in order.
std::span<const std::string_view> healthEventTypeNames();

// The 145 event names JavaScript may subscribe to: each kind's six "healthKit:<kind>:..." names,
// kind by kind, then "change:steps". A new list every call.
std::vector<std::string> supportedEvents();

}  // namespace health
