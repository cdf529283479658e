/*
 * Turns a loosely typed notification description into content the notification centre can show.
 * buildNotificationContent reads the general fields from the top level and the platform ones from
 * the nested "ios" object, and embeds the whole description in userInfo so that it travels with
 * the content. An absent text or badge field leaves the content's own default in place, so partial
 * input still gives a result. The choice of sound is a separate step because the critical flag,
 * the name and the volume depend on one another.
 */
#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

struct InterruptionLevelRow {
  std::string_view name;
  un::UNNotificationInterruptionLevel level;
};

constexpr std::array<InterruptionLevelRow, 4> kInterruptionLevels{{
    {"passive", un::UNNotificationInterruptionLevel::Passive},
    {"active", un::UNNotificationInterruptionLevel::Active},
    {"timeSensitive", un::UNNotificationInterruptionLevel::TimeSensitive},
    {"critical", un::UNNotificationInterruptionLevel::Critical},
}};

// A volume as the sound takes it: within 0...1 before it becomes a float, so no double is ever
// out of a float's range. NaN stays NaN, which the sound reads as full volume.
float soundVolume(double volume) { return std::isnan(volume) ? static_cast<float>(volume) : static_cast<float>(std::clamp(volume, 0.0, 1.0)); }

// The presence of "critical", not its value, selects the first branch. With "critical": false and
// no "sound", the name falls back to "default" and the default sound is used; with neither key the
// content gets no sound. "criticalVolume" counts only when "critical" is true: {"critical": true,
// "criticalVolume": 3} gives the default critical sound at volume 1.
std::optional<un::UNNotificationSound> soundFrom(const ns::Value& ios) {
  const auto name = ns::readString(ios, "sound");
  if (const auto critical = ns::readBool(ios, "critical")) {
    const std::string soundName = name.value_or("default");
    const auto volume = ns::readNumber(ios, "criticalVolume");
    if (soundName == "default") {
      if (!*critical) return un::UNNotificationSound::defaultSound();
      return volume ? un::UNNotificationSound::defaultCriticalSoundWithAudioVolume(soundVolume(*volume))
                    : un::UNNotificationSound::defaultCriticalSound();
    }
    if (!*critical) return un::UNNotificationSound::soundNamed(soundName);
    return volume ? un::UNNotificationSound::criticalSoundNamed(soundName, soundVolume(*volume))
                  : un::UNNotificationSound::criticalSoundNamed(soundName);
  }
  if (!name) return std::nullopt;
  if (*name == "default") return un::UNNotificationSound::defaultSound();
  return un::UNNotificationSound::soundNamed(*name);
}

}  // namespace

un::UNMutableNotificationContent BelltideCore::buildNotificationContent(const ns::Value& notification,
                                                                        const ns::Value* trigger) {
  // Static and const because source and ios may both refer to it: a description that is not an
  // object is handled as an empty one.
  static const ns::Value kEmpty = ns::Value::object();
  const ns::Value& source = notification.is_object() ? notification : kEmpty;
  un::UNMutableNotificationContent content;

  if (auto title = ns::readString(source, "title")) content.title = *title;
  if (auto subtitle = ns::readString(source, "subtitle")) content.subtitle = *subtitle;
  if (auto body = ns::readString(source, "body")) content.body = *body;

  const ns::Value* data = ns::readObject(source, "data");
  ns::Value userInfo = data ? *data : ns::Value::object();
  // Written after the copy of "data", so a data entry under the same key is replaced by the full
  // description.
  userInfo[kBelltideNotificationKey] = source;
  if (trigger) userInfo[kBelltideTriggerKey] = *trigger;
  content.userInfo = std::move(userInfo);

  const ns::Value* iosEntry = ns::readObject(source, "ios");
  const ns::Value& ios = iosEntry ? *iosEntry : kEmpty;

  if (auto badge = ns::readNumber(ios, "badgeCount")) content.badge = ns::saturatingInt64(*badge);
  if (auto category = ns::readString(ios, "categoryId")) content.categoryIdentifier = *category;
  if (auto launchImage = ns::readString(ios, "launchImageName")) content.launchImageName = *launchImage;

  // An unknown name matches no row and leaves the level as the content had it.
  if (auto level = ns::readString(ios, "interruptionLevel")) {
    for (const InterruptionLevelRow& row : kInterruptionLevels) {
      if (*level == row.name) content.interruptionLevel = row.level;
    }
  }

  content.sound = soundFrom(ios);

  if (auto thread = ns::readString(ios, "threadId")) content.threadIdentifier = *thread;
  if (auto target = ns::readString(ios, "targetContentId")) content.targetContentIdentifier = *target;

  const bool remote = ns::readBool(source, "remote").value_or(false);
  // Remote content skips this step: the extension context sets "remote" and then loads one
  // attachment itself, so loading here too would fetch it twice.
  if (const ns::Value* attachments = ns::readArray(ios, "attachments"); attachments && !remote) {
    content.attachments = BelltideCoreUtil::notificationAttachmentsFromDictionaryArray(*attachments);
  }
  return content;
}

ui::UIApplication* BelltideCore::belltideUIApplication() { return BelltideCoreUtil::belltideUIApplication(); }
