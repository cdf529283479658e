#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Constants.h"
#include "platform/uikit/UIResponder.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class UIApplication;
class UIWindow;

// Receives the objects a continued activity wants to restore.
using UIRestorationHandler = std::function<void(const std::vector<std::shared_ptr<UIResponder>>& restorableObjects)>;

// The application's delegate. Member names follow the first part of the platform's selectors, so
// the `application` overloads are told apart by their arguments.
//
// The optional methods answer std::nullopt by default: that is how a delegate that does not
// implement a method looks to its callers ("does not respond"), who then skip it.
class UIApplicationDelegate : public UIResponder {
 public:
  // application:didFinishLaunchingWithOptions:
  virtual bool application(UIApplication& application, const ns::Value& launchOptions);

  // application:openURL:options:
  virtual std::optional<bool> application(UIApplication& application, const ns::URL& url, const ns::Value& options);

  // application:continueUserActivity:restorationHandler:
  virtual std::optional<bool> application(UIApplication& application, const ns::UserActivity& userActivity,
                                          const UIRestorationHandler& restorationHandler);

  // application:supportedInterfaceOrientationsForWindow:
  virtual std::optional<UIInterfaceOrientationMask> application(UIApplication& application, UIWindow* window);

  // The window property of the protocol.
  virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
  virtual void setWindow(std::shared_ptr<UIWindow> window);
};

}  // namespace ui
