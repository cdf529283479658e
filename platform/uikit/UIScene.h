#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplicationShortcutItem.h"
#include "platform/uikit/UIResponder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class UISceneDelegate;
class UIWindow;

// What the opener of a URL said about it.
struct UISceneOpenURLOptions {
  std::optional<std::string> sourceApplication;  // bundle identifier of the opening app
  ns::Value annotation;                          // null when none was given
  bool openInPlace = false;
};

// A URL handed to a scene, with its options.
struct UIOpenURLContext {
  ns::URL URL;
  UISceneOpenURLOptions options;
};

// What a scene connects with: the URLs, user activities and quick action that launched it.
// The platform hands sets; here they keep the order they were given in.
struct UISceneConnectionOptions {
  std::vector<UIOpenURLContext> URLContexts;
  std::vector<ns::UserActivity> userActivities;
  std::optional<UIApplicationShortcutItem> shortcutItem;
  std::optional<std::string> sourceApplication;
};

struct UISceneConfiguration {
  std::string name;
  std::string role;
  std::string delegateClassName;
};

class UISceneSession {
 public:
  UISceneSession(std::string persistentIdentifier, UISceneConfiguration configuration)
      : persistentIdentifier_(std::move(persistentIdentifier)), configuration_(std::move(configuration)) {}
  const std::string& persistentIdentifier() const { return persistentIdentifier_; }
  const std::string& role() const { return configuration_.role; }
  const UISceneConfiguration& configuration() const { return configuration_; }

 private:
  std::string persistentIdentifier_;
  UISceneConfiguration configuration_;
};

enum class UISceneActivationState { Unattached, ForegroundActive, ForegroundInactive, Background };

// One instance of the app's user interface. The scene holds its delegate.
class UIScene : public UIResponder, public std::enable_shared_from_this<UIScene> {
 public:
  explicit UIScene(std::shared_ptr<UISceneSession> session) : session_(std::move(session)) {}

  const std::shared_ptr<UISceneSession>& session() const { return session_; }
  std::shared_ptr<UISceneDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { delegate_ = std::move(delegate); }
  UISceneActivationState activationState() const { return activationState_; }
  void setActivationState(UISceneActivationState state) { activationState_ = state; }

 private:
  std::shared_ptr<UISceneSession> session_;
  std::shared_ptr<UISceneDelegate> delegate_;
  UISceneActivationState activationState_ = UISceneActivationState::Unattached;
};

// A scene that shows windows.
class UIWindowScene : public UIScene {
 public:
  using UIScene::UIScene;

  std::vector<std::shared_ptr<UIWindow>> windows() const;
  std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }

 private:
  friend class UIWindow;
  void attach(const std::shared_ptr<UIWindow>& window);
  void makeKey(const std::shared_ptr<UIWindow>& window) { keyWindow_ = window; }
  std::vector<std::weak_ptr<UIWindow>> windows_;
  std::weak_ptr<UIWindow> keyWindow_;
};

// The delegate of a scene. Every method is optional: the defaults do nothing, which is what the
// system sees of a delegate that does not answer the call. Member names follow the first part of
// the platform's selectors.
class UISceneDelegate : public UIResponder {
 public:
  // scene:willConnectToSession:options:
  virtual void scene(const std::shared_ptr<UIScene>& scene, const std::shared_ptr<UISceneSession>& session,
                     const UISceneConnectionOptions& connectionOptions);
  // scene:openURLContexts:
  virtual void scene(const std::shared_ptr<UIScene>& scene, const std::vector<UIOpenURLContext>& URLContexts);
  // scene:continueUserActivity:
  virtual void scene(const std::shared_ptr<UIScene>& scene, const ns::UserActivity& userActivity);

  virtual void sceneDidDisconnect(const std::shared_ptr<UIScene>& scene);
  virtual void sceneWillEnterForeground(const std::shared_ptr<UIScene>& scene);
  virtual void sceneDidBecomeActive(const std::shared_ptr<UIScene>& scene);
  virtual void sceneWillResignActive(const std::shared_ptr<UIScene>& scene);
  virtual void sceneDidEnterBackground(const std::shared_ptr<UIScene>& scene);
};

class UIWindowSceneDelegate : public UISceneDelegate {
 public:
  using UISceneDelegate::scene;

  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> window);

  // windowScene:performActionForShortcutItem:completionHandler:. The default answers NO.
  virtual void windowScene(const std::shared_ptr<UIWindowScene>& windowScene, const UIApplicationShortcutItem& shortcutItem,
                           std::function<void(bool succeeded)> completionHandler);
};

}  // namespace ui
