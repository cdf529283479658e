#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

// What the notification centre holds, as JSON for tools: the device program's listings and the
// simulator. Due requests are delivered first, as the phone would have done by then.
namespace un::listing {

// [{"identifier", "nextFireDate" (RFC 3339 or null), "trigger", "content"}], soonest first.
ns::Result<ns::Value> pending();
// [{"identifier", "date", "trigger", "content"}], oldest first.
ns::Result<ns::Value> delivered();
// The number on the app's icon (0: no badge), as the centre keeps it.
ns::Result<long> badge();

}  // namespace un::listing
