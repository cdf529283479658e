/*
 * Turns the attachment dictionaries of a JavaScript notification into system attachments. The list
 * function passes each entry to the single-attachment function, which resolves the url to a local
 * one, gathers the options and asks the system to make the attachment. An entry that fails is
 * logged and left out, so one bad attachment does not cost the others.
 */
#include "notifications/BelltideCoreUtil.h"
#include "platform/foundation/Log.h"

#include <cmath>
#include <filesystem>
#include <system_error>

ns::Value BelltideCoreUtil::attachmentOptionsFromDictionary(const ns::Value& attachment) {
  ns::Value options = ns::Value::object();
  if (!attachment.is_object()) return options;
  if (const ns::Value* hint = ns::member(attachment, "typeHint")) {
    options[un::UNNotificationAttachmentOptionsTypeHintKey] = *hint;
  }
  if (const ns::Value* hidden = ns::member(attachment, "thumbnailHidden")) {
    options[un::UNNotificationAttachmentOptionsThumbnailHiddenKey] = *hidden;
  }
  // A field of the rectangle that is missing counts as 0: {"width": 0.5, "height": 0.5} gives the
  // rectangle 0, 0, 0.5, 0.5.
  if (const ns::Value* rect = ns::readObject(attachment, "thumbnailClippingRect")) {
    auto field = [rect](std::string_view key) { return ns::readNumber(*rect, key).value_or(0); };
    options[un::UNNotificationAttachmentOptionsThumbnailClippingRectKey] =
        un::rectDictionaryRepresentation(field("x"), field("y"), field("width"), field("height"));
  }
  if (const ns::Value* time = ns::member(attachment, "thumbnailTime")) {
    options[un::UNNotificationAttachmentOptionsThumbnailTimeKey] = *time;
  }
  return options;
}

// Empty when no url can be resolved or the system refuses the attachment; both cases are logged
// with the whole dictionary. Resolving a remote url downloads it first, so the call can block.
std::optional<un::UNNotificationAttachment> BelltideCoreUtil::attachmentFromDictionary(const ns::Value& attachment) {
  std::optional<std::string> url;
  bool downloaded = false;
  if (attachment.is_object()) {
    if (auto text = ns::readString(attachment, "url")) {
      url = getURLFromString(*text);
      downloaded = isRemoteMediaURL(*text);
    }
  }
  if (!url) {
    ns::logf("BelltideCore: Unable to resolve url for attachment: %@", {attachment.dump()});
    return std::nullopt;
  }
  std::string identifier = ns::readString(attachment, "id").value_or("");
  auto made = un::UNNotificationAttachment::attachmentWithIdentifier(std::move(identifier), *url,
                                                                     attachmentOptionsFromDictionary(attachment));
  // The centre holds a copy of its own, and a download it refused is of no use: either way the
  // downloaded file leaves the caches directory (on the phone the centre takes it over).
  if (downloaded) {
    // The removal must come after the attachment is made, which reads the file, and before the
    // failure return below, or a refused download would stay behind. The error code keeps a failed
    // removal from throwing.
    std::error_code ignored;
    if (auto path = un::filePathFromURL(*url)) std::filesystem::remove(*path, ignored);
  }
  if (!made) {
    ns::logf("BelltideCore: An error occurred whilst trying to resolve an attachment %@: %@",
             {attachment.dump(), made.error().localizedDescription()});
    return std::nullopt;
  }
  return std::move(made.value());
}

// Keeps the order of the entries, but the result can be shorter than the input. Anything other
// than an array gives an empty list.
std::vector<un::UNNotificationAttachment> BelltideCoreUtil::notificationAttachmentsFromDictionaryArray(
    const ns::Value& attachments) {
  std::vector<un::UNNotificationAttachment> result;
  if (!attachments.is_array()) return result;
  for (const ns::Value& entry : attachments) {
    if (auto attachment = attachmentFromDictionary(entry)) result.push_back(std::move(*attachment));
  }
  return result;
}
