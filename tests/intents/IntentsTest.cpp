/*
 * Tests that people, message intents and images keep their content when turned into stored values
 * and back, and that donating an interaction records it on the device. The value tests need no
 * setup. The donation tests run on a fixture that points the device at a temporary directory and
 * clears the injected failure, both of which are process-wide state. They donate through a helper
 * that blocks until the completion has run, so the records can be read straight afterwards.
 */
#include "platform/dispatch/Queue.h"
#include "tests/support/Patience.h"
#include "platform/foundation/Device.h"
#include "platform/intents/INInteraction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <unistd.h>

namespace {

class TempDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart, and the test name
    // separates tests within one process. Whatever an earlier run left under the same name is
    // removed before the device is pointed there.
    dir_ = std::filesystem::temp_directory_path() /
           ("intents-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    ns::Device::setDirectory(dir_);
    in::INInteraction::setDonationFailure(std::nullopt);
  }
  void TearDown() override {
    // A test that injects a failure may return early from an ASSERT before clearing it. TearDown
    // still runs then, so later tests do not inherit the failure.
    in::INInteraction::setDonationFailure(std::nullopt);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// The name goes in as the display name and the name components stay empty, so displayName() does
// not have to fall back.
in::INPerson person(std::string id, std::optional<std::string> name, std::shared_ptr<in::INImage> image = nullptr) {
  return in::INPerson(in::INPersonHandle{std::move(id)}, std::nullopt, std::move(name), std::move(image), std::nullopt,
                      std::nullopt);
}

// The sender is also the first recipient, and the second recipient shares the display name but has
// another handle, so the two can be told apart only by handle. The group image is stored under a
// parameter name, and the round-trip test must ask for it by that same name.
std::shared_ptr<in::INSendMessageIntent> groupMessage() {
  auto sender = person("alice@example.com", "Alice", in::INImage::imageWithURL("/tmp/alice.png"));
  auto intent = std::make_shared<in::INSendMessageIntent>(
      std::vector<in::INPerson>{sender, person("placeholderId", "Alice")},
      in::INOutgoingMessageType::OutgoingMessageText, "See you at 6", in::INSpeakableString{"Climbing crew"}, "conv-7",
      std::nullopt, sender, std::nullopt);
  intent->setImage(in::INImage::imageWithURL("https://example.com/group.png"), "speakableGroupName");
  return intent;
}

TEST(INPerson, DisplayNameFallsBackToNameThenHandle) {
  struct Case {
    std::optional<std::string> displayName;
    std::optional<in::INPersonNameComponents> components;
    std::string expected;
  };
  // Each row takes away the source that won before it: the display name, then given and family
  // name joined by a space, then the nickname. Components that are present but empty count as
  // absent, so the handle's value is used.
  const std::vector<Case> cases = {
      {"Shown", in::INPersonNameComponents{"Given", "Family", std::nullopt}, "Shown"},
      {std::nullopt, in::INPersonNameComponents{"Given", "Family", std::nullopt}, "Given Family"},
      {std::nullopt, in::INPersonNameComponents{std::nullopt, std::nullopt, "Nick"}, "Nick"},
      {std::nullopt, in::INPersonNameComponents{}, "+15550100"},
      {std::nullopt, std::nullopt, "+15550100"},
  };
  for (const auto& c : cases) {
    in::INPerson p(in::INPersonHandle{"+15550100", in::INPersonHandleType::PhoneNumber}, c.components, c.displayName,
                   nullptr, std::nullopt, std::nullopt);
    EXPECT_EQ(p.displayName(), c.expected);
  }
}

TEST(INSendMessageIntent, SurvivesARoundTripThroughItsRecord) {
  auto intent = groupMessage();
  auto back = in::INSendMessageIntent::fromValue(intent->toValue());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->identifier(), in::INSendMessageIntentIdentifier);
  ASSERT_TRUE(back->recipients());
  ASSERT_EQ(back->recipients()->size(), 2u);
  EXPECT_EQ((*back->recipients())[1].personHandle().value, "placeholderId");
  EXPECT_EQ(back->outgoingMessageType(), in::INOutgoingMessageType::OutgoingMessageText);
  EXPECT_EQ(back->content(), "See you at 6");
  ASSERT_TRUE(back->speakableGroupName());
  EXPECT_EQ(back->speakableGroupName()->spokenPhrase, "Climbing crew");
  EXPECT_EQ(back->conversationIdentifier(), "conv-7");
  EXPECT_FALSE(back->serviceName());
  ASSERT_TRUE(back->sender());
  EXPECT_EQ(back->sender()->displayName(), "Alice");
  ASSERT_TRUE(back->sender()->image());
  EXPECT_EQ(back->sender()->image()->url(), "/tmp/alice.png");
  auto groupImage = back->imageForParameterNamed("speakableGroupName");
  ASSERT_TRUE(groupImage);
  EXPECT_EQ(groupImage->url(), "https://example.com/group.png");
  EXPECT_TRUE(back->isGroup());
  // Comparing whole records catches differences in fields not checked above. It cannot notice a
  // field that toValue() itself leaves out, which is why the fields are also checked one by one.
  EXPECT_EQ(back->toValue(), intent->toValue());
}

TEST(INSendMessageIntent, RefusesRecordsOfOtherKinds) {
  // A record with another identifier, an array and a null value each give an empty result instead
  // of a partly filled intent.
  EXPECT_FALSE(in::INSendMessageIntent::fromValue(ns::Value{{"identifier", "INStartCallIntent"}}));
  EXPECT_FALSE(in::INSendMessageIntent::fromValue(ns::Value::array()));
  EXPECT_FALSE(in::INSendMessageIntent::fromValue(ns::Value()));
}

TEST(INImage, ImageDataSurvivesEvenWithZeroBytes) {
  // The explicit length is needed: built from the literal alone, the string would end at the zero
  // byte and hold four bytes instead of six.
  std::string bytes("\x89PNG\0\x01", 6);
  auto back = in::INImage::fromValue(in::INImage::imageWithImageData(bytes)->toValue());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->imageData(), bytes);
}

