/*
 * Defines the values that describe who takes part in a message: a person with a handle, name parts
 * and an image, and a phrase that can be spoken. They are plain data that intents hold and write
 * out through toValue, with fromValue as the way back. A person has no setters, so it keeps what
 * its constructor was given, and copies of it share one image object.
 */
#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace in {

// An image for a person or a group: by URL (not fetched here), by bytes, or by resource name.
class INImage {
 public:
  // Each of the three factories fills one of the optionals and leaves the other two unset;
  // fromValue builds its result through them.
  static std::shared_ptr<INImage> imageWithURL(std::string url);
  static std::shared_ptr<INImage> imageWithImageData(std::string data);
  static std::shared_ptr<INImage> imageNamed(std::string name);

  const std::optional<std::string>& url() const { return url_; }
  const std::optional<std::string>& imageData() const { return data_; }
  const std::optional<std::string>& name() const { return name_; }

  ns::Value toValue() const;
  static std::shared_ptr<INImage> fromValue(const ns::Value& v);  // nullptr for anything else

 private:
  std::optional<std::string> url_;
  std::optional<std::string> data_;
  std::optional<std::string> name_;
};

// toValue stores these numbers and fromValue compares against them, so renumbering would change
// the meaning of stored records.
enum class INPersonHandleType { Unknown = 0, EmailAddress = 1, PhoneNumber = 2 };

struct INPersonHandle {
  std::string value;
  INPersonHandleType type = INPersonHandleType::Unknown;
  std::optional<std::string> label;

  // Compares the label too: the same address labelled "home" and "work" gives unequal handles.
  bool operator==(const INPersonHandle&) const = default;
};

struct INPersonNameComponents {
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  std::optional<std::string> nickname;

  bool operator==(const INPersonNameComponents&) const = default;
};

struct INSpeakableString {
  std::string spokenPhrase;
  std::optional<std::string> vocabularyIdentifier;
  std::optional<std::string> pronunciationHint;

  bool operator==(const INSpeakableString&) const = default;
};

class INPerson {
 public:
  INPerson(INPersonHandle personHandle, std::optional<INPersonNameComponents> nameComponents,
           std::optional<std::string> displayName, std::shared_ptr<INImage> image,
           std::optional<std::string> contactIdentifier, std::optional<std::string> customIdentifier,
           bool isMe = false);

  const INPersonHandle& personHandle() const { return personHandle_; }
  const std::optional<INPersonNameComponents>& nameComponents() const { return nameComponents_; }
  // The given display name, else one made from the name components, else the handle's value.
  std::string displayName() const;
  // May be null, when none was given or a stored one could not be read.
  const std::shared_ptr<INImage>& image() const { return image_; }
  const std::optional<std::string>& contactIdentifier() const { return contactIdentifier_; }
  const std::optional<std::string>& customIdentifier() const { return customIdentifier_; }
  bool isMe() const { return isMe_; }

  ns::Value toValue() const;
  // Gives nullopt when there is no "handle" object; other missing fields become unset, and isMe
  // becomes false.
  static std::optional<INPerson> fromValue(const ns::Value& v);

 private:
  INPersonHandle personHandle_;
  std::optional<INPersonNameComponents> nameComponents_;
  std::optional<std::string> displayName_;
  std::shared_ptr<INImage> image_;
  std::optional<std::string> contactIdentifier_;
  std::optional<std::string> customIdentifier_;
  // Has no initialiser here, so each constructor must set it.
  bool isMe_;
};

}  // namespace in
