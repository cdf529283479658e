#pragma once

#include "platform/foundation/Clock.h"
#include "platform/usernotifications/UNNotificationContent.h"
#include "platform/usernotifications/UNNotificationTrigger.h"

#include <optional>
#include <string>

namespace un {

struct UNNotificationRequest {
  std::string identifier;
  UNNotificationContent content;
  UNNotificationTriggerPtr trigger;  // null: deliver at once

  static UNNotificationRequest requestWithIdentifier(std::string identifier, UNNotificationContent content,
                                                     UNNotificationTriggerPtr trigger) {
    return UNNotificationRequest{std::move(identifier), std::move(content), std::move(trigger)};
  }

  ns::Value toValue() const;
  static std::optional<UNNotificationRequest> fromValue(const ns::Value& v);
};

// A delivered notification: its request and when it was delivered.
struct UNNotification {
  ns::Date date;
  UNNotificationRequest request;
};

// The action identifiers of a plain tap and of a dismissal.
inline constexpr const char* UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

// What the user did with a delivered notification. A reply typed into a text-input action carries
// its text (the phone's text-input response).
struct UNNotificationResponse {
  UNNotification notification;
  std::string actionIdentifier;
  std::optional<std::string> userText;

  bool isTextInputResponse() const { return userText.has_value(); }
};

}  // namespace un