// The completion owns the promise it settles, so a late one after a timed-out wait lands in live memory.
std::optional<ns::Error> donate(const in::INInteraction& interaction) {
  // A promise can only be moved, so holding it through a shared pointer keeps the completion
  // lambda copyable.
  auto done = std::make_shared<std::promise<std::pair<std::optional<ns::Error>, bool>>>();
  auto future = done->get_future();
  interaction.donateInteractionWithCompletion([done](std::optional<ns::Error> error) {
    // The queue label has to be read inside the completion, because it depends on where the code
    // is running. It travels with the error so that the check happens on the test's own thread.
    done->set_value({error, dispatch::currentQueueLabel() == "in.INInteraction.donations"});
  });
  if (future.wait_for(patience::kDuration) != std::future_status::ready) {
    ADD_FAILURE() << "the donation never completed";
    // Returning an error rather than nothing keeps a timeout from looking like a successful
    // donation to the caller.
    return ns::Error::make("IntentsTest", 0, "no answer");
  }
  auto [error, onQueue] = future.get();
  EXPECT_TRUE(onQueue);
  return error;
}

TEST_F(TempDevice, DonationsAreRecordedInTheDeviceDirectory) {
  in::INInteraction interaction(groupMessage());
  interaction.setDirection(in::INInteractionDirection::Incoming);
  EXPECT_FALSE(donate(interaction));
  // Donating the same interaction again adds a second record; nothing is merged by identifier.
  EXPECT_FALSE(donate(interaction));
  auto records = in::INInteraction::donatedInteractions();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["direction"], 2);
  EXPECT_EQ(records[0]["identifier"], interaction.identifier());
  EXPECT_EQ(records[0]["intent"]["conversationIdentifier"], "conv-7");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Intents" / "donations.jsonl"));

  auto deleted = std::make_shared<std::promise<void>>();
  auto deletedFuture = deleted->get_future();
  in::INInteraction::deleteAllInteractionsWithCompletion([deleted](auto) { deleted->set_value(); });
  // The records are read only after the deletion has reported back, as an earlier read could still
  // find them.
  ASSERT_EQ(deletedFuture.wait_for(patience::kDuration), std::future_status::ready);
  EXPECT_TRUE(in::INInteraction::donatedInteractions().empty());
}

TEST_F(TempDevice, FailedDonationsRecordNothing) {
  in::INInteraction::setDonationFailure(ns::Error::make("TestDomain", 42, "no donations today"));
  auto error = donate(in::INInteraction(groupMessage()));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "TestDomain");
  EXPECT_EQ(error->code, 42);
  // The injected failure has to be cleared first, or the next donation could fail because of it
  // and not because its intent is null.
  in::INInteraction::setDonationFailure(std::nullopt);

  auto noIntent = donate(in::INInteraction(nullptr));
  ASSERT_TRUE(noIntent);
  EXPECT_EQ(noIntent->domain, in::INIntentErrorDomain);
  EXPECT_EQ(noIntent->code, in::INIntentErrorDonatingInteraction);
  // Covers both attempts: neither the injected failure nor the null intent may leave a record
  // behind.
  EXPECT_TRUE(in::INInteraction::donatedInteractions().empty());
}

}  // namespace
