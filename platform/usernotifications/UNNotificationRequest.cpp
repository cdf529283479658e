/*
 * Turns a notification request into a plain record and back: a record without an identifier or
 * content is rejected whole, while one without a trigger gives a request that is delivered at
 * once.
 */
#include "platform/usernotifications/UNNotificationRequest.h"

namespace un {

ns::Value UNNotificationRequest::toValue() const {
  ns::Value v{{"identifier", identifier}, {"content", content.toValue()}};
  v["trigger"] = trigger ? trigger->toValue() : ns::Value();
  return v;
}

std::optional<UNNotificationRequest> UNNotificationRequest::fromValue(const ns::Value& v) {
  auto id = ns::readString(v, "identifier");
  const ns::Value* content = ns::readObject(v, "content");
  if (!id || content == nullptr) return std::nullopt;
  UNNotificationRequest r;
  r.identifier = *id;
  r.content = UNNotificationContent::fromValue(*content);
  if (const ns::Value* t = ns::readObject(v, "trigger")) r.trigger = UNNotificationTrigger::fromValue(*t);
  return r;
}

}  // namespace un
