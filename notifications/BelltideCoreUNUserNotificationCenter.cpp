/*
 * Receives the notification centre's callbacks and sorts them by whether the user info carries
 * this library's notification dictionary. Own notifications are answered here and become core
 * events; others go first to the displaced delegate, if it is alive and implements the callback,
 * and otherwise get a default answer or, for responses, are parsed into events. The delegate must
 * be chained before anything can be forwarded. One mutex guards the displaced delegate, another
 * the opened notification, the waiting block and the set of forwardings in progress; both are
 * released before outside callbacks run.
 */
#include "notifications/BelltideCoreUNUserNotificationCenter.h"

#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreDelegateHolder.h"
#include "notifications/BelltideCoreUtil.h"
#include "notifications/RollingOperations.h"
#include "notifications/RollingTimestampTriggers.h"
#include "platform/foundation/Log.h"

#include <array>

namespace {

// One bit for each optional callback of the displaced delegate, combined in selectorFlags_: a
// delegate with the first and last has 1 | 4 = 5.
enum DelegateSelectorBit : unsigned { kWillPresentBit = 1, kDidReceiveBit = 2, kOpenSettingsBit = 4 };

struct PresentationFlagRow {
  const char* key;
  unsigned option;
};

// Read from "ios" -> "foregroundPresentationOptions"; "alert" counts only when neither of the
// last two is set, and then stands for both of them.
constexpr std::array<PresentationFlagRow, 4> kPresentationFlags{{
    {"badge", un::UNNotificationPresentationOptionBadge},
    {"sound", un::UNNotificationPresentationOptionSound},
    {"banner", un::UNNotificationPresentationOptionBanner},
    {"list", un::UNNotificationPresentationOptionList},
}};

// The answer for a notification of another origin when the displaced delegate does not take it:
// everything is shown.
constexpr unsigned kForeignPresentation = un::UNNotificationPresentationOptionBadge |
                                          un::UNNotificationPresentationOptionSound |
                                          un::UNNotificationPresentationOptionList |
                                          un::UNNotificationPresentationOptionBanner;

// Missing "ios" or "foregroundPresentationOptions" means nothing is presented in the foreground.
// With "alert" and "sound" true the result is sound, banner and list; with "alert" and "banner"
// true it is the banner alone, because an explicit banner switches the "alert" fallback off.
unsigned presentationOptionsFor(const ns::Value& notification) {
  const ns::Value* ios = ns::readObject(notification, "ios");
  const ns::Value* flags = ios ? ns::readObject(*ios, "foregroundPresentationOptions") : nullptr;
  if (!flags) return un::UNNotificationPresentationOptionNone;
  unsigned options = un::UNNotificationPresentationOptionNone;
  for (const PresentationFlagRow& row : kPresentationFlags) {
    if (ns::readBool(*flags, row.key).value_or(false)) options |= row.option;
  }
  constexpr unsigned kBannerOrList = un::UNNotificationPresentationOptionBanner | un::UNNotificationPresentationOptionList;
  if ((options & kBannerOrList) == 0 && ns::readBool(*flags, "alert").value_or(false)) options |= kBannerOrList;
  return options;
}

void sendCoreEvent(CoreEventType type, ns::Value detail) {
  BelltideCoreDelegateHolder::instance().didReceiveBelltideCoreEvent(
      ns::Value{{"type", static_cast<int>(type)}, {"detail", std::move(detail)}});
}

// Null marks a notification this library did not make; both the presentation and the response
// callback branch on it.
const ns::Value* ownNotificationOf(const un::UNNotificationRequest& request) {
  return ns::readObject(request.content.userInfo, kBelltideNotificationKey);
}

// Settings callbacks have no completion to mark the end of a forwarding; a call that comes back
// on the same thread while one is being forwarded is the loop.
thread_local int delegateSettingsForwardingDepth = 0;

}  // namespace

BelltideCoreUNUserNotificationCenter& BelltideCoreUNUserNotificationCenter::instance() { return *sharedInstance(); }

