/*
 * Builds notification content from a notification dictionary, leaving default text for fields that
 * are missing or not strings.
 */
#include "notifications/RollingContentSource.h"

un::UNNotificationContent rollingBaseContentForNotification(const ns::Value& notification, const ns::Value& trigger) {
  un::UNNotificationContent content;
  if (auto v = ns::readString(notification, "title")) content.title = *v;
  if (auto v = ns::readString(notification, "subtitle")) content.subtitle = *v;
  if (auto v = ns::readString(notification, "body")) content.body = *v;
  ns::Value userInfo = ns::Value::object();
  if (const ns::Value* data = ns::readObject(notification, "data")) userInfo = *data;
  // Written after "data" is copied, so an app entry of the same name is overwritten and cannot
  // displace the library's own.
  userInfo["__belltide_notification"] = notification;
  if (trigger.is_object()) userInfo["__belltide_trigger"] = trigger;
  content.userInfo = std::move(userInfo);
  return content;
}
