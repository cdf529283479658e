#include "device/Commands.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Device.h"

#include <cstdio>
#include <cstdlib>

#include <iostream>

namespace {

using AddCommands = void (*)(CLI::App&);

// Lets "--device" stand anywhere on the line, after the subcommands too.
void fallThroughAll(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->fallthrough();
    fallThroughAll(*sub);
  }
}

// One line per command group.
constexpr AddCommands kCommandGroups[] = {
    addSettingsCommands,
    addDefaultsCommands,
    addHealthCommands,
    addNotificationsCommands,
};

}  // namespace

[[noreturn]] void fail(const std::string& message, int status) {
  throw CLI::RuntimeError(message, status);
}

int main(int argc, char** argv) {
  CLI::App app{"The simulated phone's own tools, working on one device directory."};
  app.require_subcommand(1);
  app.add_option_function<std::string>(
         "--device", [](const std::string& dir) { ns::Device::setDirectory(dir); },
         "Device directory (else $MOODMERE_DEVICE, else ~/.local/share/moodmere/device)")
      ->trigger_on_parse();
  for (AddCommands add : kCommandGroups) add(app);
  fallThroughAll(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    if (*e.what() != '\0') std::cerr << "moodmere-device: " << e.what() << '\n';
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // --help answers 0; an unusable flag or command is 2, as in every program of the phone.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // The stores' worker threads outlive this function: let their work settle, then leave without
  // running static destructors under them.
  dispatch::waitUntilIdle(30);
  std::fflush(nullptr);
  std::cout.flush();
  std::_Exit(0);
}
