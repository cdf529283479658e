#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/intents/INSendMessageIntent.h"
#include "platform/usernotifications/UNNotificationAttachment.h"
#include "platform/usernotifications/UNNotificationSound.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace un {

enum class UNNotificationInterruptionLevel { Passive = 0, Active = 1, TimeSensitive = 2, Critical = 3 };

// What a notification shows and carries. Plain data: the mutable and immutable forms are one type.
struct UNNotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  std::optional<std::int64_t> badge;  // none leaves the app's badge as it is
  std::optional<UNNotificationSound> sound;  // none is silent
  std::string launchImageName;
  ns::Value userInfo = ns::Value::object();  // plain values only
  std::string categoryIdentifier;
  std::string threadIdentifier;
  std::optional<std::string> targetContentIdentifier;
  UNNotificationInterruptionLevel interruptionLevel = UNNotificationInterruptionLevel::Active;
  double relevanceScore = 0;
  std::vector<UNNotificationAttachment> attachments;
  // Set once the content was updated from a message intent: the intent's record, which makes this
  // a communication notification shown with the sender's name and image.
  std::optional<ns::Value> communicationContext;

  // A copy updated from a message intent, as for a communication notification. Fails with
  // UNErrorCodeContentProvidingInvalid when the intent has no sender.
  ns::Result<UNNotificationContent> contentByUpdatingWithProvider(const in::INSendMessageIntent& provider) const;

  ns::Value toValue() const;
  static UNNotificationContent fromValue(const ns::Value& v);
};

using UNMutableNotificationContent = UNNotificationContent;

}  // namespace un
