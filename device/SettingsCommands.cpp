/*
 * Adds the settings command group over ns::DeviceSettings. The reading subcommands load the whole
 * set through readSettings and print from it, while the changing ones pass a single key on.
 * Failures go to fail(), which throws out of the parse.
 */
#include "device/Commands.h"

#include "platform/foundation/Device.h"

#include <iostream>

namespace {

ns::Value readSettings() {
  auto settings = ns::DeviceSettings::read();
  if (!settings) fail(settings.error().localizedDescription());
  return std::move(*settings);
}

}  // namespace

void addSettingsCommands(CLI::App& app) {
  CLI::App* settings = app.add_subcommand("settings", "Read and change the device settings");
  settings->require_subcommand(1);

  settings->add_subcommand("list", "Print every setting as JSON")->callback([] {
    std::cout << readSettings().dump(2) << '\n';
  });

  // Shared by get, set and remove, which works because exactly one subcommand runs per command
  // line. The callbacks hold the pointers, so the strings outlive this function.
  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();

  CLI::App* get = settings->add_subcommand("get", "Print one setting");
  get->add_option("KEY", *key)->required();
  get->callback([key] {
    ns::Value all = readSettings();
    auto found = all.find(*key);
    // A key stored as null counts as absent.
    if (found == all.end() || found->is_null()) fail("no setting " + *key);
    // Text is printed bare, without JSON quotes; other values are printed as JSON.
    std::cout << (found->is_string() ? found->get<std::string>() : found->dump()) << '\n';
  });

  CLI::App* set = settings->add_subcommand("set", "Change one setting");
  set->add_option("KEY", *key)->required();
  set->add_option("VALUE", *value)->required();
  set->callback([key, value] {
    auto status = ns::DeviceSettings::set(*key, ns::DeviceSettings::valueFromText(*key, *value));
    if (!status) fail(status.error().localizedDescription());
  });

  CLI::App* remove = settings->add_subcommand("remove", "Remove one setting (its default applies again)");
  remove->add_option("KEY", *key)->required();
  remove->callback([key] {
    auto status = ns::DeviceSettings::remove(*key);
    if (!status) fail(status.error().localizedDescription());
  });
}
