#pragma once

#include "platform/usernotifications/UNNotificationRequest.h"

#include <functional>

namespace un {

class UNUserNotificationCenter;

enum UNNotificationPresentationOptions : unsigned {
  UNNotificationPresentationOptionNone = 0,
  UNNotificationPresentationOptionBadge = 1,
  UNNotificationPresentationOptionSound = 2,
  UNNotificationPresentationOptionAlert = 4,  // the older form of Banner and List together
  UNNotificationPresentationOptionList = 8,
  UNNotificationPresentationOptionBanner = 16,
};

enum class UNDelegateSelector { WillPresentNotification, DidReceiveNotificationResponse, OpenSettingsForNotification };

// The app's delegate of the notification centre. The centre holds it weakly and calls it on the
// main queue. The three callbacks are overloads of one name, after the platform's selectors; a
// subclass that overrides some adds `using un::UNUserNotificationCenterDelegate::userNotificationCenter;`.
// respondsTo says which of them the delegate really implements (the platform asks before calling);
// the centre never calls one the delegate does not claim.
class UNUserNotificationCenterDelegate {
 public:
  virtual ~UNUserNotificationCenterDelegate() = default;
  virtual bool respondsTo(UNDelegateSelector selector) const = 0;

  // willPresentNotification:withCompletionHandler: a notification arrives while the app is in the
  // foreground; the handler gets how to present it (0: not at all). Only the first call counts.
  virtual void userNotificationCenter(UNUserNotificationCenter&, const UNNotification&,
                                      std::function<void(unsigned options)> completionHandler) {
    completionHandler(UNNotificationPresentationOptionNone);
  }
  // didReceiveNotificationResponse:withCompletionHandler: the user tapped, dismissed or chose an
  // action of a delivered notification.
  virtual void userNotificationCenter(UNUserNotificationCenter&, const UNNotificationResponse&,
                                      std::function<void()> completionHandler) {
    completionHandler();
  }
  // openSettingsForNotification: the user asked for the app's notification settings (from a
  // notification, or from the system settings when the notification is null).
  virtual void userNotificationCenter(UNUserNotificationCenter&, const UNNotification* /*notification*/) {}
};

}  // namespace un
