/*
 * Keeps a window scene's list of windows and gives the scene delegates' optional methods their
 * default bodies. The list holds weak references, so a scene doesn't keep its windows alive, and
 * windows() answers just those that still exist, in the order they were attached.
 */
#include "platform/uikit/UIScene.h"

#include "platform/uikit/UIWindow.h"

#include <algorithm>

namespace ui {

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const {
  std::vector<std::shared_ptr<UIWindow>> result;
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) result.push_back(window);
  }
  return result;
}

void UIWindowScene::attach(const std::shared_ptr<UIWindow>& window) {
  // An expired entry locks to null, which no live window equals, so attaching a listed window
  // again adds no duplicate.
  bool known = std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w.lock() == window; });
  if (!known) windows_.push_back(window);
}

void UISceneDelegate::scene(const std::shared_ptr<UIScene>&, const std::shared_ptr<UISceneSession>&,
                            const UISceneConnectionOptions&) {}
void UISceneDelegate::scene(const std::shared_ptr<UIScene>&, const std::vector<UIOpenURLContext>&) {}
void UISceneDelegate::scene(const std::shared_ptr<UIScene>&, const ns::UserActivity&) {}
void UISceneDelegate::sceneDidDisconnect(const std::shared_ptr<UIScene>&) {}
void UISceneDelegate::sceneWillEnterForeground(const std::shared_ptr<UIScene>&) {}
void UISceneDelegate::sceneDidBecomeActive(const std::shared_ptr<UIScene>&) {}
void UISceneDelegate::sceneWillResignActive(const std::shared_ptr<UIScene>&) {}
void UISceneDelegate::sceneDidEnterBackground(const std::shared_ptr<UIScene>&) {}

void UIWindowSceneDelegate::setWindow(std::shared_ptr<UIWindow>) {}

void UIWindowSceneDelegate::windowScene(const std::shared_ptr<UIWindowScene>&, const UIApplicationShortcutItem&,
                                        std::function<void(bool)> completionHandler) {
  // Answering false tells a caller waiting on the handler that nothing was done; calling an empty
  // std::function would throw.
  if (completionHandler) completionHandler(false);
}

}  // namespace ui