// The object must be owned by a shared_ptr, because chaining and forwarding call shared_from_this.
// The static pointer is never deleted, so that ownership lasts until the process ends.
std::shared_ptr<BelltideCoreUNUserNotificationCenter> BelltideCoreUNUserNotificationCenter::sharedInstance() {
  // Lives for the process: the centre holds its delegate weakly.
  static auto* shared =
      new std::shared_ptr<BelltideCoreUNUserNotificationCenter>(std::make_shared<BelltideCoreUNUserNotificationCenter>());
  return *shared;
}

void BelltideCoreUNUserNotificationCenter::rechainUserNotificationCenterDelegate() {
  std::lock_guard lock(chainMutex_);
  un::UNUserNotificationCenter& center = un::UNUserNotificationCenter::current();
  std::shared_ptr<un::UNUserNotificationCenterDelegate> current = center.delegate();
  // Already in the role: the stored delegate must be kept, since storing the current one would
  // replace it with this object and lose the forwarding target. Only its flags are read again.
  if (current.get() == this) {
    refreshOriginalDelegateSelectorFlagsLocked();
    return;
  }
  // Saved before the role is taken, because afterwards the centre would report this object as its
  // delegate.
  originalDelegate_ = current;
  refreshOriginalDelegateSelectorFlagsLocked();
  center.setDelegate(shared_from_this());
}

void BelltideCoreUNUserNotificationCenter::refreshOriginalDelegateSelectorFlags() {
  std::lock_guard lock(chainMutex_);
  refreshOriginalDelegateSelectorFlagsLocked();
}

// Rebuilds the flags from nothing, so a displaced delegate that has been destroyed, or is this
// object itself, leaves 0 and nothing is forwarded.
void BelltideCoreUNUserNotificationCenter::refreshOriginalDelegateSelectorFlagsLocked() {
  auto original = originalDelegate_.lock();
  unsigned flags = 0;
  if (original && original.get() != this) {
    if (original->respondsTo(un::UNDelegateSelector::WillPresentNotification)) flags |= kWillPresentBit;
    if (original->respondsTo(un::UNDelegateSelector::DidReceiveNotificationResponse)) flags |= kDidReceiveBit;
    if (original->respondsTo(un::UNDelegateSelector::OpenSettingsForNotification)) flags |= kOpenSettingsBit;
  }
  selectorFlags_.store(flags);
}

// Returns a strong reference, which keeps the displaced delegate alive while a callback is passed
// to it. This object is filtered out so it can't forward to itself.
std::shared_ptr<un::UNUserNotificationCenterDelegate> BelltideCoreUNUserNotificationCenter::originalDelegate() const {
  std::lock_guard lock(chainMutex_);
  auto original = originalDelegate_.lock();
  return original.get() == this ? nullptr : original;
}

void BelltideCoreUNUserNotificationCenter::markInitialNotificationGathered() { initialNotificationGathered_.store(true); }

// Answers only when launch has been marked as gathered and a block is waiting. Otherwise it
// returns with everything left in place, so those two steps may come in either order as long as
// this is called after both.
void BelltideCoreUNUserNotificationCenter::getInitialNotification() {
  InitialNotificationBlock block;
  ns::Value answer;
  {
    std::lock_guard lock(stateMutex_);
    if (!initialNotificationGathered_.load() || !initialNotificationBlock_) return;
    // The notification is handed out once and then cleared. Without an opened id the block still
    // gets an answer, but a null one, and the stored notification stays.
    if (!initialNotification_.is_null() && notificationOpenedAppID_) {
      answer = initialNotification_;
      initialNotification_ = nullptr;
    }
    block = std::move(initialNotificationBlock_);
    initialNotificationBlock_ = nullptr;
  }
  // Called after the lock is released: stateMutex_ is not recursive, so a block that calls back
  // into this object would otherwise deadlock.
  block(std::nullopt, std::move(answer));
}

void BelltideCoreUNUserNotificationCenter::setInitialNotificationBlock(InitialNotificationBlock block) {
  InitialNotificationBlock replaced;
  {
    std::lock_guard lock(stateMutex_);
    replaced = std::move(initialNotificationBlock_);
    initialNotificationBlock_ = std::move(block);
  }
  // The replaced block is answered outside the lock too, as it may call back in.
  if (replaced) replaced(std::nullopt, nullptr);
}

