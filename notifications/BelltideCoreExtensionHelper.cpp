/*
 * Enriches a received push before it is shown. The helper creates one context per push, and the
 * context runs a chain: parse the options, rebuild the content, apply a communication intent, load
 * an attachment, deliver. Each step that has nothing to do passes on to the next, and unusable
 * options go straight to delivery with the content as received. The attachment is loaded on a
 * background queue, so delivery may happen there while the extension calls deliverNotification
 * from elsewhere. The context's mutex guards the content and the handler, and an empty
 * modifiedContent_ tells the later steps that the content has already gone out.
 */
#include "notifications/BelltideCoreExtensionHelper.h"

#include "notifications/BelltideCore.h"
#include "notifications/BelltideCoreNSURLSession.h"
#include "notifications/BelltideCoreUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/intents/INInteraction.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kOptionsKey = "belltide_options";

// The class a value would have on the phone, for the log lines that name it.
const char* extensionValueClassName(const ns::Value& value) {
  // Each other kind is tested first, so that numbers and booleans are what reaches the last
  // return; both are NSNumber on the phone.
  if (value.is_null()) return "NSNull";
  if (value.is_string()) return "NSString";
  if (value.is_array()) return "NSArray";
  if (value.is_object()) return "NSDictionary";
  return "NSNumber";
}

bool isDownloadableURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The error_code overload keeps a missing or locked file from throwing out of the background
// block, where nothing would catch it.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

// --- The request context ---------------------------------------------------------------------

BelltideCoreExtensionRequestContext::BelltideCoreExtensionRequestContext(BelltideCoreExtensionHelper& helper,
                                                                         un::UNNotificationContent content,
                                                                         BelltideContentHandler contentHandler)
    : helper_(helper), contentHandler_(std::move(contentHandler)), modifiedContent_(std::move(content)) {}

std::shared_ptr<BelltideCoreExtensionRequestContext> BelltideCoreExtensionRequestContext::initWithHelper(
    BelltideCoreExtensionHelper& helper, un::UNNotificationContent content, BelltideContentHandler contentHandler) {
  // Built with new because the constructor is private and std::make_shared could not reach it. A
  // shared_ptr must own the object from the start, since shared_from_this is used when an
  // attachment is loaded.
  return std::shared_ptr<BelltideCoreExtensionRequestContext>(
      new BelltideCoreExtensionRequestContext(helper, std::move(content), std::move(contentHandler)));
}

bool BelltideCoreExtensionRequestContext::notificationDelivered() const {
  std::lock_guard lock(mutex_);
  return notificationDelivered_;
}

// Merges the push's own fields into the options as fallbacks, then builds new content from the
// result. With a received title "Hi" and options {"body": "x"}, the rebuilt content has title "Hi"
// and body "x". Must run before the other steps, which work on the rebuilt content.
void BelltideCoreExtensionRequestContext::populateNotificationContentWithRequest(
    const un::UNNotificationRequest* request) {
  un::UNNotificationContent received;
  {
    std::lock_guard lock(mutex_);
    if (!modifiedContent_) return;  // already handed over
    // A copy is taken so that parsing and rebuilding run without the lock, and a
    // deliverNotification from another thread does not have to wait for them.
    received = *modifiedContent_;
  }
  const ns::Value* given = ns::member(received.userInfo, kOptionsKey);
  std::optional<ns::Value> parsed = given ? helper_.parseBelltideOptions(*given) : std::nullopt;
  if (!parsed) {
    // Without usable options the push is still shown, with the content exactly as it came in.
    deliverNotification();
    return;
  }

  ns::Value& options = *parsed;
  // Makes buildNotificationContent leave attachments alone;
  // handleAttachmentsAndDeliverNotificaiton loads one later.
  options["remote"] = true;
  if (!options.contains("data")) options["data"] = ns::Value::object();
  if (!options.contains("id") && request) options["id"] = request->identifier;
  // An empty title is left out, while the body is filled in even when it is empty, so the options
  // hold a "body" from here on.
  if (!options.contains("title") && !received.title.empty()) options["title"] = received.title;
  if (!options.contains("body")) options["body"] = received.body;

  un::UNNotificationContent rebuilt = BelltideCore::buildNotificationContent(options, nullptr);
  {
    std::lock_guard lock(mutex_);
    // Checked again because the lock was released during the rebuild. If the content was delivered
    // in that gap, storing the new one would make it look as if it were still pending.
    if (!modifiedContent_) return;
    modifiedContent_ = std::move(rebuilt);
  }
  processCommunicationData(options);
}

