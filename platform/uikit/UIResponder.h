#pragma once

namespace ui {

// Base of the objects that take part in the app's event handling: application, delegates, views.
class UIResponder {
 public:
  virtual ~UIResponder() = default;

 protected:
  UIResponder() = default;
  UIResponder(const UIResponder&) = default;
  UIResponder& operator=(const UIResponder&) = default;
};

}  // namespace ui
