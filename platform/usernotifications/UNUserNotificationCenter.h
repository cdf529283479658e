#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Result.h"
#include "platform/usernotifications/UNNotificationCategory.h"
#include "platform/usernotifications/UNNotificationRequest.h"
#include "platform/usernotifications/UNNotificationSettings.h"
#include "platform/usernotifications/UNUserNotificationCenterDelegate.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace un {

class CentreStore;

// Faults a test can make the centre show. Adds fail before anything is stored; delayed completions
// wait on the device clock; withheld ones never come (the centre lets go of them); held ones are
// kept uncalled until released, so whoever waits for them hears nothing at all.
class UNFaultInjection {
 public:
  void failAddForIdentifier(std::string identifier, ns::Error error);
  // The n-th add from now on (1: the next one) fails.
  void failNthAdd(int n, ns::Error error);
  void delayCompletions(double seconds);
  void withholdCompletions(bool withhold);
  // While on, completions are kept uncalled; turning it off keeps those already held.
  void holdCompletions(bool hold);
  // Lets go of every held completion, uncalled (reset() does too).
  void releaseHeldCompletions();
  void reset();

 private:
  friend class UNUserNotificationCenter;
  std::optional<ns::Error> takeAddFailure(const std::string& identifier);

  std::mutex mutex_;
  std::map<std::string, ns::Error> byIdentifier_;
  std::map<int, ns::Error> byCount_;
  int addsSeen_ = 0;
  double delay_ = 0;
  bool withhold_ = false;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
};

// The phone's notification centre, one per process, over the state in the device directory
// (<device>/Notifications/centre.sqlite) that outlives the app and is shared with the device tool.
//
// Every operation runs on the centre's own serial queue, in the order called, and answers there.
// Delivery follows the device clock (virtual time included): a request is delivered when its
// trigger comes due; a repeating one stays pending with its next date. A delivery is recorded only
// while the user allows notifications (authorised, provisional or ephemeral) and then sets the
// app's badge when the content carries one and badges are allowed. While the app is in the
// foreground the delegate decides the presentation (the simulator shows it as one log line, e.g.
// "Presenting notification n1 in the foreground: badge, sound, alert"); one presented without List
// (or Alert) is not kept in the delivered list, as on the phone.
//
// Pending limit: at most 64 requests stay pending; past that the phone keeps the 64 that fire
// soonest and silently drops the rest (the add still succeeds). Requests whose trigger never
// fires again count as the latest.
//
// The simulated user's answer to the authorisation question is the device setting
// "notificationAuthorization": "allow" (the default) or "deny".
class UNUserNotificationCenter {
 public:
  static constexpr std::size_t kPendingLimit = 64;

  static UNUserNotificationCenter& current();

  std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
  // Held weakly: the centre never keeps its delegate alive.
  void setDelegate(const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate);

  void requestAuthorizationWithOptions(unsigned options,
                                       std::function<void(bool granted, std::optional<ns::Error> error)> completionHandler);
  void getNotificationSettingsWithCompletionHandler(std::function<void(UNNotificationSettings)> completionHandler);

  // Replaces every category.
  void setNotificationCategories(std::vector<UNNotificationCategory> categories);
  void getNotificationCategoriesWithCompletionHandler(
      std::function<void(std::vector<UNNotificationCategory>)> completionHandler);

  // Adds or replaces (by identifier) a request; without a trigger it is delivered at once. Fails
  // for an empty identifier, a push trigger, or a calendar trigger that never fires
  // (UNErrorCodeNotificationInvalidNoDate).
  void addNotificationRequest(UNNotificationRequest request,
                              std::function<void(std::optional<ns::Error>)> completionHandler = {});
  void getPendingNotificationRequestsWithCompletionHandler(
      std::function<void(std::vector<UNNotificationRequest>)> completionHandler);
  void removePendingNotificationRequestsWithIdentifiers(std::vector<std::string> identifiers);
  void removeAllPendingNotificationRequests();
  void getDeliveredNotificationsWithCompletionHandler(std::function<void(std::vector<UNNotification>)> completionHandler);
  void removeDeliveredNotificationsWithIdentifiers(std::vector<std::string> identifiers);
  void removeAllDeliveredNotifications();

