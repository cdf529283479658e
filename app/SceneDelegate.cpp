/*
 * Builds the window when a scene connects and passes scene events on to the application delegate.
 * Connecting takes the module name, initial props and root view factory from AppDelegate, so that
 * delegate's launch has to run first. URLs and a quick action that come with the connection are
 * handled once the window is visible, through the same code as later ones. Forwarding URLs and
 * activities works with whatever application delegate is set, whereas connecting and quick actions
 * need it to be an AppDelegate.
 */
#include "app/SceneDelegate.h"

#include "app/AppDelegate.h"
#include "platform/uikit/Constants.h"
#include "platform/uikit/UIApplication.h"

namespace app {
namespace {

// The application delegate is looked up anew each time, as the shared application's delegate.
std::shared_ptr<ui::UIApplicationDelegate> applicationDelegate() {
  return ui::UIApplication::sharedApplication().delegate();
}

}  // namespace

ns::Value SceneDelegate::launchOptions(const ui::UISceneConnectionOptions& connectionOptions) {
  ns::Value options = ns::Value::object();
  if (!connectionOptions.URLContexts.empty()) {
    // Only the first URL's text goes in here; the routing after connection gets every context in
    // the list.
    options[ui::UIApplicationLaunchOptionsURLKey] = connectionOptions.URLContexts.front().URL.absoluteString();
  }
  if (!connectionOptions.userActivities.empty()) {
    const auto& activity = connectionOptions.userActivities.front();
    options[ui::UIApplicationLaunchOptionsUserActivityDictionaryKey] = ns::Value{
        {"UIApplicationLaunchOptionsUserActivityKey", activity.toValue()},
        {ui::UIApplicationLaunchOptionsUserActivityTypeKey, activity.activityType},
    };
  }
  return options;
}

ns::Value SceneDelegate::openURLOptions(const ui::UISceneOpenURLOptions& options) {
  ns::Value result = ns::Value::object();
  if (options.sourceApplication) result[ui::UIApplicationOpenURLOptionsSourceApplicationKey] = *options.sourceApplication;
  // A null annotation leaves its key out, so a key that is present holds a value.
  if (!options.annotation.is_null()) result[ui::UIApplicationOpenURLOptionsAnnotationKey] = options.annotation;
  return result;
}

void SceneDelegate::scene(const std::shared_ptr<ui::UIScene>& scene, const std::shared_ptr<ui::UISceneSession>&,
                          const ui::UISceneConnectionOptions& connectionOptions) {
  // A scene of another kind gets no window.
  auto windowScene = std::dynamic_pointer_cast<ui::UIWindowScene>(scene);
  if (!windowScene) return;
  auto delegate = std::dynamic_pointer_cast<AppDelegate>(applicationDelegate());
  if (!delegate) return;
  // The name is set during AppDelegate's launch. Without it there is no component to show, so no
  // window is made.
  auto moduleName = delegate->moduleName();
  if (!moduleName) return;

  ns::Value options = launchOptions(connectionOptions);
  auto rootView = delegate->rootViewFactory().viewWithModuleName(*moduleName, delegate->initialProps(), options);

  auto window = std::make_shared<ui::UIWindow>(windowScene);
  auto rootViewController = delegate->createRootViewController();
  // The view goes into its controller, and the controller into the window, before the window is
  // shown, so it does not appear empty.
  delegate->setRootView(rootView, rootViewController);
  window->setRootViewController(rootViewController);
  delegate->setWindow(window);
  setWindow(window);
  window->makeKeyAndVisible();

  // A launch URL reaches React Native twice: in the launch options and through the routing.
  if (!connectionOptions.URLContexts.empty()) this->scene(scene, connectionOptions.URLContexts);
  // Comes last, when the window is up and the connection's URLs have been routed.
  if (connectionOptions.shortcutItem) delegate->handleShortcutItem(*connectionOptions.shortcutItem);
}

void SceneDelegate::scene(const std::shared_ptr<ui::UIScene>&, const std::vector<ui::UIOpenURLContext>& URLContexts) {
  for (const auto& context : URLContexts) {
    ns::Value options = openURLOptions(context.options);
    // The delegate is looked up for each URL, and without one that URL is skipped.
    if (auto delegate = applicationDelegate()) {
      (void)delegate->application(ui::UIApplication::sharedApplication(), context.URL, options);
    }
  }
}

void SceneDelegate::scene(const std::shared_ptr<ui::UIScene>&, const ns::UserActivity& userActivity) {
  // The restoration handler passed on does nothing, so objects offered for restoring are ignored.
  if (auto delegate = applicationDelegate()) {
    (void)delegate->application(ui::UIApplication::sharedApplication(), userActivity,
                                [](const std::vector<std::shared_ptr<ui::UIResponder>>&) {});
  }
}

void SceneDelegate::windowScene(const std::shared_ptr<ui::UIWindowScene>&, const ui::UIApplicationShortcutItem& shortcutItem,
                                std::function<void(bool)> completionHandler) {
  auto delegate = std::dynamic_pointer_cast<AppDelegate>(applicationDelegate());
  if (delegate) delegate->handleShortcutItem(shortcutItem);
  // True means the item was handed over, not that a URL was opened, since handleShortcutItem
  // returns nothing.
  if (completionHandler) completionHandler(delegate != nullptr);
}

}  // namespace app
