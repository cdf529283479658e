/*
 * Holds the images attached to an intent's parameters and converts a send-message intent to a JSON
 * value and back. Writing leaves out unset optionals but keeps empty lists, so "no recipients
 * given" and "an empty recipient list" survive a round trip. Reading is lenient with the parts and
 * strict only about the identifier: entries it cannot use are dropped and the intent is still
 * built.
 */
#include "platform/intents/INSendMessageIntent.h"

namespace in {

void INIntent::setImage(std::shared_ptr<INImage> image, const std::string& parameterName) {
  if (image) {
    images_[parameterName] = std::move(image);
  } else {
    // A null image removes the entry instead of storing it, so images_ holds no null pointers;
    // imagesValue relies on that when it dereferences each one.
    images_.erase(parameterName);
  }
}

std::shared_ptr<INImage> INIntent::imageForParameterNamed(const std::string& parameterName) const {
  auto it = images_.find(parameterName);
  return it == images_.end() ? nullptr : it->second;
}

ns::Value INIntent::imagesValue() const {
  ns::Value v = ns::Value::object();
  for (const auto& [name, image] : images_) v[name] = image->toValue();
  return v;
}

void INIntent::readImages(const ns::Value& v) {
  if (!v.is_object()) return;
  // Goes through setImage, so an image that cannot be read stores nothing and clears an earlier
  // one of that name.
  for (const auto& [name, image] : v.items()) setImage(INImage::fromValue(image), name);
}

INSendMessageIntent::INSendMessageIntent(std::optional<std::vector<INPerson>> recipients,
                                         INOutgoingMessageType outgoingMessageType, std::optional<std::string> content,
                                         std::optional<INSpeakableString> speakableGroupName,
                                         std::optional<std::string> conversationIdentifier,
                                         std::optional<std::string> serviceName, std::optional<INPerson> sender,
                                         std::optional<std::vector<std::string>> attachments)
    : recipients_(std::move(recipients)), outgoingMessageType_(outgoingMessageType), content_(std::move(content)),
      speakableGroupName_(std::move(speakableGroupName)), conversationIdentifier_(std::move(conversationIdentifier)),
      serviceName_(std::move(serviceName)), sender_(std::move(sender)), attachments_(std::move(attachments)) {}

bool INSendMessageIntent::isGroup() const {
  // One recipient without a group name is not a group; two recipients are, and so is one recipient
  // with a group name, even an empty one.
  return speakableGroupName_.has_value() || (recipients_ && recipients_->size() > 1);
}

ns::Value INSendMessageIntent::toValue() const {
  ns::Value v = ns::Value::object();
  v["identifier"] = identifier();
  if (recipients_) {
    // Set before the loop, so an empty list is still written as [].
    v["recipients"] = ns::Value::array();
    for (const auto& p : *recipients_) v["recipients"].push_back(p.toValue());
  }
  v["outgoingMessageType"] = static_cast<int>(outgoingMessageType_);
  if (content_) v["content"] = *content_;
  if (speakableGroupName_) {
    v["speakableGroupName"] = {{"spokenPhrase", speakableGroupName_->spokenPhrase}};
    if (speakableGroupName_->vocabularyIdentifier)
      v["speakableGroupName"]["vocabularyIdentifier"] = *speakableGroupName_->vocabularyIdentifier;
    if (speakableGroupName_->pronunciationHint)
      v["speakableGroupName"]["pronunciationHint"] = *speakableGroupName_->pronunciationHint;
  }
  if (conversationIdentifier_) v["conversationIdentifier"] = *conversationIdentifier_;
  if (serviceName_) v["serviceName"] = *serviceName_;
  if (sender_) v["sender"] = sender_->toValue();
  if (attachments_) v["attachments"] = *attachments_;
  // Written even without images, as an empty object.
  v["images"] = imagesValue();
  return v;
}

std::shared_ptr<INSendMessageIntent> INSendMessageIntent::fromValue(const ns::Value& v) {
  // readString gives an optional, so a missing identifier compares unequal and is refused like a
  // wrong one.
  if (!v.is_object() || ns::readString(v, "identifier") != std::string(INSendMessageIntentIdentifier)) return nullptr;
  std::optional<std::vector<INPerson>> recipients;
  if (const ns::Value* list = ns::readArray(v, "recipients")) {
    // Makes the list present before filling it; if no entry can be read, the result is an empty
    // list and not an unset one.
    recipients.emplace();
    for (const auto& p : *list) {
      if (auto person = INPerson::fromValue(p)) recipients->push_back(*person);
    }
  }
  double type = ns::readNumber(v, "outgoingMessageType").value_or(0);
  std::optional<INSpeakableString> group;
  if (const ns::Value* g = ns::readObject(v, "speakableGroupName")) {
    // A group object without a phrase still gives a group name, with "" as its phrase, so
    // isGroup() stays true.
    group = INSpeakableString{ns::readString(*g, "spokenPhrase").value_or(""), ns::readString(*g, "vocabularyIdentifier"),
                              ns::readString(*g, "pronunciationHint")};
  }
  std::optional<INPerson> sender;
  // A sender that cannot be read, for instance one without a handle, leaves the intent without a
  // sender.
  if (const ns::Value* s = ns::readObject(v, "sender")) sender = INPerson::fromValue(*s);
  std::optional<std::vector<std::string>> attachments;
  if (const ns::Value* a = ns::readArray(v, "attachments")) {
    attachments.emplace();
    for (const auto& item : *a) {
      if (item.is_string()) attachments->push_back(item.get<std::string>());
    }
  }
  auto intent = std::make_shared<INSendMessageIntent>(
      std::move(recipients),
      type == 1 ? INOutgoingMessageType::OutgoingMessageText
                : type == 2 ? INOutgoingMessageType::OutgoingMessageAudio : INOutgoingMessageType::Unknown,
      ns::readString(v, "content"), std::move(group), ns::readString(v, "conversationIdentifier"),
      ns::readString(v, "serviceName"), std::move(sender), std::move(attachments));
  // The constructor takes no images, so they are added once the intent exists.
  if (const ns::Value* images = ns::readObject(v, "images")) intent->readImages(*images);
  return intent;
}

}  // namespace in
