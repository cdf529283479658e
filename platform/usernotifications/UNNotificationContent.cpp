/*
 * Converts a notification's content to a stored value and back, and attaches the sender of a
 * message to it. Optional fields are written only when set, and reading leaves them unset when the
 * key is missing, so unset survives the round trip. Reading does not fail: a missing field gets a
 * default and an unusable attachment is dropped.
 */
#include "platform/usernotifications/UNNotificationContent.h"

#include "platform/usernotifications/UNError.h"

namespace un {

ns::Result<UNNotificationContent> UNNotificationContent::contentByUpdatingWithProvider(
    const in::INSendMessageIntent& provider) const {
  // The sender is required, so an intent without one is refused before anything is copied.
  if (!provider.sender()) {
    return makeUNError(UNErrorCodeContentProvidingInvalid, "The message intent has no sender.");
  }
  // Works on a copy: the original content is unchanged, and the caller must use the returned one.
  // An earlier context is replaced, not merged.
  UNNotificationContent updated = *this;
  updated.communicationContext = provider.toValue();
  return updated;
}

ns::Value UNNotificationContent::toValue() const {
  ns::Value v = ns::Value::object();
  v["title"] = title;
  v["subtitle"] = subtitle;
  v["body"] = body;
  // Tests whether a badge is set, not its value, so a badge of 0 is still written and stays
  // distinct from no badge.
  if (badge) v["badge"] = *badge;
  if (sound) v["sound"] = sound->toValue();
  v["launchImageName"] = launchImageName;
  v["userInfo"] = userInfo;
  v["categoryIdentifier"] = categoryIdentifier;
  v["threadIdentifier"] = threadIdentifier;
  if (targetContentIdentifier) v["targetContentIdentifier"] = *targetContentIdentifier;
  v["interruptionLevel"] = static_cast<int>(interruptionLevel);
  v["relevanceScore"] = relevanceScore;
  v["attachments"] = ns::Value::array();
  for (const auto& a : attachments) v["attachments"].push_back(a.toValue());
  if (communicationContext) v["communicationContext"] = *communicationContext;
  return v;
}

UNNotificationContent UNNotificationContent::fromValue(const ns::Value& v) {
  UNNotificationContent c;
  c.title = ns::readString(v, "title").value_or("");
  c.subtitle = ns::readString(v, "subtitle").value_or("");
  c.body = ns::readString(v, "body").value_or("");
  if (auto b = ns::readNumber(v, "badge")) c.badge = ns::saturatingInt64(*b);
  if (const ns::Value* s = ns::readObject(v, "sound")) c.sound = UNNotificationSound::fromValue(*s);
  c.launchImageName = ns::readString(v, "launchImageName").value_or("");
  if (const ns::Value* u = ns::readObject(v, "userInfo")) c.userInfo = *u;
  c.categoryIdentifier = ns::readString(v, "categoryIdentifier").value_or("");
  c.threadIdentifier = ns::readString(v, "threadIdentifier").value_or("");
  c.targetContentIdentifier = ns::readString(v, "targetContentIdentifier");
  // A missing level reads as 1. The number is saturated before it is narrowed, so a huge value
  // cannot wrap round into the valid range.
  int level = static_cast<int>(ns::saturatingInt32(ns::readNumber(v, "interruptionLevel").value_or(1)));
  // Only 0 to 3 may be cast to the enum; a stored 7 or -1 becomes Active.
  c.interruptionLevel = level >= 0 && level <= 3 ? static_cast<UNNotificationInterruptionLevel>(level)
                                                 : UNNotificationInterruptionLevel::Active;
  c.relevanceScore = ns::readNumber(v, "relevanceScore").value_or(0);
  if (const ns::Value* list = ns::readArray(v, "attachments")) {
    for (const auto& item : *list) {
      // An entry without an identifier or URL is left out, so the list can come back shorter than
      // it was stored.
      if (auto a = UNNotificationAttachment::fromValue(item)) c.attachments.push_back(*a);
    }
  }
  if (const ns::Value* ctx = ns::readObject(v, "communicationContext")) c.communicationContext = *ctx;
  return c;
}

}  // namespace un
