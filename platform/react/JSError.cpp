/*
 * Builds the error objects that JavaScript receives. Each of the four functions that return an
 * object works out its own message, code, domain and user info and ends in shape(), which fixes
 * the key order and the last fallbacks, so a change to the format belongs there.
 */
#include "platform/react/JSError.h"

#include <cctype>

namespace rn {
namespace {

ns::Value shape(std::string message, std::string code, const ns::Value& domain, const ns::Value& userInfo) {
  if (message.empty()) message = "Error not specified.";
  ns::Value out = ns::Value::object();
  out["message"] = std::move(message);
  out["code"] = std::move(code);
  out["domain"] = domain;
  // User info that is not an object, such as an array or a string, is dropped to null here, so
  // callers pass it on unchecked.
  out["userInfo"] = userInfo.is_object() ? userInfo : ns::Value(nullptr);
  return out;
}

}  // namespace

std::string errorCodeFor(const ns::Error& error) {
  std::string code = "E";
  for (char c : error.domain) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return code + std::to_string(error.code);
}

ns::Value RCTMakeError(std::string_view message, const ns::Value& extra, const ns::Value& extraData) {
  std::string text(message);
  if (extra.is_string()) {
    // A string goes in raw because dump() would wrap it in quotes; an object {"a":1} is appended
    // as that text.
    text += extra.get<std::string>();
  } else if (!extra.is_null()) {
    text += extra.dump();
  }
  return shape(std::move(text), "EUNSPECIFIED", nullptr, extraData);
}

ns::Value RCTMakeError(std::string_view message, const ns::Error& extra, const ns::Value& extraData) {
  ns::Value userInfo = extra.userInfo;
  if (extraData.is_object()) {
    if (!userInfo.is_object()) userInfo = ns::Value::object();
    // extraData wins on a shared key: {a:1,b:2} with {b:3} gives {a:1,b:3}. The merge works on a
    // copy, so the error keeps its own user info.
    for (const auto& [key, value] : extraData.items()) userInfo[key] = value;
  }
  return shape(std::string(message) + extra.localizedDescription(), "EUNSPECIFIED", extra.domain, userInfo);
}

ns::Value RCTJSErrorFromNSError(const std::optional<ns::Error>& error) {
  if (!error) return shape("Unknown error", "EUNSPECIFIED", nullptr, nullptr);
  return shape(error->localizedDescription(), errorCodeFor(*error), error->domain, error->userInfo);
}

ns::Value RCTJSErrorFromCodeMessageAndNSError(std::string_view code, std::string_view message,
                                              const std::optional<ns::Error>& error) {
  std::string text(message);
  std::string codeText(code);
  if (text.empty() && error) text = error->localizedDescription();
  if (codeText.empty()) codeText = error ? errorCodeFor(*error) : "EUNSPECIFIED";
  if (!error) return shape(std::move(text), std::move(codeText), nullptr, nullptr);
  return shape(std::move(text), std::move(codeText), error->domain, error->userInfo);
}

}  // namespace rn
