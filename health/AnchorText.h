#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace health {

// Where an anchored query stopped: the store's change sequence number after its last result.
using QueryAnchor = std::uint64_t;

// The anchor as JavaScript carries it: base64 (standard, no line breaks) of our own archive,
// a 4-byte tag, a version byte and the sequence number as 8 big-endian bytes.
std::string anchorText(QueryAnchor anchor);

// The anchor under "anchor", when the value is a non-empty text that decodes exactly to an
// archive of the form above; anything else gives no anchor (the query starts from the beginning).
std::optional<QueryAnchor> hkAnchorFromOptions(const ns::Value& options);

}  // namespace health
