#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/intents/INSendMessageIntent.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNNotificationAttachment.h"
#include "platform/usernotifications/UNNotificationCategory.h"
#include "platform/usernotifications/UNNotificationSettings.h"
#include "platform/usernotifications/UNNotificationContent.h"
#include "platform/usernotifications/UNNotificationRequest.h"
#include "platform/usernotifications/UNNotificationTrigger.h"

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

  // Attachments the centre can hold, in input order; those that cannot be resolved are logged and
  // left out.
  static std::vector<un::UNNotificationAttachment> notificationAttachmentsFromDictionaryArray(
      const ns::Value& attachments);
  static std::optional<un::UNNotificationAttachment> attachmentFromDictionary(const ns::Value& attachment);
  static ns::Value attachmentOptionsFromDictionary(const ns::Value& attachment);

  // Plain (non-rolling) triggers: type 0 is a calendar trigger, type 1 a repeating interval.
  static un::UNNotificationTriggerPtr triggerFromDictionary(const ns::Value& trigger);
  static std::shared_ptr<un::UNCalendarNotificationTrigger> timestampTriggerFromDictionary(const ns::Value& trigger);
  static std::shared_ptr<un::UNTimeIntervalNotificationTrigger> intervalTriggerFromDictionary(
      const ns::Value& trigger);
  // The same conversions, with the reason (the text the ones above log) when they cannot be done.
  static ns::Result<un::UNNotificationTriggerPtr> triggerFromDictionaryWithReason(const ns::Value& trigger);
  static ns::Result<std::shared_ptr<un::UNCalendarNotificationTrigger>> timestampTriggerWithReason(
      const ns::Value& trigger);
  static ns::Result<std::shared_ptr<un::UNTimeIntervalNotificationTrigger>> intervalTriggerWithReason(
      const ns::Value& trigger);

  // Notifications this library did not make, as the JavaScript side sees them.
  static ns::Value parseUNNotificationRequest(const un::UNNotificationRequest& request);
  static ns::Value parseUNNotificationContent(const un::UNNotificationContent& content);

  static double convertToTimestamp(ns::Date date);
  // The user info without the entries that belong to the push service or to this library.
  static ns::Value parseDataFromUserInfo(const ns::Value& userInfo);

  static std::vector<int> intentIdentifiersFromStringArray(const std::vector<std::string>& identifiers);
  // Numbers outside the table, or that are not whole, are left out.
  static std::vector<std::string> intentIdentifiersFromNumberArray(const std::vector<double>& numbers);

  static std::shared_ptr<in::INSendMessageIntent> generateSenderIntentForCommunicationNotification(
      const ns::Value& communicationInfo);

  // Category actions, both ways. An action dictionary without a string "id" or "title" is left
  // out with a log line; "input" true or a dictionary makes a text-input action, anything else a
  // plain one.
  static ns::Value notificationActionsToDictionaryArray(const std::vector<un::UNNotificationAction>& actions);
  static std::vector<un::UNNotificationAction> notificationActionsFromDictionaryArray(const ns::Value& actions);
  // Enabled 1, disabled 0, anything else -1.
  static int numberForUNNotificationSetting(un::UNNotificationSetting setting);

  static bool isAppExtension();
  // The shared application, or null in an app extension; decided once per process.
  static ui::UIApplication* belltideUIApplication();
};

// Whether getURLFromString downloads the media behind this text.
bool isRemoteMediaURL(const std::string& text);

// "file://" and the path, each component percent-encoded.
std::string fileURLFromPath(const std::string& path);
