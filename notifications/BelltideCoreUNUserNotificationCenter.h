#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/OnceCompletion.h"
#include "platform/foundation/Value.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"
#include "platform/usernotifications/UNUserNotificationCenterDelegate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// Wraps a system completion handler passed on to the displaced delegate: only its first call
// reaches the system, and a delegate that drops it without calling still answers the system.
template <class... Args>
using OnceCompletionGuard = ns::OnceCompletion<Args...>;

// The notification centre's delegate for this library. It takes the role from whoever holds it
// (the app delegate at launch), keeps that one as the displaced delegate and forwards to it what
// concerns notifications this library did not make. For its own notifications it decides the
// foreground presentation, turns deliveries, presses, action presses and dismissals into core
// events, keeps the last press for getInitialNotification, and tops up the rolling reminders after
// one of them was presented or answered. Lives for the process; called on the main thread.
class BelltideCoreUNUserNotificationCenter : public un::UNUserNotificationCenterDelegate,
                                            public std::enable_shared_from_this<BelltideCoreUNUserNotificationCenter> {
 public:
  using InitialNotificationBlock = std::function<void(std::optional<ns::Error>, ns::Value)>;

  static BelltideCoreUNUserNotificationCenter& instance();
  static std::shared_ptr<BelltideCoreUNUserNotificationCenter> sharedInstance();

  // Takes (or re-asserts) the delegate role; whoever held it since becomes the displaced delegate.
  void rechainUserNotificationCenterDelegate();
  void observe() { rechainUserNotificationCenterDelegate(); }
  void refreshOriginalDelegateSelectorFlags();
  void markInitialNotificationGathered();
  // Answers a waiting getInitialNotification once launch has finished.
  void getInitialNotification();
  static bool isRollingTimestampNotificationRequest(const un::UNNotificationRequest& request);
  static void topUpRollingTimestampTriggersForLifecycleEvent(const std::string& eventName);

  // UNUserNotificationCenterDelegate.
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;
  bool respondsTo(un::UNDelegateSelector selector) const override;
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotification& notification,
                              std::function<void(unsigned options)> completionHandler) override;
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotificationResponse& response,
                              std::function<void()> completionHandler) override;
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotification* notification) override;

  std::shared_ptr<un::UNUserNotificationCenterDelegate> originalDelegate() const;
  bool shouldHandleRemoteNotifications() const { return shouldHandleRemoteNotifications_.load(); }
  void setShouldHandleRemoteNotifications(bool value) { shouldHandleRemoteNotifications_.store(value); }
  ns::Value initialNotification() const;
  bool initialNotificationGathered() const { return initialNotificationGathered_.load(); }
  // A later block replaces an earlier one, which is answered with null so no caller waits forever.
  void setInitialNotificationBlock(InitialNotificationBlock block);
  std::optional<std::string> notificationOpenedAppID() const;
  unsigned originalDelegateSelectorFlags() const { return selectorFlags_.load(); }

  // Back to the state of a new process (tests).
  void resetForTesting();

  BelltideCoreUNUserNotificationCenter() = default;

 private:
  // Whether a callback for this notification is already on its way through the displaced
  // delegate (which then handed it back here): answering it again would loop.
  bool beginForwarding(const std::string& key);
  void endForwarding(const std::string& key);
  // The flags of the displaced delegate; chainMutex_ is held.
  void refreshOriginalDelegateSelectorFlagsLocked();

  mutable std::mutex chainMutex_;
  std::weak_ptr<un::UNUserNotificationCenterDelegate> originalDelegate_;
  std::atomic<bool> shouldHandleRemoteNotifications_{true};
  mutable std::mutex stateMutex_;  // guards the initial-notification fields and the forwarding set
  ns::Value initialNotification_;  // null when none
  std::atomic<bool> initialNotificationGathered_{false};
  InitialNotificationBlock initialNotificationBlock_;
  std::optional<std::string> notificationOpenedAppID_;
  std::atomic<unsigned> selectorFlags_{0};
  std::set<std::string> forwarding_;
};