// Applies the sender intent when "communicationInfo" is present. Both the plain path and the
// failure path continue to the attachment step, so a problem with the intent costs the push its
// communication style but not its delivery.
void BelltideCoreExtensionRequestContext::processCommunicationData(const ns::Value& options) {
  const ns::Value* ios = ns::readObject(options, "ios");
  const ns::Value* communicationInfo = ios ? ns::readObject(*ios, "communicationInfo") : nullptr;
  if (!communicationInfo) {
    handleAttachmentsAndDeliverNotificaiton(options);
    return;
  }

  ns::Value info = *communicationInfo;
  // The intent needs the message text, which sits outside "communicationInfo". options is const,
  // so a lookup could not create a missing key; null stands in for it.
  info["body"] = options.contains("body") ? options["body"] : ns::Value();
  auto intent = BelltideCoreUtil::generateSenderIntentForCommunicationNotification(info);
  in::INInteraction interaction(intent);
  interaction.setDirection(in::INInteractionDirection::Incoming);

  // The lambda limits the lock to the update itself. Delivery in the meantime is turned into an
  // error, so one check below covers both that case and a failed update.
  ns::Result<un::UNNotificationContent> updated = [&]() -> ns::Result<un::UNNotificationContent> {
    std::lock_guard lock(mutex_);
    if (!modifiedContent_) return ns::Error::make("BelltideCore", 0, "The notification was already delivered");
    return modifiedContent_->contentByUpdatingWithProvider(*intent);
  }();
  if (!updated) {
    ns::logf("BelltideCoreExtensionHelper: Could not update notification content: %@",
             {updated.error().localizedDescription()});
    handleAttachmentsAndDeliverNotificaiton(options);
    return;
  }

  ns::logf("BelltideCoreExtensionHelper: Processing communication notification", {});
  {
    std::lock_guard lock(mutex_);
    // The lock was released after the update, so the content may have been delivered since; the
    // updated copy is then dropped.
    if (modifiedContent_) modifiedContent_ = std::move(updated.value());
  }
  handleAttachmentsAndDeliverNotificaiton(options);
  // Donated after the delivery steps have been started, and not at all when the update failed,
  // since that path has returned. The outcome is only logged, so a failed donation does not affect
  // the notification.
  interaction.donateInteractionWithCompletion([](std::optional<ns::Error> error) {
    if (error) {
      ns::logf("BelltideCoreExtensionHelper: Could not donate interaction for communication notification: %@",
               {error->localizedDescription()});
    }
  });
}

void BelltideCoreExtensionRequestContext::handleAttachmentsAndDeliverNotificaiton(const ns::Value& options) {
  std::optional<ns::Value> attachment;
  const ns::Value* ios = ns::readObject(options, "ios");
  // At most one attachment is used: the first of "attachments" wins over "image", and the rest of
  // the list is ignored. An "image" of a single character or none is treated as absent.
  if (const ns::Value* list = ios ? ns::readArray(*ios, "attachments") : nullptr; list && !list->empty()) {
    attachment = list->front();
  } else if (auto image = ns::readString(options, "image"); image && image->size() > 1) {
    attachment = ns::Value{{"url", *image}};
  }
  if (!attachment) {
    deliverNotification();
    return;
  }
  // The completion owns the context: it lives until the download has answered.
  helper_.loadAttachment(*attachment, [self = shared_from_this()](std::optional<un::UNNotificationAttachment> loaded) {
    self->attachmentLoaded(std::move(loaded));
    self->deliverNotification();
  });
}

// Runs on the download's thread and may come after delivery. It replaces the attachment list with
// this one entry, or deletes the copy when the content is no longer there to take it.
void BelltideCoreExtensionRequestContext::attachmentLoaded(std::optional<un::UNNotificationAttachment> attachment) {
  if (!attachment) return;
  bool used = false;
  {
    std::lock_guard lock(mutex_);
    if (!notificationDelivered_ && modifiedContent_) {
      modifiedContent_->attachments = {*attachment};
      used = true;
    }
  }
  // Content already handed to the system stays as it was; the late copy has no owner.
  if (!used) (void)un::removeAttachmentCopy(attachment->URL());
}

// Safe to race from several threads in the sense that one caller takes the handler and the content
// under the lock, and the others return early. The handler runs after the lock is released,
// because the mutex is not recursive and a handler that asked notificationDelivered would
// otherwise deadlock.
void BelltideCoreExtensionRequestContext::deliverNotification() {
  BelltideContentHandler handler;
  std::optional<un::UNNotificationContent> content;
  {
    std::lock_guard lock(mutex_);
    if (notificationDelivered_ || !contentHandler_) return;
    handler = std::move(contentHandler_);
    content = std::move(modifiedContent_);
    contentHandler_ = nullptr;
    // Moving out of an optional leaves it engaged, so the reset is what makes the "already handed
    // over" tests in the other steps work.
    modifiedContent_.reset();
    notificationDelivered_ = true;
  }
  if (handler && content) handler(std::move(*content));
}

// --- The helper ---------------------------------------------------------------------------------

BelltideCoreExtensionHelper& BelltideCoreExtensionHelper::instance() {
  // Allocated once and not destroyed, because contexts keep a reference to the helper and queued
  // downloads capture its pointer.
  static BelltideCoreExtensionHelper* const helper = new BelltideCoreExtensionHelper();
  return *helper;
}

