/*
 * Adds the notifications command group, whose subcommands either print what the notification
 * centre holds or switch the app's notifications. The callbacks run while main parses the command
 * line. Each checks its result first and hands a failure to fail(), which throws, so standard
 * output gets a complete answer or nothing.
 */
#include "device/Commands.h"

#include "platform/usernotifications/NotificationListing.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <iostream>

void addNotificationsCommands(CLI::App& app) {
  CLI::App* notifications =
      app.add_subcommand("notifications", "List what the notification centre holds; turn the app's notifications on or off");
  notifications->require_subcommand(1);
  notifications->add_subcommand("pending", "Print the pending requests as JSON, soonest first")->callback([] {
    auto listing = un::listing::pending();
    if (!listing) fail(listing.error().localizedDescription());
    std::cout << listing->dump(2) << '\n';
  });
  notifications->add_subcommand("delivered", "Print the delivered notifications as JSON, oldest first")->callback([] {
    auto listing = un::listing::delivered();
    if (!listing) fail(listing.error().localizedDescription());
    std::cout << listing->dump(2) << '\n';
  });
  notifications->add_subcommand("badge", "Print the number on the app's icon (0: no badge)")->callback([] {
    auto badge = un::listing::badge();
    if (!badge) fail(badge.error().localizedDescription());
    std::cout << *badge << '\n';
  });
  // The switch in the phone's Settings: on authorises badge, sound and alert; off denies.
  for (bool allowed : {true, false}) {
    // The callback runs after this loop has ended, so allowed is captured by value: the allow
    // subcommand keeps true and deny keeps false. A reference would point at a variable that no
    // longer exists.
    notifications->add_subcommand(allowed ? "allow" : "deny", allowed ? "Turn the app's notifications on" : "Turn the app's notifications off")
        ->callback([allowed] {
          auto status = un::UNUserNotificationCenter::current().setNotificationsAllowedInSettings(allowed);
          if (!status) fail(status.error().localizedDescription());
        });
  }
}
