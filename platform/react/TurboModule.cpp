/*
 * Looks up a binding's method by exact JavaScript name; the first match wins.
 */
#include "platform/react/TurboModule.h"

namespace rn {

const TurboMethod* TurboModule::find(std::string_view jsName) const {
  for (const auto& m : methods_) {
    if (m.jsName == jsName) return &m;
  }
  return nullptr;
}

}  // namespace rn
