#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace un {

// Option keys of an attachment (values: a type identifier string, a boolean, a rectangle in its
// dictionary representation, a number of seconds).
inline constexpr const char* UNNotificationAttachmentOptionsTypeHintKey = "UNNotificationAttachmentOptionsTypeHintKey";
inline constexpr const char* UNNotificationAttachmentOptionsThumbnailHiddenKey =
    "UNNotificationAttachmentOptionsThumbnailHiddenKey";
inline constexpr const char* UNNotificationAttachmentOptionsThumbnailClippingRectKey =
    "UNNotificationAttachmentOptionsThumbnailClippingRectKey";
inline constexpr const char* UNNotificationAttachmentOptionsThumbnailTimeKey =
    "UNNotificationAttachmentOptionsThumbnailTimeKey";

// The local path of a "file://" URL (or of a plain absolute path); nothing for any other URL.
std::optional<std::filesystem::path> filePathFromURL(const std::string& url);

// Deletes the centre's copy of an attachment (<device>/Notifications/Attachments/<UUID>/<name>)
// with its folder; a URL of any other file is left alone. True when the copy is gone.
bool removeAttachmentCopy(const std::string& url);

// The dictionary representation of a rectangle: {"X", "Y", "Width", "Height"}.
ns::Value rectDictionaryRepresentation(double x, double y, double width, double height);

// An image, sound or film shown with a notification. Made from a file on the device; the centre
// keeps a copy of its own in <device>/Notifications/Attachments (the original stays where it is).
class UNNotificationAttachment {
 public:
  // Fails with a UNErrorDomain error for a URL that is not a file, a missing or unreadable file, a
  // type that is not supported (by type hint, else by extension, checked against the file's first
  // bytes for images), an empty file, or one over its kind's limit: images 10 MB, audio 5 MB,
  // video 50 MB (MB = 1,000,000 bytes). An empty identifier gets a new UUID.
  static ns::Result<UNNotificationAttachment> attachmentWithIdentifier(std::string identifier, const std::string& url,
                                                                        const ns::Value& options = ns::Value::object());

  const std::string& identifier() const { return identifier_; }
  // The file URL of the centre's copy ("file:///...").
  const std::string& URL() const { return url_; }
  // The uniform type identifier, e.g. "public.png".
  const std::string& type() const { return type_; }
  const ns::Value& options() const { return options_; }
  std::uint64_t fileSize() const { return size_; }

  ns::Value toValue() const;
  static std::optional<UNNotificationAttachment> fromValue(const ns::Value& v);

 private:
  std::string identifier_;
  std::string url_;
  std::string type_;
  ns::Value options_ = ns::Value::object();
  std::uint64_t size_ = 0;
};

}  // namespace un
