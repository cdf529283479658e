#include "device/Commands.h"

#include "platform/usernotifications/NotificationListing.h"

#include <iostream>

void addNotificationsCommands(CLI::App& app) {
  CLI::App* notifications = app.add_subcommand("notifications", "List what the notification centre holds");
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
}
