#pragma once

#include "platform/react/RCTAppDelegate.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/usernotifications/UNUserNotificationCenterDelegate.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class AppDelegate;

// The calls the application delegate makes beyond itself. The defaults are the real ones; tests
// put recording ones in their place.
struct AppDelegatePlatform {
  std::function<void()> configureAppServices;
  // Makes the delegate the current notification centre's delegate (the centre holds it weakly).
  std::function<void(const std::shared_ptr<AppDelegate>& delegate)> becomeNotificationCenterDelegate;
  std::function<bool(ui::UIApplication&, const ns::Value& launchOptions)> socialLaunch;
  std::function<bool(ui::UIApplication&, const ns::URL&, const ns::Value& options)> socialOpenURL;
  // Configures the social SDK's aggregated-event reporter, enables it and hands it the URL.
  std::function<void(const ns::URL&)> socialReportURL;
  // RCTLinkingManager's class methods.
  std::function<bool(ui::UIApplication&, const ns::URL&, const ns::Value& options)> linkingOpenURL;
  std::function<bool(ui::UIApplication&, const ns::UserActivity&, const ui::UIRestorationHandler&)> linkingContinueUserActivity;
  std::function<ui::UIInterfaceOrientationMask()> allowedOrientations;

  static AppDelegatePlatform real();
};

// The application delegate: starts React Native with the root component "Moodmere" and the
// packaged bundle, configures the SDKs at launch, presents foreground notifications, answers the
// allowed orientations and routes URLs, user activities and the app's quick action.
//
// Made and owned through a shared_ptr (the application object keeps it for the process's life):
// the launch hands the notification centre a weak reference to it.
class AppDelegate : public rn::RCTAppDelegate,
                    public un::UNUserNotificationCenterDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr const char* kModuleName = "Moodmere";
  static constexpr const char* kBundleResource = "main";
  static constexpr const char* kBundleExtension = "jsbundle";
  // Badge (1), sound (2) and alert (4).
  static constexpr unsigned kPresentationOptions =
      un::UNNotificationPresentationOptionBadge | un::UNNotificationPresentationOptionSound | un::UNNotificationPresentationOptionAlert;
  static constexpr const char* kRemovalFeedbackShortcutType = "co.norvelle.moodmere.removal-feedback";
  static constexpr const char* kShortcutURLKey = "url";

  explicit AppDelegate(AppDelegatePlatform platform = AppDelegatePlatform::real());

  using rn::RCTAppDelegate::application;
  using un::UNUserNotificationCenterDelegate::userNotificationCenter;

  // handleShortcutItem:
  void handleShortcutItem(const ui::UIApplicationShortcutItem& shortcutItem);
  // application:didFinishLaunchingWithOptions:
  bool application(ui::UIApplication& application, const ns::Value& launchOptions) override;
  // sourceURLForBridge:
  std::optional<std::filesystem::path> sourceURLForBridge(rn::RCTBridge* bridge) override;
  std::optional<std::filesystem::path> bundleURL() override;
  // Of the centre's callbacks only the foreground presentation is answered here.
  bool respondsTo(un::UNDelegateSelector selector) const override;
  // userNotificationCenter:willPresentNotification:withCompletionHandler:
  void userNotificationCenter(un::UNUserNotificationCenter& center, const un::UNNotification& notification,
                              std::function<void(unsigned options)> completionHandler) override;
  // application:supportedInterfaceOrientationsForWindow:
  std::optional<ui::UIInterfaceOrientationMask> application(ui::UIApplication& application, ui::UIWindow* window) override;
  // application:openURL:options:
  std::optional<bool> application(ui::UIApplication& application, const ns::URL& url, const ns::Value& options) override;
  // application:continueUserActivity:restorationHandler:
  std::optional<bool> application(ui::UIApplication& application, const ns::UserActivity& userActivity,
                                  const ui::UIRestorationHandler& restorationHandler) override;

 private:
  AppDelegatePlatform platform_;
};

}  // namespace app
