#pragma once

#include <string>

namespace un {

enum UNAuthorizationOptions : unsigned {
  UNAuthorizationOptionNone = 0,
  UNAuthorizationOptionBadge = 1,
  UNAuthorizationOptionSound = 2,
  UNAuthorizationOptionAlert = 4,
  UNAuthorizationOptionCarPlay = 8,
  UNAuthorizationOptionCriticalAlert = 16,
  UNAuthorizationOptionProvidesAppNotificationSettings = 32,
  UNAuthorizationOptionProvisional = 64,
};

enum class UNAuthorizationStatus { NotDetermined = 0, Denied = 1, Authorized = 2, Provisional = 3, Ephemeral = 4 };
enum class UNNotificationSetting { NotSupported = 0, Disabled = 1, Enabled = 2 };
enum class UNAlertStyle { None = 0, Banner = 1, Alert = 2 };
enum class UNShowPreviewsSetting { Always = 0, WhenAuthenticated = 1, Never = 2 };

// What the user allowed, as the phone reports it.
struct UNNotificationSettings {
  UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::NotDetermined;
  UNNotificationSetting soundSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting badgeSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting alertSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting notificationCenterSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting lockScreenSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting carPlaySetting = UNNotificationSetting::NotSupported;
  UNAlertStyle alertStyle = UNAlertStyle::None;
  UNShowPreviewsSetting showPreviewsSetting = UNShowPreviewsSetting::Always;
  UNNotificationSetting criticalAlertSetting = UNNotificationSetting::NotSupported;
  bool providesAppNotificationSettings = false;
  UNNotificationSetting announcementSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting timeSensitiveSetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting scheduledDeliverySetting = UNNotificationSetting::NotSupported;
  UNNotificationSetting directMessagesSetting = UNNotificationSetting::NotSupported;

  bool operator==(const UNNotificationSettings&) const = default;
};

// The settings that follow from the authorisation status and the options the app asked for.
// Before the user decided, every setting is NotSupported; after a refusal every one is Disabled;
// when allowed, each feature is Enabled when asked for and Disabled otherwise. Provisional
// authorisation delivers quietly: to the notification centre only. Announcements, scheduled
// delivery and direct messages are Disabled whatever was asked (the simulated phone has no
// headphones, summary or messaging features to turn on).
UNNotificationSettings settingsFor(UNAuthorizationStatus status, unsigned grantedOptions,
                                   UNShowPreviewsSetting showPreviews);

// The device setting "notificationShowPreviews": "always" (default), "whenAuthenticated", "never".
UNShowPreviewsSetting showPreviewsFromText(const std::string& text);

}  // namespace un
