#pragma once

#include "notifications/BelltideCoreExtensionHelper.h"

// The entry points for a notification-service extension: hand over the push as the system gives
// it, and the system's content handler. A push without usable "belltide_options" is shown as it came.
class BelltideExtensionHelper {
 public:
  static std::shared_ptr<BelltideCoreExtensionRequestContext> populateNotificationContent(
      const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler);
  static std::shared_ptr<BelltideCoreExtensionRequestContext> populateNotificationContent(
      un::UNNotificationContent content, BelltideContentHandler contentHandler);
};
