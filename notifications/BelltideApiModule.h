#pragma once

#include "notifications/BelltideCoreDelegateHolder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/react/Blocks.h"
#include "platform/react/RCTEventEmitter.h"
#include "platform/react/TurboModule.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The notification scheduler as JavaScript sees it: the module "BelltideApiModule". Its methods
// run on the main queue and hand every operation to BelltideCore, turning each answer into one
// settlement of the caller's promise. It is also the core's delegate: core events are emitted to
// JavaScript, or queued while no JavaScript listener is registered and emitted, oldest first,
// once one is.
class BelltideApiModule : public rn::RCTEventEmitter, public BelltideCoreDelegate {
 public:
  static constexpr const char* kForegroundEventName = "app.belltide.notification-event";
  static constexpr const char* kBackgroundEventName = "app.belltide.notification-event-background";

  // Makes the module and makes it the core's delegate (init).
  static std::shared_ptr<BelltideApiModule> create();

  std::string className() const override { return "BelltideApiModule"; }
  std::string moduleName() const override { return {}; }
  bool requiresMainQueueSetup() const override { return true; }
  dispatch::QueuePtr methodQueue() override;
  ns::Value getConstants() override;
  std::shared_ptr<rn::TurboModule> getTurboModule(const rn::ObjCTurboModuleInitParams& params) override;

  std::vector<std::string> supportedEvents() override;
  void startObserving() override;
  void stopObserving() override;
  // Any thread.
  void didReceiveBelltideCoreEvent(const ns::Value& event) override;
  void sendBelltideCoreEvent(const ns::Value& event);

  // The answer rule: reject with "unknown" and the error's description, else resolve the result.
  static void resolveOrReject(const rn::RCTPromiseResolveBlock& resolve, const rn::RCTPromiseRejectBlock& reject,
                              const std::optional<ns::Error>& error, const ns::Value& result);

  // ---- The exported methods, in the binding's order --------------------------------------------
  void cancelAllNotifications(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void cancelDisplayedNotifications(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void cancelTriggerNotifications(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void cancelAllNotificationsWithIds(ns::Value ids, double notificationType, ns::Value tag,
                                     rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getDisplayedNotifications(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getTriggerNotifications(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getTriggerNotificationIds(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void displayNotification(ns::Value notification, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void createTriggerNotification(ns::Value notification, ns::Value trigger, rn::RCTPromiseResolveBlock resolve,
                                 rn::RCTPromiseRejectBlock reject);
  void requestPermission(ns::Value permissions, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getNotificationSettings(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getInitialNotification(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  // Rows without a counterpart on this platform: a fixed answer at once.
  void createChannel(ns::Value channel, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void createChannels(ns::Value channels, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void createChannelGroup(ns::Value group, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void createChannelGroups(ns::Value groups, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void deleteChannel(ns::Value channelId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void deleteChannelGroup(ns::Value groupId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getChannel(ns::Value channelId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getChannels(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getChannelGroup(ns::Value groupId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getChannelGroups(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void isChannelCreated(ns::Value channelId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void isChannelBlocked(ns::Value channelId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void openAlarmPermissionSettings(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void openNotificationSettings(ns::Value channelId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void openBatteryOptimizationSettings(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void isBatteryOptimizationEnabled(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getPowerManagerInfo(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void openPowerManagerSettings(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void stopForegroundService(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void prewarmForegroundService(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void hideNotificationDrawer();
  // addListener and removeListeners are the event emitter's own.
  void cancelNotification(std::string notificationId, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void cancelDisplayedNotification(std::string notificationId, rn::RCTPromiseResolveBlock resolve,
                                   rn::RCTPromiseRejectBlock reject);
  void cancelTriggerNotification(std::string notificationId, rn::RCTPromiseResolveBlock resolve,
                                 rn::RCTPromiseRejectBlock reject);
  void cancelDisplayedNotificationsWithIds(ns::Value ids, rn::RCTPromiseResolveBlock resolve,
                                           rn::RCTPromiseRejectBlock reject);
  void cancelTriggerNotificationsWithIds(ns::Value ids, rn::RCTPromiseResolveBlock resolve,
                                         rn::RCTPromiseRejectBlock reject);
  void getNotificationCategories(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void setNotificationCategories(ns::Value categories, rn::RCTPromiseResolveBlock resolve,
                                 rn::RCTPromiseRejectBlock reject);
  void setBadgeCount(double count, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void getBadgeCount(rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void incrementBadgeCount(double step, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void decrementBadgeCount(double step, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);
  void setNotificationConfig(ns::Value config, rn::RCTPromiseResolveBlock resolve, rn::RCTPromiseRejectBlock reject);

  bool hasListeners() const;
  std::size_t pendingCoreEventCount() const;

  BelltideApiModule() = default;

 private:
  mutable std::recursive_mutex moduleMutex_;
  bool hasListeners_ = false;
  std::vector<ns::Value> pendingCoreEvents_;
};

// The binding that maps the 48 JavaScript names to the module's methods.
class NativeBelltideModuleSpecJSI : public rn::TurboModule {
 public:
  explicit NativeBelltideModuleSpecJSI(const rn::ObjCTurboModuleInitParams& params);
};

namespace notifications {
// Registers the notification scheduler with React Native and its life-cycle observer with the
// application; the app calls it once, before the application starts.
void registerModules();
}  // namespace notifications
