#pragma once

#include "notifications/BelltideCoreExtensionHelper.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNNotificationContent.h"

class BelltideCore {
 public:
  // The system content of a JavaScript notification dictionary, with the user-info layout by which
  // this library knows its own notifications. Never fails; may block while remote attachments
  // download, so callers keep it off the main queue. A null trigger pointer means none.
  static un::UNMutableNotificationContent buildNotificationContent(const ns::Value& notification,
                                                                   const ns::Value* trigger);
  // The shared application, or null in an app extension.
  static ui::UIApplication* belltideUIApplication();
  // A notification-service extension's push, handed on to BelltideCoreExtensionHelper.
  static std::shared_ptr<BelltideCoreExtensionRequestContext> populateNotificationContent(
      const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler);
};

// The user-info keys under which a content keeps the dictionaries it was built from.
inline constexpr const char* kBelltideNotificationKey = "__belltide_notification";
inline constexpr const char* kBelltideTriggerKey = "__belltide_trigger";
