#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIScene.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

enum class UIApplicationState { Active = 0, Inactive = 1, Background = 2 };

// What the app declares about itself to the system (its Info.plist on a phone).
struct UIApplicationInfo {
  std::string bundleIdentifier;
  // URL schemes the app registered: URLs of these schemes are opened by handing them to the app.
  std::vector<std::string> urlSchemes;
  // The window-scene configuration of the app's scene manifest.
  std::string sceneConfigurationName = "Default Configuration";
  std::string sceneDelegateClassName;
};

// The one application object of the process.
//
// The app uses the first group of members as it would on a phone. The second group is how the
// simulated system drives the app (launch, URLs from elsewhere, quick actions, state changes);
// those run on the main thread and post the platform's life-cycle notifications through
// ns::NotificationCenter::defaultCenter() at the moments the phone posts them:
//   launch:        didFinishLaunching (delegate) -> UIApplicationDidFinishLaunchingNotification ->
//                  scene connects -> UIApplicationDidBecomeActiveNotification
//   resignActive:  UIApplicationWillResignActiveNotification
//   enterBackground: (resigns first) UIApplicationDidEnterBackgroundNotification
//   becomeActive:  from the background UIApplicationWillEnterForegroundNotification first, then
//                  UIApplicationDidBecomeActiveNotification
class UIApplication : public UIResponder {
 public:
  static UIApplication& sharedApplication();
  // Puts the shared application back to its first state (no delegate, no scenes, background).
  static void resetSharedApplication();

  std::shared_ptr<UIApplicationDelegate> delegate() const;
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate);

  // Safe to read from any thread.
  UIApplicationState applicationState() const { return state_.load(); }

  // Asks the system to open a URL. A URL of one of the app's own schemes comes back into the app
  // through its scene's scene:openURLContexts:, as on the phone; any other URL is opened outside
  // the app (one log line). A URL without a scheme cannot be opened. The completion, when given,
  // runs later on the main queue with whether the URL was opened.
  void openURL(const ns::URL& url, const ns::Value& options, std::function<void(bool success)> completion);
  bool canOpenURL(const ns::URL& url) const;

  long applicationIconBadgeNumber() const { return badge_.load(); }
  // A negative number clears the badge (0).
  void setApplicationIconBadgeNumber(long number);
  // Reads the number and writes what `change` makes of it as one step; answers the new number.
  long updateApplicationIconBadgeNumber(const std::function<long(long current)>& change);
  // Told of every change of the badge number (the system keeps the badge beyond the app's life).
  static void setIconBadgeNumberObserver(std::function<void(long number)> observer);

  std::vector<std::shared_ptr<UIScene>> connectedScenes() const;

  const UIApplicationInfo& info() const { return info_; }
  void setInfo(UIApplicationInfo info) { info_ = std::move(info); }
  bool ownsScheme(const ns::URL& url) const;

  // ---- Driven by the simulated system, on the main thread ----------------------------------------

  // Starts the app: the delegate finishes launching (empty launch options, as for an app with
  // scenes), then the window scene of the app's configuration connects with the given options,
  // then the app becomes active. Answers what the delegate's launch answered.
  // `finishedLaunching`, when given, runs right after UIApplicationDidFinishLaunchingNotification.
  bool launch(const UISceneConnectionOptions& connectionOptions, const std::function<void()>& finishedLaunching = {});

  // A URL opened from elsewhere (another app, a link): handed to the app's scene when it is of one
  // of the app's schemes, else opened outside the app. Brings the app to the foreground first.
  // Answers whether the URL went to the app.
  bool openURLFromSystem(const ns::URL& url, const UISceneOpenURLOptions& options = {});
  // Continues a user activity (e.g. a universal link) in the app's scene.
  void continueUserActivity(const ns::UserActivity& activity);
  // The user chose one of the app's quick actions on the home screen while the app runs.
  void performActionForShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool succeeded)> completion = {});

  void becomeActive();
  void resignActive();
  void enterBackground();
  void terminate();

 private:
  UIApplication() = default;
  void post(const char* name, ns::Value userInfo = ns::Value::object());
  std::shared_ptr<UIScene> mainScene() const;
  void deliverURLContexts(const std::vector<UIOpenURLContext>& contexts);
  void setState(UIApplicationState state);
  void enterForeground();

  mutable std::mutex mutex_;  // guards delegate_ and scenes_
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<UIScene>> scenes_;
  std::atomic<UIApplicationState> state_{UIApplicationState::Background};
  std::atomic<long> badge_{0};
  UIApplicationInfo info_;
  bool launched_ = false;
  int nextSession_ = 1;
};

}  // namespace ui
