/*
 * Holds small conversions and process checks: dates to milliseconds, push payloads to app data,
 * and whether the code runs in an app extension. The application lookup builds on that last check.
 */
#include "notifications/BelltideCoreUtil.h"

#include "platform/foundation/Bundle.h"

#include <array>
#include <string_view>

namespace {

// Entries of a push payload that belong to the push service or to this library, not to the app.
constexpr std::array<std::string_view, 4> kFilteredPrefixes{"gcm.", "google.", "belltide", "fcm"};

// Prefixes match from the first character and by case: "google.sent" is dropped, "google" without
// the dot is kept.
bool isFilteredKey(std::string_view key) {
  if (key == "aps") return true;
  for (std::string_view prefix : kFilteredPrefixes) {
    if (key.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

double BelltideCoreUtil::convertToTimestamp(ns::Date date) { return date.secondsSince1970 * 1000; }

// Anything but a dictionary gives an empty object, not null.
ns::Value BelltideCoreUtil::parseDataFromUserInfo(const ns::Value& userInfo) {
  ns::Value data = ns::Value::object();
  if (!userInfo.is_object()) return data;
  for (const auto& [key, value] : userInfo.items()) {
    if (!isFilteredKey(key)) data[key] = value;
  }
  return data;
}

bool BelltideCoreUtil::isAppExtension() {
  const std::string path = ns::Bundle::main().bundlePath().string();
  constexpr std::string_view kSuffix = ".appex";
  // The length test comes first, because the unsigned subtraction would wrap for a path shorter
  // than the suffix.
  return path.size() >= kSuffix.size() && path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

ui::UIApplication* BelltideCoreUtil::belltideUIApplication() {
  static ui::UIApplication* const application = isAppExtension() ? nullptr : &ui::UIApplication::sharedApplication();
  return application;
}
