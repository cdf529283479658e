#pragma once

#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <optional>
#include <string>

namespace rn {

class RCTBridge;

// The view React Native draws a registered component into. Here it runs the component function
// once, with its properties, as soon as the bridge has run the bundle.
class RCTRootView : public ui::UIView {
 public:
  RCTRootView(std::string moduleName, ns::Value properties) : moduleName_(std::move(moduleName)), properties_(std::move(properties)) {}
  const std::string& moduleName() const { return moduleName_; }
  const ns::Value& appProperties() const { return properties_; }

 private:
  std::string moduleName_;
  ns::Value properties_;
};

// Makes root views for one bridge (the app delegate's rootViewFactory).
class RCTRootViewFactory {
 public:
  void setBridge(std::shared_ptr<RCTBridge> bridge) { bridge_ = std::move(bridge); }
  const std::shared_ptr<RCTBridge>& bridge() const { return bridge_; }

  // viewWithModuleName:initialProperties:launchOptions:. The component gets the initial
  // properties' entries and "launchOptions" (an object, never null). Without a running bridge the
  // view shows nothing and a log line says so.
  std::shared_ptr<ui::UIView> viewWithModuleName(const std::string& moduleName,
                                                 const std::optional<ns::Value>& initialProperties,
                                                 const ns::Value& launchOptions);

 private:
  std::shared_ptr<RCTBridge> bridge_;
};

}  // namespace rn
