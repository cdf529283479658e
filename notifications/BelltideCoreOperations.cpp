/*
 * Carries out the BelltideCore calls that show, schedule, cancel and list notifications. Plain
 * requests go to the system centre, while rolling reminders go through RollingOperations, which
 * keeps one public id and a stored record for what may be several system requests under internal
 * ids. The listings therefore merge pending requests with stored records and map internal ids
 * back. Creation builds content on a global queue, adds the request, and on success sends an event
 * through the delegate holder. Callers get their answer through a block, which may be empty, on
 * whichever queue the last step runs.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "notifications/BelltideCoreUtil.h"
#include "notifications/RollingOperations.h"
#include "notifications/RollingRebalance.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/dispatch/Queue.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

namespace {

namespace RollingStore = RollingTimestampTriggers;

// Refused input shares the error domain of RollingRebalance, so this code is what marks it there.
constexpr std::int64_t kCoreRefusalCode = 4;
constexpr const char* kMissingIdMessage = "BelltideCore: A notification requires a non-empty string \"id\".";

// Called first by the operations whose later callbacks depend on holding the notification centre's
// delegate role.
void rechainCoreDelegate() { BelltideCoreUNUserNotificationCenter::instance().rechainUserNotificationCenterDelegate(); }

// An empty string is treated like a missing id, since the id becomes the request's identifier and
// has to name one notification.
std::optional<std::string> coreNotificationId(const ns::Value& notification) {
  auto id = ns::readString(notification, "id");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

// The copy of the notification that goes into events.
ns::Value coreNotificationDetail(const ns::Value& notification) {
  // Input that is not an object becomes an empty one, so the result is at least {"remote": false}.
  // A "remote" value supplied by the caller is overwritten, because these notifications are
  // created on the device.
  ns::Value detail = notification.is_object() ? notification : ns::Value::object();
  detail["remote"] = false;
  return detail;
}

void sendCoreEventThroughHolder(CoreEventType type, const ns::Value& notificationDetail) {
  BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(
      ns::Value{{"type", static_cast<int>(type)}, {"detail", {{"notification", notificationDetail}}}});
}

// For refusals found on a global queue: the block is moved to the main queue, and an empty block
// is tolerated there.
void answerOnMain(BelltideCore::ErrorBlock block, std::optional<ns::Error> error) {
  dispatch::mainQueue()->async([block = std::move(block), error = std::move(error)] {
    if (block) block(error);
  });
}

// While the app is active the delegate's foreground callback reports the delivery itself.
bool coreDisplayReportsDelivery() {
  // Tested first so that an extension never gets as far as asking for the application object.
  // Otherwise a missing, inactive or background application gives true, and only an active one
  // gives false.
  if (BelltideCoreUtil::isAppExtension()) return true;
  ui::UIApplication* application = BelltideCore::belltideUIApplication();
  return application == nullptr || application->applicationState() != ui::UIApplicationState::Active;
}

// The combined scope satisfies both this test and the next, so a cancellation with it takes both
// paths. A value outside the three constants satisfies neither.
bool coversDisplayedScope(std::int64_t scope) {
  return scope == BelltideCore::DisplayedAndScheduled || scope == BelltideCore::Displayed;
}
bool coversScheduledScope(std::int64_t scope) {
  return scope == BelltideCore::DisplayedAndScheduled || scope == BelltideCore::Scheduled;
}

}  // namespace

ns::Error BelltideCore::coreErrorWithMessage(const std::string& message) {
  return ns::Error::make(RollingRebalance::kErrorDomain, kCoreRefusalCode, message);
}

void BelltideCore::setCoreDelegate(const std::shared_ptr<BelltideCoreDelegate>& delegate) {
  BelltideCoreDelegateHolder::instance().setDelegate(delegate);
}

// A missing id is answered at once on the calling thread, before any work is queued. Otherwise the
// content is built on a global queue and the request is added from the main queue.
void BelltideCore::displayNotification(const ns::Value& notification, ErrorBlock block) {
  rechainCoreDelegate();
  auto id = coreNotificationId(notification);
  if (!id) {
    if (block) block(coreErrorWithMessage(kMissingIdMessage));
    return;
  }
  dispatch::globalQueue()->async([notification, id = *id, block = std::move(block)] {
    un::UNNotificationContent content =
        RollingRebalance::triggerNotificationContentForNotification(notification, ns::Value());
    ns::Value detail = coreNotificationDetail(notification);
    // A null trigger asks the system to deliver at once.
    auto request = un::UNNotificationRequest::requestWithIdentifier(id, std::move(content), nullptr);
    dispatch::mainQueue()->async([request = std::move(request), detail = std::move(detail), block]() mutable {
      un::UNUserNotificationCenter::current().addNotificationRequest(
          std::move(request), [detail, block](std::optional<ns::Error> error) {
            if (!error) {
              // Application state belongs to the main thread, so the check is queued there. The
              // block below does not wait for it and may run before the Delivered event is sent.
              dispatch::mainQueue()->async([detail] {
                if (coreDisplayReportsDelivery()) sendCoreEventThroughHolder(CoreEventType::Delivered, detail);
              });
            }
            if (block) block(error);
          });
    });
  });
}

// Sorts triggers into two paths: a rolling timestamp trigger is handed over whole to
// RollingOperations, and any other becomes a single system request once its id and trigger have
// been checked.
void BelltideCore::createTriggerNotification(const ns::Value& notification, const ns::Value& trigger, ErrorBlock block) {
  rechainCoreDelegate();
  dispatch::globalQueue()->async([notification, trigger, block = std::move(block)]() mutable {
    un::UNNotificationContent content = RollingRebalance::triggerNotificationContentForNotification(notification, trigger);
    un::UNUserNotificationCenter& center = un::UNUserNotificationCenter::current();
    ns::Value detail = coreNotificationDetail(notification);

    // Decided before the trigger is converted, because a rolling reminder is not expressed as one
    // system trigger. RollingOperations takes over the block here, so this path must not answer it
    // as well.
    if (RollingStore::isRollingTimestampTrigger(trigger)) {
      RollingOperations::createRollingTriggerNotification(notification, trigger, detail, center, std::move(block));
      return;
    }
    auto id = coreNotificationId(notification);
    if (!id) return answerOnMain(std::move(block), coreErrorWithMessage(kMissingIdMessage));
    auto converted = BelltideCoreUtil::triggerFromDictionaryWithReason(trigger);
    // Carries the converter's own reason back to the caller instead of a general message.
    if (!converted.ok()) return answerOnMain(std::move(block), converted.error());

    // Completed before the cancellation starts, so an unusable id or trigger leaves an existing
    // rolling reminder as it was.
    auto request = un::UNNotificationRequest::requestWithIdentifier(*id, std::move(content), converted.value());
    // One id is one notification: a rolling reminder under this id stops rolling first, in order
    // with any rolling work already queued.
    RollingOperations::cancelRollingNotification(
        *id, Scheduled,
        [request = std::move(request), detail = std::move(detail), block = std::move(block)](std::optional<ns::Error>) mutable {
          // Runs only after the cancellation has answered; adding first could let that
          // cancellation remove the new request. A plain request still pending under the same
          // identifier is replaced by the system.
          un::UNUserNotificationCenter::current().addNotificationRequest(
              std::move(request), [detail, block](std::optional<ns::Error> error) {
                if (!error) sendCoreEventThroughHolder(CoreEventType::TriggerCreated, detail);
                if (block) block(error);
              });
        });
  });
}

// Always goes through RollingOperations, since the id alone does not tell whether it names one
// plain request or a rolling reminder with requests under internal ids.
void BelltideCore::cancelNotification(const std::string& notificationId, std::int64_t notificationType, ErrorBlock block) {
  RollingOperations::cancelRollingNotification(notificationId, notificationType, std::move(block));
}

void BelltideCore::cancelAllNotificationsWithIds(std::int64_t notificationType, const ns::Value& ids, ErrorBlock block) {
  RollingOperations::cancelRollingNotificationsWithIds(ids, notificationType, std::move(block));
}

// The block is answered once on each path. With the combined scope, delivered notifications are
// removed first and the scheduled part then answers; with displayed alone, the last line does. An
// unknown scope removes nothing and answers without error.
void BelltideCore::cancelAllNotifications(std::int64_t notificationType, ErrorBlock block) {
  if (coversDisplayedScope(notificationType)) un::UNUserNotificationCenter::current().removeAllDeliveredNotifications();
  if (coversScheduledScope(notificationType)) {
    RollingOperations::cancelAllScheduledNotifications(std::move(block));
    return;
  }
  if (block) block(std::nullopt);
}

void BelltideCore::getDisplayedNotifications(ResultBlock block) {
  un::UNUserNotificationCenter::current().getDeliveredNotificationsWithCompletionHandler(
      [block = std::move(block)](std::vector<un::UNNotification> delivered) {
        ns::Value entries = ns::Value::array();
        for (const un::UNNotification& n : delivered) {
          // A request for which no public id can be found is left out of the list.
          auto publicId = RollingOperations::publicIdentifierForRequest(n.request);
          if (!publicId) continue;
          const ns::Value& userInfo = n.request.content.userInfo;
          ns::Value entry{{"id", *publicId}, {"date", BelltideCoreUtil::convertToTimestamp(n.date)}};
          // Notifications created here carry their original description in userInfo. Others, such
          // as remote pushes, lack it and are described from the system request instead.
          const ns::Value* own = ns::readObject(userInfo, kBelltideNotificationKey);
          ns::Value notification = own ? *own : BelltideCoreUtil::parseUNNotificationRequest(n.request);
          // An occurrence of a rolling reminder is delivered under an internal id, so the
          // description is given the public one, matching the entry's own "id".
          if (RollingOperations::rollingPublicIdForRequest(n.request) && notification.is_object()) {
            notification["id"] = *publicId;
          }
          entry["notification"] = std::move(notification);
          if (const ns::Value* trigger = ns::member(userInfo, kBelltideTriggerKey)) entry["trigger"] = *trigger;
          entries.push_back(std::move(entry));
        }
        if (block) block(std::nullopt, std::move(entries));
      });
}

// Rolling reminders are listed from their stored records, one entry each however many occurrences
// are pending; everything else comes from the system's pending list.
void BelltideCore::getTriggerNotifications(ResultBlock block) {
  un::UNUserNotificationCenter::current().getPendingNotificationRequestsWithCompletionHandler(
      [block = std::move(block)](std::vector<un::UNNotificationRequest> pending) {
        ns::Value entries = ns::Value::array();
        OrderedStringSet listed;
        ns::Value records = RollingStore::getRollingTimestampTriggers();
        if (records.is_object()) {
          for (const auto& [publicId, record] : records.items()) {
            const ns::Value* notification = ns::readObject(record, "notification");
            const ns::Value* trigger = ns::readObject(record, "trigger");
            // A record lacking either half is not marked as listed, so a plain pending request
            // under the same id can still appear below.
            if (!notification || !trigger) continue;
            entries.push_back({{"notification", *notification}, {"trigger", *trigger}});
            listed.add(publicId);
          }
        }
        for (const un::UNNotificationRequest& request : pending) {
          // Occurrences are represented by their record: a reminder "water" with three pending
          // requests gives one entry, not four.
          if (RollingStore::rollingPublicIdFromInternalNotificationId(request.identifier)) continue;
          if (listed.contains(request.identifier)) continue;
          const ns::Value& userInfo = request.content.userInfo;
          ns::Value entry = ns::Value::object();
          const ns::Value* notification = ns::member(userInfo, kBelltideNotificationKey);
          const ns::Value* trigger = ns::member(userInfo, kBelltideTriggerKey);
          // A request without these keys still gives an entry with both names present, holding an
          // empty value for the absent one.
          entry["notification"] = notification ? *notification : ns::Value();
          entry["trigger"] = trigger ? *trigger : ns::Value();
          entries.push_back(std::move(entry));
        }
        if (block) block(std::nullopt, std::move(entries));
      });
}

// Gives each id once. Two pending occurrences of a rolling "water" and one plain "tea" give just
// "water" and "tea", as the set drops repeats.
void BelltideCore::getTriggerNotificationIds(ResultBlock block) {
  un::UNUserNotificationCenter::current().getPendingNotificationRequestsWithCompletionHandler(
      [block = std::move(block)](std::vector<un::UNNotificationRequest> pending) {
        OrderedStringSet ids;
        for (const un::UNNotificationRequest& request : pending) {
          auto publicId = RollingStore::rollingPublicIdFromInternalNotificationId(request.identifier);
          RollingOperations::addString(publicId ? ns::Value(*publicId) : ns::Value(request.identifier), ids);
        }
        // Adds rolling reminders that have a record but no occurrence pending at the moment.
        ns::Value records = RollingStore::getRollingTimestampTriggers();
        if (records.is_object()) {
          for (const auto& [publicId, record] : records.items()) RollingOperations::addString(ns::Value(publicId), ids);
        }
        ns::Value answer = ns::Value::array();
        for (const std::string& id : ids.items()) answer.push_back(id);
        if (block) block(std::nullopt, std::move(answer));
      });
}

void BelltideCore::setNotificationConfig(const ns::Value& config, ErrorBlock block) {
  const ns::Value* ios = ns::readObject(config, "ios");
  // Changes the setting only when "ios" is an object with a boolean under this key; an absent key
  // leaves the present choice alone, and the call still succeeds.
  if (auto handle = ios ? ns::readBool(*ios, "handleRemoteNotifications") : std::nullopt) {
    BelltideCoreUNUserNotificationCenter::instance().setShouldHandleRemoteNotifications(*handle);
  }
  rechainCoreDelegate();
  if (block) block(std::nullopt);
}

void BelltideCore::getInitialNotification(ResultBlock block) {
  rechainCoreDelegate();
  BelltideCoreUNUserNotificationCenter& delegate = BelltideCoreUNUserNotificationCenter::instance();
  // Stored before the request, which takes no block of its own. The launch handler makes the same
  // request after marking the notification as gathered, so a block stored earlier is in place by
  // then.
  delegate.setInitialNotificationBlock(std::move(block));
  delegate.getInitialNotification();
}