ns::Value BelltideCoreUNUserNotificationCenter::initialNotification() const {
  std::lock_guard lock(stateMutex_);
  return initialNotification_;
}

std::optional<std::string> BelltideCoreUNUserNotificationCenter::notificationOpenedAppID() const {
  std::lock_guard lock(stateMutex_);
  return notificationOpenedAppID_;
}

// Two signs are enough on their own: an identifier in the scheduler's internal form, or a rolling
// trigger stored in the user info.
bool BelltideCoreUNUserNotificationCenter::isRollingTimestampNotificationRequest(const un::UNNotificationRequest& request) {
  if (RollingTimestampTriggers::isRollingInternalNotificationId(request.identifier)) return true;
  const ns::Value* trigger = ns::readObject(request.content.userInfo, kBelltideTriggerKey);
  return trigger != nullptr && RollingTimestampTriggers::isRollingTimestampTrigger(*trigger);
}

// Failures are only logged, as the system callback that led here has nobody to report them to.
void BelltideCoreUNUserNotificationCenter::topUpRollingTimestampTriggersForLifecycleEvent(const std::string& eventName) {
  RollingOperations::topUpRollingTimestampTriggersWithCompletion([eventName](std::optional<ns::Error> error) {
    if (error) {
      ns::logf("BelltideCore: Failed to top up rolling timestamp triggers after %@: %@",
               {eventName, error->localizedDescription()});
    }
  });
}

// The insertion itself is the test: false means the key was already there, so the callback has
// come round again. Each true must be matched by endForwarding, or later callbacks with that key
// would not be forwarded.
bool BelltideCoreUNUserNotificationCenter::beginForwarding(const std::string& key) {
  std::lock_guard lock(stateMutex_);
  return forwarding_.insert(key).second;
}

void BelltideCoreUNUserNotificationCenter::endForwarding(const std::string& key) {
  std::lock_guard lock(stateMutex_);
  forwarding_.erase(key);
}

// Claims every callback even where the displaced delegate lacks it; the callbacks check the flags
// themselves.
bool BelltideCoreUNUserNotificationCenter::respondsTo(un::UNDelegateSelector) const { return true; }

void BelltideCoreUNUserNotificationCenter::userNotificationCenter(un::UNUserNotificationCenter& center,
                                                                  const un::UNNotification& notification,
                                                                  std::function<void(unsigned)> completionHandler) {
  const un::UNNotificationRequest& request = notification.request;
  if (const ns::Value* own = ownNotificationOf(request)) {
    const bool rolling = isRollingTimestampNotificationRequest(request);
    sendCoreEvent(CoreEventType::Delivered, ns::Value{{"notification", *own}});
    // The system gets its answer before the top-up starts, so presentation does not wait for
    // rescheduling.
    if (completionHandler) completionHandler(presentationOptionsFor(*own));
    if (rolling) topUpRollingTimestampTriggersForLifecycleEvent("foreground delivery");
    return;
  }
  auto original = originalDelegate();
  const std::string key = "present:" + request.identifier;
  // beginForwarding must stay last in this condition. It records the key, and a key recorded
  // without a forwarding would never be removed.
  if (original && (selectorFlags_.load() & kWillPresentBit) != 0 && beginForwarding(key)) {
    auto self = shared_from_this();
    // A delegate that lets the handler go unanswered leaves the notification unpresented.
    auto guarded = OnceCompletionGuard<unsigned>::answeringWhenDropped(
        [self, key, completionHandler](unsigned options) {
          // The key is released before the system is answered, so the same identifier can be
          // forwarded again from then on.
          self->endForwarding(key);
          if (completionHandler) completionHandler(options);
        },
        un::UNNotificationPresentationOptionNone);
    original->userNotificationCenter(center, notification, guarded.handler());
    return;
  }
  // Also reached when the displaced delegate hands the same callback back during forwarding, which
  // ends the loop with an answer.
  if (completionHandler) completionHandler(kForeignPresentation);
}

