/*
 * Keeps the process-wide list of module factories behind a mutex, for a launch to copy and run.
 */
#include "platform/react/ModuleRegistry.h"

#include <mutex>

namespace rn {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<ModuleFactory> factories;
};

Registry& registry() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* r = new Registry();
  return *r;
}

}  // namespace

void registerModule(ModuleFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factories.push_back(std::move(factory));
}

std::vector<ModuleFactory> registeredModules() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Copied under the lock, so factories run without holding it.
  return r.factories;
}

void clearRegisteredModules() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factories.clear();
}

}  // namespace rn
