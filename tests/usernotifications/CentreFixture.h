/*
 * Gives the notification tests a device of their own and turns the centre's callback calls into
 * plain return values. SetUp points the process at an empty folder, stops the clock at kStart and
 * sets the zone; the helpers then hand a completion to the centre and block in await until it
 * answers. The centre is one object shared by the tests of a process, so its faults, delegate and
 * foreground provider are put back between tests. Time moves when a test calls advance.
 */
#pragma once

#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "platform/dispatch/Simulation.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>

namespace centre_test {

inline constexpr double kStart = 1'780'272'000;  // 2026-06-01T00:00:00Z
inline constexpr std::int64_t kStartMs = static_cast<std::int64_t>(kStart) * 1000;
inline constexpr std::int64_t kHourMs = 3'600'000;

// Waits for a completion that the centre gives on its own queue.
template <class T>
T await(const std::function<void(std::function<void(T)>)>& call) {
  // The promise is shared with the completion because await may give up first: an answer that
  // comes after the timeout then still finds a live promise. The completion may run once, since a
  // second set_value throws.
  auto done = std::make_shared<std::promise<T>>();
  auto future = done->get_future();
  call([done](T value) { done->set_value(std::move(value)); });
  if (future.wait_for(patience::kDuration) != std::future_status::ready) {
    ADD_FAILURE() << "no completion";
    // For add this empty value reads as "no error", so the failure recorded above is what marks
    // the test as failed.
    return T{};
  }
  return future.get();
}

// A fresh device directory on a virtual clock, in New York, for each test.
class CentreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("un-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ns::Device::setDirectory(dir_);
    ns::Clock::setVirtual(ns::Date{kStart});
    ASSERT_TRUE(ns::DeviceSettings::set("timeZone", "America/New_York"));
    un::UNUserNotificationCenter::setForegroundProvider([] { return false; });
    centre().faults().reset();
  }
  // Work left by the test is drained while the clock is still virtual, before the folder goes. The
  // waits use EXPECT, not ASSERT, so that a timeout does not skip the rest of the cleanup.
  void TearDown() override {
    centre().faults().reset();
    centre().setDelegate(nullptr);
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    un::UNUserNotificationCenter::setForegroundProvider([] { return false; });
    ns::Clock::useReal();
    // Back on the real clock every virtual date is past: let the centre's timer run now rather
    // than while the process exits.
    EXPECT_TRUE(dispatch::waitUntilIdle(patience::kSeconds));
    std::error_code ec;  // a timer of the centre may still touch the folder
    std::filesystem::remove_all(dir_, ec);
  }

  static un::UNUserNotificationCenter& centre() { return un::UNUserNotificationCenter::current(); }

  // Empty when the centre took the request. Capturing by reference is sound because await runs the
  // lambda before it waits.
  std::optional<ns::Error> add(un::UNNotificationRequest request) {
    return await<std::optional<ns::Error>>(
        [&](auto done) { centre().addNotificationRequest(std::move(request), std::move(done)); });
  }
  std::vector<un::UNNotificationRequest> pending() {
    return await<std::vector<un::UNNotificationRequest>>(
        [](auto done) { centre().getPendingNotificationRequestsWithCompletionHandler(std::move(done)); });
  }
  std::vector<un::UNNotification> delivered() {
    return await<std::vector<un::UNNotification>>(
        [](auto done) { centre().getDeliveredNotificationsWithCompletionHandler(std::move(done)); });
  }
  // The centre answers with two values and await carries one, so they travel as a pair.
  bool authorise(unsigned options = un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionBadge |
                                    un::UNAuthorizationOptionSound) {
    auto answer = await<std::pair<bool, std::optional<ns::Error>>>([&](auto done) {
      centre().requestAuthorizationWithOptions(options, [done](bool granted, std::optional<ns::Error> error) {
        done({granted, std::move(error)});
      });
    });
    EXPECT_FALSE(answer.second);
    return answer.first;
  }
  un::UNNotificationSettings settings() {
    return await<un::UNNotificationSettings>(
        [](auto done) { centre().getNotificationSettingsWithCompletionHandler(std::move(done)); });
  }
  // Lets the centre's queue and the main queue settle.
  void settle() { ASSERT_TRUE(dispatch::waitUntilIdle(patience::kSeconds)); }
  void advance(double seconds) { ASSERT_TRUE(dispatch::advanceClock(seconds)); }

  static un::UNNotificationRequest request(std::string id, un::UNNotificationTriggerPtr trigger = nullptr,
                                           std::string title = "Time to write") {
    un::UNMutableNotificationContent content;
    content.title = std::move(title);
    content.body = "Your diary is waiting";
    return un::UNNotificationRequest::requestWithIdentifier(std::move(id), content, std::move(trigger));
  }
  // A refused interval, such as a repeating one under 60 seconds, fails the test and yields a null
  // trigger.
  static un::UNNotificationTriggerPtr after(double seconds, bool repeats = false) {
    auto t = un::UNTimeIntervalNotificationTrigger::triggerWithTimeInterval(seconds, repeats);
    EXPECT_TRUE(t.ok());
    return t.ok() ? t.value() : nullptr;
  }

  std::filesystem::path dir_;
};

}  // namespace centre_test
