#pragma once

#include "platform/foundation/Value.h"
#include "platform/react/Blocks.h"
#include "platform/react/JSError.h"

#include <string_view>
#include <utility>

// The two answers of a callback method: [null, result], or [error] with a message of the module's
// own.
namespace health {

inline void answer(const rn::RCTResponseSenderBlock& callback, ns::Value result) {
  callback(ns::Value::array({nullptr, std::move(result)}));
}

inline void refuse(const rn::RCTResponseSenderBlock& callback, std::string_view message) {
  callback(ns::Value::array({rn::RCTMakeError(message)}));
}

}  // namespace health
