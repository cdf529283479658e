#include "device/Commands.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Device.h"

#include <cstdio>
#include <cstdlib>

#include <iostream>
#include <string>
#include <vector>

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

namespace {

// For a missing or unknown subcommand: which command lacks one and what it offers, and the word
// that was not one of them.
std::string subcommandProblem(CLI::App& app) {
  CLI::App* deepest = &app;
  std::string path = "moodmere-device";
  for (;;) {
    auto chosen = deepest->get_subcommands();
    if (chosen.empty()) break;
    deepest = chosen.front();
    path += " " + deepest->get_name();
  }
  std::string offered;
  for (const CLI::App* sub : deepest->get_subcommands({})) offered += (offered.empty() ? "" : ", ") + sub->get_name();
  std::vector<std::string> extra = app.remaining(true);
  if (!extra.empty()) return "unknown subcommand \"" + extra.front() + "\" of " + path + "; it has " + offered;
  return path + " needs a subcommand: " + offered;
}

// An unusable command line exits with this status, as in every program of the simulated phone.
constexpr int kUsageStatus = 2;

int usageError(CLI::App& app, const CLI::ParseError& e) {
  int status = app.exit(e);
  return status == 0 ? 0 : kUsageStatus;  // --help is no error
}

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
  } catch (const CLI::RequiredError& e) {
    if (std::string(e.what()).find("subcommand") == std::string::npos) return usageError(app, e);
    std::cerr << "moodmere-device: " << subcommandProblem(app) << '\n';
    return kUsageStatus;
  } catch (const CLI::ParseError& e) {
    return usageError(app, e);
  }
  // The stores' worker threads outlive this function: let their work settle, then leave without
  // running static destructors under them.
  dispatch::waitUntilIdle(30);
  std::fflush(nullptr);
  std::cout.flush();
  std::_Exit(0);
}
