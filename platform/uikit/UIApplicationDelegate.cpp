/*
 * Supplies the answers of a delegate that overrides nothing: launching succeeds, and the optional
 * methods report that they are not implemented.
 */
#include "platform/uikit/UIApplicationDelegate.h"

namespace ui {

bool UIApplicationDelegate::application(UIApplication&, const ns::Value&) { return true; }

std::optional<bool> UIApplicationDelegate::application(UIApplication&, const ns::URL&, const ns::Value&) {
  return std::nullopt;
}

std::optional<bool> UIApplicationDelegate::application(UIApplication&, const ns::UserActivity&,
                                                       const UIRestorationHandler&) {
  return std::nullopt;
}

std::optional<UIInterfaceOrientationMask> UIApplicationDelegate::application(UIApplication&, UIWindow*) {
  return std::nullopt;
}

// Drops the window, in line with the default window(), which answers null.
void UIApplicationDelegate::setWindow(std::shared_ptr<UIWindow>) {}

}  // namespace ui
