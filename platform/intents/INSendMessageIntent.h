/*
 * Declares the base of the intents, which carries images keyed by parameter name, and the
 * send-message intent built on it. A caller constructs the intent with its details, may attach
 * images afterwards, and hands it to an interaction, which stores the result of toValue. Apart
 * from the images nothing can be changed after construction. fromValue is the way back from a
 * stored value.
 */
#pragma once

#include "platform/foundation/Value.h"
#include "platform/intents/INPerson.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace in {

// The identifiers of the system's intents (the class name of each).
inline constexpr const char* INStartCallIntentIdentifier = "INStartCallIntent";
inline constexpr const char* INSearchCallHistoryIntentIdentifier = "INSearchCallHistoryIntent";
inline constexpr const char* INSetAudioSourceInCarIntentIdentifier = "INSetAudioSourceInCarIntent";
inline constexpr const char* INSetClimateSettingsInCarIntentIdentifier = "INSetClimateSettingsInCarIntent";
inline constexpr const char* INSetDefrosterSettingsInCarIntentIdentifier = "INSetDefrosterSettingsInCarIntent";
inline constexpr const char* INSetSeatSettingsInCarIntentIdentifier = "INSetSeatSettingsInCarIntent";
inline constexpr const char* INSetProfileInCarIntentIdentifier = "INSetProfileInCarIntent";
inline constexpr const char* INSaveProfileInCarIntentIdentifier = "INSaveProfileInCarIntent";
inline constexpr const char* INStartWorkoutIntentIdentifier = "INStartWorkoutIntent";
inline constexpr const char* INPauseWorkoutIntentIdentifier = "INPauseWorkoutIntent";
inline constexpr const char* INEndWorkoutIntentIdentifier = "INEndWorkoutIntent";
inline constexpr const char* INCancelWorkoutIntentIdentifier = "INCancelWorkoutIntent";
inline constexpr const char* INResumeWorkoutIntentIdentifier = "INResumeWorkoutIntent";
inline constexpr const char* INSetRadioStationIntentIdentifier = "INSetRadioStationIntent";
// identifier() returns this text, toValue stores it and fromValue demands it, so a changed text
// would make stored intents unreadable.
inline constexpr const char* INSendMessageIntentIdentifier = "INSendMessageIntent";
inline constexpr const char* INSearchForMessagesIntentIdentifier = "INSearchForMessagesIntent";
inline constexpr const char* INSetMessageAttributeIntentIdentifier = "INSetMessageAttributeIntent";
inline constexpr const char* INSendPaymentIntentIdentifier = "INSendPaymentIntent";
inline constexpr const char* INRequestPaymentIntentIdentifier = "INRequestPaymentIntent";
inline constexpr const char* INSearchForPhotosIntentIdentifier = "INSearchForPhotosIntent";
inline constexpr const char* INStartPhotoPlaybackIntentIdentifier = "INStartPhotoPlaybackIntent";
inline constexpr const char* INListRideOptionsIntentIdentifier = "INListRideOptionsIntent";
inline constexpr const char* INRequestRideIntentIdentifier = "INRequestRideIntent";
inline constexpr const char* INGetRideStatusIntentIdentifier = "INGetRideStatusIntent";

// Subclasses supply the identifier and the value; the base only keeps the images. imagesValue and
// readImages are there for a subclass to call from its own conversions, since the base does not
// write or read images by itself.
class INIntent {
 public:
  // Virtual so that deleting a subclass through a pointer to this base runs the subclass's
  // destructor.
  virtual ~INIntent() = default;
  virtual std::string identifier() const = 0;
  // An image for one of the intent's parameters (e.g. "speakableGroupName"); nullptr clears it.
  void setImage(std::shared_ptr<INImage> image, const std::string& parameterName);
  // Returns nullptr when the parameter has no image. The result shares ownership with the intent.
  std::shared_ptr<INImage> imageForParameterNamed(const std::string& parameterName) const;
  virtual ns::Value toValue() const = 0;

 protected:
  ns::Value imagesValue() const;
  // Adds to the images already held and replaces those of the same name; a value that is not an
  // object changes nothing.
  void readImages(const ns::Value& v);

 private:
  // Ordered by parameter name and free of null pointers, because setImage erases on null.
  std::map<std::string, std::shared_ptr<INImage>> images_;
};

// These numbers are what toValue writes and fromValue recognises, so they must keep their meaning;
// an unrecognised number reads as Unknown.
enum class INOutgoingMessageType { Unknown = 0, OutgoingMessageText = 1, OutgoingMessageAudio = 2 };

class INSendMessageIntent : public INIntent {
 public:
  // Each optional keeps the difference between not given and given but empty. Images are not among
  // the arguments and are set through setImage.
  INSendMessageIntent(std::optional<std::vector<INPerson>> recipients, INOutgoingMessageType outgoingMessageType,
                      std::optional<std::string> content, std::optional<INSpeakableString> speakableGroupName,
                      std::optional<std::string> conversationIdentifier, std::optional<std::string> serviceName,
                      std::optional<INPerson> sender, std::optional<std::vector<std::string>> attachments);

  std::string identifier() const override { return INSendMessageIntentIdentifier; }
  const std::optional<std::vector<INPerson>>& recipients() const { return recipients_; }
  INOutgoingMessageType outgoingMessageType() const { return outgoingMessageType_; }
  const std::optional<std::string>& content() const { return content_; }
  const std::optional<INSpeakableString>& speakableGroupName() const { return speakableGroupName_; }
  const std::optional<std::string>& conversationIdentifier() const { return conversationIdentifier_; }
  const std::optional<std::string>& serviceName() const { return serviceName_; }
  const std::optional<INPerson>& sender() const { return sender_; }
  const std::optional<std::vector<std::string>>& attachments() const { return attachments_; }
  // A conversation with more than one other person, or one given a group name.
  bool isGroup() const;

  ns::Value toValue() const override;
  // Returns nullptr unless v is an object with this intent's identifier. Unreadable recipients and
  // attachments that are not strings are skipped, so the lists can come back shorter than stored.
  static std::shared_ptr<INSendMessageIntent> fromValue(const ns::Value& v);

 private:
  // Unset when no recipients were given; an empty vector is a different state and is written
  // differently.
  std::optional<std::vector<INPerson>> recipients_;
  // Has no initialiser, so the constructor must set it.
  INOutgoingMessageType outgoingMessageType_;
  std::optional<std::string> content_;
  std::optional<INSpeakableString> speakableGroupName_;
  std::optional<std::string> conversationIdentifier_;
  std::optional<std::string> serviceName_;
  std::optional<INPerson> sender_;
  // Kept as plain strings; nothing here opens or checks what they refer to.
  std::optional<std::vector<std::string>> attachments_;
};

}  // namespace in
