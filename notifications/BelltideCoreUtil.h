#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/intents/INSendMessageIntent.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Stateless conversions between the JavaScript side's dictionaries and the system's notification
// objects. Conversions that cannot be done give nothing and log one "BelltideCore: " line.
class BelltideCoreUtil {
 public:
  // Resolves an attachment or avatar URL to a local file URL: "http(s)://" is downloaded, "/..."
  // is taken as a file path without looking at it, anything else names a main-bundle resource.
  static std::optional<std::string> getURLFromString(const std::string& text);
  // Downloads into the caches directory as <new UUID>.<extension the server suggests>.
  static std::optional<std::string> downloadMediaSynchronously(const std::string& url);
  static std::string generateCachedFileName();

  static double convertToTimestamp(ns::Date date);
  // The user info without the entries that belong to the push service or to this library.
  static ns::Value parseDataFromUserInfo(const ns::Value& userInfo);

  static std::vector<int> intentIdentifiersFromStringArray(const std::vector<std::string>& identifiers);
  // Numbers outside the table, or that are not whole, are left out.
  static std::vector<std::string> intentIdentifiersFromNumberArray(const std::vector<double>& numbers);

  static std::shared_ptr<in::INSendMessageIntent> generateSenderIntentForCommunicationNotification(
      const ns::Value& communicationInfo);

  static bool isAppExtension();
};

// "file://" and the path, each component percent-encoded.
std::string fileURLFromPath(const std::string& path);
