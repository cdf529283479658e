/*
 * Asks the user for notification permission and reports the current settings as plain numbers.
 * requestPermission() turns named booleans into option bits and, unless the system reports an
 * error, passes on to getNotificationSettings(), so both calls answer in the same shape. Tables
 * drive the conversions in both directions, and -1 stands for a value that has no row or no on/off
 * meaning.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUNUserNotificationCenter.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <array>

namespace {

struct PermissionOptionRow {
  const char* key;
  unsigned option;
};

// Each key is read from the caller's permissions object. A new option needs only a row here and
// the matching array size.
constexpr std::array<PermissionOptionRow, 7> kPermissionOptions{{
    {"badge", un::UNAuthorizationOptionBadge},
    {"sound", un::UNAuthorizationOptionSound},
    {"alert", un::UNAuthorizationOptionAlert},
    {"carPlay", un::UNAuthorizationOptionCarPlay},
    {"criticalAlert", un::UNAuthorizationOptionCriticalAlert},
    {"inAppNotificationSettings", un::UNAuthorizationOptionProvidesAppNotificationSettings},
    {"provisional", un::UNAuthorizationOptionProvisional},
}};

struct AuthorizationStatusRow {
  un::UNAuthorizationStatus status;
  int number;
};

// Any status not listed (ephemeral) reads as -1, like one not determined.
constexpr std::array<AuthorizationStatusRow, 3> kAuthorizationStatuses{{
    {un::UNAuthorizationStatus::Denied, 0},
    {un::UNAuthorizationStatus::Authorized, 1},
    {un::UNAuthorizationStatus::Provisional, 2},
}};

struct ShowPreviewsRow {
  un::UNShowPreviewsSetting setting;
  int number;
};

// These numbers are what callers receive and do not follow the order of the rows. A setting
// without a row reads as -1.
constexpr std::array<ShowPreviewsRow, 3> kShowPreviews{{
    {un::UNShowPreviewsSetting::Always, 1},
    {un::UNShowPreviewsSetting::WhenAuthenticated, 2},
    {un::UNShowPreviewsSetting::Never, 0},
}};

// The pointer to member lets one loop read differently named fields of the settings object.
struct SettingRow {
  const char* key;
  un::UNNotificationSetting un::UNNotificationSettings::*member;
};

// Holds only fields of the enabled/disabled type. The in-app settings flag is a plain boolean, so
// settingsDictionary() converts it separately.
constexpr std::array<SettingRow, 8> kSettingRows{{
    {"alert", &un::UNNotificationSettings::alertSetting},
    {"badge", &un::UNNotificationSettings::badgeSetting},
    {"sound", &un::UNNotificationSettings::soundSetting},
    {"carPlay", &un::UNNotificationSettings::carPlaySetting},
    {"lockScreen", &un::UNNotificationSettings::lockScreenSetting},
    {"notificationCenter", &un::UNNotificationSettings::notificationCenterSetting},
    {"criticalAlert", &un::UNNotificationSettings::criticalAlertSetting},
    {"announcement", &un::UNNotificationSettings::announcementSetting},
}};

// The authorization status appears twice with the same number, at the top level and inside "ios".
// A provisional grant, for example, gives 2 in both places.
ns::Value settingsDictionary(const un::UNNotificationSettings& settings) {
  int status = -1;
  for (const AuthorizationStatusRow& row : kAuthorizationStatuses) {
    if (row.status == settings.authorizationStatus) status = row.number;
  }
  int previews = -1;
  for (const ShowPreviewsRow& row : kShowPreviews) {
    if (row.setting == settings.showPreviewsSetting) previews = row.number;
  }
  ns::Value ios{{"authorizationStatus", status},
                {"showPreviews", previews},
                {"inAppNotificationSettings", settings.providesAppNotificationSettings ? 1 : 0}};
  for (const SettingRow& row : kSettingRows) {
    ios[row.key] = BelltideCoreUtil::numberForUNNotificationSetting(settings.*row.member);
  }
  return ns::Value{{"authorizationStatus", status}, {"ios", std::move(ios)}};
}

}  // namespace

int BelltideCoreUtil::numberForUNNotificationSetting(un::UNNotificationSetting setting) {
  switch (setting) {
    case un::UNNotificationSetting::Enabled: return 1;
    case un::UNNotificationSetting::Disabled: return 0;
    // Covers a setting that the device does not support, which callers can thus tell from one
    // switched off (0).
    default: return -1;
  }
}

void BelltideCore::requestPermission(const ns::Value& permissions, ResultBlock block) {
  BelltideCoreUNUserNotificationCenter::instance().rechainUserNotificationCenterDelegate();
  unsigned options = un::UNAuthorizationOptionNone;
  for (const PermissionOptionRow& row : kPermissionOptions) {
    // Only an explicit true adds its bit; false, absent and non-boolean values leave it out. With
    // "badge" and "sound" true, the options are exactly those two bits.
    if (ns::readBool(permissions, row.key).value_or(false)) options |= row.option;
  }
  un::UNUserNotificationCenter::current().requestAuthorizationWithOptions(
      options, [block = std::move(block)](bool, std::optional<ns::Error> error) {
        if (error) {
          if (block) block(error, nullptr);
          return;
        }
        // Granted or refused, the answer is what is now allowed.
        getNotificationSettings(block);
      });
}

// Reads the settings afresh on each call, as the user can change them outside the app. The block
// runs wherever the system's handler runs, with no hop to the main queue added here.
void BelltideCore::getNotificationSettings(ResultBlock block) {
  un::UNUserNotificationCenter::current().getNotificationSettingsWithCompletionHandler(
      [block = std::move(block)](un::UNNotificationSettings settings) {
        if (block) block(std::nullopt, settingsDictionary(settings));
      });
}
