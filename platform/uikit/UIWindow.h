#pragma once

#include "platform/uikit/UIView.h"

#include <memory>

namespace ui {

class UIWindowScene;

// A window of a window scene. Made hidden; makeKeyAndVisible() shows it and makes it the scene's
// key window.
class UIWindow : public UIView, public std::enable_shared_from_this<UIWindow> {
 public:
  explicit UIWindow(const std::shared_ptr<UIWindowScene>& windowScene);

  std::shared_ptr<UIWindowScene> windowScene() const { return windowScene_.lock(); }
  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(std::shared_ptr<UIViewController> controller) { rootViewController_ = std::move(controller); }

  void makeKeyAndVisible();
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool isKeyWindow() const;

 private:
  std::weak_ptr<UIWindowScene> windowScene_;
  std::shared_ptr<UIViewController> rootViewController_;
  bool hidden_ = true;
};

}  // namespace ui
