/*
 * Shows a window and registers it with its scene, if that still exists.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/uikit/UIScene.h"

namespace ui {

UIWindow::UIWindow(const std::shared_ptr<UIWindowScene>& windowScene) : windowScene_(windowScene) {}

void UIWindow::makeKeyAndVisible() {
  hidden_ = false;
  if (auto scene = windowScene_.lock()) {
    // shared_from_this() throws unless a shared_ptr already owns the window.
    scene->attach(shared_from_this());
    scene->makeKey(shared_from_this());
  }
}

bool UIWindow::isKeyWindow() const {
  auto scene = windowScene_.lock();
  return scene && scene->keyWindow().get() == this;
}

}  // namespace ui
