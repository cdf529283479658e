/*
 * Starts React Native at launch: it builds a bridge from the registered modules, routes URL
 * opening to the application, loads the bundle and, if set to, shows a window with the root view.
 * The bridge is kept in the root view factory, which is where bridge() reads it. Modules and sinks
 * are copied into the bridge's options, so they must be set before launch. Subclasses steer the
 * launch by overriding the bundle location, the controller or the way the view is attached.
 */
#include "platform/react/RCTAppDelegate.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/URL.h"
#include "platform/react/ModuleRegistry.h"
#include "platform/react/RCTLinkingManager.h"
#include "platform/uikit/UIApplication.h"

#include <iostream>

namespace rn {

bool RCTAppDelegate::application(ui::UIApplication& /*application*/, const ns::Value& launchOptions) {
  BridgeOptions options;
  options.modules = registeredModules();
  // A launch without options, or with a value that is not an object, gives the modules an empty
  // object.
  options.launchOptions = launchOptions.is_object() ? launchOptions : ns::Value::object();
  options.console = consoleSink_;
  options.errors = errorSink_;
  auto bridge = RCTBridge::create(std::move(options));
  rootViewFactory_.setBridge(bridge);

  // JavaScript's Linking.openURL asks the application, as on the phone.
  RCTLinkingManager::setOpenURLHandler([](const std::string& text, std::function<void(bool)> done) {
    auto url = ns::URL::fromString(text);
    if (!url) {
      // Text that does not parse as a URL is answered at once, without asking the application.
      done(false);
      return;
    }
    // UIKit work belongs on the main queue. url and done are captured by value because the handler
    // has returned by the time the block runs.
    dispatch::mainQueue()->async([url = *url, done = std::move(done)] {
      ui::UIApplication::sharedApplication().openURL(url, ns::Value::object(), done);
    });
  });

  if (auto source = sourceURLForBridge(bridge.get())) {
    // This queues the script rather than waiting for it, so the window below may be built before
    // the bundle has run.
    bridge->loadBundle(*source);
  } else {
    if (errorSink_) {
      errorSink_("No bundle URL present.");
    } else {
      std::cerr << "No bundle URL present." << std::endl;
    }
  }

  if (automaticallyLoadReactNativeWindow_ && moduleName_) {
    auto view = rootViewFactory_.viewWithModuleName(*moduleName_, initialProps_, launchOptions);
    auto controller = createRootViewController();
    setRootView(view, controller);
    auto window = std::make_shared<ui::UIWindow>(nullptr);
    window->setRootViewController(controller);
    setWindow(window);
    window->makeKeyAndVisible();
  }
  return true;
}

std::optional<std::filesystem::path> RCTAppDelegate::sourceURLForBridge(RCTBridge* /*bridge*/) { return bundleURL(); }

std::shared_ptr<ui::UIViewController> RCTAppDelegate::createRootViewController() {
  return std::make_shared<ui::UIViewController>();
}

void RCTAppDelegate::setRootView(const std::shared_ptr<ui::UIView>& rootView,
                                 const std::shared_ptr<ui::UIViewController>& controller) {
  if (controller) controller->setView(rootView);
}

}  // namespace rn
