#include "device/Commands.h"

#include "platform/foundation/Device.h"

#include <iostream>

namespace {

// "true" and "false" are stored as booleans, everything else as text.
ns::Value settingFromText(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return text;
}

}  // namespace

void addSettingsCommands(CLI::App& app) {
  CLI::App* settings = app.add_subcommand("settings", "Read and change the device settings");
  settings->require_subcommand(1);

  settings->add_subcommand("list", "Print every setting as JSON")->callback([] {
    std::cout << ns::DeviceSettings::all().dump(2) << '\n';
  });

  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();

  CLI::App* get = settings->add_subcommand("get", "Print one setting");
  get->add_option("KEY", *key)->required();
  get->callback([key] {
    auto found = ns::DeviceSettings::get(*key);
    if (!found) fail("no setting " + *key);
    std::cout << *found << '\n';
  });

  CLI::App* set = settings->add_subcommand("set", "Change one setting");
  set->add_option("KEY", *key)->required();
  set->add_option("VALUE", *value)->required();
  set->callback([key, value] {
    auto status = ns::DeviceSettings::set(*key, settingFromText(*value));
    if (!status) fail(status.error().localizedDescription());
  });

  CLI::App* remove = settings->add_subcommand("remove", "Remove one setting (its default applies again)");
  remove->add_option("KEY", *key)->required();
  remove->callback([key] {
    auto status = ns::DeviceSettings::remove(*key);
    if (!status) fail(status.error().localizedDescription());
  });
}
