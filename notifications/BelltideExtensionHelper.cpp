/*
 * Passes an extension's push content down to the shared extension helper. Both entry points meet
 * in the one that takes a request, which goes through BelltideCore; content and handler are moved
 * at each step, and the resulting request context is returned unchanged.
 */
#include "notifications/BelltideExtensionHelper.h"

#include "notifications/BelltideCore.h"

std::shared_ptr<BelltideCoreExtensionRequestContext> BelltideExtensionHelper::populateNotificationContent(
    const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler) {
  return BelltideCore::populateNotificationContent(request, std::move(content), std::move(contentHandler));
}

std::shared_ptr<BelltideCoreExtensionRequestContext> BelltideExtensionHelper::populateNotificationContent(
    un::UNNotificationContent content, BelltideContentHandler contentHandler) {
  // A null request stands for content that arrived without one.
  return populateNotificationContent(nullptr, std::move(content), std::move(contentHandler));
}

std::shared_ptr<BelltideCoreExtensionRequestContext> BelltideCore::populateNotificationContent(
    const un::UNNotificationRequest* request, un::UNNotificationContent content, BelltideContentHandler contentHandler) {
  // The request is passed on as a plain pointer, so no ownership goes with it.
  return BelltideCoreExtensionHelper::instance().populateNotificationContent(request, std::move(content),
                                                                            std::move(contentHandler));
}
