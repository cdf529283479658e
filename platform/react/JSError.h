#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace rn {

// The one shape of an error that native code hands to JavaScript, in a callback answer
// ([error]) or as the reason of a rejected promise (there as an Error object with these fields):
//
//   {
//     "message":  text, never empty,
//     "code":     text: the code a promise was rejected with; else "E" + DOMAIN + number for a
//                 native error (e.g. "EVITALHOLD3"); else "EUNSPECIFIED",
//     "domain":   the native error's domain, or null,
//     "userInfo": the native error's user info (an object), or null
//   }
//
// Keys are always present, in this order; null stands for "none".

// RCTMakeError(message, extra, extraData): the message, followed by the description of the extra
// value when there is one (a string as it is, any other value as JSON); extraData, when it is an
// object, becomes the user info.
ns::Value RCTMakeError(std::string_view message, const ns::Value& extra = nullptr,
                       const ns::Value& extraData = nullptr);
// The same, with a native error as the extra value: its localized description is appended and its
// domain and user info are carried along.
ns::Value RCTMakeError(std::string_view message, const ns::Error& extra,
                       const ns::Value& extraData = nullptr);

// The error object for a native error; without one: message "Unknown error", code "EUNSPECIFIED".
ns::Value RCTJSErrorFromNSError(const std::optional<ns::Error>& error);

// What a promise rejection carries: the given code and message, each falling back to the error's
// when empty, and the error's domain and user info.
ns::Value RCTJSErrorFromCodeMessageAndNSError(std::string_view code, std::string_view message,
                                              const std::optional<ns::Error>& error);

// "E" + the domain in upper case + the code, e.g. "EVITALHOLD3".
std::string errorCodeFor(const ns::Error& error);

}  // namespace rn
