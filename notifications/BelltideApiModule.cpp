/*
 * Carries JavaScript calls to BelltideCore and brings its events back to JavaScript. A call comes
 * in through the method table near the end, has its numeric arguments checked, and goes on with a
 * callback that settles the promise through resolveOrReject. Methods for features that do not
 * apply here answer at once without reaching BelltideCore. Events wait in a list while nobody
 * listens; otherwise they go out on the main queue under a foreground or background name. One
 * mutex guards both that list and the listener flag, which have to change together.
 */
#include "notifications/BelltideApiModule.h"

#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreNSNotificationCenter.h"
#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/react/ModuleRegistry.h"
#include "platform/uikit/UIApplication.h"

#include <cmath>
#include <limits>

namespace {

using rn::RCTPromiseRejectBlock;
using rn::RCTPromiseResolveBlock;

// Shared by all rejections here, refused arguments included, so callers must tell failures apart
// by the message or the error itself.
constexpr const char* kModuleRejectionCode = "unknown";

// For operations that yield no value: success resolves with null. The closure owns both blocks, so
// the answer may come long after the exported method has returned.
BelltideCore::ErrorBlock moduleAnswer(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  return [resolve = std::move(resolve), reject = std::move(reject)](std::optional<ns::Error> error) {
    BelltideApiModule::resolveOrReject(resolve, reject, error, nullptr);
  };
}

// For operations that yield a value. When an error is present the promise is rejected and the
// result is dropped.
BelltideCore::ResultBlock moduleResultAnswer(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  return [resolve = std::move(resolve), reject = std::move(reject)](std::optional<ns::Error> error, ns::Value result) {
    BelltideApiModule::resolveOrReject(resolve, reject, error, result);
  };
}

// JavaScript numbers that the module makes integers of: finite, and within the range that the
// operation can take, or refused.
std::optional<std::int64_t> moduleWholeNumber(double value, double lowest, double highest) {
  // NaN has to be caught here: both comparisons below are false for it, so it would slip through
  // to the cast.
  if (!std::isfinite(value)) return std::nullopt;
  // The fraction is cut toward zero before the range is tested. With limits 0 and 2, 2.9 becomes 2
  // and -0.5 becomes 0, and both are accepted, while 3 is refused.
  const double whole = std::trunc(value);
  if (whole < lowest || whole > highest) return std::nullopt;
  // Converting a double that does not fit the integer type is undefined behaviour, so the range
  // test must come first and the limits passed in must themselves fit 64 bits.
  return static_cast<std::int64_t>(whole);
}

// These limits and the refusal text in cancelAllNotificationsWithIds name the same three values
// and have to change together.
std::optional<std::int64_t> moduleScope(double value) { return moduleWholeNumber(value, 0, 2); }

// Doubles hold the 32-bit limits exactly, so the edge is sharp: 2147483647.9 becomes 2147483647
// and passes, 2147483648 is refused.
std::optional<std::int64_t> moduleBadgeNumber(double value) {
  return moduleWholeNumber(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// Rejects the promise on the spot. Callers return right after it, so BelltideCore is not asked and
// the promise is settled only once.
void refuse(const RCTPromiseResolveBlock& resolve, const RCTPromiseRejectBlock& reject, const std::string& message) {
  BelltideApiModule::resolveOrReject(resolve, reject, BelltideCore::coreErrorWithMessage(message), nullptr);
}

std::string describeNumber(double value) { return ns::Value(value).dump(); }

}  // namespace

// The module must be owned by a shared pointer, because sending an event calls shared_from_this.
// Registering it as the core's delegate is what makes events arrive at
// didReceiveBelltideCoreEvent, so a module made without this function would not get them.
std::shared_ptr<BelltideApiModule> BelltideApiModule::create() {
  auto module = std::make_shared<BelltideApiModule>();
  BelltideCore::setCoreDelegate(module);
  return module;
}

// React Native calls the exported methods on this queue, the same one events are sent from, so
// long work in a method would hold up the user interface.
dispatch::QueuePtr BelltideApiModule::methodQueue() { return dispatch::mainQueue(); }

// The key is present with 0, so JavaScript that reads the level gets a number.
ns::Value BelltideApiModule::getConstants() { return ns::Value{{"ANDROID_API_LEVEL", 0}}; }

std::shared_ptr<rn::TurboModule> BelltideApiModule::getTurboModule(const rn::ObjCTurboModuleInitParams& params) {
  return std::make_shared<NativeBelltideModuleSpecJSI>(params);
}

// Lists the two names sendBelltideCoreEvent chooses between. React Native's emitter expects the
// names it sends to be declared, so a new event name has to be added here as well.
std::vector<std::string> BelltideApiModule::supportedEvents() { return {kForegroundEventName, kBackgroundEventName}; }

// Calls exactly one of the two blocks. The error decides: if there is one, the result is not
// looked at.
void BelltideApiModule::resolveOrReject(const RCTPromiseResolveBlock& resolve, const RCTPromiseRejectBlock& reject,
                                        const std::optional<ns::Error>& error, const ns::Value& result) {
  if (error) {
    reject(kModuleRejectionCode, error->localizedDescription(), error);
  } else {
    resolve(result);
  }
}

// ---- Events ------------------------------------------------------------------------------------

void BelltideApiModule::didReceiveBelltideCoreEvent(const ns::Value& event) {
  {
    // The test and the append share one lock. Otherwise startObserving could empty the list
    // between the two, and this event would be left waiting until the next start.
    std::lock_guard lock(moduleMutex_);
    if (!hasListeners_) {
      pendingCoreEvents_.push_back(event);
      return;
    }
  }
  sendBelltideCoreEvent(event);
}

void BelltideApiModule::sendBelltideCoreEvent(const ns::Value& event) {
  // The queued block holds this pointer, so the module stays alive until the block has run, even
  // if its other owners let go meanwhile.
  auto self = std::static_pointer_cast<BelltideApiModule>(shared_from_this());
  dispatch::mainQueue()->async([self, event] {
    {
      std::lock_guard lock(self->moduleMutex_);
      // Tested again because listeners may have left since the block was queued. The event then
      // joins the end of the waiting list instead of being sent to nobody.
      if (!self->hasListeners_) {
        self->pendingCoreEvents_.push_back(event);
        return;
      }
    }
    // The name fits the application's state when the event goes out, not when it arrived.
    const char* name = kBackgroundEventName;
    // The extension test comes first so that the shared application, which app extensions may not
    // use, is not touched there. Only the active state gives the foreground name; an inactive
    // application, for instance while a system dialog covers it, counts as background.
    if (!rn::RCTRunningInAppExtension() &&
        ui::UIApplication::sharedApplication().applicationState() == ui::UIApplicationState::Active) {
      name = kForegroundEventName;
    }
    // The lock was released above, so code reached by this send may call back into the module
    // without blocking on the mutex.
    self->sendEventWithName(name, event);
  });
}

void BelltideApiModule::startObserving() {
  // Done before the flag is set and the waiting events are released.
  BelltideCoreUNUserNotificationCenter::instance().rechainUserNotificationCenterDelegate();
  std::vector<ns::Value> queued;
  {
    // Setting the flag and taking the list are one step: an event arriving at the same time is
    // either in the list taken here or finds the flag set and goes out directly. After the swap
    // the member list is empty, so no event is taken twice.
    std::lock_guard lock(moduleMutex_);
    hasListeners_ = true;
    queued.swap(pendingCoreEvents_);
  }
  // Works on the local copy with the lock released. Three waiting events become three blocks on
  // the main queue, in the order they were stored.
  for (const ns::Value& event : queued) sendBelltideCoreEvent(event);
}

// Nothing is thrown away here. Blocks already on the main queue find the flag cleared and put
// their events back in the list, where they stay until the next startObserving.
void BelltideApiModule::stopObserving() {
  std::lock_guard lock(moduleMutex_);
  hasListeners_ = false;
}

bool BelltideApiModule::hasListeners() const {
  std::lock_guard lock(moduleMutex_);
  return hasListeners_;
}

// Counts the waiting events only; one already handed to the main queue is not included until its
// block puts it back.
std::size_t BelltideApiModule::pendingCoreEventCount() const {
  std::lock_guard lock(moduleMutex_);
  return pendingCoreEvents_.size();
}

// ---- Methods -----------------------------------------------------------------------------------

void BelltideApiModule::cancelAllNotifications(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  // This method and the two after it differ only in scope: both kinds, those on display, or those
  // still scheduled.
  BelltideCore::cancelAllNotifications(BelltideCore::DisplayedAndScheduled, moduleAnswer(resolve, reject));
}

void BelltideApiModule::cancelDisplayedNotifications(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::cancelAllNotifications(BelltideCore::Displayed, moduleAnswer(resolve, reject));
}

void BelltideApiModule::cancelTriggerNotifications(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::cancelAllNotifications(BelltideCore::Scheduled, moduleAnswer(resolve, reject));
}

// Here the caller picks the scope by number, so it is checked before use; a value such as 3 or NaN
// is rejected with the number in the message. The tag is accepted to fit the JavaScript signature
// but has no effect.
void BelltideApiModule::cancelAllNotificationsWithIds(ns::Value ids, double notificationType, ns::Value /*tag*/,
                                                      RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  auto scope = moduleScope(notificationType);
  if (!scope) {
    return refuse(resolve, reject,
                  "BelltideCore: notificationType must be 0, 1 or 2, not " + describeNumber(notificationType) + ".");
  }
  BelltideCore::cancelAllNotificationsWithIds(*scope, ids, moduleAnswer(resolve, reject));
}

void BelltideApiModule::getDisplayedNotifications(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getDisplayedNotifications(moduleResultAnswer(resolve, reject));
}

void BelltideApiModule::getTriggerNotifications(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getTriggerNotifications(moduleResultAnswer(resolve, reject));
}

void BelltideApiModule::getTriggerNotificationIds(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getTriggerNotificationIds(moduleResultAnswer(resolve, reject));
}

// The notification is passed on without being inspected here; an error from BelltideCore becomes
// the rejection.
void BelltideApiModule::displayNotification(ns::Value notification, RCTPromiseResolveBlock resolve,
                                            RCTPromiseRejectBlock reject) {
  BelltideCore::displayNotification(notification, moduleAnswer(resolve, reject));
}

// As with displayNotification, neither argument is checked at this level, and the promise waits
// for BelltideCore's callback.
void BelltideApiModule::createTriggerNotification(ns::Value notification, ns::Value trigger,
                                                  RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::createTriggerNotification(notification, trigger, moduleAnswer(resolve, reject));
}

void BelltideApiModule::requestPermission(ns::Value permissions, RCTPromiseResolveBlock resolve,
                                          RCTPromiseRejectBlock reject) {
  BelltideCore::requestPermission(permissions, moduleResultAnswer(resolve, reject));
}

void BelltideApiModule::getNotificationSettings(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getNotificationSettings(moduleResultAnswer(resolve, reject));
}

void BelltideApiModule::getInitialNotification(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getInitialNotification(moduleResultAnswer(resolve, reject));
}

// Notification channels are an Android feature, so the channel methods from here on ignore their
// arguments and resolve at once. Resolving instead of rejecting lets the same JavaScript run on
// both platforms without handling an error.
void BelltideApiModule::createChannel(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::createChannels(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::createChannelGroup(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
void BelltideApiModule::createChannelGroups(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
void BelltideApiModule::deleteChannel(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::deleteChannelGroup(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
// The getters resolve without a value, so callers must be ready for a missing channel or list.
void BelltideApiModule::getChannel(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::getChannels(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::getChannelGroup(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::getChannelGroups(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
// Answers a definite false and not an absent value, since a yes-or-no question was asked.
void BelltideApiModule::isChannelCreated(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve(false);
}
void BelltideApiModule::isChannelBlocked(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve(false);
}
// The settings pages named here and below are not opened; the promise resolves without anything
// having been shown.
void BelltideApiModule::openAlarmPermissionSettings(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
void BelltideApiModule::openNotificationSettings(ns::Value, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
void BelltideApiModule::openBatteryOptimizationSettings(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve();
}
void BelltideApiModule::isBatteryOptimizationEnabled(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve(false);
}
// An empty object and not null, so JavaScript can read a property of the answer and get undefined
// instead of an exception.
void BelltideApiModule::getPowerManagerInfo(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) {
  resolve(ns::Value::object());
}
void BelltideApiModule::openPowerManagerSettings(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::stopForegroundService(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
void BelltideApiModule::prewarmForegroundService(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock) { resolve(); }
// Bound as a void method: there is no promise to settle, so an empty body is complete.
void BelltideApiModule::hideNotificationDrawer() {}

// Covers a notification whether it is on display or still scheduled; the next two methods narrow
// the same call to one of these.
void BelltideApiModule::cancelNotification(std::string notificationId, RCTPromiseResolveBlock resolve,
                                           RCTPromiseRejectBlock reject) {
  BelltideCore::cancelNotification(notificationId, BelltideCore::DisplayedAndScheduled, moduleAnswer(resolve, reject));
}

void BelltideApiModule::cancelDisplayedNotification(std::string notificationId, RCTPromiseResolveBlock resolve,
                                                    RCTPromiseRejectBlock reject) {
  BelltideCore::cancelNotification(notificationId, BelltideCore::Displayed, moduleAnswer(resolve, reject));
}

void BelltideApiModule::cancelTriggerNotification(std::string notificationId, RCTPromiseResolveBlock resolve,
                                                  RCTPromiseRejectBlock reject) {
  BelltideCore::cancelNotification(notificationId, BelltideCore::Scheduled, moduleAnswer(resolve, reject));
}

// The scope is fixed by the method, so unlike cancelAllNotificationsWithIds there is no number to
// check and no refusal.
void BelltideApiModule::cancelDisplayedNotificationsWithIds(ns::Value ids, RCTPromiseResolveBlock resolve,
                                                            RCTPromiseRejectBlock reject) {
  BelltideCore::cancelAllNotificationsWithIds(BelltideCore::Displayed, ids, moduleAnswer(resolve, reject));
}

void BelltideApiModule::cancelTriggerNotificationsWithIds(ns::Value ids, RCTPromiseResolveBlock resolve,
                                                          RCTPromiseRejectBlock reject) {
  BelltideCore::cancelAllNotificationsWithIds(BelltideCore::Scheduled, ids, moduleAnswer(resolve, reject));
}

void BelltideApiModule::getNotificationCategories(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getNotificationCategories(moduleResultAnswer(resolve, reject));
}

// Resolves with null once BelltideCore reports success; the categories are not returned, so a
// caller who wants them has to use getNotificationCategories.
void BelltideApiModule::setNotificationCategories(ns::Value categories, RCTPromiseResolveBlock resolve,
                                                  RCTPromiseRejectBlock reject) {
  BelltideCore::setNotificationCategories(categories, moduleAnswer(resolve, reject));
}

// A fraction is dropped, not refused: 3.7 sets 3. Only a number that is not finite or lies outside
// 32 bits is rejected, with the value as given in the message.
void BelltideApiModule::setBadgeCount(double count, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  auto badge = moduleBadgeNumber(count);
  if (!badge) return refuse(resolve, reject, "BelltideCore: Badge count " + describeNumber(count) + " is out of range.");
  BelltideCore::setBadgeCount(*badge, moduleAnswer(resolve, reject));
}

// Needs a callback of its own because BelltideCore reports the count as an integer, while the
// shared helpers expect a Value. On an error the count is ignored.
void BelltideApiModule::getBadgeCount(RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  BelltideCore::getBadgeCount([resolve, reject](std::optional<ns::Error> error, std::int64_t count) {
    resolveOrReject(resolve, reject, error, ns::Value(count));
  });
}

// The step follows the same rule as the badge count: a step of 0.9 becomes 0 and is still passed
// on. Only the step is checked here, not the total it leads to.
void BelltideApiModule::incrementBadgeCount(double step, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  auto amount = moduleBadgeNumber(step);
  if (!amount) return refuse(resolve, reject, "BelltideCore: Badge step " + describeNumber(step) + " is out of range.");
  BelltideCore::incrementBadgeCount(*amount, moduleAnswer(resolve, reject));
}

// The step goes on with its sign unchanged; the subtraction is left to BelltideCore, so callers
// pass 2, not -2, to lower the badge by two.
void BelltideApiModule::decrementBadgeCount(double step, RCTPromiseResolveBlock resolve, RCTPromiseRejectBlock reject) {
  auto amount = moduleBadgeNumber(step);
  if (!amount) return refuse(resolve, reject, "BelltideCore: Badge step " + describeNumber(step) + " is out of range.");
  BelltideCore::decrementBadgeCount(*amount, moduleAnswer(resolve, reject));
}

void BelltideApiModule::setNotificationConfig(ns::Value config, RCTPromiseResolveBlock resolve,
                                              RCTPromiseRejectBlock reject) {
  BelltideCore::setNotificationConfig(config, moduleAnswer(resolve, reject));
}

// ---- Binding -----------------------------------------------------------------------------------

NativeBelltideModuleSpecJSI::NativeBelltideModuleSpecJSI(const rn::ObjCTurboModuleInitParams& params)
    : rn::TurboModule(params.moduleName, params.instance, [] {
        using M = BelltideApiModule;
        using rn::turboMethod;
        // The kind must match the method's signature: the Promise entries are the methods that end
        // in a resolve and a reject block, the Void ones have neither.
        constexpr auto P = rn::TurboMethodKind::Promise;
        constexpr auto V = rn::TurboMethodKind::Void;
        // JavaScript finds a method by the text in its entry, so renaming the C++ method alone
        // changes nothing for callers, while changing the text breaks them. A new exported method
        // needs an entry here as well as its definition. The lambda is called right away, and its
        // list goes to the base class constructor.
        return std::vector<rn::TurboMethod>{
            turboMethod("cancelAllNotifications", P, &M::cancelAllNotifications),
            turboMethod("cancelDisplayedNotifications", P, &M::cancelDisplayedNotifications),
            turboMethod("cancelTriggerNotifications", P, &M::cancelTriggerNotifications),
            turboMethod("cancelAllNotificationsWithIds", P, &M::cancelAllNotificationsWithIds),
            turboMethod("getDisplayedNotifications", P, &M::getDisplayedNotifications),
            turboMethod("getTriggerNotifications", P, &M::getTriggerNotifications),
            turboMethod("getTriggerNotificationIds", P, &M::getTriggerNotificationIds),
            turboMethod("displayNotification", P, &M::displayNotification),
            turboMethod("createTriggerNotification", P, &M::createTriggerNotification),
            turboMethod("requestPermission", P, &M::requestPermission),
            turboMethod("getNotificationSettings", P, &M::getNotificationSettings),
            turboMethod("getInitialNotification", P, &M::getInitialNotification),
            turboMethod("createChannel", P, &M::createChannel),
            turboMethod("createChannels", P, &M::createChannels),
            turboMethod("createChannelGroup", P, &M::createChannelGroup),
            turboMethod("createChannelGroups", P, &M::createChannelGroups),
            turboMethod("deleteChannel", P, &M::deleteChannel),
            turboMethod("deleteChannelGroup", P, &M::deleteChannelGroup),
            turboMethod("getChannel", P, &M::getChannel),
            turboMethod("getChannels", P, &M::getChannels),
            turboMethod("getChannelGroup", P, &M::getChannelGroup),
            turboMethod("getChannelGroups", P, &M::getChannelGroups),
            turboMethod("isChannelCreated", P, &M::isChannelCreated),
            turboMethod("isChannelBlocked", P, &M::isChannelBlocked),
            turboMethod("openAlarmPermissionSettings", P, &M::openAlarmPermissionSettings),
            turboMethod("openNotificationSettings", P, &M::openNotificationSettings),
            turboMethod("openBatteryOptimizationSettings", P, &M::openBatteryOptimizationSettings),
            turboMethod("isBatteryOptimizationEnabled", P, &M::isBatteryOptimizationEnabled),
            turboMethod("getPowerManagerInfo", P, &M::getPowerManagerInfo),
            turboMethod("openPowerManagerSettings", P, &M::openPowerManagerSettings),
            turboMethod("stopForegroundService", P, &M::stopForegroundService),
            turboMethod("prewarmForegroundService", P, &M::prewarmForegroundService),
            turboMethod("hideNotificationDrawer", V, &M::hideNotificationDrawer),
            turboMethod("addListener", V, &rn::RCTEventEmitter::addListener),
            turboMethod("removeListeners", V, &rn::RCTEventEmitter::removeListeners),
            turboMethod("cancelNotification", P, &M::cancelNotification),
            turboMethod("cancelDisplayedNotification", P, &M::cancelDisplayedNotification),
            turboMethod("cancelTriggerNotification", P, &M::cancelTriggerNotification),
            turboMethod("cancelDisplayedNotificationsWithIds", P, &M::cancelDisplayedNotificationsWithIds),
            turboMethod("cancelTriggerNotificationsWithIds", P, &M::cancelTriggerNotificationsWithIds),
            turboMethod("getNotificationCategories", P, &M::getNotificationCategories),
            turboMethod("setNotificationCategories", P, &M::setNotificationCategories),
            turboMethod("setBadgeCount", P, &M::setBadgeCount),
            turboMethod("getBadgeCount", P, &M::getBadgeCount),
            turboMethod("incrementBadgeCount", P, &M::incrementBadgeCount),
            turboMethod("decrementBadgeCount", P, &M::decrementBadgeCount),
            turboMethod("setNotificationConfig", P, &M::setNotificationConfig),
            turboMethod("getConstants", rn::TurboMethodKind::Sync, &M::getConstants),
        };
      }()) {}

namespace notifications {

// Has to be called for the module to become known to React Native. The notification centre part is
// loaded before the module is registered.
void registerModules() {
  BelltideCoreNSNotificationCenter::load();
  // Registers a factory, not an instance: the module is built, and made the core's delegate, only
  // when the factory is called. Going through create is what ensures that second step.
  rn::registerModule([] { return std::static_pointer_cast<rn::RCTBridgeModule>(BelltideApiModule::create()); });
}

}  // namespace notifications
