#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <optional>

namespace app {

// Installs the app into the device directory as installing it on a phone does. The payload is a
// folder built beside the program ("Payload": Moodmere.app/ with main.jsbundle, Glowtally.appex/
// with the widget's resources, ...); every file in it is copied to <device>/Applications/ when it
// is missing there or differs, so a second install changes nothing and a newer program replaces
// what an older one installed. A development bundle, when given, becomes the app's main.jsbundle
// for this run (the next install without one puts the shipped bundle back). Each file is put in
// place whole (written beside it, then renamed), and the bundle installed stays open for this
// process, which runs it even where another process installs its own meanwhile.
ns::Status installApp(const std::filesystem::path& payload,
                      const std::optional<std::filesystem::path>& developmentBundle = std::nullopt);

// The payload folder beside the running program.
std::filesystem::path payloadDirectory();

}  // namespace app