void BelltideCoreUNUserNotificationCenter::userNotificationCenter(un::UNUserNotificationCenter& center,
                                                                  const un::UNNotificationResponse& response,
                                                                  std::function<void()> completionHandler) {
  const un::UNNotificationRequest& request = response.notification.request;
  const bool rolling = isRollingTimestampNotificationRequest(request);
  const ns::Value* own = ownNotificationOf(request);
  {
    std::lock_guard lock(stateMutex_);
    // A response to a foreign notification clears the id of an earlier one; it is set again below
    // if the notification is parsed here.
    notificationOpenedAppID_ = own ? ns::readString(*own, "id") : std::nullopt;
  }
  auto complete = [&completionHandler] {
    if (completionHandler) completionHandler();
  };

  ns::Value notification;
  if (own) {
    notification = *own;
  } else {
    auto original = originalDelegate();
    // The action is part of the key, so "reply" and "open" on one notification are separate
    // forwardings. The "response:" prefix keeps them apart from presentations of the same
    // identifier.
    const std::string key = "response:" + request.identifier + "\n" + response.actionIdentifier;
    if (original && (selectorFlags_.load() & kDidReceiveBit) != 0 && beginForwarding(key)) {
      auto self = shared_from_this();
      // Captures the handler by value, since the delegate may answer after this function has
      // returned; the local "complete" holds only a reference and must not outlive the call.
      auto guarded = OnceCompletionGuard<>::answeringWhenDropped([self, key, completionHandler] {
        self->endForwarding(key);
        if (completionHandler) completionHandler();
      });
      original->userNotificationCenter(center, response, guarded.handler());
      return;
    }
    // With remote handling off, or a request that does not parse to a dictionary, the system is
    // still answered but no event is sent.
    if (!shouldHandleRemoteNotifications_.load()) return complete();
    notification = BelltideCoreUtil::parseUNNotificationRequest(request);
    if (!notification.is_object()) return complete();
    // The id the JavaScript side will see is the one of the dictionary in the event.
    std::lock_guard lock(stateMutex_);
    notificationOpenedAppID_ = ns::readString(notification, "id");
  }

  // A dismissal is reported but not stored, so it never becomes the initial notification.
  if (response.actionIdentifier == un::UNNotificationDismissActionIdentifier) {
    sendCoreEvent(CoreEventType::Dismissed, ns::Value{{"notification", notification}});
    complete();
    if (rolling) topUpRollingTimestampTriggersForLifecycleEvent("notification response");
    return;
  }

  const bool isDefault = response.actionIdentifier == un::UNNotificationDefaultActionIdentifier;
  ns::Value detail{{"notification", notification},
                   {"pressAction", {{"id", isDefault ? std::string("default") : response.actionIdentifier}}}};
  if (response.isTextInputResponse()) detail["input"] = *response.userText;
  {
    std::lock_guard lock(stateMutex_);
    // Stored as a copy before the event goes out, so a listener that asks for the initial
    // notification while handling the event already finds this press.
    initialNotification_ = detail;
  }
  sendCoreEvent(isDefault ? CoreEventType::Pressed : CoreEventType::ActionPressed, std::move(detail));
  complete();
  if (rolling) topUpRollingTimestampTriggersForLifecycleEvent("notification response");
}

void BelltideCoreUNUserNotificationCenter::userNotificationCenter(un::UNUserNotificationCenter& center,
                                                                  const un::UNNotification* notification) {
  auto original = originalDelegate();
  // Nothing needs answering here, so a missing delegate, a missing flag or a nested call simply
  // ends the callback.
  if (!original || (selectorFlags_.load() & kOpenSettingsBit) == 0 || delegateSettingsForwardingDepth > 0) return;
  ++delegateSettingsForwardingDepth;
  original->userNotificationCenter(center, notification);
  --delegateSettingsForwardingDepth;
}

// The two mutexes are taken one after the other, never together. The centre's own delegate setting
// is not touched.
void BelltideCoreUNUserNotificationCenter::resetForTesting() {
  {
    std::lock_guard lock(chainMutex_);
    originalDelegate_.reset();
    selectorFlags_.store(0);
  }
  shouldHandleRemoteNotifications_.store(true);
  initialNotificationGathered_.store(false);
  std::lock_guard lock(stateMutex_);
  initialNotification_ = nullptr;
  initialNotificationBlock_ = nullptr;
  notificationOpenedAppID_.reset();
  forwarding_.clear();
}
