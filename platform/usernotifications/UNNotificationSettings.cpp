/*
 * Works out what each notification feature is set to from the authorisation status and the granted
 * option bits, by walking one table that ties a settings field to the option behind it. A new
 * feature needs a field and a row, not another branch. A second small table maps the preview
 * setting's text to its value, and text it does not list falls back to showing previews.
 */
#include "platform/usernotifications/UNNotificationSettings.h"

#include <array>

namespace un {
namespace {

struct FeatureRow {
  UNNotificationSetting UNNotificationSettings::*setting;
  unsigned option;            // the option that turns it on; 0: never on
  bool onWhenProvisional;
};

const std::array<FeatureRow, 11> kFeatures{{
    {&UNNotificationSettings::alertSetting, UNAuthorizationOptionAlert, false},
    {&UNNotificationSettings::badgeSetting, UNAuthorizationOptionBadge, false},
    {&UNNotificationSettings::soundSetting, UNAuthorizationOptionSound, false},
    {&UNNotificationSettings::lockScreenSetting, UNAuthorizationOptionAlert, false},
    {&UNNotificationSettings::notificationCenterSetting, UNAuthorizationOptionAlert, true},
    {&UNNotificationSettings::carPlaySetting, UNAuthorizationOptionCarPlay, false},
    {&UNNotificationSettings::criticalAlertSetting, UNAuthorizationOptionCriticalAlert, false},
    {&UNNotificationSettings::timeSensitiveSetting, UNAuthorizationOptionAlert, false},
    {&UNNotificationSettings::announcementSetting, 0, false},
    {&UNNotificationSettings::scheduledDeliverySetting, 0, false},
    {&UNNotificationSettings::directMessagesSetting, 0, false},
}};

struct PreviewRow {
  const char* text;
  UNShowPreviewsSetting setting;
};

constexpr std::array<PreviewRow, 3> kPreviews{{
    {"always", UNShowPreviewsSetting::Always},
    {"whenAuthenticated", UNShowPreviewsSetting::WhenAuthenticated},
    {"never", UNShowPreviewsSetting::Never},
}};

}  // namespace

UNNotificationSettings settingsFor(UNAuthorizationStatus status, unsigned grantedOptions,
                                   UNShowPreviewsSetting showPreviews) {
  UNNotificationSettings s;
  s.authorizationStatus = status;
  s.showPreviewsSetting = showPreviews;
  // Leaves before the loop so that the features keep their NotSupported defaults.
  if (status == UNAuthorizationStatus::NotDetermined) return s;
  s.providesAppNotificationSettings = (grantedOptions & UNAuthorizationOptionProvidesAppNotificationSettings) != 0;
  bool allowed = status != UNAuthorizationStatus::Denied;
  bool provisional = status == UNAuthorizationStatus::Provisional;
  for (const auto& row : kFeatures) {
    bool on = false;
    // Provisional status ignores the granted bits: with alert granted, the notification centre row
    // is on but the lock screen and alert rows stay off. Authorized and Ephemeral both take the
    // branch that tests the bits.
    if (allowed && provisional) {
      on = row.onWhenProvisional;
    } else if (allowed) {
      on = row.option != 0 && (grantedOptions & row.option) != 0;
    }
    s.*row.setting = on ? UNNotificationSetting::Enabled : UNNotificationSetting::Disabled;
  }
  // Must follow the loop, which is what fills in alertSetting; before it the style would come out
  // as None whatever was granted.
  s.alertStyle = s.alertSetting == UNNotificationSetting::Enabled ? UNAlertStyle::Banner : UNAlertStyle::None;
  return s;
}

UNShowPreviewsSetting showPreviewsFromText(const std::string& text) {
  for (const auto& row : kPreviews) {
    if (text == row.text) return row.setting;
  }
  return UNShowPreviewsSetting::Always;
}

}  // namespace un
