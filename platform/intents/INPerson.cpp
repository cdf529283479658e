/*
 * Converts people and their images to JSON values and back, and works out the name to show for a
 * person. Optional fields are left out of the value when unset, so reading a written value gives
 * back the same set and unset fields. A person's value nests the image's value, and reading it
 * back goes through the image reader in the same way.
 */
#include "platform/intents/INPerson.h"

#include "platform/foundation/Base64.h"

namespace in {
namespace {

// An unset string writes no key, while a set but empty one writes "", so the two stay distinct.
void putOptional(ns::Value& v, const char* key, const std::optional<std::string>& s) {
  if (s) v[key] = *s;
}

std::optional<std::string> readOptional(const ns::Value& v, const char* key) { return ns::readString(v, key); }

}  // namespace

std::shared_ptr<INImage> INImage::imageWithURL(std::string url) {
  auto image = std::make_shared<INImage>();
  image->url_ = std::move(url);
  return image;
}

std::shared_ptr<INImage> INImage::imageWithImageData(std::string data) {
  auto image = std::make_shared<INImage>();
  image->data_ = std::move(data);
  return image;
}

std::shared_ptr<INImage> INImage::imageNamed(std::string name) {
  auto image = std::make_shared<INImage>();
  image->name_ = std::move(name);
  return image;
}

ns::Value INImage::toValue() const {
  ns::Value v = ns::Value::object();
  putOptional(v, "url", url_);
  // The bytes may be no valid text, which JSON strings require, hence Base64.
  if (data_) v["data"] = ns::base64::encode(std::string_view(*data_));
  putOptional(v, "name", name_);
  return v;
}

// The first key found decides, in the order url, data, name. Data that does not decode gives
// nullptr even if a name is present.
std::shared_ptr<INImage> INImage::fromValue(const ns::Value& v) {
  if (!v.is_object()) return nullptr;
  if (auto url = ns::readString(v, "url")) return imageWithURL(*url);
  if (auto data = ns::readString(v, "data")) {
    if (auto bytes = ns::base64::decode(*data)) return imageWithImageData(std::string(bytes->begin(), bytes->end()));
    return nullptr;
  }
  if (auto name = ns::readString(v, "name")) return imageNamed(*name);
  return nullptr;
}

INPerson::INPerson(INPersonHandle personHandle, std::optional<INPersonNameComponents> nameComponents,
                   std::optional<std::string> displayName, std::shared_ptr<INImage> image,
                   std::optional<std::string> contactIdentifier, std::optional<std::string> customIdentifier,
                   bool isMe)
    : personHandle_(std::move(personHandle)), nameComponents_(std::move(nameComponents)),
      displayName_(std::move(displayName)), image_(std::move(image)), contactIdentifier_(std::move(contactIdentifier)),
      customIdentifier_(std::move(customIdentifier)), isMe_(isMe) {}

std::string INPerson::displayName() const {
  if (displayName_) return *displayName_;
  if (nameComponents_) {
    // A nickname wins over the full name, even when it is empty.
    if (nameComponents_->nickname) return *nameComponents_->nickname;
    std::string name = nameComponents_->givenName.value_or("");
    // The space is added only after a given name: "Ana" and "Silva" give "Ana Silva", while
    // "Silva" alone stays "Silva".
    if (nameComponents_->familyName) name += (name.empty() ? "" : " ") + *nameComponents_->familyName;
    if (!name.empty()) return name;
  }
  return personHandle_.value;
}

ns::Value INPerson::toValue() const {
  ns::Value v = ns::Value::object();
  v["handle"] = {{"value", personHandle_.value}, {"type", static_cast<int>(personHandle_.type)}};
  if (personHandle_.label) v["handle"]["label"] = *personHandle_.label;
  if (nameComponents_) {
    ns::Value n = ns::Value::object();
    putOptional(n, "givenName", nameComponents_->givenName);
    putOptional(n, "familyName", nameComponents_->familyName);
    putOptional(n, "nickname", nameComponents_->nickname);
    v["nameComponents"] = n;
  }
  // Writes the stored field, not the result of displayName(), so a name derived from the
  // components does not come back as a given one.
  putOptional(v, "displayName", displayName_);
  if (image_) v["image"] = image_->toValue();
  putOptional(v, "contactIdentifier", contactIdentifier_);
  putOptional(v, "customIdentifier", customIdentifier_);
  v["isMe"] = isMe_;
  return v;
}

std::optional<INPerson> INPerson::fromValue(const ns::Value& v) {
  const ns::Value* h = ns::readObject(v, "handle");
  // A handle object is the one thing a person cannot be read without; its value may be missing and
  // then becomes "".
  if (h == nullptr) return std::nullopt;
  INPersonHandle handle;
  handle.value = ns::readString(*h, "value").value_or("");
  double type = ns::readNumber(*h, "type").value_or(0);
  // Numbers other than 1 and 2, such as 7 from another writer, and a missing type (read as 0)
  // become Unknown.
  handle.type = type == 1 ? INPersonHandleType::EmailAddress
                          : type == 2 ? INPersonHandleType::PhoneNumber : INPersonHandleType::Unknown;
  handle.label = readOptional(*h, "label");
  std::optional<INPersonNameComponents> components;
  if (const ns::Value* n = ns::readObject(v, "nameComponents")) {
    components = INPersonNameComponents{readOptional(*n, "givenName"), readOptional(*n, "familyName"),
                                        readOptional(*n, "nickname")};
  }
  std::shared_ptr<INImage> image;
  // An image that cannot be read leaves a null pointer; the person is still returned.
  if (const ns::Value* i = ns::readObject(v, "image")) image = INImage::fromValue(*i);
  return INPerson(handle, components, readOptional(v, "displayName"), image, readOptional(v, "contactIdentifier"),
                  readOptional(v, "customIdentifier"), ns::readBool(v, "isMe").value_or(false));
}

}  // namespace in
