/*
 * Routes application-level callbacks through a table of replaceable functions, so the same logic
 * can run with or without the real SDKs. At launch the app services are configured first, then the
 * React Native settings are stored and the base class launch runs; only afterwards is the delegate
 * attached to the notification centre and the social SDK told. Incoming URLs are offered to the
 * social SDK before React Native's linking, while user activities go straight to linking. A quick
 * action is turned into a URL and opened through the shared application.
 */
#include "app/AppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/sdk/AppServices.h"
#include "platform/sdk/ScreenOrientation.h"
#include "platform/sdk/SocialSDK.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

namespace app {

AppDelegatePlatform AppDelegatePlatform::real() {
  AppDelegatePlatform p;
  p.configureAppServices = [] { sdk::AppServices::configure(); };
  p.becomeNotificationCenterDelegate = [](const std::shared_ptr<AppDelegate>& delegate) {
    un::UNUserNotificationCenter::current().setDelegate(delegate);
  };
  p.socialLaunch = [](ui::UIApplication& app, const ns::Value& launchOptions) {
    return sdk::SocialApplicationDelegate::sharedInstance().application(app, launchOptions);
  };
  p.socialOpenURL = [](ui::UIApplication& app, const ns::URL& url, const ns::Value& options) {
    return sdk::SocialApplicationDelegate::sharedInstance().application(app, url, options);
  };
  p.socialReportURL = [](const ns::URL& url) {
    auto& reporter = sdk::AggregatedEventReporter::shared();
    // A missing app ID is passed as an empty string, so the reporter is configured either way.
    reporter.configure(nullptr, sdk::SocialSettings::appID().value_or(""), nullptr);
    reporter.enable();
    reporter.handleURL(url);
  };
  p.linkingOpenURL = [](ui::UIApplication& app, const ns::URL& url, const ns::Value& options) {
    return rn::RCTLinkingManager::openURL(app, url, options);
  };
  p.linkingContinueUserActivity = [](ui::UIApplication& app, const ns::UserActivity& activity,
                                     const ui::UIRestorationHandler& restorationHandler) {
    return rn::RCTLinkingManager::continueUserActivity(app, activity, restorationHandler);
  };
  p.allowedOrientations = [] { return sdk::ScreenOrientation::getOrientation(); };
  return p;
}

// The functions in the table are called without a check, so a table passed in must fill each one
// that will be reached: calling an empty std::function throws.
AppDelegate::AppDelegate(AppDelegatePlatform platform) : platform_(std::move(platform)) {}

void AppDelegate::handleShortcutItem(const ui::UIApplicationShortcutItem& shortcutItem) {
  if (shortcutItem.type != kRemovalFeedbackShortcutType) return;
  // Only a text can name a URL; anything else under the key is ignored like a missing value.
  auto text = ns::readString(shortcutItem.userInfo, kShortcutURLKey);
  if (!text) return;
  // Text that does not parse as a URL ends the action quietly, just as a missing value does.
  auto url = ns::URL::fromString(*text);
  if (!url) return;
  ui::UIApplication::sharedApplication().openURL(*url, ns::Value::object(), nullptr);
}

bool AppDelegate::application(ui::UIApplication& application, const ns::Value& launchOptions) {
  platform_.configureAppServices();
  // These settings must be in place before the base class launch below. SceneDelegate also reads
  // the module name and initial props later, when it builds the root view.
  setModuleName(std::string(kModuleName));
  setDependencyProvider(std::make_shared<rn::RCTAppDependencyProvider>());
  setInitialProps(ns::Value::object());
  // SceneDelegate makes the window when a scene connects, so the base class must not load one of
  // its own at launch.
  setAutomaticallyLoadReactNativeWindow(false);
  bool launched = rn::RCTAppDelegate::application(application, launchOptions);
  // A delegate not owned by a shared_ptr cannot be held weakly; the app always makes it shared.
  if (auto self = weak_from_this().lock()) platform_.becomeNotificationCenterDelegate(self);
  (void)platform_.socialLaunch(application, launchOptions);
  // Only the base class decides the launch result; the social SDK's answer is dropped.
  return launched;
}

std::optional<std::filesystem::path> AppDelegate::sourceURLForBridge(rn::RCTBridge*) { return bundleURL(); }

std::optional<std::filesystem::path> AppDelegate::bundleURL() {
  return ns::Bundle::main().urlForResource(kBundleResource, kBundleExtension);
}

// A centre callback newly overridden in this class must be added here too, or the class goes on
// saying that it does not answer it.
bool AppDelegate::respondsTo(un::UNDelegateSelector selector) const {
  return selector == un::UNDelegateSelector::WillPresentNotification;
}

void AppDelegate::userNotificationCenter(un::UNUserNotificationCenter&, const un::UNNotification&,
                                         std::function<void(unsigned)> completionHandler) {
  if (completionHandler) completionHandler(kPresentationOptions);
}

std::optional<ui::UIInterfaceOrientationMask> AppDelegate::application(ui::UIApplication&, ui::UIWindow*) {
  return platform_.allowedOrientations();
}

std::optional<bool> AppDelegate::application(ui::UIApplication& application, const ns::URL& url, const ns::Value& options) {
  // A URL the social SDK claims is reported and stops here, so linking does not see it. For the
  // rest, linking's answer is the result.
  if (platform_.socialOpenURL(application, url, options)) {
    platform_.socialReportURL(url);
    return true;
  }
  return platform_.linkingOpenURL(application, url, options);
}

std::optional<bool> AppDelegate::application(ui::UIApplication& application, const ns::UserActivity& userActivity,
                                             const ui::UIRestorationHandler& restorationHandler) {
  return platform_.linkingContinueUserActivity(application, userActivity, restorationHandler);
}

}  // namespace app
