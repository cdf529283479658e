#pragma once

#include "platform/react/BridgeModule.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace rn {

// Makes one module instance.
using ModuleFactory = std::function<std::shared_ptr<RCTBridgeModule>()>;

// The modules a program registers before React Native starts (RCTRegisterModule). Registration is
// explicit: the program calls these from main, in the order it wants; nothing relies on static
// initialisation. Registering the same factory list twice is the caller's mistake, not checked.
void registerModule(ModuleFactory factory);

template <class M>
void registerModule() {
  static_assert(std::is_base_of_v<RCTBridgeModule, M>);
  registerModule([] { return std::static_pointer_cast<RCTBridgeModule>(std::make_shared<M>()); });
}

// The registered factories, in registration order.
std::vector<ModuleFactory> registeredModules();
// Forgets every registration (tests).
void clearRegisteredModules();

}  // namespace rn
