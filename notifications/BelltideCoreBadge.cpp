#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <cstdlib>
#include <limits>

namespace {

// From iOS 16 the badge is set through the notification centre; before, on the application.
bool badgeThroughCentre() { return std::atoi(ns::DeviceSettings::get("osVersion", "17.5").c_str()) >= 16; }

long badgeSum(std::int64_t a, std::int64_t b) {
  long sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<long>::max() : 0;
  return sum;
}

long badgeDifference(std::int64_t a, std::int64_t b) {
  long difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b > 0 ? 0 : std::numeric_limits<long>::max();
  return difference;
}

long badgeFromCount(std::int64_t count) {
  if (count > std::numeric_limits<long>::max()) return std::numeric_limits<long>::max();
  if (count < std::numeric_limits<long>::min()) return std::numeric_limits<long>::min();
  return static_cast<long>(count);
}

// A centre completion that logs a failure with the operation's name and passes it on.
std::function<void(std::optional<ns::Error>)> badgeCompletion(const char* operation, BelltideCore::ErrorBlock block) {
  return [operation, block = std::move(block)](std::optional<ns::Error> error) {
    if (error) ns::logf("BelltideCore: Could not %@: %@", {operation, error->localizedDescription()});
    if (block) block(error);
  };
}

}  // namespace

void BelltideCore::setBadgeCount(std::int64_t count, ErrorBlock block) {
  ui::UIApplication* application = belltideUIApplication();
  if (BelltideCoreUtil::isAppExtension() || application == nullptr) {
    if (block) block(std::nullopt);
    return;
  }
  const long badge = badgeFromCount(count);
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().setBadgeCount(badge, badgeCompletion("setBadgeCount", std::move(block)));
    return;
  }
  application->setApplicationIconBadgeNumber(badge == 0 ? -1 : badge);
  if (block) block(std::nullopt);
}

void BelltideCore::getBadgeCount(CountBlock block) {
  ui::UIApplication* application = belltideUIApplication();
  std::int64_t count = 0;
  if (!BelltideCoreUtil::isAppExtension() && application != nullptr) {
    const long number = application->applicationIconBadgeNumber();
    count = number == -1 ? 0 : number;
  }
  if (block) block(std::nullopt, count);
}

void BelltideCore::incrementBadgeCount(std::int64_t step, ErrorBlock block) {
  ui::UIApplication* application = belltideUIApplication();
  if (BelltideCoreUtil::isAppExtension() || application == nullptr) {
    if (block) block(std::nullopt);
    return;
  }
  auto change = [step](long current) { return current == -1 ? badgeFromCount(step) : badgeSum(current, step); };
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().updateBadgeCount(change, badgeCompletion("incrementBadgeCount", std::move(block)));
    return;
  }
  application->updateApplicationIconBadgeNumber(change);
  if (block) block(std::nullopt);
}

void BelltideCore::decrementBadgeCount(std::int64_t step, ErrorBlock block) {
  ui::UIApplication* application = belltideUIApplication();
  if (BelltideCoreUtil::isAppExtension() || application == nullptr) {
    if (block) block(std::nullopt);
    return;
  }
  // Below zero there is no badge: 0, never a negative count.
  auto change = [step](long current) {
    const long next = badgeDifference(current, step);
    return next < 1 ? 0L : next;
  };
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().updateBadgeCount(change, badgeCompletion("decrementBadgeCount", std::move(block)));
    return;
  }
  application->updateApplicationIconBadgeNumber(change);
  if (block) block(std::nullopt);
}
