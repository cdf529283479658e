/*
 * Builds the message intent that gives a communication notification its sender, avatar and
 * optional group. Missing fields become empty optionals or an empty id, so partial input still
 * yields an intent.
 */
#include "notifications/BelltideCoreUtil.h"

namespace {

// Accepts null because the sender lookup below gives null when there is no such object.
std::optional<std::string> readText(const ns::Value* dict, std::string_view key) {
  if (!dict || !dict->is_object()) return std::nullopt;
  return ns::readString(*dict, key);
}

}  // namespace

std::shared_ptr<in::INSendMessageIntent> BelltideCoreUtil::generateSenderIntentForCommunicationNotification(
    const ns::Value& communicationInfo) {
  // Static so that the reference bound to it stays valid when the input is not an object.
  static const ns::Value kEmpty = ns::Value::object();
  const ns::Value& info = communicationInfo.is_object() ? communicationInfo : kEmpty;
  const ns::Value* sender = ns::readObject(info, "sender");

  in::INPersonHandle handle{readText(sender, "id").value_or(""), in::INPersonHandleType::Unknown, std::nullopt};

  std::shared_ptr<in::INImage> avatar;
  if (auto avatarText = readText(sender, "avatar")) {
    // Text that cannot be turned into a URL leaves the sender without an image.
    if (auto url = getURLFromString(*avatarText)) avatar = in::INImage::imageWithURL(*url);
  }

  const std::optional<std::string> displayName = readText(sender, "displayName");
  in::INPerson senderPerson(handle, std::nullopt, displayName, avatar, std::nullopt, std::nullopt);

  std::optional<std::vector<in::INPerson>> recipients;
  std::optional<in::INSpeakableString> groupName;
  // Without a group name both recipients and groupName stay empty, which leaves a one-to-one
  // conversation.
  if (auto group = ns::readString(info, "groupName")) {
    groupName = in::INSpeakableString{*group, std::nullopt, std::nullopt};
    // A second person makes the conversation a group one on the lock screen.
    in::INPersonHandle placeholder{"placeholderId", handle.type, std::nullopt};
    in::INPerson other(placeholder, std::nullopt, displayName, avatar, std::nullopt, std::nullopt);
    recipients = std::vector<in::INPerson>{senderPerson, other};
  }

  auto intent = std::make_shared<in::INSendMessageIntent>(
      recipients, in::INOutgoingMessageType::OutgoingMessageText, ns::readString(info, "body"), groupName,
      ns::readString(info, "conversationId"), std::nullopt, senderPerson, std::nullopt);

  if (auto groupAvatar = ns::readString(info, "groupAvatar")) {
    // The image is attached to the intent's group name parameter, so it pictures the group and not
    // the sender.
    intent->setImage(in::INImage::imageWithURL(*groupAvatar), "speakableGroupName");
  }
  return intent;
}
