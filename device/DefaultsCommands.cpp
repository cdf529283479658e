/*
 * Adds the defaults command group, which prints or changes preferences suites from the command
 * line. Each action opens its suite by name when it runs; dump and get then read and print, while
 * set and remove change the store and write it out before they return. A failure at a checked step
 * ends the program through fail.
 */
#include "device/Commands.h"

#include "platform/foundation/UserDefaults.h"

#include <iostream>

namespace {

// "standard" names the app's standard preferences; anything else is a suite name. Why one cannot be
// opened is said, as is a read that fails.
std::shared_ptr<ns::UserDefaults> openSuite(const std::string& name) {
  auto defaults = ns::UserDefaults::openSuite(name);
  // fail does not return, so the line below is reached only with an open suite.
  if (!defaults) fail("cannot open preferences suite " + name + ": " + defaults.error().localizedDescription());
  return std::move(*defaults);
}

// Strings print as they are; other values as JSON (data as base64, dates as seconds since 1970).
void printValue(const ns::PropertyList& value) {
  if (const auto* text = value.string()) {
    std::cout << *text << '\n';
  } else {
    std::cout << value.toValue().dump(2) << '\n';
  }
}

}  // namespace

void addDefaultsCommands(CLI::App& app) {
  CLI::App* defaults = app.add_subcommand("defaults", "Read and change preferences suites");
  defaults->require_subcommand(1);
  // The options write into these strings during parsing, and the actions run after this function
  // has returned, so the callbacks share ownership of them. The subcommands can use the same three
  // because exactly one is required per run.
  auto suite = std::make_shared<std::string>();
  auto key = std::make_shared<std::string>();
  auto value = std::make_shared<std::string>();

  CLI::App* dump = defaults->add_subcommand("dump", "Print a whole suite as JSON");
  dump->add_option("SUITE", *suite)->required();
  dump->callback([suite] {
    auto all = openSuite(*suite)->readDictionary();
    if (!all) fail(all.error().localizedDescription());
    std::cout << ns::PropertyList(std::move(*all)).toValue().dump(2) << '\n';
  });

  CLI::App* get = defaults->add_subcommand("get", "Print one value");
  get->add_option("SUITE", *suite)->required();
  get->add_option("KEY", *key)->required();
  get->callback([suite, key] {
    auto found = openSuite(*suite)->readObject(*key);
    if (!found) fail(found.error().localizedDescription());
    // There are two layers: an error above means the read failed, while an empty result here means
    // the key has no value.
    if (!*found) fail("no value for " + *key + " in " + *suite);
    printValue(**found);
  });

  CLI::App* set = defaults->add_subcommand("set", "Store a string value");
  set->add_option("SUITE", *suite)->required();
  set->add_option("KEY", *key)->required();
  set->add_option("VALUE", *value)->required();
  set->callback([suite, key, value] {
    auto store = openSuite(*suite);
    store->setString(*key, *value);
    // The change counts as stored only once writePending succeeds, so its failure is what the user
    // is told.
    if (auto s = store->writePending(); !s) fail("could not write " + *key + " to " + *suite + ": " + s.error().localizedDescription());
  });

  CLI::App* remove = defaults->add_subcommand("remove", "Remove one value");
  remove->add_option("SUITE", *suite)->required();
  remove->add_option("KEY", *key)->required();
  remove->callback([suite, key] {
    auto store = openSuite(*suite);
    // The key is not looked up first, so unlike get this has no message of its own for a missing
    // one.
    store->removeObjectForKey(*key);
    if (auto s = store->writePending(); !s) fail("could not remove " + *key + " from " + *suite + ": " + s.error().localizedDescription());
  });
}
