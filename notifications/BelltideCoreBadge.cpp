/*
 * Reads and changes the application's badge count, keeping what it writes between 0 and
 * kBadgeCountMax. Changes go through the notification centre from iOS 16 and through the
 * application object before that, while reads always ask the application. In an app extension, or
 * without an application, a change does nothing and reports success, and a read answers 0.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// From iOS 16 the badge is set through the notification centre; before, on the application.
bool badgeThroughCentre() { return std::atoi(ns::DeviceSettings::get("osVersion", "17.5").c_str()) >= 16; }

// Held within what the module accepts, so a count read back can always be set again.
long badgeInRange(std::int64_t count) {
  // Clamped before the cast, so the value fits even a 32-bit long: -5 becomes 0 and 3000000000
  // becomes 2147483647.
  return static_cast<long>(std::clamp<std::int64_t>(count, 0, BelltideCore::kBadgeCountMax));
}

// A negative step lowers the count: 5 and -8 sum to -3, held at 0. If the 64-bit sum itself
// overflows, the sign of the step tells which end was passed, so a huge positive step gives the
// maximum.
long badgeSum(long current, std::int64_t step) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(std::int64_t{current}, step, &sum)) return step > 0 ? badgeInRange(BelltideCore::kBadgeCountMax) : 0;
  return badgeInRange(sum);
}

// Mirror of badgeSum with the ends swapped: 3 less 5 is -2, held at 0, while a step of -2 raises 3
// to 5. Negating the step and adding would not do, as the lowest 64-bit value has no positive
// counterpart.
long badgeDifference(long current, std::int64_t step) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(std::int64_t{current}, step, &difference)) return step > 0 ? 0 : badgeInRange(BelltideCore::kBadgeCountMax);
  return badgeInRange(difference);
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
  const long badge = badgeInRange(count);
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().setBadgeCount(badge, badgeCompletion("setBadgeCount", std::move(block)));
    return;
  }
  // On this path zero is stored as -1, which getBadgeCount turns back into 0; the two must change
  // together.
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
  // A stored -1 stands for no badge, so counting starts from 0: a step of 3 gives 3, not 2.
  auto change = [step](long current) { return current == -1 ? badgeInRange(step) : badgeSum(current, step); };
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().updateBadgeCount(change, badgeCompletion("incrementBadgeCount", std::move(block)));
    return;
  }
  // The application reports no error here, so the block is answered with success at once.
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
  auto change = [step](long current) { return badgeDifference(current, step); };
  if (badgeThroughCentre()) {
    un::UNUserNotificationCenter::current().updateBadgeCount(change, badgeCompletion("decrementBadgeCount", std::move(block)));
    return;
  }
  application->updateApplicationIconBadgeNumber(change);
  if (block) block(std::nullopt);
}
