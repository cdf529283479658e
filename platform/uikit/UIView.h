#pragma once

#include "platform/uikit/UIResponder.h"

#include <memory>

namespace ui {

class UIView : public UIResponder {
 public:
  UIView() = default;
};

// Owns one view; the window shows the view of its root view controller.
class UIViewController : public UIResponder {
 public:
  UIViewController() = default;
  std::shared_ptr<UIView> view() const { return view_; }
  void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<UIView> view_;
};

}  // namespace ui
