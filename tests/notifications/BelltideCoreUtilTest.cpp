/*
 * Checks what the BelltideCoreUtil helpers return for given input: the user info entries that are
 * kept, intent identifiers as numbers and as strings, a date in milliseconds, and the message
 * intent built from a notification's values. The filter and identifier checks compare whole
 * results, so an extra entry fails as surely as a missing one. The sender intent tests need files
 * on disk, and the last test swaps the process's main bundle and must put it back.
 */
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Bundle.h"
#include "tests/foundation/TempDeviceDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;

// The near misses fix how exact the match is. "aps" goes but "apsx" and "Aps" stay, so that key is
// matched whole and by case; "gcm.message_id" goes but "gcm" stays, so the dot counts.
// "belltideOptions" goes with "belltide", while the keys starting with "__belltide_" are kept.
TEST(BelltideCoreUserInfo, KeepsOnlyTheAppsOwnEntries) {
  const ns::Value userInfo = {
      {"aps", {{"alert", "hi"}}},
      {"apsx", 1},
      {"gcm.message_id", "m1"},
      {"gcm", "kept: no dot"},
      {"google.c.sender.id", "s1"},
      {"googlex", 2},
      {"belltide", 3},
      {"belltideOptions", {{"a", 1}}},
      {"fcm_options", {{"image", "x"}}},
      {"fcmx", 4},
      {"__belltide_notification", {{"id", "n"}}},
      {"__belltide_trigger", {{"type", 0}}},
      {"mood", "calm"},
      {"Aps", 5},
  };
  const ns::Value expected = {
      {"apsx", 1},
      {"gcm", "kept: no dot"},
      {"googlex", 2},
      {"__belltide_notification", {{"id", "n"}}},
      {"__belltide_trigger", {{"type", 0}}},
      {"mood", "calm"},
      {"Aps", 5},
  };
  EXPECT_EQ(BelltideCoreUtil::parseDataFromUserInfo(userInfo), expected);
  // Input that is not an object, here an array and then null, gives an empty object rather than
  // null.
  EXPECT_EQ(BelltideCoreUtil::parseDataFromUserInfo(ns::Value::array({1, 2})), ns::Value::object());
  EXPECT_EQ(BelltideCoreUtil::parseDataFromUserInfo(nullptr), ns::Value::object());
}

TEST(BelltideCoreIntentIdentifiers, TableBothWays) {
  // Only pairs that map both ways belong here. The start call identifier stands under 25, the
  // number its string gives; 0 and 1 also lead to it but do not come back from it, so the next
  // test covers them.
  const std::vector<std::pair<int, std::string>> table = {
      {25, in::INStartCallIntentIdentifier},
      {2, in::INSearchCallHistoryIntentIdentifier},
      {3, in::INSetAudioSourceInCarIntentIdentifier},
      {4, in::INSetClimateSettingsInCarIntentIdentifier},
      {5, in::INSetDefrosterSettingsInCarIntentIdentifier},
      {6, in::INSetSeatSettingsInCarIntentIdentifier},
      {7, in::INSetProfileInCarIntentIdentifier},
      {8, in::INSaveProfileInCarIntentIdentifier},
      {9, in::INStartWorkoutIntentIdentifier},
      {10, in::INPauseWorkoutIntentIdentifier},
      {11, in::INEndWorkoutIntentIdentifier},
      {12, in::INCancelWorkoutIntentIdentifier},
      {13, in::INResumeWorkoutIntentIdentifier},
      {14, in::INSetRadioStationIntentIdentifier},
      {15, in::INSendMessageIntentIdentifier},
      {16, in::INSearchForMessagesIntentIdentifier},
      {17, in::INSetMessageAttributeIntentIdentifier},
      {18, in::INSendPaymentIntentIdentifier},
      {19, in::INRequestPaymentIntentIdentifier},
      {20, in::INSearchForPhotosIntentIdentifier},
      {21, in::INStartPhotoPlaybackIntentIdentifier},
      {22, in::INListRideOptionsIntentIdentifier},
      {23, in::INRequestRideIntentIdentifier},
      {24, in::INGetRideStatusIntentIdentifier},
  };
  for (const auto& [number, identifier] : table) {
    EXPECT_EQ(BelltideCoreUtil::intentIdentifiersFromStringArray({identifier}), std::vector<int>{number}) << identifier;
    EXPECT_EQ(BelltideCoreUtil::intentIdentifiersFromNumberArray({static_cast<double>(number)}),
              std::vector<std::string>{identifier})
        << number;
  }
}

