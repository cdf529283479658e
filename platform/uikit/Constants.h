/*
 * Names the strings used as dictionary keys, notification names and the scene session role, and
 * defines the orientation bits with their combinations. The text of each string constant equals
 * its own name. They are plain character pointers, so == between two of them compares addresses;
 * compare through std::string where the text matters.
 */
#pragma once

namespace ui {

// Keys of the launch options dictionary.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
// Not interchangeable with UIApplicationOpenURLOptionsSourceApplicationKey: the two strings
// differ, so a lookup with the wrong one finds nothing.
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationLaunchOptionsAnnotationKey = "UIApplicationLaunchOptionsAnnotationKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey = "UIApplicationLaunchOptionsUserActivityDictionaryKey";
// In UIKit this entry sits inside the dictionary stored under the key above, not beside it.
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey = "UIApplicationLaunchOptionsUserActivityTypeKey";
inline constexpr const char* UIApplicationLaunchOptionsShortcutItemKey = "UIApplicationLaunchOptionsShortcutItemKey";
inline constexpr const char* UIApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

// Keys of the options that come with a URL to open.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";
inline constexpr const char* UIApplicationOpenURLOptionsOpenInPlaceKey = "UIApplicationOpenURLOptionsOpenInPlaceKey";
// Key of the options of UIApplication::openURL: only open a universal link, never a browser.
inline constexpr const char* UIApplicationOpenURLOptionUniversalLinksOnly = "UIApplicationOpenURLOptionUniversalLinksOnly";

// Life-cycle notifications of the application, posted through ns::NotificationCenter.
inline constexpr const char* UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
// Inactive is not yet background: in UIKit an interruption such as a system alert can cause this
// with no move to the background after it.
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
// In UIKit this precedes DidBecomeActive on the way back from the background.
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

// Life-cycle notifications of scenes.
inline constexpr const char* UISceneWillConnectNotification = "UISceneWillConnectNotification";
inline constexpr const char* UISceneDidActivateNotification = "UISceneDidActivateNotification";
inline constexpr const char* UISceneWillDeactivateNotification = "UISceneWillDeactivateNotification";
inline constexpr const char* UISceneDidEnterBackgroundNotification = "UISceneDidEnterBackgroundNotification";
inline constexpr const char* UISceneWillEnterForegroundNotification = "UISceneWillEnterForegroundNotification";

// The session role of the app's ordinary window scenes.
inline constexpr const char* UIWindowSceneSessionRoleApplication = "UIWindowSceneSessionRoleApplication";

// Interface orientation masks.
enum UIInterfaceOrientationMask : unsigned long {
  // As in UIKit, each mask is 1 shifted by the orientation's number; number 0 is the unknown
  // orientation, so bit 0 stays unused.
  UIInterfaceOrientationMaskPortrait = 1UL << 1,
  UIInterfaceOrientationMaskPortraitUpsideDown = 1UL << 2,
  // In UIKit the interface's left and right are the reverse of the device's: a device in landscape
  // left shows a landscape-right interface.
  UIInterfaceOrientationMaskLandscapeRight = 1UL << 3,
  UIInterfaceOrientationMaskLandscapeLeft = 1UL << 4,
  UIInterfaceOrientationMaskLandscape = UIInterfaceOrientationMaskLandscapeLeft | UIInterfaceOrientationMaskLandscapeRight,
  // 2 | 24 | 4 = 30. ScreenOrientation::setOrientation strips bits outside this mask, so an
  // orientation added to the enum must be added here too.
  UIInterfaceOrientationMaskAll = UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape |
                                  UIInterfaceOrientationMaskPortraitUpsideDown,
  // 2 | 24 = 26, which is All without the upside-down bit, 4.
  UIInterfaceOrientationMaskAllButUpsideDown = UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape,
};

}  // namespace ui
