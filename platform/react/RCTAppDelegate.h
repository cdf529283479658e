#pragma once

#include "platform/foundation/Value.h"
#include "platform/react/RCTBridge.h"
#include "platform/react/RCTRootView.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace rn {

// What the app's generated code gives React Native about third-party modules; nothing here.
class RCTAppDependencyProvider {
 public:
  virtual ~RCTAppDependencyProvider() = default;
};

// Base of the application delegate: starts React Native when the app has finished launching and
// makes root views for the scene delegate.
class RCTAppDelegate : public ui::UIApplicationDelegate {
 public:
  using ui::UIApplicationDelegate::application;

  void setModuleName(std::optional<std::string> name) { moduleName_ = std::move(name); }
  const std::optional<std::string>& moduleName() const { return moduleName_; }
  void setDependencyProvider(std::shared_ptr<RCTAppDependencyProvider> provider) { dependencyProvider_ = std::move(provider); }
  const std::shared_ptr<RCTAppDependencyProvider>& dependencyProvider() const { return dependencyProvider_; }
  void setInitialProps(std::optional<ns::Value> props) { initialProps_ = std::move(props); }
  const std::optional<ns::Value>& initialProps() const { return initialProps_; }
  // On: the launch also makes a window with the root view. Off: the scene delegate does it.
  void setAutomaticallyLoadReactNativeWindow(bool value) { automaticallyLoadReactNativeWindow_ = value; }
  bool automaticallyLoadReactNativeWindow() const { return automaticallyLoadReactNativeWindow_; }

  // application:didFinishLaunchingWithOptions:: starts the bridge with the registered modules and
  // the launch options, runs the bundle of sourceURLForBridge (a missing one goes to the error
  // sink as "No bundle URL present."), and answers true.
  bool application(ui::UIApplication& application, const ns::Value& launchOptions) override;

  virtual std::optional<std::filesystem::path> sourceURLForBridge(RCTBridge* bridge);
  virtual std::optional<std::filesystem::path> bundleURL() { return std::nullopt; }

  RCTRootViewFactory& rootViewFactory() { return rootViewFactory_; }
  virtual std::shared_ptr<ui::UIViewController> createRootViewController();
  virtual void setRootView(const std::shared_ptr<ui::UIView>& rootView, const std::shared_ptr<ui::UIViewController>& controller);

  std::shared_ptr<ui::UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<ui::UIWindow> window) override { window_ = std::move(window); }

  const std::shared_ptr<RCTBridge>& bridge() const { return rootViewFactory_.bridge(); }

  // Where the bridge's console output and JavaScript errors go (the program sets them before
  // launch; by default standard output and standard error).
  void setConsoleSink(ConsoleSink sink) { consoleSink_ = std::move(sink); }
  void setErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }

 private:
  std::optional<std::string> moduleName_;
  std::shared_ptr<RCTAppDependencyProvider> dependencyProvider_;
  std::optional<ns::Value> initialProps_;
  bool automaticallyLoadReactNativeWindow_ = true;
  RCTRootViewFactory rootViewFactory_;
  std::shared_ptr<ui::UIWindow> window_;
  ConsoleSink consoleSink_;
  ErrorSink errorSink_;
};

}  // namespace rn
