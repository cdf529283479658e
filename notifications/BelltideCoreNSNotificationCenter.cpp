/*
 * Hooks two application notifications and turns them into calls on
 * BelltideCoreUNUserNotificationCenter and RollingOperations. load() reaches observe() through the
 * singleton, and the handlers then run whenever the default centre posts.
 */
#include "notifications/BelltideCoreNSNotificationCenter.h"

#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "notifications/RollingOperations.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Constants.h"

#include <mutex>

BelltideCoreNSNotificationCenter& BelltideCoreNSNotificationCenter::instance() {
  // Never deleted, so the `this` captured by the registered observers stays valid.
  static auto* observer = new BelltideCoreNSNotificationCenter();  // lives for the process
  return *observer;
}

void BelltideCoreNSNotificationCenter::load() { instance().observe(); }

void BelltideCoreNSNotificationCenter::observe() {
  static std::once_flag registered;
  // A second observer for the same event would run each handler twice, so repeated calls to load()
  // or observe() register nothing more.
  std::call_once(registered, [this] {
    ns::NotificationCenter& centre = ns::NotificationCenter::defaultCenter();
    centre.addObserver(ui::UIApplicationDidFinishLaunchingNotification,
                       [this](const ns::Notification& n) { application_onDidFinishLaunchingNotification(n); });
    centre.addObserver(ui::UIApplicationDidBecomeActiveNotification,
                       [this](const ns::Notification& n) { application_didBecomeActiveNotification(n); });
  });
}

void BelltideCoreNSNotificationCenter::application_onDidFinishLaunchingNotification(const ns::Notification&) {
  BelltideCoreUNUserNotificationCenter& delegate = BelltideCoreUNUserNotificationCenter::instance();
  // Marked as gathered before it is asked for, so the request on the next line comes after
  // gathering has ended.
  delegate.markInitialNotificationGathered();
  delegate.getInitialNotification();
  delegate.observe();
}

void BelltideCoreNSNotificationCenter::application_didBecomeActiveNotification(const ns::Notification&) {
  BelltideCoreUNUserNotificationCenter::instance().rechainUserNotificationCenterDelegate();
  // No caller waits for this result, so a failure is only logged; the next activation tries again.
  RollingOperations::topUpRollingTimestampTriggersWithCompletion([](std::optional<ns::Error> error) {
    if (error) {
      ns::logf("BelltideCore: Failed to top up rolling timestamp triggers after app became active: %@",
               {error->localizedDescription()});
    }
  });
}
