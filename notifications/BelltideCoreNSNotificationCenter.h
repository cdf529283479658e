#pragma once

#include "platform/foundation/NotificationCenter.h"

// Follows the application's life cycle for the notification scheduler: once launch has finished
// it releases the initial notification and takes the notification centre's delegate role; on
// every activation it takes the role back and tops up the rolling reminders. Registered once per
// process, before the application starts.
class BelltideCoreNSNotificationCenter {
 public:
  static BelltideCoreNSNotificationCenter& instance();
  // The class-load step: observe() on the singleton.
  static void load();

  // Registers with the default in-process centre, once per process.
  void observe();
  void application_onDidFinishLaunchingNotification(const ns::Notification& notification);
  void application_didBecomeActiveNotification(const ns::Notification& notification);

 private:
  BelltideCoreNSNotificationCenter() = default;
};
