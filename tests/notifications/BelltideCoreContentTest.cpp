/*
 * Checks how a notification dictionary becomes system notification content: sound, interruption
 * level, user info, texts, badge and attachments. The dictionary tests pass small literals through
 * one helper and compare fields of the result, mostly from tables whose failure output is the
 * dumped input. The attachment tests add a picture in a temporary device directory, another in the
 * main bundle and a local HTTP server, so that file paths, bundle names and web addresses can each
 * be resolved. They also capture the log, because a failing attachment is left out of the result
 * and reported there.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "tests/foundation/TempDeviceDirectory.h"
#include "tests/net/HttpServer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using un::UNNotificationInterruptionLevel;
using un::UNNotificationSound;

namespace {

// The eight-byte PNG signature plus 64 filler bytes, 72 in all. It starts like a PNG but holds no
// picture data, so nothing here may depend on decoding it.
const std::string kContentPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

// A null trigger means the notification has none; a trigger that is given shows up in the
// content's user info.
un::UNMutableNotificationContent build(const ns::Value& notification, const ns::Value* trigger = nullptr) {
  return BelltideCore::buildNotificationContent(notification, trigger);
}

}  // namespace

TEST(BelltideCoreContent, Sounds) {
  struct Case {
    ns::Value ios;
    // An empty optional means no sound at all, which is a different outcome from the default
    // sound.
    std::optional<UNNotificationSound> sound;
  };
  // A boolean "critical", even false, is enough to give the default sound; without it "sound" must
  // be text, so 3 gives none. "criticalVolume" counts beside a true "critical" and is ignored
  // beside false. Volumes end up between 0 and 1: 1e300 gives 1.0 and -1e300 gives 0.0.
  const std::vector<Case> cases = {
      {ns::Value::object(), std::nullopt},
      {{{"sound", "default"}}, UNNotificationSound::defaultSound()},
      {{{"sound", "chime.wav"}}, UNNotificationSound::soundNamed("chime.wav")},
      {{{"sound", 3}}, std::nullopt},
      {{{"critical", nullptr}, {"sound", "chime.wav"}}, UNNotificationSound::soundNamed("chime.wav")},
      {{{"critical", false}}, UNNotificationSound::defaultSound()},
      {{{"critical", false}, {"criticalVolume", 0.5}}, UNNotificationSound::defaultSound()},
      {{{"critical", false}, {"sound", "chime.wav"}}, UNNotificationSound::soundNamed("chime.wav")},
      {{{"critical", true}}, UNNotificationSound::defaultCriticalSound()},
      {{{"critical", true}, {"criticalVolume", 0.5}}, UNNotificationSound::defaultCriticalSoundWithAudioVolume(0.5f)},
      {{{"critical", true}, {"sound", "default"}, {"criticalVolume", 0.5}},
       UNNotificationSound::defaultCriticalSoundWithAudioVolume(0.5f)},
      {{{"critical", true}, {"sound", "chime.wav"}}, UNNotificationSound::criticalSoundNamed("chime.wav")},
      {{{"critical", true}, {"sound", "chime.wav"}, {"criticalVolume", 0.5}},
       UNNotificationSound::criticalSoundNamed("chime.wav", 0.5f)},
      {{{"critical", true}, {"criticalVolume", 1e300}}, UNNotificationSound::defaultCriticalSoundWithAudioVolume(1.0f)},
      {{{"critical", true}, {"criticalVolume", -1e300}}, UNNotificationSound::defaultCriticalSoundWithAudioVolume(0.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build({{"ios", c.ios}}).sound, c.sound) << c.ios.dump();
  }
}

TEST(BelltideCoreContent, InterruptionLevels) {
  // Names match by exact case, so "Critical" is as unknown as "loud". Unknown names, numbers and
  // null fall back to Active rather than failing.
  const std::vector<std::pair<ns::Value, UNNotificationInterruptionLevel>> cases = {
      {"passive", UNNotificationInterruptionLevel::Passive},
      {"active", UNNotificationInterruptionLevel::Active},
      {"timeSensitive", UNNotificationInterruptionLevel::TimeSensitive},
      {"critical", UNNotificationInterruptionLevel::Critical},
      {"Critical", UNNotificationInterruptionLevel::Active},
      {"loud", UNNotificationInterruptionLevel::Active},
      {2, UNNotificationInterruptionLevel::Active},
      {nullptr, UNNotificationInterruptionLevel::Active},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(build({{"ios", {{"interruptionLevel", level}}}}).interruptionLevel, expected) << level.dump();
  }
}

TEST(BelltideCoreContent, UserInfoLayout) {
  const ns::Value trigger = {{"type", 1}, {"interval", 2}, {"timeUnit", "HOURS"}};
  struct Case {
    ns::Value notification;
    const ns::Value* trigger;
    ns::Value userInfo;
  };
  const ns::Value plain = {{"title", "t"}};
  // The data carries a reserved key of its own, to show which side wins when a real trigger is
  // stored under the same name.
  const ns::Value withData = {{"data", {{"mood", "calm"}, {"__belltide_trigger", "mine"}}}, {"remote", false}};
  const ns::Value wrongData = {{"data", "text"}};
  // Data entries are spread over the top level of the user info, and the whole notification is
  // stored beside them unchanged. With a trigger, its dictionary replaces "mine"; without one,
  // "mine" survives. Data that is text adds nothing, but the notification is still stored.
  const std::vector<Case> cases = {
      {plain, nullptr, {{"__belltide_notification", plain}}},
      {plain, &trigger, {{"__belltide_notification", plain}, {"__belltide_trigger", trigger}}},
      {withData, nullptr, {{"mood", "calm"}, {"__belltide_trigger", "mine"}, {"__belltide_notification", withData}}},
      {withData, &trigger, {{"mood", "calm"}, {"__belltide_trigger", trigger}, {"__belltide_notification", withData}}},
      {wrongData, nullptr, {{"__belltide_notification", wrongData}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(c.notification, c.trigger).userInfo, c.userInfo) << c.notification.dump();
  }
}

TEST(BelltideCoreContent, TextsAndIdentifiers) {
  auto content = build({{"title", "Walk"},
                        {"subtitle", "Evening"},
                        {"body", "Time to log"},
                        {"ios",
                         {{"badgeCount", 4},
                          {"categoryId", "log"},
                          {"launchImageName", "Splash"},
                          {"threadId", "daily"},
                          {"targetContentId", "entry-1"}}}});
  EXPECT_EQ(content.title, "Walk");
  EXPECT_EQ(content.subtitle, "Evening");
  EXPECT_EQ(content.body, "Time to log");
  EXPECT_EQ(content.badge, 4);
  EXPECT_EQ(content.categoryIdentifier, "log");
  EXPECT_EQ(content.launchImageName, "Splash");
  EXPECT_EQ(content.threadIdentifier, "daily");
  EXPECT_EQ(content.targetContentIdentifier, "entry-1");

  // Nulls and values of the wrong kind are not applied.
  auto odd = build({{"title", 5},
                    {"body", nullptr},
                    {"ios", {{"badgeCount", "4"}, {"categoryId", nullptr}, {"launchImageName", nullptr}}}});
  EXPECT_EQ(odd.title, "");
  EXPECT_EQ(odd.body, "");
  // Badge and target content identifier are optionals, so here "not applied" means empty rather
  // than "". The text "4" is not parsed into a number.
  EXPECT_FALSE(odd.badge);
  EXPECT_EQ(odd.categoryIdentifier, "");
  EXPECT_EQ(odd.launchImageName, "");
  EXPECT_FALSE(odd.targetContentIdentifier);

  // A double beyond the integer range must be limited before it is converted, since a plain cast
  // of 1e300 to a 64-bit integer is undefined behaviour.
  EXPECT_EQ(build({{"ios", {{"badgeCount", 1e300}}}}).badge, std::numeric_limits<std::int64_t>::max());
  // Input that is not a dictionary, or whose "ios" is not one, must still give usable content,
  // with the input kept in the user info.
  for (const ns::Value& junk : {ns::Value(nullptr), ns::Value(3), ns::Value::array({1}), ns::Value{{"ios", "x"}}}) {
    auto content2 = build(junk);
    EXPECT_FALSE(content2.sound) << junk.dump();
    EXPECT_TRUE(content2.userInfo.contains("__belltide_notification")) << junk.dump();
  }
}

class BelltideCoreAttachmentTest : public TempDeviceDirectory {
 protected:
  void SetUp() override {
    // The base set-up comes first because the paths below are built on its directory.
    TempDeviceDirectory::SetUp();
    image_ = dir_ / "photo.png";
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a test reads the file.
    std::ofstream(image_, std::ios::binary) << kContentPng;
    // An output stream does not create missing parent directories, so without this the badge
    // picture would silently not be written.
    fs::create_directories(ns::Bundle::main().bundlePath());
    std::ofstream(ns::Bundle::main().bundlePath() / "badge.png", std::ios::binary) << kContentPng;
  }
  fs::path image_;
};

TEST_F(BelltideCoreAttachmentTest, AttachmentsFromEachSourceInOrderWithoutTheFailures) {
  testing_http::Server server([](const std::string& path) {
    testing_http::Reply reply;
    // The body is the same picture for both replies, so the 404 status is the one thing that can
    // reject "/gone.png".
    reply.status = path == "/remote.png" ? 200 : 404;
    reply.body = kContentPng;
    return reply;
  });
  // Three of the eight entries resolve: an absolute path, a download and a name in the bundle. The
  // others fail in different ways, among them a relative path that climbs out of the bundle and an
  // entry that is no dictionary.
  const ns::Value attachments = ns::Value::array({
      {{"id", "missing"}, {"url", (dir_ / "missing.png").string()}},
      {{"id", "file"}, {"url", image_.string()}},
      {{"id", "gone"}, {"url", server.url("/gone.png")}},
      {{"id", "remote"}, {"url", server.url("/remote.png")}},
      {{"id", "bundle"}, {"url", "badge.png"}},
      {{"id", "escape"}, {"url", "../photo.png"}},
      {{"id", "nourl"}},
      "not a dictionary",
  });
  ns::LogCapture log;
  auto content = build({{"ios", {{"attachments", attachments}}}});
  std::vector<std::string> ids;
  for (const auto& a : content.attachments) ids.push_back(a.identifier());
  // Survivors keep the order of the list, and a failure between two of them does not stop the
  // later ones.
  EXPECT_EQ(ids, (std::vector<std::string>{"file", "remote", "bundle"}));
  // Five entries fail but six lines are expected, so the count is not simply one line per failure.
  EXPECT_EQ(log.lines().size(), 6u);
  EXPECT_TRUE(log.contains("BelltideCore: An error occurred whilst trying to resolve an attachment"));
  EXPECT_TRUE(log.contains("BelltideCore: Failed to download attachement with URL"));
  EXPECT_TRUE(log.contains("BelltideCore: Unable to resolve url for attachment:"));
  EXPECT_TRUE(fs::exists(image_)) << "a file attachment is copied, not moved";
  EXPECT_TRUE(fs::exists(ns::Bundle::main().bundlePath() / "badge.png"));
  // This covers both requests: the refused download must not leave a file behind either.
  EXPECT_TRUE(fs::is_empty(ns::cachesDirectory())) << "the centre keeps its own copy of a download";

  // A notification rebuilt for a push never resolves its attachments.
  log.clear();
  // The same list logged six lines above, so an empty log here shows that no entry was even tried.
  auto remote = build({{"remote", true}, {"ios", {{"attachments", attachments}}}});
  EXPECT_TRUE(remote.attachments.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(BelltideCoreAttachmentTest, OptionsReachTheSystemInItsOwnForm) {
  const ns::Value dict = {{"id", "a"},
                          {"url", image_.string()},
                          {"typeHint", "public.png"},
                          {"thumbnailHidden", true},
                          {"thumbnailClippingRect", {{"x", 0}, {"y", 0}, {"width", 0.5}, {"height", 0.5}}},
                          {"thumbnailTime", 2}};
  // "id" and "url" are not options and must not appear. The rectangle changes from x, y, width and
  // height into the system's own dictionary form; the other three values pass through under new
  // keys.
  const ns::Value expected = {
      {un::UNNotificationAttachmentOptionsTypeHintKey, "public.png"},
      {un::UNNotificationAttachmentOptionsThumbnailHiddenKey, true},
      {un::UNNotificationAttachmentOptionsThumbnailClippingRectKey, un::rectDictionaryRepresentation(0, 0, 0.5, 0.5)},
      {un::UNNotificationAttachmentOptionsThumbnailTimeKey, 2},
  };
  EXPECT_EQ(BelltideCoreUtil::attachmentOptionsFromDictionary(dict), expected);
  // A rectangle given as text is dropped instead of parsed, which leaves an empty object rather
  // than null.
  EXPECT_EQ(BelltideCoreUtil::attachmentOptionsFromDictionary({{"url", "x"}, {"thumbnailClippingRect", "0,0,1,1"}}),
            ns::Value::object());
  auto attachment = BelltideCoreUtil::attachmentFromDictionary(dict);
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->options(), expected);
}