TEST(BelltideCoreIntentIdentifiers, OrderAliasesAndUnknownEntries) {
  // Strings that match nothing, the empty one included, leave no gap: four entries in, two numbers
  // out, in input order.
  EXPECT_EQ(BelltideCoreUtil::intentIdentifiersFromStringArray(
                {in::INSendMessageIntentIdentifier, "INUnknownIntent", "", in::INStartCallIntentIdentifier}),
            (std::vector<int>{15, 25}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Eleven numbers give four identifiers: 0 and 1 both name the start call intent, and 15.5 is
  // dropped, not cut down to 15. Converting a double that does not fit into an integer is
  // undefined in C++, so NaN, the infinities and 1e300 have to be ruled out before any conversion.
  EXPECT_EQ(BelltideCoreUtil::intentIdentifiersFromNumberArray({0, 1, 15.0, 15.5, -1, 26, 1e300, nan, inf, -inf, 2}),
            (std::vector<std::string>{in::INStartCallIntentIdentifier, in::INStartCallIntentIdentifier,
                                      in::INSendMessageIntentIdentifier, in::INSearchCallHistoryIntentIdentifier}));
}

TEST(BelltideCoreTimestamp, MillisecondsUnrounded) {
  // The fraction has to survive: cutting to whole seconds before multiplying would lose the 250 ms
  // here. Dates before 1970 stay negative.
  EXPECT_DOUBLE_EQ(BelltideCoreUtil::convertToTimestamp(ns::Date{1'700'000'000.25}), 1'700'000'000'250.0);
  EXPECT_DOUBLE_EQ(BelltideCoreUtil::convertToTimestamp(ns::Date{-1.5}), -1500.0);
}

// Puts a file into the main bundle's directory so that the avatar name "ada.png" can be resolved.
// The directory comes first because an ofstream does not create missing parents. The content is no
// real image, as the tests look only at the image's presence and URL.
class BelltideCoreSenderIntentTest : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    TempDeviceDirectory::SetUp();
    fs::create_directories(ns::Bundle::main().bundlePath());
    std::ofstream(ns::Bundle::main().bundlePath() / "ada.png") << "png";
  }
};

TEST_F(BelltideCoreSenderIntentTest, DirectMessageHasTheSenderAndNoRecipients) {
  const ns::Value info = {
      {"conversationId", "c1"},
      {"body", "Hello"},
      {"sender", {{"id", "ada"}, {"displayName", "Ada"}, {"avatar", "ada.png"}}},
  };
  auto intent = BelltideCoreUtil::generateSenderIntentForCommunicationNotification(info);
  ASSERT_TRUE(intent);
  ASSERT_TRUE(intent->sender());
  EXPECT_EQ(intent->sender()->personHandle().value, "ada");
  EXPECT_EQ(intent->sender()->personHandle().type, in::INPersonHandleType::Unknown);
  EXPECT_EQ(intent->sender()->displayName(), "Ada");
  EXPECT_FALSE(intent->sender()->nameComponents());
  ASSERT_TRUE(intent->sender()->image());
  EXPECT_EQ(intent->sender()->image()->url(), fileURLFromPath((ns::Bundle::main().bundlePath() / "ada.png").string()));
  EXPECT_FALSE(intent->recipients());
  EXPECT_FALSE(intent->speakableGroupName());
  EXPECT_EQ(intent->content(), "Hello");
  EXPECT_EQ(intent->conversationIdentifier(), "c1");
  EXPECT_EQ(intent->outgoingMessageType(), in::INOutgoingMessageType::OutgoingMessageText);
  EXPECT_FALSE(intent->serviceName());
  EXPECT_FALSE(intent->attachments());
  EXPECT_FALSE(intent->imageForParameterNamed("speakableGroupName"));
}

TEST_F(BelltideCoreSenderIntentTest, GroupMessageAddsAPlaceholderRecipientAndTheGroupImage) {
  const ns::Value info = {
      {"conversationId", "c2"},
      {"body", "Hi all"},
      {"groupName", "Walkers"},
      {"groupAvatar", "https://example.invalid/group.png"},
      {"sender", {{"id", "bo"}, {"displayName", "Bo"}, {"avatar", "missing.png"}}},
  };
  auto intent = BelltideCoreUtil::generateSenderIntentForCommunicationNotification(info);
  ASSERT_TRUE(intent && intent->sender());
  EXPECT_FALSE(intent->sender()->image()) << "an avatar that cannot be resolved gives no image";
  ASSERT_TRUE(intent->speakableGroupName());
  EXPECT_EQ(intent->speakableGroupName()->spokenPhrase, "Walkers");
  ASSERT_TRUE(intent->recipients());
  ASSERT_EQ(intent->recipients()->size(), 2u);
  EXPECT_EQ((*intent->recipients())[0].personHandle().value, "bo");
  EXPECT_EQ((*intent->recipients())[1].personHandle().value, "placeholderId");
  EXPECT_EQ((*intent->recipients())[1].displayName(), "Bo");
  auto groupImage = intent->imageForParameterNamed("speakableGroupName");
  ASSERT_TRUE(groupImage);
  // Taken as it stands: a group image URL is never downloaded.
  EXPECT_EQ(groupImage->url(), "https://example.invalid/group.png");
  EXPECT_TRUE(intent->isGroup());
}

TEST_F(BelltideCoreSenderIntentTest, ValuesOfTheWrongKindCountAsAbsent) {
  // Each input still gives an intent with a sender. In the last one 7 does not become the handle
  // "7", and false is no group name, so no recipients appear.
  for (const ns::Value& info : {ns::Value(nullptr), ns::Value::array({1}), ns::Value{{"sender", "ada"}},
                                ns::Value{{"sender", {{"id", 7}, {"avatar", 3}}}, {"groupName", false}, {"body", 1}}}) {
    auto intent = BelltideCoreUtil::generateSenderIntentForCommunicationNotification(info);
    ASSERT_TRUE(intent) << info.dump();
    ASSERT_TRUE(intent->sender());
    EXPECT_EQ(intent->sender()->personHandle().value, "");
    EXPECT_FALSE(intent->sender()->image());
    EXPECT_FALSE(intent->recipients());
    EXPECT_FALSE(intent->content());
  }
}

TEST_F(TempDeviceDirectory, AppExtensionIsTheBundleKind) {
  // The main bundle is shared by the whole process, so it is saved here and restored at the end.
  // The checks between are EXPECTs, which let the test reach the restore even when they fail.
  ns::Bundle app = ns::Bundle::main();
  EXPECT_FALSE(BelltideCoreUtil::isAppExtension());
  ns::Bundle::setMain(ns::Bundle::widget());
  EXPECT_TRUE(BelltideCoreUtil::isAppExtension());
  ns::Bundle::setMain(app);
}
