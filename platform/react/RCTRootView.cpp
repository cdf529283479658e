#include "platform/react/RCTRootView.h"

#include "platform/foundation/Log.h"
#include "platform/react/RCTBridge.h"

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
  bridge_->runApplication(moduleName, std::move(props));
  return view;
}

}  // namespace rn
