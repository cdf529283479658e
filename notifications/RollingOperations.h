#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"
#include "platform/usernotifications/UNNotificationRequest.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Identifiers in first-seen order, each once.
class OrderedStringSet {
 public:
  bool add(const std::string& value);
  bool contains(const std::string& value) const { return seen_.count(value) != 0; }
  bool empty() const { return items_.empty(); }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::set<std::string> seen_;
};

// The entry points of the rolling scheduler and the lookups that show rolling notifications under
// their public id. Every operation that touches the centre or the store runs as one block on the
// rolling queue, in the order the operations were called; completions and the trigger-created
// event run on the main queue. Nothing here ever makes the main queue wait for the rolling queue,
// and no operation waits without end for the centre: a lost answer is the operation's error.
class RollingOperations {
 public:
  using Completion = std::function<void(std::optional<ns::Error>)>;

  // Cancel scopes.
  enum NotificationType : std::int64_t { DisplayedAndScheduled = 0, Displayed = 1, Scheduled = 2 };

  static void createRollingTriggerNotification(const ns::Value& notification, const ns::Value& trigger,
                                               const ns::Value& notificationDetail,
                                               un::UNUserNotificationCenter& center, Completion block);
  static void topUpRollingTimestampTriggersWithCompletion(Completion completion);
  static void cancelRollingNotification(const std::string& publicId, std::int64_t notificationType, Completion block);
  static void cancelRollingNotificationsWithIds(const ns::Value& ids, std::int64_t notificationType, Completion block);
  // The scheduled part of a cancel-all: every pending request of the app and every rolling record
  // go, in one block on the rolling queue.
  static void cancelAllScheduledNotifications(Completion block);

  static OrderedStringSet rollingIdentifiersForPublicId(const std::string& publicId,
                                                        const std::vector<un::UNNotificationRequest>& pending,
                                                        const ns::Value* record);
  static OrderedStringSet rollingDeliveredIdentifiersForPublicId(const std::string& publicId,
                                                                 const std::vector<un::UNNotification>& delivered,
                                                                 const ns::Value* record);
  static void addString(const ns::Value& object, OrderedStringSet& set);
  static std::size_t pendingRequestCountForIdentifiers(const OrderedStringSet& identifiers,
                                                       const std::vector<un::UNNotificationRequest>& pending);

  // Blocking fetches, only for the rolling queue; the centre-silent error when the centre let its
  // answer go unsent or did not answer within the bound.
  static ns::Result<std::vector<un::UNNotificationRequest>> pendingNotificationRequests(
      un::UNUserNotificationCenter& center);
  static ns::Result<std::vector<un::UNNotification>> deliveredNotifications(un::UNUserNotificationCenter& center);
  static void resolveBlock(Completion block, std::optional<ns::Error> error);

  static std::int64_t currentTimestampMs();
  static std::optional<std::string> rollingPublicIdForNotification(const ns::Value& notification);
  static std::optional<std::string> rollingPublicIdForRequest(const un::UNNotificationRequest& request);
  static std::optional<std::string> publicIdentifierForRequest(const un::UNNotificationRequest& request);
};