  // The app icon's badge, shared with the application object (negative counts as 0).
  void setBadgeCount(long count, std::function<void(std::optional<ns::Error>)> completionHandler = {});
  // Reads the badge and writes what `change` makes of it in one step on the centre's queue, so
  // no other badge change comes between (not the phone's: its apps read and write in two steps).
  void updateBadgeCount(std::function<long(long current)> change,
                        std::function<void(std::optional<ns::Error>)> completionHandler = {});
  // The badge as the centre keeps it (it outlives the app), for tools.
  long badgeCount();

  const dispatch::QueuePtr& queue() const { return queue_; }
  UNFaultInjection& faults() { return faults_; }

  // ---- The simulated phone -------------------------------------------------------------------

  // Delivers what has come due by now (timers do this by themselves; also at first use).
  void deliverDueNotifications();
  // The user answers a delivered notification: a tap (UNNotificationDefaultActionIdentifier), a
  // dismissal (UNNotificationDismissActionIdentifier) or one of its category's actions, with the
  // text typed into a text-input action. The notification leaves the delivered list; the delegate
  // hears of it on the main queue (a dismissal only when the category asks for dismissals).
  // Refused for an unknown notification or action, or text for an action without text input.
  ns::Status respondToNotification(const std::string& identifier, const std::string& actionIdentifier,
                                   std::optional<std::string> userText = std::nullopt);
  // The same answer when it launches the app (a tap on a notification while the app is not
  // running): called on the main thread while the app launches, once it has finished launching;
  // the delegate hears of it there and then, before any work queued on the main queue.
  ns::Status respondToNotificationAtLaunch(const std::string& identifier, const std::string& actionIdentifier,
                                           std::optional<std::string> userText = std::nullopt);
  // The user opens the app's notification settings (from a delivered notification, or from the
  // system settings when no identifier is given); reaches the delegate only when the app asked
  // for ProvidesAppNotificationSettings.
  ns::Status openSettings(const std::optional<std::string>& identifier = std::nullopt);

  // A push from the app's server arrives: delivered at once (with a push trigger) while the user
  // allows notifications, and presented through the delegate while the app is in the foreground.
  ns::Status receiveRemoteNotification(const std::string& identifier, UNNotificationContent content);
  // The user turns the app's notifications on (authorised for badge, sound and alert) or off in the
  // phone's Settings.
  ns::Status setNotificationsAllowedInSettings(bool allowed);

  // Whether the app is in the foreground; by default the application object's state is active.
  static void setForegroundProvider(std::function<bool()> provider);

  // The store, for tools that read it; opened on the centre's queue.
  template <class F>
  auto withStore(F&& f) {
    decltype(f(std::declval<CentreStore*>())) out{};
    queue_->sync([&] {
      auto s = store();
      out = f(s.get());
    });
    return out;
  }

 private:
  UNUserNotificationCenter();
  // Held by each task while it works: another thread may move the device meanwhile.
  std::shared_ptr<CentreStore> store();
  // Runs work on the centre's queue with the store; an error when the store cannot be opened.
  ns::Status syncWithStore(const std::function<ns::Status(CentreStore&)>& work);
  ns::Status respond(const std::string& identifier, const std::string& actionIdentifier,
                     std::optional<std::string> userText, bool atLaunch);
  void tellDelegate(const UNNotificationResponse& response);
  void deliver(const std::vector<UNNotification>& notifications);
  void present(const UNNotification& notification);
  // Wakes the centre when the next request comes due (not before `notBefore`, when given).
  void scheduleTimer(std::optional<ns::Date> notBefore = std::nullopt);
  void followZoneChange();
  void finish(std::function<void()> completion);
  void applyBadge(long count);
  // Deletes the centre's copy of each attachment that the last change released and that no
  // pending request or delivered notification uses any more.
  void releaseAttachments(CentreStore& s);
  std::optional<ns::Date> firstFireDate(const UNNotificationRequest& request) const;
  bool notificationsAllowed();
  UNNotificationSettings currentSettings();

  dispatch::QueuePtr queue_;
  std::shared_ptr<CentreStore> store_;
  // The centre file whose fault was last logged, so that a damaged centre is said once, not per call.
  std::filesystem::path loggedFault_;
  // The last delivery fault logged, so that one that lasts is said once, not at every look.
  std::string loggedDeliveryFault_;
  std::optional<ns::Date> timerAt_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
  UNFaultInjection faults_;
};

}  // namespace un
