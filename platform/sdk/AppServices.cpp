/*
 * Keeps one process-wide flag.
 */
#include "platform/sdk/AppServices.h"

#include "platform/foundation/Log.h"

#include <atomic>

namespace sdk {
namespace {
std::atomic<bool> configured{false};
}

void AppServices::configure() {
  // Sets the flag and reads its old value in one step, so one of two racing calls logs.
  if (configured.exchange(true)) {
    ns::log("App services: the default app is already configured");
  }
}

bool AppServices::isConfigured() { return configured.load(); }

void AppServices::reset() { configured = false; }

}  // namespace sdk
