/*
 * Describes a system notification request in the shape BelltideCore uses for its own
 * notifications. The content parser fills the text, data and "ios" fields; the request parser
 * builds on it, adding the identifier and, for pushes, the remote details.
 */
#include "notifications/BelltideCoreUtil.h"

namespace {

// An absent source key creates no target key, so readers can tell missing from null.
void copyPresent(const ns::Value& from, std::string_view fromKey, ns::Value& to, const char* toKey) {
  if (const ns::Value* value = ns::member(from, fromKey)) to[toKey] = *value;
}

}  // namespace

ns::Value BelltideCoreUtil::parseUNNotificationContent(const un::UNNotificationContent& content) {
  ns::Value notification = ns::Value::object();
  notification["title"] = content.title;
  notification["subtitle"] = content.subtitle;
  notification["body"] = content.body;
  notification["data"] = content.userInfo.is_object() ? content.userInfo : ns::Value::object();

  ns::Value ios = ns::Value::object();
  // Left out when unset, because a badge count of 0 is a real value that clears the badge.
  if (content.badge) ios["badgeCount"] = *content.badge;
  ios["categoryId"] = content.categoryIdentifier;
  ios["launchImageName"] = content.launchImageName;
  ios["threadId"] = content.threadIdentifier;
  if (content.targetContentIdentifier) ios["targetContentId"] = *content.targetContentIdentifier;
  notification["ios"] = std::move(ios);
  return notification;
}

ns::Value BelltideCoreUtil::parseUNNotificationRequest(const un::UNNotificationRequest& request) {
  ns::Value notification = parseUNNotificationContent(request.content);
  notification["id"] = request.identifier;

  // Still the raw userInfo at this point. The push fields must be read from it before "data" is
  // replaced by the parsed form at the end.
  const ns::Value& userInfo = notification["data"];
  // Only a push trigger gives a "remote" entry; for local requests the key stays absent.
  if (request.trigger && request.trigger->kind() == un::UNNotificationTriggerKind::Push) {
    ns::Value remote = ns::Value::object();
    copyPresent(userInfo, "gcm.message_id", remote, "messageId");
    copyPresent(userInfo, "google.c.sender.id", remote, "senderId");
    if (const ns::Value* aps = ns::readObject(userInfo, "aps")) {
      copyPresent(*aps, "mutable-content", remote, "mutableContent");
      copyPresent(*aps, "content-available", remote, "contentAvailable");
    }
    notification["remote"] = std::move(remote);
  }
  notification["data"] = parseDataFromUserInfo(userInfo);
  return notification;
}
