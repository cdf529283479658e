#pragma once

#include "platform/uikit/UIScene.h"
#include "platform/uikit/UIWindow.h"

#include <memory>

namespace app {

// The delegate of the app's window scenes: makes the one window and the React Native root view
// when the scene connects, and hands URLs, user activities and quick actions to the application
// delegate, where the routing lives.
class SceneDelegate : public ui::UIWindowSceneDelegate {
 public:
  using ui::UIWindowSceneDelegate::scene;

  std::shared_ptr<ui::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<ui::UIWindow> window) override { window_ = std::move(window); }

  // scene:willConnectToSession:options:
  void scene(const std::shared_ptr<ui::UIScene>& scene, const std::shared_ptr<ui::UISceneSession>& session,
             const ui::UISceneConnectionOptions& connectionOptions) override;
  // scene:openURLContexts:
  void scene(const std::shared_ptr<ui::UIScene>& scene, const std::vector<ui::UIOpenURLContext>& URLContexts) override;
  // scene:continueUserActivity:
  void scene(const std::shared_ptr<ui::UIScene>& scene, const ns::UserActivity& userActivity) override;
  // windowScene:performActionForShortcutItem:completionHandler:
  void windowScene(const std::shared_ptr<ui::UIWindowScene>& windowScene, const ui::UIApplicationShortcutItem& shortcutItem,
                   std::function<void(bool succeeded)> completionHandler) override;

  // The launch options handed to React Native for a connection: the URL of its first URL context
  // and its first user activity, when there are any; an empty dictionary otherwise.
  static ns::Value launchOptions(const ui::UISceneConnectionOptions& connectionOptions);
  // The open-URL options of a URL context: source application and annotation, when present.
  static ns::Value openURLOptions(const ui::UISceneOpenURLOptions& options);

 private:
  std::shared_ptr<ui::UIWindow> window_;
};

}  // namespace app
