#include "platform/react/RCTRootView.h"

#include "platform/foundation/Log.h"
#include "platform/react/RCTBridge.h"
#include "platform/react/RCTLinkingManager.h"

namespace rn {

std::shared_ptr<ui::UIView> RCTRootViewFactory::viewWithModuleName(const std::string& moduleName,
                                                                   const std::optional<ns::Value>& initialProperties,
                                                                   const ns::Value& launchOptions) {
  ns::Value props = ns::Value::object();
  if (initialProperties && initialProperties->is_object()) props = *initialProperties;
  props["launchOptions"] = launchOptions.is_object() ? launchOptions : ns::Value::object();
  auto view = std::make_shared<RCTRootView>(moduleName, props);
  if (!bridge_) {
    ns::logf("A root view for %@ was made before React Native started; it stays empty", {moduleName});
    return view;
  }
  // With scenes the bridge starts before the scene brings its launch URL or activity: the linking
  // module answers getInitialURL from the root view's launch options then.
  if (auto linking = std::dynamic_pointer_cast<RCTLinkingManager>(bridge_->moduleForName("LinkingManager"))) {
    if (linking->launchOptions().empty() && launchOptions.is_object()) linking->setLaunchOptions(launchOptions);
  }
  bridge_->runApplication(moduleName, std::move(props));
  return view;
}

}  // namespace rn
