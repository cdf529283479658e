#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"
#include "platform/usernotifications/UNNotificationAttachment.h"
#include "platform/usernotifications/UNNotificationContent.h"
#include "platform/usernotifications/UNNotificationRequest.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What a notification-service extension hands back to the system: called once with the content to show.
using BelltideContentHandler = std::function<void(un::UNNotificationContent)>;

class BelltideCoreExtensionHelper;

// The work on one push: rebuilds its content from "belltide_options", applies a communication
// intent, loads one attachment, and hands the content to the system exactly once.
class BelltideCoreExtensionRequestContext : public std::enable_shared_from_this<BelltideCoreExtensionRequestContext> {
 public:
  static std::shared_ptr<BelltideCoreExtensionRequestContext> initWithHelper(BelltideCoreExtensionHelper& helper,
                                                                            un::UNNotificationContent content,
                                                                            BelltideContentHandler contentHandler);

  // The request may be null.
  void populateNotificationContentWithRequest(const un::UNNotificationRequest* request);
  void processCommunicationData(const ns::Value& options);
  void handleAttachmentsAndDeliverNotificaiton(const ns::Value& options);
  // Hands the content over unless that already happened. The extension also calls it when the
  // system's time for it runs out, so the push is shown with the best content there is.
  void deliverNotification();

  bool notificationDelivered() const;

 private:
  BelltideCoreExtensionRequestContext(BelltideCoreExtensionHelper& helper, un::UNNotificationContent content,
                                      BelltideContentHandler contentHandler);
  void attachmentLoaded(std::optional<un::UNNotificationAttachment> attachment);

  mutable std::mutex mutex_;
  bool notificationDelivered_ = false;
  BelltideCoreExtensionHelper& helper_;
  BelltideContentHandler contentHandler_;
  std::optional<un::UNNotificationContent> modifiedContent_;
};

class BelltideCoreExtensionHelper {
 public:
  static BelltideCoreExtensionHelper& instance();

  // Gives the push's context, so that the extension can deliver it when its time runs out.
  std::shared_ptr<BelltideCoreExtensionRequestContext> populateNotificationContent(
      const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler);

  // A dictionary, or a string holding a JSON object; anything else gives nothing and one log line.
  std::optional<ns::Value> parseBelltideOptions(const ns::Value& options);
  // Downloads the attachment's "url" (http or https only) into the caches directory, bounded as
  // every attachment download is, and completes once, from another thread, with the attachment or
  // nothing. No file is left behind when there is no attachment.
  void loadAttachment(const ns::Value& attachment,
                      std::function<void(std::optional<un::UNNotificationAttachment>)> completionHandler);
  // "." and the extension of the suggested name, else of an "image/" MIME type; else "".
  std::string fileExtensionForResponse(const net::URLResponse& response);

 private:
  BelltideCoreExtensionHelper() = default;
};
