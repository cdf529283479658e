#pragma once

#include "notifications/BelltideCoreExtensionHelper.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNNotificationContent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class BelltideCoreDelegate;

// Every notification operation the JavaScript side can ask for, over the current notification
// centre. Stateless: each operation answers exactly once through its completion, whose error is
// empty on success. Callers are on the main queue; where an answer arrives is said per operation.
class BelltideCore {
 public:
  using ErrorBlock = std::function<void(std::optional<ns::Error>)>;
  using ResultBlock = std::function<void(std::optional<ns::Error>, ns::Value)>;
  using CountBlock = std::function<void(std::optional<ns::Error>, std::int64_t)>;

  // Cancel scopes.
  enum NotificationType : std::int64_t { DisplayedAndScheduled = 0, Displayed = 1, Scheduled = 2 };

  // The system content of a JavaScript notification dictionary, with the user-info layout by which
  // this library knows its own notifications. Never fails; may block while remote attachments
  // download, so callers keep it off the main queue. A null trigger pointer means none.
  static un::UNMutableNotificationContent buildNotificationContent(const ns::Value& notification,
                                                                   const ns::Value* trigger);
  // The shared application, or null in an app extension.
  static ui::UIApplication* belltideUIApplication();

  // The object that receives every core event (the notifications module).
  static void setCoreDelegate(const std::shared_ptr<BelltideCoreDelegate>& delegate);

  // ---- Notifications ---------------------------------------------------------------------------

  // Shows a notification now. Refused without a non-empty string "id".
  static void displayNotification(const ns::Value& notification, ErrorBlock block);
  // A repeating timestamp trigger rolls; any other trigger becomes one system request. Refused
  // without a non-empty string "id" (plain triggers) and for a trigger that cannot be converted.
  static void createTriggerNotification(const ns::Value& notification, const ns::Value& trigger, ErrorBlock block);
  // Every cancel by id, rolling or not, takes the rolling scheduler's path.
  static void cancelNotification(const std::string& notificationId, std::int64_t notificationType, ErrorBlock block);
  static void cancelAllNotificationsWithIds(std::int64_t notificationType, const ns::Value& ids, ErrorBlock block);
  static void cancelAllNotifications(std::int64_t notificationType, ErrorBlock block);
  // Listings: each rolling reminder appears under its public id.
  static void getDisplayedNotifications(ResultBlock block);
  static void getTriggerNotifications(ResultBlock block);
  static void getTriggerNotificationIds(ResultBlock block);
  static void setNotificationConfig(const ns::Value& config, ErrorBlock block);
  static void getInitialNotification(ResultBlock block);

  // ---- Categories, permission, settings, badge -------------------------------------------------

  static void getNotificationCategories(ResultBlock block);
  // Entries without "id" (and actions without "id" or "title") are left out with a log line.
  static void setNotificationCategories(const ns::Value& categories, ErrorBlock block);
  static void requestPermission(const ns::Value& permissions, ResultBlock block);
  static void getNotificationSettings(ResultBlock block);
  // The badge holds what setBadgeCount accepts from JavaScript: 0 to kBadgeCountMax. A count past
  // either end is held at that end, by setting, incrementing and decrementing alike.
  static constexpr std::int64_t kBadgeCountMax = 2147483647;
  static void setBadgeCount(std::int64_t count, ErrorBlock block);
  static void getBadgeCount(CountBlock block);
  // Read and written as one step, so concurrent changes are each applied once.
  static void incrementBadgeCount(std::int64_t step, ErrorBlock block);
  static void decrementBadgeCount(std::int64_t step, ErrorBlock block);

  // The error of a refusal made here (not by the system): domain "app.belltide.core".
  static ns::Error coreErrorWithMessage(const std::string& message);

  // A notification-service extension's push, handed on to BelltideCoreExtensionHelper.
  static std::shared_ptr<BelltideCoreExtensionRequestContext> populateNotificationContent(
      const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler);
};

// The user-info keys under which a content keeps the dictionaries it was built from.
inline constexpr const char* kBelltideNotificationKey = "__belltide_notification";
inline constexpr const char* kBelltideTriggerKey = "__belltide_trigger";