// By the time the context is returned the push may already be delivered, or its attachment may
// still be loading; calling deliverNotification on it is valid in both cases.
std::shared_ptr<BelltideCoreExtensionRequestContext> BelltideCoreExtensionHelper::populateNotificationContent(
    const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler) {
  auto context = BelltideCoreExtensionRequestContext::initWithHelper(*this, std::move(content), std::move(contentHandler));
  context->populateNotificationContentWithRequest(request);
  return context;
}

std::optional<ns::Value> BelltideCoreExtensionHelper::parseBelltideOptions(const ns::Value& options) {
  if (options.is_object()) return options;
  if (!options.is_string()) {
    ns::logf("BelltideCoreExtensionHelper: Ignoring belltide_options because it is not a dictionary or JSON string: %@",
             {extensionValueClassName(options)});
    return std::nullopt;
  }
  const std::string& text = options.get_ref<const std::string&>();
  if (!ns::percent::isValidUtf8(text)) {
    ns::logf("BelltideCoreExtensionHelper: Could not decode belltide_options string as UTF-8", {});
    return std::nullopt;
  }
  auto parsed = ns::json::parse(text);
  if (!parsed) {
    ns::logf("BelltideCoreExtensionHelper: Could not parse belltide_options JSON: %@",
             {parsed.error().localizedDescription()});
    return std::nullopt;
  }
  if (!parsed->is_object()) {
    ns::logf("BelltideCoreExtensionHelper: Ignoring belltide_options JSON because it is not a dictionary: %@",
             {extensionValueClassName(*parsed)});
    return std::nullopt;
  }
  return std::move(parsed.value());
}

std::string BelltideCoreExtensionHelper::fileExtensionForResponse(const net::URLResponse& response) {
  if (auto extension = BelltideCoreNSURLSession::fileExtensionFromSuggestedFilename(response.suggestedFilename)) {
    return *extension;
  }
  constexpr std::string_view kImage = "image/";
  const std::string& mime = response.mimeType;
  if (auto at = mime.find(kImage); at != std::string::npos) {
    // For "image/png" this builds "x.png", so the subtype passes through the same extension check
    // as a suggested file name.
    std::string named = mime.substr(0, at) + "x." + mime.substr(at + kImage.size());
    // The subtype becomes part of a file name: only what a plain extension may hold.
    if (auto extension = BelltideCoreNSURLSession::fileExtensionFromSuggestedFilename(named)) return *extension;
  }
  return "";
}

void BelltideCoreExtensionHelper::loadAttachment(
    const ns::Value& attachment, std::function<void(std::optional<un::UNNotificationAttachment>)> completionHandler) {
  const std::string url = ns::readString(attachment, "url").value_or("");
  // The block outlives this call, so the attachment, the URL and the handler are captured by
  // value. Every exit from it calls completionHandler once; an added early return must do so too,
  // or the push would wait for the extension to deliver it.
  dispatch::globalQueue()->async([this, attachment, url, completionHandler = std::move(completionHandler)] {
    auto downloadFailed = [&](const std::string& reason) {
      ns::logf("BelltideCoreExtensionHelper: An exception occurred while attempting to download image with URL %@: %@",
               {url, reason});
      completionHandler(std::nullopt);
    };
    if (!isDownloadableURL(url)) {
      downloadFailed("Only http and https URLs are downloaded");
      return;
    }
    const fs::path directory = ns::cachesDirectory();
    // A fresh UUID name keeps simultaneous downloads from writing to the same path.
    const fs::path downloaded = directory / BelltideCoreUtil::generateCachedFileName();
    auto response = BelltideCoreNSURLSession::downloadResponseForItemAtURL(url, downloaded);
    if (!response) {
      downloadFailed(response.error().localizedDescription());
      return;
    }

    const fs::path moved = downloaded.string() + fileExtensionForResponse(*response);
    std::error_code ec;
    // With no known extension both paths are equal, the rename is skipped and ec stays clear, so
    // the download goes on under its plain name.
    if (moved != downloaded) fs::rename(downloaded, moved, ec);
    if (ec) {
      ns::logf("BelltideCoreExtensionHelper: Failed to move the image file to local location: %@, error %@",
               {moved.string(), ec.message()});
      removeQuietly(downloaded);
      completionHandler(std::nullopt);
      return;
    }

    const std::string fileURL = fileURLFromPath(moved.string());
    auto made = un::UNNotificationAttachment::attachmentWithIdentifier(
        ns::readString(attachment, "id").value_or(""), fileURL,
        BelltideCoreUtil::attachmentOptionsFromDictionary(attachment));
    if (!made) {
      ns::logf("BelltideCoreExtensionHelper: Failed to create attachment with URL: %@, error %@",
               {fileURL, made.error().localizedDescription()});
      removeQuietly(moved);
      completionHandler(std::nullopt);
      return;
    }
    // The centre keeps a copy of its own; on the phone it takes the downloaded file over.
    removeQuietly(moved);
    completionHandler(std::move(made.value()));
  });
}
