/*
 * Registers handlers that turn typed words into calls on the shared notification centre. Each
 * handler checks its words first and answers a bad count with a usage error, so the centre is not
 * asked about a missing identifier. Listings go to standard output and the note about a hidden
 * push to standard error, which keeps the JSON separate. Besides the commands, one step delivers
 * what is due at install and another passes on the tap that launched the app.
 */
#include "platform/usernotifications/SimulatorCommands.h"

#include "platform/uikit/Simulator.h"
#include "platform/usernotifications/NotificationListing.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

namespace un {
namespace {

ns::Error usage(const std::string& text) { return ns::Error::make("MoodmereSimulator", 2, "usage: " + text); }

ns::Status tap(const ui::simulator::CommandLine& command) {
  if (command.words.empty()) return usage("tap ID [ACTION [TEXT]]");
  // The action defaults to a plain tap. Words from the third on form the reply: "tap n1 REPLY on
  // my way" sends the action REPLY with the text "on my way". Without a third word the text stays
  // unset, which is not the same as an empty reply.
  std::string action = command.words.size() > 1 ? command.words[1] : UNNotificationDefaultActionIdentifier;
  std::optional<std::string> text;
  if (command.words.size() > 2) text = command.rest(2);
  return UNUserNotificationCenter::current().respondToNotification(command.words[0], action, text);
}

ns::Status dismiss(const ui::simulator::CommandLine& command) {
  // Extra words are refused here, unlike in tap, because a dismissal carries neither an action
  // name nor a text.
  if (command.words.size() != 1) return usage("dismiss ID");
  return UNUserNotificationCenter::current().respondToNotification(command.words[0],
                                                                  UNNotificationDismissActionIdentifier);
}

// Why a push is not shown, or nothing when the user allows notifications.
std::optional<std::string> pushNotShownReason() {
  // The handler shares ownership of the promise because the wait below can give up first. A
  // handler that runs late then still has a promise to set, where one on this stack would be gone.
  auto answered = std::make_shared<std::promise<UNAuthorizationStatus>>();
  auto status = answered->get_future();
  UNUserNotificationCenter::current().getNotificationSettingsWithCompletionHandler(
      [answered](UNNotificationSettings settings) { answered->set_value(settings.authorizationStatus); });
  // No answer within ten seconds counts as no reason, so the push goes ahead without a note
  // instead of blocking the command for good.
  if (status.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
  switch (status.get()) {
    case UNAuthorizationStatus::NotDetermined:
      return "the app has not asked for permission to show notifications (moodmere-device notifications allow "
             "turns them on)";
    case UNAuthorizationStatus::Denied:
      return "notifications are turned off for the app (moodmere-device notifications allow turns them on)";
    default: return std::nullopt;
  }
}

ns::Status push(const ui::simulator::CommandLine& command) {
  if (command.words.empty()) return usage("push ID [TITLE]");
  UNNotificationContent content;
  if (command.words.size() > 1) content.title = command.rest(1);
  // A push the user will never see says so, rather than vanishing.
  if (auto reason = pushNotShownReason()) {
    std::cerr << "Push notification " << command.words[0] << " is not shown: " << *reason << std::endl;
  }
  // The push is handed over even when a reason was printed: the note only informs, and the
  // command's status is whatever the centre returns.
  return UNUserNotificationCenter::current().receiveRemoteNotification(command.words[0], std::move(content));
}

ns::Status list(const ui::simulator::CommandLine& command) {
  // The badge is handled apart from the listings because it prints a bare number, not a JSON
  // array.
  if (command.words.size() == 1 && command.words[0] == "badge") {
    auto badge = listing::badge();
    if (!badge) return badge.error();
    std::cout << *badge << std::endl;
    return {};
  }
  if (command.words.size() != 1 || (command.words[0] != "pending" && command.words[0] != "delivered")) {
    return usage("notifications pending|delivered|badge");
  }
  // The check above lets only two words through, so anything other than pending means delivered
  // here.
  auto listing = command.words[0] == "pending" ? listing::pending() : listing::delivered();
  if (!listing) return listing.error();
  std::cout << listing->dump() << std::endl;
  return {};
}

}  // namespace

void addSimulatorCommands() {
  ui::simulator::addCommand("tap", "tap ID [ACTION [TEXT]]", tap);
  ui::simulator::addCommand("dismiss", "dismiss ID", dismiss);
  ui::simulator::addCommand("push", "push ID [TITLE]", push);
  ui::simulator::addCommand("notifications", "notifications pending|delivered|badge", list);
  // Launched by a tap on a delivered notification: the app hears of it as soon as it has
  // finished launching.
  ui::simulator::addLaunchStep([](const ui::simulator::LaunchArguments& arguments) -> ns::Status {
    // A launch without a tap succeeds with nothing to do. With one, a missing action again stands
    // for the plain tap.
    if (!arguments.tapIdentifier) return {};
    return UNUserNotificationCenter::current().respondToNotificationAtLaunch(
        *arguments.tapIdentifier, arguments.tapAction.value_or(UNNotificationDefaultActionIdentifier), arguments.tapText);
  });
  // Once the device is known, what came due while the app was not running is delivered and the
  // next trigger waits on the clock.
  ui::simulator::addInstallStep([](const ui::simulator::LaunchArguments&) {
    UNUserNotificationCenter::current().deliverDueNotifications();
    return ns::Status();
  });
}

}  // namespace un
